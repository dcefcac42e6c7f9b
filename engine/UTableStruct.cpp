// Table structure and the sample-column tests.
#include "engine/UTableStruct.h"

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "core/WideText.h"
#include "engine/outputs/UAccessDBHelper.h"
#include "engine/outputs/UAccessDateFormatParser.h"
#include "engine/outputs/UDB2DBHelper.h"
#include "engine/outputs/UDB2DateFormatParser.h"
#include "engine/outputs/UDBFDBHelper.h"
#include "engine/outputs/UDBFDateFormatParser.h"
#include "engine/outputs/UMsSqlDBHelper.h"
#include "engine/outputs/UMsSqlDateFormatParser.h"
#include "engine/outputs/UMysqlDBHelper.h"
#include "engine/outputs/UMysqlDateFormatParser.h"
#include "engine/outputs/UOracleDBHelper.h"
#include "engine/outputs/UOracleDateFormatParser.h"
#include "engine/outputs/UPostgresDBHelper.h"
#include "engine/outputs/UPostgresDateFormatParser.h"
#include "engine/outputs/USqliteDBHelper.h"
#include "engine/outputs/USqliteDateFormatParser.h"

namespace lds {

namespace {

// Only the first row's width is tested, while callers then index every row at this column, so
// sample rows must be at least as wide as the first one.
bool HasColumn(const TSampleRows& rows, int column) { return !rows.empty() && column >= 0 && column < rows[0].Count(); }

// True when the column has at least one value to judge and all such values pass the test. Empty
// texts and "N/A" in any letter case are passed over: "12", "", "n/a", "7" passes an integer test,
// while a column of nothing but blanks gives false, so it is not taken for a number column.
template <class Test>
bool TestSampleColumn(const TSampleRows& rows, int column, Test test) {
  if (!HasColumn(rows, column)) return false;
  bool tested = false;
  for (const TStringList& row : rows) {
    const std::string& v = row[column];
    if (v.empty() || UpperCase(v) == "N/A") continue;
    if (!test(v)) return false;
    tested = true;
  }
  return tested;
}

// Rejects results that must not mark a column as dates. The two six-digit forms are refused
// because ordinary numbers fit them too: a column of values like 202401 goes on to the number
// tests instead.
bool CountsAsDateFormat(const std::string& format) {
  std::string upper = UpperCase(format);
  return upper != "CANNOT DETECT" && upper.find("EXCEL") == std::string::npos && format != "yyyymm" &&
         format != "yymmdd";
}

// The sample rows whose value in the column is no null: a date column's nulls and missing fields
// (the text "null") say nothing of its format, wherever they come in the sample.
TSampleRows DatesOnly(const TSampleRows& rows, int column) {
  // Rows are kept whole rather than cut to one value, so the caller's column index still fits the
  // result.
  TSampleRows dates;
  for (const TStringList& row : rows)
    if (column < row.Count() && row[column] != "null") dates.push_back(row);
  return dates;
}

std::string FieldIndexError(const char* where, const std::string& name, int index, int count) {
  return std::string(where) + ", FieldName: " + name + " FieldIndex: " + std::to_string(index) + " > " +
         " Source Column Count: " + std::to_string(count) + " - 1";
}

}  // namespace

// Starts with the base parser to match the empty ProviderName; SetProviderName relies on this
// pairing when it returns early for an unchanged name.
TTableStruct::TTableStruct() : DateFormatParser(std::make_unique<TDateFormatParser>()) {
  DateFormatParser->Init();
  // Field names differ by letter case alone: every list keyed by a column's name matches it exactly.
  for (TStringList* list : {&DateFormats, &NullIfs, &NumericColumns, &ColumnNames}) list->CaseSensitive = true;
}

// One pass gathers both kinds of match, and the decision waits until the end. With columns "Id"
// and "ID", the key "ID" gives 1, while the key "id" matches both only loosely and raises.
int FindKeyColumn(const TStringList& columns, const std::string& key, bool last) {
  int exact = -1, blind = -1, blindCount = 0;
  std::string others;
  for (int i = 0; i < columns.Count(); ++i) {
    if (columns[i] == key) {
      if (exact < 0 || last) exact = i;
    } else if (SameText(columns[i], key)) {
      if (blindCount++ == 0) blind = i;
      others += (others.empty() ? "\"" : ", \"") + columns[i] + "\"";
    }
  }
  // An exact match wins before the ambiguity is looked at, so other spellings beside it do no
  // harm.
  if (exact >= 0) return exact;
  if (blindCount > 1)
    throw Exception("The update key \"" + key + "\" names no column exactly, and several in other letter cases (" +
                    others + "): write the key as its column is named");
  // Here at most one loose match was found, so this is its index, or -1 when there was none.
  return blind;
}

// ProviderName and DateFormatParser are left alone, so a cleared structure goes on detecting dates
// in the same dialect.
void TTableStruct::Clear() {
  Schema.clear();
  TableName.clear();
  UpdateKey.clear();
  WriteMode = "Replace";
  DateFormats.Clear();
  NullIfs.Clear();
  Chosen.clear();
  NumericColumns.Clear();
  KeyValues.Clear();
  FieldTypes.clear();
  SourceTypes.clear();
  ColumnNames.Clear();
}

// Pairs columns by position, not name: if the source's second column "when" is called "created"
// here, its type is stored under "created". The old types are dropped first, so unequal counts
// leave none, and the source must be another structure than this one. Columns without a type in
// the source get no entry and are judged by their texts.
void TTableStruct::TakeSourceTypes(const TTableStruct& source) {
  SourceTypes.clear();
  const TStringList& from = source.ColumnNames;
  if (from.Count() != ColumnNames.Count()) return;
  for (int i = 0; i < from.Count(); ++i)
    if (auto it = source.SourceTypes.find(from[i]); it != source.SourceTypes.end())
      SourceTypes[ColumnNames[i]] = it->second;
}

// DateFormats already filled are not translated again: they keep the former dialect's notation
// until a sample is read anew.
void TTableStruct::SetProviderName(const std::string& name) {
  if (name == ProviderName) return;
  // The new parser is made first: an unknown dialect leaves name and parser as they were.
  std::unique_ptr<TDateFormatParser> parser;
  if (name.empty()) {
    parser = std::make_unique<TDateFormatParser>();
    parser->Init();
  } else {
    parser = TDBConvertObjectFactory::CreateDateFormatParser(name);
  }
  ProviderName = name;
  DateFormatParser = std::move(parser);
}

std::string TTableStruct::DetectDateFormat(const TSampleRows& rows, int column) {
  std::string format = DateFormatParser->DetectColumnFormat(rows, column);
  // The check comes before the translation because it compares against the parser's own notation,
  // not the dialect's.
  if (!CountsAsDateFormat(format)) return "";
  return DateFormatParser->TranslateFormat(format);
}

// Sends a one-cell sample through the usual detection, so the answer agrees with what a sampled
// column of such dates would get.
std::string TTableStruct::TypedDateFormat() {
  TSampleRows rows(1);
  rows[0].Add("2000-01-01T00:00:00.000");
  return DetectDateFormat(rows, 0);
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& rows) {
  // An empty sample returns before the lists are cleared, so earlier formats and numeric marks
  // survive it.
  if (rows.empty()) return;
  DateFormats.Clear();
  NumericColumns.Clear();
  int n = rows[0].Count();
  for (const std::string& name : TStringList(ColumnNames)) {
    int c = ColumnNames.IndexOf(name);
    // More names than sample cells is an error: a third column (index 2) over rows of two cells
    // raises, since 2 > 1. The lists have been cleared by then and may be partly filled.
    if (c > n - 1) throw Exception(FieldIndexError("TTableStruct.ReadSourceSampleForToFile", name, c, n));
    if (auto typed = SourceTypes.find(name); typed != SourceTypes.end()) {
      // A digit string stays text and a 13-digit number is no date: the source said what they are.
      if (IsDateTimeFieldType(typed->second)) {
        std::string format = DetectDateFormat(DatesOnly(rows, c), c);
        if (!format.empty()) DateFormats.Add(name + "=" + format);
      } else if (IsNumericFieldType(typed->second)) {
        NumericColumns.Add(name);
      }
      continue;
    }
    // Dates are tried before numbers, so a digit column the parser accepts as dates is listed in
    // DateFormats and not in NumericColumns.
    std::string format = DetectDateFormat(rows, c);
    if (!format.empty())
      DateFormats.Add(name + "=" + format);
    else if (TDBConvertObjectFactory::IsNumericColumn(rows, c))
      NumericColumns.Add(name);
  }
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& rows) {
  FieldTypes.clear();
  // Text is the starting type, and it stays for an empty sample or a column that passes none of
  // the tests below.
  for (const std::string& name : ColumnNames) FieldTypes[name] = ftString;
  if (rows.empty()) return;
  int n = rows[0].Count();
  for (int i = 0; i < ColumnNames.Count(); ++i) {
    const std::string& name = ColumnNames[i];
    if (i > n - 1) throw Exception(FieldIndexError("TTableStruct.ReadSourceSampleForFieldTypes", name, i, n));
    if (auto typed = SourceTypes.find(name); typed != SourceTypes.end()) {
      const bool text = typed->second == ftString || typed->second == ftUnknown;
      // A typed column keeps its source type with two exceptions: text or unknown with a long
      // value becomes a memo, and unknown without one becomes a string.
      FieldTypes[name] = text && TDBConvertObjectFactory::HasLongValue(rows, i) ? ftMemo
                         : typed->second == ftUnknown                           ? ftString
                                                                                : typed->second;
      continue;
    }
    // Length is tested first, as a single long value already rules out the shorter types.
    if (TDBConvertObjectFactory::HasLongValue(rows, i)) {
      FieldTypes[name] = ftMemo;
      continue;
    }
    // Fractional seconds ("ff") in the translated format make it a timestamp. Integers are tested
    // before floats because whole numbers pass both: "1", "2" gives an integer, "1", "2.5" a
    // float.
    std::string format = DetectDateFormat(rows, i);
    if (!format.empty())
      FieldTypes[name] = format.find("ff") != std::string::npos ? ftTimeStamp : ftDateTime;
    else if (TDBConvertObjectFactory::IsIntegerColumn(rows, i))
      FieldTypes[name] = ftInteger;
    else if (TDBConvertObjectFactory::IsFloatColumn(rows, i))
      FieldTypes[name] = ftFloat;
  }
}

namespace {

// The class of a dialect, or an error in the session's terms when the name is none of them.
std::string DialectClassName(const std::string& dialectName, const char* kind) {
  // The registry is asked before anything is created, so a bad name fails with a message about the
  // session. RegisterDialectClasses must have run, or even valid dialects are refused.
  std::string name = GetDialectClassName(dialectName, kind);
  if (!TRttiUtil::IsClassRegistered(name))
    throw Exception((dialectName.empty() ? std::string("The session names no SQL dialect")
                                         : "The SQL dialect \"" + dialectName + "\" is not known") +
                    " (DestDBType): it is one of Access, DB2, DBF, MySQL, Oracle, PostgreSQL, SQL Server, SQLite");
  return name;
}

}  // namespace

std::unique_ptr<TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& dialectName) {
  return TRttiUtil::CreateObjectAs<TDateFormatParser>(DialectClassName(dialectName, "DateFormatParser"));
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const std::string& dialectName) {
  return TRttiUtil::CreateObjectAs<TDBHelper>(DialectClassName(dialectName, "DBHelper"));
}

namespace {
// Gives each class a maker of the same signature, so that plain function pointers fit in one
// table.
template <class T>
std::unique_ptr<TObject> Make() {
  return std::make_unique<T>();
}

// One line per class, in start-up order.
const std::pair<const char*, std::unique_ptr<TObject> (*)()> kDialectClasses[] = {
    {"UAccessDBHelper.TAccessDBHelper", Make<TAccessDBHelper>},
    {"UDB2DBHelper.TDB2DBHelper", Make<TDB2DBHelper>},
    {"UDBFDBHelper.TDBFDBHelper", Make<TDBFDBHelper>},
    {"UMsSqlDBHelper.TMsSqlDBHelper", Make<TMsSqlDBHelper>},
    {"UMysqlDBHelper.TMysqlDBHelper", Make<TMysqlDBHelper>},
    {"UOracleDBHelper.TOracleDBHelper", Make<TOracleDBHelper>},
    {"UPostgresDBHelper.TPostgresDBHelper", Make<TPostgresDBHelper>},
    {"USqliteDBHelper.TSqliteDBHelper", Make<TSqliteDBHelper>},
    {"UAccessDateFormatParser.TAccessDateFormatParser", Make<TAccessDateFormatParser>},
    {"UDB2DateFormatParser.TDB2DateFormatParser", Make<TDB2DateFormatParser>},
    {"UDBFDateFormatParser.TDBFDateFormatParser", Make<TDBFDateFormatParser>},
    {"UMsSqlDateFormatParser.TMsSqlDateFormatParser", Make<TMsSqlDateFormatParser>},
    {"UMysqlDateFormatParser.TMysqlDateFormatParser", Make<TMysqlDateFormatParser>},
    {"UOracleDateFormatParser.TOracleDateFormatParser", Make<TOracleDateFormatParser>},
    {"UPostgresDateFormatParser.TPostgresDateFormatParser", Make<TPostgresDateFormatParser>},
    {"USqliteDateFormatParser.TSqliteDateFormatParser", Make<TSqliteDateFormatParser>},
};
}  // namespace

void RegisterDialectClasses() {
  for (const auto& [name, make] : kDialectClasses) TRttiUtil::RegisterClassType(name, make);
}

bool TDBConvertObjectFactory::IsNumberText(const std::string& text) { return TryStrToFloat(text).has_value(); }

bool TDBConvertObjectFactory::IsNumericColumn(const TSampleRows& rows, int column) {
  return TestSampleColumn(rows, column, [](const std::string& v) { return IsNumberText(v); });
}

bool TDBConvertObjectFactory::IsIntegerColumn(const TSampleRows& rows, int column) {
  return TestSampleColumn(rows, column, [](const std::string& v) { return TryStrToInt(v).has_value(); });
}

bool TDBConvertObjectFactory::IsFloatColumn(const TSampleRows& rows, int column) {
  // Unlike IsIntegerColumn, this also accepts whole numbers too large for TryStrToInt.
  return TestSampleColumn(rows, column, [](const std::string& v) { return TryStrToFloat(v) || TryStrToInt64(v); });
}

// One value is enough here. Length is counted in UTF-16 units, not bytes: 200 Cyrillic letters
// take 400 bytes in UTF-8 but are not long, and 255 units still fit a string.
bool TDBConvertObjectFactory::HasLongValue(const TSampleRows& rows, int column) {
  if (!HasColumn(rows, column)) return false;
  for (const TStringList& row : rows)
    if (Utf16Length(row[column]) >= 256) return true;
  return false;
}

}  // namespace lds
