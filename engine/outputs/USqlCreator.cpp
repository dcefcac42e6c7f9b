// SQL statement builder.
#include "engine/outputs/USqlCreator.h"

#include <cmath>
#include <cstring>

#include "core/SysUtils.h"
#include "core/DateTime.h"
#include "core/UConvertUtils.h"
#include "core/UStringUtils.h"
#include "engine/UDataWriter.h"
#include "engine/UEngineLog.h"
#include "engine/outputs/UNamer.h"

namespace lds {

namespace {

// Marks of the slots in the template while it is compiled; 0xFF never occurs in UTF-8 text.
constexpr char kMark = '\xFF';

std::string Marker(char kind, int column) { return std::string(1, kMark) + kind + std::to_string(column) + kMark; }

bool IsNullDate(std::string_view probe) {
  static const char* const kNullDates[] = {"",
                                           "null",
                                           "n/a",
                                           "1899-12-30",
                                           "1899-12-30 00:00:00",
                                           "1900-01-01",
                                           "1900-01-01 00:00:00",
                                           "0000-00-00 00:00:00.0",
                                           "00-00-0000",
                                           "0/0/0 0:0:0.0"};
  for (const char* n : kNullDates)
    if (probe == n) return true;
  return false;
}

bool IsNullNumber(std::string_view probe) {
  for (const char* n : {"null", "n/a", "na", "nan", "-", "--", ""})
    if (probe == n) return true;
  return false;
}

// The trimmed text is "null" in any letter case.
bool IsNullWord(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= ' ') --e;
  return e - b == 4 && SameText(v.substr(b, 4), "null");
}

// Whether the text holds one of the (few) characters.
bool HasAny(std::string_view text, std::string_view chars) {
  for (char c : chars)
    if (std::memchr(text.data(), c, text.size())) return true;
  return false;
}

// The characters a text literal cannot carry as they are: line breaks and U+0000.
constexpr std::string_view kSpecialCharacters("\r\n\0", 3);

bool IsNegativeZero(double d) { return d == 0 && std::signbit(d); }

bool IsIntegerText(std::string_view t) {
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// A number text as an SQL literal: integers keep every digit, other numbers go through a double
// and come back with the digits that read back as that double.
std::string NumberLiteral(const std::string& number) {
  std::string t = Trim(number);
  if (IsIntegerText(t)) return t[0] == '+' ? t.substr(1) : t;
  std::optional<double> d = TryStrToFloat(t);
  if (!d || !std::isfinite(*d)) throw EConvertError("'" + number + "' is not a valid floating point value");
  return FloatToStrShortest(*d);
}

}  // namespace

TSqlCreator::TSqlCreator() {
  // Field names differ by letter case alone.
  DateColumns.CaseSensitive = NumericColumns.CaseSensitive = true;
}
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetTableStruct(TTableStruct* tableStruct) {
  TableStruct = tableStruct;
  DBHelper = TDBObjectFactory::CreateDBHelper(tableStruct->ProviderName);
}

void TSqlCreator::SetSourceFieldTypes(const std::vector<TFieldType>& fieldTypes) { SourceTypes = fieldTypes; }

void TSqlCreator::ReadSourceSample(const TSampleRows& rows) {
  TableStruct->ReadSourceSampleForToFile(rows);
  DateColumns.Clear();
  for (int i = 0; i < TableStruct->DateFormats.Count(); ++i) DateColumns.Add(TableStruct->DateFormats.Names(i));
}

std::string TSqlCreator::GetDeleteSql() const {
  return "delete from " + DBHelper->GetFullTableName(TableStruct->Schema, TableStruct->TableName);
}

void TSqlCreator::PrepareRun() {
  const TStringList& names = TableStruct->ColumnNames;
  for (const std::string& text : {TableStruct->Schema, TableStruct->TableName})
    if (text.find(kMark) != std::string::npos) throw Exception("Invalid UTF-8 text in the table name: " + text);
  TableStruct->DateFormatParser->ResetFormatCache();
  ParamNames.Clear();
  for (const std::string& name : names) {
    if (name.find(kMark) != std::string::npos) throw Exception("Invalid UTF-8 text in the column name: " + name);
    std::string p = ColumnToParamName(name);
    while (ParamNames.Contains(p)) p = IncNameSuffix(p, 30, 4);
    ParamNames.Add(p);
  }
  NameColumns();
  DateColumns.Clear();
  for (int i = 0; i < TableStruct->DateFormats.Count(); ++i) DateColumns.Add(TableStruct->DateFormats.Names(i));
  NumericColumns.Assign(TableStruct->NumericColumns);
  bool anyNumeric = false;
  for (size_t i = 0; i < SourceTypes.size() && i < static_cast<size_t>(names.Count()); ++i)
    anyNumeric = anyNumeric || IsNumericFieldType(SourceTypes[i]);
  if (anyNumeric) {
    NumericColumns.Clear();
    for (size_t i = 0; i < SourceTypes.size() && i < static_cast<size_t>(names.Count()); ++i)
      if (IsNumericFieldType(SourceTypes[i])) NumericColumns.Add(names[static_cast<int>(i)]);
  }
  NumberFormats.assign(static_cast<size_t>(names.Count()), nfUndefined);

  Columns.assign(static_cast<size_t>(names.Count()), TColumn{});
  // The chosen columns' own records, one per column: two names alike in all but case keep their own.
  const TColumnChoice& chosen = TableStruct->Chosen;
  const bool byRecord = chosen.size() == static_cast<size_t>(names.Count());
  for (int i = 0; i < names.Count(); ++i) {
    TColumn& c = Columns[static_cast<size_t>(i)];
    const TChosenColumn* own = byRecord ? &chosen[static_cast<size_t>(i)] : nullptr;
    if (DateColumns.Contains(names[i])) {
      c.Kind = TColumnKind::Date;
      c.DateFormat = TableStruct->DateFormats.Values(names[i]);
    } else if (anyNumeric || !own ? NumericColumns.Contains(names[i]) : own->IsNumeric) {
      c.Kind = TColumnKind::Numeric;
    }
    if (own) {
      c.HasNullIf = !own->NullIf.empty();
      c.NullIf = own->NullIf;
      continue;
    }
    int n = TableStruct->NullIfs.IndexOfName(names[i]);
    c.HasNullIf = n >= 0;
    if (c.HasNullIf) c.NullIf = TableStruct->NullIfs.ValueFromIndex(n);
  }
  ParamTokens.Clear();
  for (int i = 0; i < names.Count(); ++i) {
    const std::string param = ":" + ParamNames[i];
    ParamTokens.Add(Columns[static_cast<size_t>(i)].Kind == TColumnKind::Date ? DateToken(i, param) : param);
  }
  // The column whose value finds the row, by its name: the first of that name, the one that keeps the
  // key's own name in the script (a second is written under a name made distinct).
  KeyColumn = -1;
  const std::string mode = LowerCase(TableStruct->WriteMode);
  if (mode == "update" || mode == "upsert") KeyColumn = FindKeyColumn(names, TableStruct->UpdateKey);
  Literals.assign(static_cast<size_t>(names.Count()), std::string("null"));
  Whole.assign(static_cast<size_t>(names.Count()), 1);
  TypedDateReady = false;
  DateSpan = DBHelper->HeldDates();
  MarksWideTexts = std::string_view(DBHelper->WideTextOpening()) != "'";
}

void TSqlCreator::NameColumns() {
  // Names the dialect's engine cannot take or takes for one column (as it compares them) would
  // make the table impossible or load one value in place of another: the namer tells them apart.
  const TStringList& names = TableStruct->ColumnNames;
  const TDistinctNames distinct = MakeNamesDistinct(std::vector<std::string>(names.begin(), names.end()),
                                                    SqlColumnRule(*DBHelper, TableStruct->ProviderName, AnsiNames));
  SqlNames.Clear();
  for (const std::string& name : distinct.Names) SqlNames.Add(name);
  Renamed = distinct.Renamed;
}

std::string TSqlCreator::DateToken(int column, const std::string& param) const {
  return DateExpression(Columns[static_cast<size_t>(column)].DateFormat, param);
}

std::string TSqlCreator::DateExpression(const std::string& format, const std::string& param) const {
  if (!DBHelper->NeedStringToDateFunction()) return param;
  // A format with fractions of a second is a timestamp: a date type would drop them.
  const TFieldType type = LowerCase(format).find("ff") != std::string::npos ? ftTimeStamp : ftDateTime;
  const std::string f = TableStruct->DateFormatParser->GetSqlDateFormat(format, type);
  if (Trim(f).empty() || LowerCase(f) == "auto detect") return param;
  if (f.find("ParamName") != std::string::npos) return FastStringReplace(f, "ParamName", param, 0);
  return DBHelper->GetStringToDateFunction(type) + "(" + param + ",'" + f + "')";
}

std::string TSqlCreator::GetSql() {
  PrepareRun();
  std::string shown = BuildTemplate(ParamTokens);
  TStringList marked;
  for (int i = 0; i < ParamTokens.Count(); ++i) {
    const std::string param = Marker('P', i);
    if (Columns[static_cast<size_t>(i)].Kind == TColumnKind::Date && ParamTokens[i] != ":" + ParamNames[i])
      marked.Add(Marker('D', i) + DateToken(i, param) + Marker('E', i));
    else
      marked.Add(param);
  }
  CompileTemplate(BuildTemplate(marked));
  return shown;
}

std::string TSqlCreator::BuildTemplate(const TStringList& tokens) const {
  const TStringList& names = TableStruct->ColumnNames;
  const TStringList& written = SqlNames.Count() == names.Count() ? SqlNames : names;
  const std::string table = DBHelper->GetFullTableName(TableStruct->Schema, TableStruct->TableName);
  const std::string mode = LowerCase(TableStruct->WriteMode);
  if (mode == "update") {
    // Without its key an update would change every row of the table.
    if (KeyColumn < 0) RaiseKeyColumnNotFound(TableStruct->UpdateKey);
    const std::string where = "where " + DBHelper->QuoteName(written[KeyColumn]) + "=" + tokens[KeyColumn] + " ";
    std::string sets;
    for (int i = 0; i < names.Count(); ++i) {
      if (i == KeyColumn) continue;
      if (!sets.empty()) sets += ',';
      sets += DBHelper->QuoteName(written[i]) + "=" + tokens[i];
    }
    if (sets.empty()) RaiseOnlyKeyColumn(TableStruct->UpdateKey, "update");
    return "update " + table + " set " + sets + "\r\n" + where;
  }
  if (mode == "upsert") {
    // An upsert with nothing but its key has nothing to set on the row it finds.
    if (KeyColumn >= 0 && names.Count() == 1) RaiseOnlyKeyColumn(TableStruct->UpdateKey, "upsert");
    // The key is written as its column is named in the statements; one that names no column is
    // refused by the dialect (a MySQL upsert finds the row by the table's own unique key).
    const std::string key = KeyColumn >= 0 ? written[KeyColumn] : TableStruct->UpdateKey;
    return DBHelper->GetUpsertSql(TableStruct->Schema, TableStruct->TableName, tokens, written, key);
  }
  std::string cols, values;
  for (int i = 0; i < names.Count(); ++i) {
    if (i) {
      cols += ',';
      values += ',';
    }
    cols += DBHelper->QuoteName(written[i]);
    values += tokens[i];
  }
  return "insert into " + table + " (" + cols + ") \r\n  values (" + values + ") ";
}

void TSqlCreator::CompileTemplate(const std::string& marked) {
  Segments.clear();
  size_t i = 0;
  while (i < marked.size()) {
    size_t m = marked.find(kMark, i);
    if (m == std::string::npos) m = marked.size();
    if (m > i) {
      TSegment s;
      s.Text = marked.substr(i, m - i);
      Segments.push_back(std::move(s));
    }
    if (m == marked.size()) break;
    const size_t end = marked.find(kMark, m + 1);
    TSegment s;
    const char kind = marked[m + 1];
    s.Kind = kind == 'P' ? TSegment::Param : kind == 'D' ? TSegment::DateBegin : TSegment::DateEnd;
    s.Column = std::stoi(marked.substr(m + 2, end - m - 2));
    Segments.push_back(std::move(s));
    i = end + 1;
  }
  for (size_t k = 0; k < Segments.size(); ++k) {
    if (Segments[k].Kind != TSegment::DateBegin) continue;
    for (size_t e = k + 1; e < Segments.size(); ++e)
      if (Segments[e].Kind == TSegment::DateEnd && Segments[e].Column == Segments[k].Column) {
        Segments[k].Skip = e;
        break;
      }
  }
}

void TSqlCreator::ClearValues() {
  for (size_t i = 0; i < Literals.size(); ++i) {
    Literals[i].assign("null");
    Whole[i] = 1;
  }
}

void TSqlCreator::CheckKeyValue() const {
  // A key compared with null matches no row: the update would be lost and the upsert would insert
  // the record again on every run ("is null" would find every row whose key is null).
  if (KeyColumn >= 0 && Literals[static_cast<size_t>(KeyColumn)] == "null")
    throw Exception("The update key \"" + TableStruct->ColumnNames[KeyColumn] +
                    "\" of the record is null or missing, so no row can be found by it: the record is not written");
}

void TSqlCreator::AppendStatement(std::string& out) const {
  for (size_t k = 0; k < Segments.size(); ++k) {
    const TSegment& s = Segments[k];
    switch (s.Kind) {
      case TSegment::Literal: out += s.Text; break;
      case TSegment::Param: out += Literals[static_cast<size_t>(s.Column)]; break;
      case TSegment::DateBegin:
        if (Whole[static_cast<size_t>(s.Column)]) {
          out += Literals[static_cast<size_t>(s.Column)];
          k = s.Skip;
        }
        break;
      case TSegment::DateEnd: break;
    }
  }
}

void TSqlCreator::FillParam(int column, const std::string& value) {
  if (column < 0 || static_cast<size_t>(column) >= Columns.size()) return;
  const TColumn& c = Columns[static_cast<size_t>(column)];
  std::string_view v = value;
  if (c.HasNullIf && SameText(value, c.NullIf)) v = "null";
  if (HasAny(v, "'\r\n")) {
    // "'&" loses its quote; line breaks become blanks.
    Prepared.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      char ch = v[i];
      if (ch == '\'' && i + 1 < v.size() && v[i + 1] == '&') continue;
      Prepared += ch == '\r' || ch == '\n' ? ' ' : ch;
    }
    v = Prepared;
  }
  switch (c.Kind) {
    case TColumnKind::Date: FillDate(column, v); break;
    case TColumnKind::Numeric: FillNumber(column, v); break;
    case TColumnKind::Text: FillText(column, v); break;
  }
}

void TSqlCreator::FillTypedParam(int column, const TValue& value) {
  ValueLoss = 0;
  if (value.Kind == TValueKind::Text) {
    FillParam(column, *value.Text);
    return;
  }
  if (column < 0 || static_cast<size_t>(column) >= Columns.size()) return;
  const TColumn& c = Columns[static_cast<size_t>(column)];
  std::string& literal = Literals[static_cast<size_t>(column)];
  const std::string& text = *value.Text;
  // Any literal but a date's inside the column's date function stands for the whole expression.
  Whole[static_cast<size_t>(column)] = 1;
  if (value.IsNull() || (c.HasNullIf && SameText(text, c.NullIf))) {
    literal.assign("null");
    return;
  }
  // The value's own kind decides, never the column's: the sample saw only its first documents.
  switch (value.Kind) {
    case TValueKind::Integer:
    case TValueKind::Double:
      if (value.Kind == TValueKind::Double && (!std::isfinite(value.Number) || IsNegativeZero(value.Number))) {
        std::string special = DBHelper->SpecialDoubleLiteral(value.Number);
        if (!special.empty()) {
          literal = std::move(special);
          return;
        }
        // Where the dialect has no literal for them, NaN and the infinities refuse the record alike.
        if (std::isnan(value.Number)) throw EConvertError("'" + text + "' is not a valid floating point value");
        if (std::isinf(value.Number)) {
          FillNumber(column, text);
          return;
        }
      }
      literal.assign(text);
      // An integral double keeps its point: "2" is an integer to every dialect.
      if (value.Kind == TValueKind::Double && FloatTextReadsAsInteger(text)) literal.append(".0", 2);
      return;
    case TValueKind::Boolean:
      literal.assign(DBHelper->IsBoolAsInteger() ? (value.Boolean ? "1" : "0") : (value.Boolean ? "TRUE" : "FALSE"));
      return;
    case TValueKind::Date:
      CheckHeldDate(column, value.Number, text);
      if (!DBHelper->KeepsMilliseconds()) {
        int64_t day = 0, ms = 0;
        SplitDateTime(value.Number, day, ms);
        if (ms % 1000) ValueLoss |= vlMilliseconds;
      }
      literal.clear();
      if (DBHelper->AppendUtcDateLiteral(text, literal)) return;
      if (c.Kind == TColumnKind::Date)
        FillDate(column, text);
      else
        FillTypedDate(column, text);
      return;
    default: break;
  }
  FillExactText(column, text);
}

void TSqlCreator::CheckHeldDate(int column, TDateTime date, const std::string& text) const {
  // A date the dialect's dates cannot hold would stop the script, or load as another date.
  const TDateTimeParts p = DecodeDateTime(date);
  if (DateSpan.Holds(p.Year, p.Month, p.Day)) return;
  throw Exception("The date " + text + " of the column \"" + SqlNames[column] + "\" is outside the dates " +
                  TableStruct->ProviderName + " holds (" + DateSpan.Text() + "): the record is not written");
}

void TSqlCreator::FillTypedDate(int column, const std::string& isoDate) {
  if (!TypedDateReady) {
    // The expression a date column of typed dates gets, split around its parameter.
    TypedDateFormat = TableStruct->TypedDateFormat();
    const std::string expression = DateExpression(TypedDateFormat, std::string(1, kMark));
    const size_t at = expression.find(kMark);
    TypedDateBefore = expression.substr(0, at);
    TypedDateAfter = expression.substr(at + 1);
    TypedDateReady = true;
  }
  std::string& literal = Literals[static_cast<size_t>(column)];
  literal = TypedDateBefore;
  literal += '\'';
  literal += DBHelper->EscapeString(TableStruct->DateFormatParser->ConvertDateText(isoDate, TypedDateFormat));
  literal += '\'';
  literal += TypedDateAfter;
}

const char* TSqlCreator::TextOpening(std::string_view text) const {
  if (MarksWideTexts)
    for (char ch : text)
      if (static_cast<unsigned char>(ch) >= 0x80) return DBHelper->WideTextOpening();
  return "'";
}

void TSqlCreator::FillExactText(int column, std::string_view v) {
  std::string& literal = Literals[static_cast<size_t>(column)];
  const char* opening = MarksWideTexts ? TextOpening(v) : "'";
  if (MarksWideTexts)
    literal.assign(opening);
  else
    literal.assign(1, '\'');
  const bool quotes = HasAny(v, "'\\");
  if (!HasAny(v, kSpecialCharacters)) {
    if (quotes)
      literal += DBHelper->EscapeString(v);
    else
      literal.append(v);
    literal += '\'';
    return;
  }
  // Each run of line breaks and U+0000 in the dialect's way; one blank per line break where it has
  // none; a U+0000 its texts cannot hold is left out.
  size_t i = 0;
  std::string held;
  while (i < v.size()) {
    size_t b = v.find_first_of(kSpecialCharacters, i);
    if (b == std::string_view::npos) b = v.size();
    literal += DBHelper->EscapeString(v.substr(i, b - i));
    if (b == v.size()) break;
    size_t e = v.find_first_not_of(kSpecialCharacters, b);
    if (e == std::string_view::npos) e = v.size();
    std::string_view breaks = v.substr(b, e - b);
    i = e;
    if (breaks.find('\0') != std::string_view::npos && !DBHelper->HoldsNul()) {
      ValueLoss |= vlControlCharacters;
      held.clear();
      for (char ch : breaks)
        if (ch) held += ch;
      if (held.empty()) continue;
      breaks = held;
    }
    std::string joined = DBHelper->LineBreaksInLiteral(breaks, opening);
    if (joined.empty()) {
      ValueLoss |= vlLineBreaks;
      for (size_t k = 0; k < breaks.size(); ++k) {
        literal += ' ';
        if (breaks[k] == '\r' && k + 1 < breaks.size() && breaks[k + 1] == '\n') ++k;
      }
    } else {
      literal += joined;
    }
  }
  literal += '\'';
}

void TSqlCreator::FillText(int column, std::string_view v) {
  std::string& literal = Literals[static_cast<size_t>(column)];
  Whole[static_cast<size_t>(column)] = 0;
  if (IsNullWord(v)) {
    literal.assign("null");
    return;
  }
  if (MarksWideTexts)
    literal.assign(TextOpening(v));
  else
    literal.assign(1, '\'');
  if (!HasAny(v, "'\\"))
    literal.append(v);
  else
    literal += DBHelper->EscapeString(v);
  literal += '\'';
}

void TSqlCreator::FillDate(int column, std::string_view v) {
  std::string& literal = Literals[static_cast<size_t>(column)];
  const std::string probe = LowerCase(Trim(v));
  if (IsNullDate(probe)) {
    literal.assign("null");
    Whole[static_cast<size_t>(column)] = 1;
    return;
  }
  const std::string current = DBHelper->GetCurrentDateText();
  if (!current.empty() && probe == current) {
    literal = probe;
    Whole[static_cast<size_t>(column)] = 1;
    return;
  }
  // The rewrite sees the value itself; its result is escaped as it goes into the quotes.
  const std::string rewritten =
      TableStruct->DateFormatParser->ConvertDateText(v, Columns[static_cast<size_t>(column)].DateFormat);
  literal = "'" + DBHelper->EscapeString(rewritten) + "'";
  Whole[static_cast<size_t>(column)] = 0;
}

void TSqlCreator::FillNumber(int column, std::string_view v) {
  std::string& literal = Literals[static_cast<size_t>(column)];
  Whole[static_cast<size_t>(column)] = 0;
  // The common case: a plain integer in a column whose numbers need no rewriting.
  if (NumberFormats[static_cast<size_t>(column)] == nfNormal && IsIntegerText(v)) {
    literal.assign(v[0] == '+' ? v.substr(1) : v);
    return;
  }
  const std::string probe = LowerCase(Trim(v));
  std::string number(v);
  if (probe.find('(') != std::string::npos) number = GetTextBetween(probe, "(", ")");
  if (IsNullNumber(probe)) {
    literal.assign("null");
    return;
  }
  literal = NumberLiteral(ParseNumber(column, number));
}

std::string TSqlCreator::ParseNumber(int column, const std::string& value) {
  TNumberFormat& form = NumberFormats[static_cast<size_t>(column)];
  if (form == nfUndefined) {
    form = NumberParser.Detect(value);
    LogGlobalDebug("In TSqlCreator.ParseNumber, " + TableStruct->ColumnNames[column] + " => " + NumberFormatName(form));
  }
  return NumberParser.Normalize(value, form, "SQL");
}

}  // namespace lds
