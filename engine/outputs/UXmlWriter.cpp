// XML writer.
#include "engine/outputs/UXmlWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "core/WideText.h"
#include "engine/outputs/UNamer.h"

namespace lds {

namespace {

// Per ASCII byte: 0 copied as is, 1 needs an entity, a reference or is dropped; bytes from 0x80
// start a UTF-8 sequence that is checked.
constexpr auto kXmlSpecial = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['\t'] = t['\n'] = 0;
  t['&'] = t['<'] = t['>'] = t['\''] = t['"'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

/// A code point XML 1.0 can hold.
inline bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

/// Copies the UTF-8 sequence at p[i], or U+FFFD for invalid bytes, or nothing for a character
/// XML forbids (`lost` is then set); advances i.
inline char* PutCheckedSequence(char* out, const char* p, size_t n, size_t& i, bool& lost) {
  size_t start = i;
  char32_t cp = NextCodePoint(std::string_view(p, n), i);
  if (cp == 0xFFFD && i == start + 1) return PutText(out, "\xEF\xBF\xBD", 3);  // invalid bytes
  if (!IsXmlChar(cp)) {
    lost = true;
    return out;
  }
  return PutText(out, p + start, i - start);
}

/// Escaped text; room for 6 bytes per input byte. `lost` is set when a character XML cannot hold
/// was left out.
char* PutEscaped(char* out, const char* p, size_t n, bool attribute, bool& lost) {
  if (IsPlainAscii<'&', '<', '>', '\'', '"'>(p, n)) return PutText(out, p, n);
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    const unsigned char kind = kXmlSpecial[c];
    if (kind == 0) {
      // Attribute values keep tab and LF only as references: parsers turn them into blanks.
      if (attribute && (c == '\t' || c == '\n')) {
        out = c == '\t' ? PutText(out, "&#9;", 4) : PutText(out, "&#10;", 5);
      } else {
        *out++ = static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (kind == 2) {
      out = PutCheckedSequence(out, p, n, i, lost);
      continue;
    }
    switch (c) {
      case '&': out = PutText(out, "&amp;", 5); break;
      case '<': out = PutText(out, "&lt;", 4); break;
      case '>': out = PutText(out, "&gt;", 4); break;
      case '\'': out = PutText(out, "&apos;", 6); break;
      case '"': out = PutText(out, "&quot;", 6); break;
      case '\r': out = PutText(out, "&#13;", 5); break;  // parsers turn a raw CR into LF
      default: lost = true; break;                       // a control character XML forbids
    }
    ++i;
  }
  return out;
}

/// Room PutCData needs for a value: "]]>" takes 15 bytes, a CR 17.
size_t CDataRoom(const char* p, size_t n) { return 5 * n + 12 * static_cast<size_t>(std::count(p, p + n, '\r')) + 40; }

/// A CDATA section; "]]>" in the value ends one section and starts the next between "]]" and ">",
/// and a CR goes between two sections as a reference, since parsers turn a raw CR into LF there
/// too. Room as CDataRoom says.
char* PutCData(char* out, const char* p, size_t n, bool& lost) {
  if (n == 0) return out;
  out = PutText(out, "\r\n<![CDATA[\r\n", 13);
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == ']' && n - i >= 3 && p[i + 1] == ']' && p[i + 2] == '>') {
      out = PutText(out, "]]]]><![CDATA[>", 15);
      i += 3;
    } else if (c >= 0x80) {
      out = PutCheckedSequence(out, p, n, i, lost);
    } else if (c == '\r') {
      out = PutText(out, "]]>&#13;<![CDATA[", 17);
      ++i;
    } else {
      if (c >= 0x20 || c == '\t' || c == '\n')
        *out++ = static_cast<char>(c);
      else
        lost = true;
      ++i;
    }
  }
  return PutText(out, "\r\n]]>\r\n    ", 11);
}

// Name characters that every XML 1.0 reader accepts beyond ASCII: the common letters of Latin,
// Greek, Cyrillic, kana, CJK ideographs and Hangul. Others become "_".
struct TRange {
  char32_t From, To;
};
constexpr TRange kNameLetters[] = {
    {0xC0, 0xD6},   {0xD8, 0xF6},     {0xF8, 0x131},    {0x134, 0x13E},   {0x141, 0x148},   {0x14A, 0x17E},
    {0x180, 0x1C3}, {0x1CD, 0x1F0},   {0x1F4, 0x1F5},   {0x1FA, 0x217},   {0x386, 0x386},   {0x388, 0x38A},
    {0x38C, 0x38C}, {0x38E, 0x3A1},   {0x3A3, 0x3CE},   {0x401, 0x40C},   {0x40E, 0x44F},   {0x451, 0x45C},
    {0x45E, 0x481}, {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};

bool IsNameLetter(char32_t cp, bool ansi) {
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_') return true;
  if (ansi) return cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7;
  for (const TRange& r : kNameLetters)
    if (cp >= r.From && cp <= r.To) return true;
  return false;
}

bool IsNameChar(char32_t cp, bool ansi) {
  return IsNameLetter(cp, ansi) || (cp >= '0' && cp <= '9') || cp == '-' || cp == '.';
}

}  // namespace

std::string TXmlWriter::EscapeText(const std::string& text, bool attribute) {
  std::string out(text.size() * 6, '\0');
  bool lost = false;
  char* end = PutEscaped(out.data(), text.data(), text.size(), attribute, lost);
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

std::string TXmlWriter::WrapCData(const std::string& text) {
  std::string out(CDataRoom(text.data(), text.size()), '\0');
  bool lost = false;
  char* end = PutCData(out.data(), text.data(), text.size(), lost);
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

std::string TXmlWriter::MakeXmlName(const std::string& name, bool ansi) {
  std::string out;
  size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    size_t start = pos;
    char32_t cp = NextCodePoint(name, pos);
    bool valid = first ? IsNameLetter(cp, ansi) : IsNameChar(cp, ansi);
    if (first && !valid && IsNameChar(cp, ansi)) {
      // A digit, "-" or "." may follow the first character but not be it.
      out += '_';
      valid = true;
    }
    if (valid)
      out.append(name, start, pos - start);
    else
      out += '_';
    first = false;
  }
  return out.empty() ? "_" : out;
}

std::string TXmlWriter::DeclaredEncoding(const std::string& encoding) {
  // What is really written: "ANSI" is Windows-1252, names that fall through to UTF-16LE carry no
  // byte order mark and so must say which UTF-16 they are.
  if (encoding == "ANSI") return "windows-1252";
  if (encoding.find("UTF-8") != std::string::npos) return "UTF-8";
  if (encoding == "Unicode" || encoding == "Unicode Big Endian") return "UTF-16";
  return "UTF-16LE";
}

void TXmlWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  FieldTagsValid = false;
}

void TXmlWriter::SetFieldNames(const TStringList& names) {
  TFlatFileWriter::SetFieldNames(names);
  FieldTagsValid = false;
}

void TXmlWriter::BuildFieldTags() {
  // Names are made valid and unique once per field list, so a field keeps its name in every record
  // and two fields never share an attribute name.
  FieldTags.clear();
  const TDistinctNames distinct = MakeNamesDistinct(std::vector<std::string>(FieldNames.begin(), FieldNames.end()),
                                                    XmlNameRule(!ChildElements, Encoding == "ANSI"));
  for (int i = 0; i < FieldNames.Count(); ++i) {
    const std::string& name = distinct.Names[static_cast<size_t>(i)];
    TFieldTag tag;
    if (ChildElements) {
      tag.Open = "    <" + name + ">";
      tag.Close = "</" + name + ">\r\n";
      if (!FieldTypes.empty()) {
        // A field without a type entry is text, as in the delimited writer.
        auto it = FieldTypes.find(FieldNames[i]);
        tag.CData = it != FieldTypes.end() && IsBlobFieldType(it->second);
      }
    } else {
      tag.Open = name + "=\"";
      tag.Close = "\" ";
    }
    FieldTags.push_back(std::move(tag));
  }
  FieldTagsValid = true;
  NoteRenamedFields(distinct.Renamed);
}

void TXmlWriter::BeforeWork() {
  if (RecordName.empty()) RecordName = TableName.empty() ? "Record" : TableName;
  if (RootName.empty()) RootName = "DataSet";
  if (NodeType.empty()) NodeType = "Child Element";
  ChildElements = NodeType == "Child Element";
  FieldTagsValid = false;
  OpenFile();
  const bool ansi = Encoding == "ANSI";
  std::string root = MakeXmlName(RootName, ansi);
  std::string record = MakeXmlName(RecordName, ansi);
  // Said as renamed fields are: the file's elements are not named as the session asked.
  if (root != RootName) NoteRenamed("Root name", " to a valid XML name", {{RootName, root}});
  if (record != RecordName) NoteRenamed("Record name", " to a valid XML name", {{RecordName, record}});
  RecordOpen = ChildElements ? "  <" + record + ">\r\n" : "  <" + record + " ";
  RecordClose = ChildElements ? "  </" + record + ">\r\n" : "/>\r\n";
  WriteText("<?xml version=\"1.0\" encoding=\"" + DeclaredEncoding(Encoding) + "\"?>\r\n<" + root + ">\r\n");
}

void TXmlWriter::BeginRecord() {
  if (!FieldTagsValid) BuildFieldTags();
  DropRecord();
  char* out = RecordRoom(RecordOpen.size());
  RecordGrown(PutText(out, RecordOpen));
}

void TXmlWriter::SetValue(int column, const std::string& text) {
  if (column < 0 || static_cast<size_t>(column) >= FieldTags.size())
    throw Exception("List index out of bounds (" + std::to_string(column) + ")");
  const TFieldTag& tag = FieldTags[static_cast<size_t>(column)];
  char* out = RecordRoom(tag.Open.size() + tag.Close.size() +
                         (tag.CData ? CDataRoom(text.data(), text.size()) : text.size() * 6 + 40));
  out = PutText(out, tag.Open);
  bool lost = false;
  out = tag.CData ? PutCData(out, text.data(), text.size(), lost)
                  : PutEscaped(out, text.data(), text.size(), !ChildElements, lost);
  if (lost) ValueLoss |= vlControlCharacters;
  RecordGrown(PutText(out, tag.Close));
}

void TXmlWriter::Write() {
  char* out = RecordRoom(RecordClose.size());
  RecordGrown(PutText(out, RecordClose));
  CommitRecord();
}

void TXmlWriter::WriteFooter() { WriteText("</" + MakeXmlName(RootName, Encoding == "ANSI") + ">"); }

void TXmlWriter::AfterWork() {
  RecordName.clear();
  TFlatFileWriter::AfterWork();
}

void TXmlWriter::EndFailedWork() {
  RecordName.clear();
  TFlatFileWriter::EndFailedWork();
}

}  // namespace lds
