// The description of a table that travels between source and destination, and the sample-column
// tests that decide field types.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "engine/UFieldType.h"

namespace lds {

using TSampleRows = std::vector<std::vector<std::string>>;

/// Column names, field types, date formats, NullIf texts and numeric marks of one table.
class TTableStruct {
public:
  TTableStruct();
  virtual ~TTableStruct() = default;
  virtual const char* ClassName() const { return "TTableStruct"; }

  /// Empties the names, lists and types; WriteMode becomes "Replace".
  void Clear();
  void SetProviderName(const std::string& name);
  void SetColumnNames(const TStringList& names) { ColumnNames.Assign(names); }
  /// Marks numeric columns from the sample rows.
  void ReadSourceSampleForToFile(const TSampleRows& rows);
  /// Sets every column's field type from the sample rows.
  void ReadSourceSampleForFieldTypes(const TSampleRows& rows);

  std::string ProviderName;
  TStringList DateFormats;
  TStringList NullIfs;
  TStringList NumericColumns;
  TStringList KeyValues;
  std::map<std::string, TFieldType> FieldTypes;
  TStringList ColumnNames;
  std::string Schema, TableName, WriteMode, UpdateKey;
};

/// Number tests over sample columns.
class TDBConvertObjectFactory {
public:
  /// The whole text is a decimal floating-point number with "." as separator.
  static bool IsNumberText(const std::string& text);
  static bool IsNumericColumn(const TSampleRows& rows, int column);
  static bool IsIntegerColumn(const TSampleRows& rows, int column);
  static bool IsFloatColumn(const TSampleRows& rows, int column);
  /// Any value of the column has 256 characters or more.
  static bool HasLongValue(const TSampleRows& rows, int column);
};

}  // namespace lds
