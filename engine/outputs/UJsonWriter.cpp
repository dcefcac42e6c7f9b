// JSON writer.
#include "engine/outputs/UJsonWriter.h"

#include <array>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"
#include "engine/outputs/UJsonUtil.h"
#include "engine/outputs/UNamer.h"

namespace lds {

namespace {

// Per byte: 0 copied, 1 escaped, 2 starts a UTF-8 sequence that is checked.
constexpr auto kJsonSpecial = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

/// The text between double quotes with JSON escapes; room for 6 bytes per input byte plus 2.
char* PutQuoted(char* out, const char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  *out++ = '"';
  if (IsPlainAscii<'"', '\\'>(p, n)) {
    out = PutText(out, p, n);
    *out++ = '"';
    return out;
  }
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && kJsonSpecial[static_cast<unsigned char>(p[run])] == 0) ++run;
    if (run > i) {
      out = PutText(out, p + i, run - i);
      i = run;
      if (i == n) break;
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (kJsonSpecial[c] == 2) {
      size_t start = i;
      char32_t cp = NextCodePoint(std::string_view(p, n), i);
      if (cp == 0xFFFD && i == start + 1)
        out = PutText(out, "\\ufffd", 6);
      else
        out = PutText(out, p + start, i - start);
      continue;
    }
    ++i;
    switch (c) {
      case '"': out = PutText(out, "\\\"", 2); break;
      case '\\': out = PutText(out, "\\\\", 2); break;
      case '\n': out = PutText(out, "\\n", 2); break;
      case '\r': out = PutText(out, "\\r", 2); break;
      case '\t': out = PutText(out, "\\t", 2); break;
      case '\b': out = PutText(out, "\\b", 2); break;
      case '\f': out = PutText(out, "\\f", 2); break;
      default:
        out = PutText(out, "\\u00", 4);
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 15];
    }
  }
  *out++ = '"';
  return out;
}

bool IsJsonLiteral(const std::string& text) { return text == "true" || text == "false" || text == "null"; }

}  // namespace

std::string TJsonWriter::QuoteText(const std::string& text) {
  std::string out(text.size() * 6 + 2, '\0');
  char* end = PutQuoted(out.data(), text.data(), text.size());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

std::string TJsonWriter::QuoteKey(const std::string& name) const {
  std::string quoted = QuoteText(name);
  if (Encoding != "ANSI" || AnsiHoldsAll(quoted)) return quoted;
  // A key keeps every character: what Windows-1252 cannot hold goes as its escape.
  std::string out;
  size_t pos = 0;
  char hex[8];
  auto unit = [&](unsigned u) {
    std::snprintf(hex, sizeof hex, "\\u%04x", u);
    out += hex;
  };
  while (pos < quoted.size()) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(quoted, pos);
    if (AnsiHolds(cp)) {
      out.append(quoted, start, pos - start);
    } else if (cp > 0xFFFF) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
  }
  return out;
}

void TJsonWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  if (TableStruct) TableStruct->TakeSourceTypes(tableStruct);
  MembersValid = false;
}

void TJsonWriter::SetFieldNames(const TStringList& names) {
  TFlatFileWriter::SetFieldNames(names);
  MembersValid = false;
}

void TJsonWriter::ReadSourceSample(const TSampleRows& rows) {
  if (TableStruct) TableStruct->ReadSourceSampleForToFile(rows);
  MembersValid = false;
}

void TJsonWriter::BuildMembers() {
  const char* indent = Form == TLayout::WithName      ? "\t\t\t"
                       : Form == TLayout::WithoutName ? "\t\t"
                       : Form == TLayout::OneByOne    ? "\t"
                                                      : "";
  Members.clear();
  // Keys a reader takes as one would keep one value: the namer tells them apart.
  const TDistinctNames distinct =
      MakeNamesDistinct(std::vector<std::string>(FieldNames.begin(), FieldNames.end()), JsonKeyRule());
  for (int i = 0; i < FieldNames.Count(); ++i) {
    const std::string& name = FieldNames[i];
    TMember m;
    m.Prefix = indent + QuoteKey(distinct.Names[static_cast<size_t>(i)]) + ":";
    if (TableStruct) m.DateFormat = TableStruct->DateFormats.Values(name);
    if (FieldTypes.empty()) {
      const bool byRecord = TableStruct && TableStruct->Chosen.size() == static_cast<size_t>(FieldNames.Count());
      if (byRecord ? TableStruct->Chosen[static_cast<size_t>(i)].IsNumeric
                   : TableStruct && TableStruct->NumericColumns.IndexOf(name) >= 0)
        m.Kind = TMemberKind::Numeric;
    } else if (auto it = FieldTypes.find(name); it != FieldTypes.end()) {
      // A field without a type entry is text, as in the delimited writer.
      if (IsNumericFieldType(it->second))
        m.Kind = TMemberKind::Numeric;
      else if (it->second == ftBoolean)
        m.Kind = TMemberKind::Boolean;
      else if (it->second == ftADT || it->second == ftArray)
        m.Kind = TMemberKind::Structured;
    }
    Members.push_back(std::move(m));
  }
  MembersValid = true;
  NoteRenamedFields(distinct.Renamed);
}

void TJsonWriter::BeforeWork() {
  FieldCount = FieldNames.Count();
  Form = Layout == "Array With Name"      ? TLayout::WithName
         : Layout == "Array Without Name" ? TLayout::WithoutName
         : Layout == "One By One"         ? TLayout::OneByOne
                                          : TLayout::Lines;
  // Records are separated rather than terminated by a comma, so nothing is cut from the file at
  // the end, whatever the encoding.
  switch (Form) {
    case TLayout::WithName: RecordOpen = "\t\t{\r\n", RecordClose = "\t\t}"; break;
    case TLayout::WithoutName: RecordOpen = "\t{\r\n", RecordClose = "\t}"; break;
    case TLayout::OneByOne: RecordOpen = "{\r\n", RecordClose = "}"; break;
    case TLayout::Lines: RecordOpen = "{", RecordClose = "}\r\n"; break;
  }
  const bool lines = Form == TLayout::Lines;
  MemberEnd = lines ? "," : ",\r\n";
  LastMemberEnd = lines ? "" : "\r\n";
  MembersValid = false;
  AnyRecord = false;
  OpenFile();
  if (ArrayName.empty()) ArrayName = TableName.empty() ? GetFileNameNoExt(FileName) : TableName;
  if (Form == TLayout::WithName)
    WriteText("{\r\n\t" + QuoteKey(ArrayName) + ":\r\n\t[\r\n");
  else if (Form == TLayout::WithoutName)
    WriteText("[\r\n");
}

void TJsonWriter::BeginRecord() {
  if (!MembersValid) BuildMembers();
  DropRecord();
  char* out = RecordRoom(RecordOpen.size() + 3);
  if (AnyRecord && Form != TLayout::Lines) out = PutText(out, ",\r\n", 3);
  RecordGrown(PutText(out, RecordOpen));
}

char* TJsonWriter::PutValue(char* out, const TMember& member, const std::string& text) {
  const std::string* value = &text;
  if (!member.DateFormat.empty() && TableStruct && TableStruct->DateFormatParser) {
    // A value that does not match its format, or names no real date, keeps its text.
    std::optional<TDateTime> dt;
    try {
      dt = TableStruct->DateFormatParser->StrToDateTimeByFormat(text, member.DateFormat);
    } catch (const EConvertError&) {
    }
    if (dt) {
      DateScratch = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", *dt);
      value = &DateScratch;
    }
  }
  const std::string& v = *value;
  // Written bare only what a JSON reader takes as the value it is.
  bool bare = false;
  if (IsJsonObjectText(v) || IsJsonArrayText(v)) {
    bare = IsJsonText(v);
  } else if (member.Kind != TMemberKind::Text) {
    if (v.empty()) return PutText(out, "null", 4);
    bare = IsJsonLiteral(v) || (member.Kind == TMemberKind::Numeric && IsJsonNumberText(v));
  }
  return bare ? PutText(out, v) : PutQuoted(out, v.data(), v.size());
}

void TJsonWriter::SetValue(int column, const std::string& text) {
  if (column < 0 || static_cast<size_t>(column) >= Members.size())
    throw Exception("List index out of bounds (" + std::to_string(column) + ")");
  const TMember& m = Members[static_cast<size_t>(column)];
  // Room for the longest form: a date text or the escaped value.
  char* out = RecordRoom(m.Prefix.size() + 6 * text.size() + 64);
  out = PutText(out, m.Prefix);
  out = PutValue(out, m, text);
  RecordGrown(PutText(out, column < static_cast<int>(Members.size()) - 1 ? MemberEnd : LastMemberEnd));
}

void TJsonWriter::SetTypedValue(int column, const TValue& value) {
  using K = lds::TValueKind;
  if (value.Kind == K::Text) return SetValue(column, *value.Text);
  if (value.IsNull()) return SetNull(column);
  if (column < 0 || static_cast<size_t>(column) >= Members.size())
    throw Exception("List index out of bounds (" + std::to_string(column) + ")");
  const TMember& m = Members[static_cast<size_t>(column)];
  const std::string& text = *value.Text;
  char* out = RecordRoom(m.Prefix.size() + 6 * text.size() + 64);
  out = PutText(out, m.Prefix);
  // JSON holds every kind: a number after a sample of texts or of nulls stays a number.
  switch (value.Kind) {
    case K::Integer:
    case K::Boolean: out = PutText(out, text); break;
    // NaN and the infinities have no JSON number: they stay texts. An integral double keeps its
    // point, or a reader takes it for an integer.
    case K::Double:
      if (!std::isfinite(value.Number)) {
        out = PutQuoted(out, text.data(), text.size());
        break;
      }
      out = PutText(out, text);
      if (FloatTextReadsAsInteger(text)) out = PutText(out, ".0", 2);
      break;
    // The reader's text is the one form of a date (UTC, no zone letter), whatever the sample held.
    case K::Date: out = PutQuoted(out, text.data(), text.size()); break;
    case K::Document:
    case K::Array: out = IsJsonText(text) ? PutText(out, text) : PutQuoted(out, text.data(), text.size()); break;
    default: out = PutQuoted(out, text.data(), text.size()); break;  // a string stays a string, whatever it looks like
  }
  RecordGrown(PutText(out, column < static_cast<int>(Members.size()) - 1 ? MemberEnd : LastMemberEnd));
}

void TJsonWriter::SetNull(int column) {
  if (column < 0 || static_cast<size_t>(column) >= Members.size())
    throw Exception("List index out of bounds (" + std::to_string(column) + ")");
  const TMember& m = Members[static_cast<size_t>(column)];
  char* out = RecordRoom(m.Prefix.size() + 4 + MemberEnd.size() + LastMemberEnd.size());
  out = PutText(out, m.Prefix);
  out = PutText(out, "null", 4);
  RecordGrown(PutText(out, column < static_cast<int>(Members.size()) - 1 ? MemberEnd : LastMemberEnd));
}

void TJsonWriter::Write() {
  char* out = RecordRoom(RecordClose.size());
  RecordGrown(PutText(out, RecordClose));
  CommitRecord();
  AnyRecord = true;
}

void TJsonWriter::WriteFooter() {
  if (Form != TLayout::Lines) WriteText("\r\n");
  if (Form == TLayout::WithName)
    WriteText("\t]\r\n}");
  else if (Form == TLayout::WithoutName)
    WriteText("]");
}

}  // namespace lds
