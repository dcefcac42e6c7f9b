// The description of a table that travels between source and destination, and the sample-column
// tests that decide field types.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/FieldType.h"
#include "core/StringList.h"
#include "core/UDateFormatParser.h"
#include "core/URttiUtil.h"
#include "engine/UColumnChoice.h"

namespace lds {

class TDBHelper;

/// Column names, field types, date formats, NullIf texts and numeric marks of one table.
class TTableStruct : public TObject {
public:
  TTableStruct();
  const char* ClassName() const override { return "TTableStruct"; }

  /// Empties the names, lists and types; WriteMode becomes "Replace".
  void Clear();
  /// A changed dialect name brings that dialect's date parser (the base parser for "").
  void SetProviderName(const std::string& name);
  void SetColumnNames(const TStringList& names) { ColumnNames.Assign(names); }
  /// Date formats and numeric columns from the sample rows.
  void ReadSourceSampleForToFile(const TSampleRows& rows);
  /// Every column's field type from the sample rows.
  void ReadSourceSampleForFieldTypes(const TSampleRows& rows);
  /// The dialect's format of a typed source's date text ("yyyy-mm-ddThh:mm:ss.zzz"), the one a
  /// column of such dates gets from its sample.
  std::string TypedDateFormat();
  /// The source's types of the source's columns, keyed by this structure's column of the same place
  /// (the field map may have renamed it); none when the column counts differ.
  void TakeSourceTypes(const TTableStruct& source);

  std::string ProviderName;
  TStringList DateFormats;
  TStringList NullIfs;
  TStringList NumericColumns;
  TStringList KeyValues;
  std::map<std::string, TFieldType> FieldTypes;
  /// The types a typed source (MongoDB) gives its columns, by column name; empty for text sources.
  /// A writer's structure holds them under its own column names (TakeSourceTypes).
  /// A column found here takes its kind from it, never from what its texts look like.
  std::map<std::string, TFieldType> SourceTypes;
  TStringList ColumnNames;
  /// The chosen columns the lists above were filled from, one per column in order (empty when the
  /// lists came another way): a column's NullIf and numeric flag are its record's, whatever its name.
  TColumnChoice Chosen;
  std::unique_ptr<TDateFormatParser> DateFormatParser;
  std::string Schema, TableName, WriteMode, UpdateKey;

private:
  /// The column's detected format in the dialect's notation, or "" when it is no date format.
  std::string DetectDateFormat(const TSampleRows& rows, int column);
};

/// The column an update key names, among the columns as the file names them: the one of exactly its
/// name (the last of them when `last`, else the first), else the one column of its name in another
/// letter case; -1 when no column has its name. Raises when no column has exactly its name and
/// several have it in other letter cases.
int FindKeyColumn(const TStringList& columns, const std::string& key, bool last = false);

/// Dialect objects by name and the number tests over sample columns.
class TDBConvertObjectFactory {
public:
  static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const std::string& dialectName);
  /// The whole text is a decimal floating-point number with "." as separator.
  static bool IsNumberText(const std::string& text);
  static bool IsNumericColumn(const TSampleRows& rows, int column);
  static bool IsIntegerColumn(const TSampleRows& rows, int column);
  static bool IsFloatColumn(const TSampleRows& rows, int column);
  /// Any value of the column has 256 characters or more.
  static bool HasLongValue(const TSampleRows& rows, int column);
};

/// The dialect helper by dialect name.
class TDBObjectFactory {
public:
  static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& dialectName);
};

/// Makes the eight dialect helpers and date parsers creatable by name; called at start-up.
void RegisterDialectClasses();

}  // namespace lds
