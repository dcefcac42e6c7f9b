// Table structure and the sample-column tests.
#include "engine/UTableStruct.h"

#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

template <class Test>
bool TestSampleColumn(const TSampleRows& rows, int column, Test test) {
  if (rows.empty() || column < 0 || static_cast<size_t>(column) >= rows[0].size()) return false;
  bool tested = false;
  for (const auto& row : rows) {
    const std::string& v = row.at(static_cast<size_t>(column));
    if (v.empty() || UpperCase(v) == "N/A") continue;
    if (!test(v)) return false;
    tested = true;
  }
  return tested;
}

std::string FieldIndexError(const char* where, const std::string& name, size_t index, size_t count) {
  return std::string(where) + ", FieldName: " + name + " FieldIndex: " + std::to_string(index) + " > " +
         " Source Column Count: " + std::to_string(count) + " - 1";
}

}  // namespace

TTableStruct::TTableStruct() {}

void TTableStruct::Clear() {
  Schema.clear();
  TableName.clear();
  UpdateKey.clear();
  WriteMode = "Replace";
  DateFormats.Clear();
  NullIfs.Clear();
  NumericColumns.Clear();
  KeyValues.Clear();
  FieldTypes.clear();
  ColumnNames.Clear();
}

void TTableStruct::SetProviderName(const std::string& name) {
  if (name == ProviderName) return;
  ProviderName = name;
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& rows) {
  if (rows.empty()) return;
  DateFormats.Clear();
  NumericColumns.Clear();
  size_t n = rows[0].size();
  for (const std::string& name : ColumnNames) {
    size_t c = static_cast<size_t>(ColumnNames.IndexOf(name));
    if (c + 1 > n) throw Exception(FieldIndexError("TTableStruct.ReadSourceSampleForToFile", name, c, n));
    if (TDBConvertObjectFactory::IsNumericColumn(rows, static_cast<int>(c))) NumericColumns.Add(name);
  }
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& rows) {
  FieldTypes.clear();
  for (const std::string& name : ColumnNames) FieldTypes[name] = ftString;
  if (rows.empty()) return;
  size_t n = rows[0].size();
  for (int i = 0; i < ColumnNames.Count(); ++i) {
    const std::string& name = ColumnNames[i];
    if (static_cast<size_t>(i) + 1 > n)
      throw Exception(FieldIndexError("TTableStruct.ReadSourceSampleForFieldTypes", name, static_cast<size_t>(i), n));
    if (TDBConvertObjectFactory::HasLongValue(rows, i))
      FieldTypes[name] = ftMemo;
    else if (TDBConvertObjectFactory::IsIntegerColumn(rows, i))
      FieldTypes[name] = ftInteger;
    else if (TDBConvertObjectFactory::IsFloatColumn(rows, i))
      FieldTypes[name] = ftFloat;
  }
}

bool TDBConvertObjectFactory::IsNumberText(const std::string& text) { return TryStrToFloat(text).has_value(); }

bool TDBConvertObjectFactory::IsNumericColumn(const TSampleRows& rows, int column) {
  return TestSampleColumn(rows, column, [](const std::string& v) { return IsNumberText(v); });
}

bool TDBConvertObjectFactory::IsIntegerColumn(const TSampleRows& rows, int column) {
  return TestSampleColumn(rows, column, [](const std::string& v) { return TryStrToInt(v).has_value(); });
}

bool TDBConvertObjectFactory::IsFloatColumn(const TSampleRows& rows, int column) {
  return TestSampleColumn(rows, column,
                          [](const std::string& v) { return TryStrToFloat(v) || TryStrToInt64(v); });
}

bool TDBConvertObjectFactory::HasLongValue(const TSampleRows& rows, int column) {
  if (rows.empty() || column < 0 || static_cast<size_t>(column) >= rows[0].size()) return false;
  for (const auto& row : rows)
    if (Utf16Length(row.at(static_cast<size_t>(column))) >= 256) return true;
  return false;
}

}  // namespace lds
