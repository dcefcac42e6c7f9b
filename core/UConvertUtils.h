// Conversion helpers: time texts, file-name date markers, shell date notations, field-type classes,
// dialect class names and SQL parameter names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/DateTime.h"
#include "core/FieldType.h"

namespace lds {

/// "hh:mm:ss" (at least two digits each; hours may grow past 99); seconds round half to even.
std::string MillisecondsToTimeText(double milliseconds);
/// elapsed / (done / all) - elapsed; 0 when done or all is 0.
double EstimateRemainingTime(int64_t done, int64_t all, double elapsedMilliseconds);
/// Replaces "#yyyy#", "#mm#", "#dd#", "#hh#", "#mi#", "#ss#" (any case) by the current date and time.
std::string ExpandDateMacros(std::string_view fileName);
/// The same with a given date-time.
std::string ExpandDateMacros(std::string_view fileName, TDateTime now);
/// ISODate("yyyy-mm-ddThh:mi:ss.zzz") with "Z" or an offset, and its shorter forms -> the UTC
/// instant (the offset applied); raises EConvertError. A date holds milliseconds: a fraction with a
/// digit other than 0 after its third is refused too, and `finerAt`, where given, is then the
/// offset in `text` of the fraction's fourth digit (else npos).
TDateTime ParseIsoDateText(std::string_view text, size_t* finerAt = nullptr);

bool IsBinaryFieldType(TFieldType type);
bool IsTextBlobFieldType(TFieldType type);
bool IsBlobFieldType(TFieldType type);
bool IsDateTimeFieldType(TFieldType type);
bool IsNumericFieldType(TFieldType type);

/// Class-name prefix of a database provider: "Postgres", "MsSql", "Mysql", "Sqlite", "DBF" or the name.
std::string GetDialectPrefix(std::string_view providerName);
/// "U" + prefix + kind + "." + "T" + prefix + kind.
std::string GetDialectClassName(std::string_view providerName, std::string_view kind);
/// "p_" + the column name with unsafe characters made "_", cut to 28 characters, + "_0".
std::string ColumnToParamName(std::string_view columnName);

}  // namespace lds
