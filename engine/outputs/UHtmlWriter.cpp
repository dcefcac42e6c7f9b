// HTML writer.
#include "engine/outputs/UHtmlWriter.h"

#include <array>
#include <cstring>

#include "core/WideText.h"
#include "engine/outputs/UNamer.h"

namespace lds {

namespace {

// The page's head after its character set.
constexpr const char* kPageHead =
    "<style type=\"text/css\">\r\n"
    "body { padding:0px; margin: 0px auto; text-align: center; background-color: #DEE3E7;}\r\n"
    "body,td { font-size: 12px; line-height:22px; color: #000000;}\r\n"
    "table { width: 90%; border-collapse: collapse; }\r\n"
    "td { border: 1px outset #D1D7DC;}\r\n"
    "</style>\r\n"
    "<body>\r\n"
    "<br />\r\n"
    "<table>\r\n";

// Per byte: 0 copied, 1 an entity or dropped, 2 starts a UTF-8 sequence that is checked.
constexpr auto kHtmlSpecial = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['\t'] = t['\n'] = 0;
  t[0x7F] = 1;
  t['&'] = t['<'] = t['>'] = t['"'] = t['\''] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

/// Escaped cell text; room for 6 bytes per input byte. `lost` is set when a control character was
/// left out.
char* PutEscaped(char* out, const char* p, size_t n, bool& lost) {
  if (IsPlainAscii<'&', '<', '>', '\'', '"', '\x7f'>(p, n)) return PutText(out, p, n);
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    const unsigned char kind = kHtmlSpecial[c];
    if (kind == 0) {
      *out++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (kind == 2) {
      size_t start = i;
      char32_t cp = NextCodePoint(std::string_view(p, n), i);
      if (cp == 0xFFFD && i == start + 1)
        out = PutText(out, "\xEF\xBF\xBD", 3);
      else if (!(cp >= 0x80 && cp <= 0x9F) && cp != 0xFFFE && cp != 0xFFFF)  // C1 controls and non-characters
        out = PutText(out, p + start, i - start);
      else
        lost = true;
      continue;
    }
    switch (c) {
      case '&': out = PutText(out, "&amp;", 5); break;
      case '<': out = PutText(out, "&lt;", 4); break;
      case '>': out = PutText(out, "&gt;", 4); break;
      case '"': out = PutText(out, "&quot;", 6); break;
      case '\'': out = PutText(out, "&#39;", 5); break;
      case '\r': out = PutText(out, "&#13;", 5); break;  // a reader turns a raw CR (and CR LF) into LF
      default: lost = true; break;                       // a control character
    }
    ++i;
  }
  return out;
}

// The name a browser knows for the encoding the file is written in.
const char* CharsetName(const std::string& encoding) {
  if (encoding == "ANSI") return "windows-1252";
  if (encoding == "UTF-8" || encoding == "UTF-8 + BOM") return "utf-8";
  if (encoding == "Unicode Big Endian") return "utf-16be";
  return "utf-16le";  // "Unicode" and the empty name
}

// Each character Windows-1252 cannot hold as a character reference.
std::string AnsiReferences(const std::string& text) {
  if (AnsiHoldsAll(text)) return text;
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    if (AnsiHolds(cp))
      out.append(text, start, pos - start);
    else
      out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
  }
  return out;
}

}  // namespace

std::string THtmlWriter::EscapeText(const std::string& text) {
  std::string out(text.size() * 6, '\0');
  bool lost = false;
  char* end = PutEscaped(out.data(), text.data(), text.size(), lost);
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

void THtmlWriter::BeforeWork() {
  OpenFile();
  // Without it a browser guesses, and a file opened from disk may show every non-ASCII letter garbled.
  std::string head = "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                     std::string(CharsetName(Encoding)) + "\" />\r\n</head>\r\n";
  head += kPageHead;
  head += "<tr>\r\n";
  // One cell per field as a reader of the page takes it; what the encoding cannot hold stays as a
  // character reference.
  const TDistinctNames distinct =
      MakeNamesDistinct(std::vector<std::string>(FieldNames.begin(), FieldNames.end()), HtmlHeaderRule());
  const bool ansi = Encoding == "ANSI";
  for (const std::string& name : distinct.Names)
    head += "<td>" + (ansi ? AnsiReferences(EscapeText(name)) : EscapeText(name)) + "</td>\r\n";
  head += "</tr>\r\n";
  WriteText(head);
  NoteRenamedFields(distinct.Renamed);
}

void THtmlWriter::BeginRecord() {
  DropRecord();
  char* out = RecordRoom(6);
  RecordGrown(PutText(out, "<tr>\r\n", 6));
}

void THtmlWriter::SetValue(int /*column*/, const std::string& text) {
  char* out = RecordRoom(6 * text.size() + 11);
  out = PutText(out, "<td>", 4);
  bool lost = false;
  out = PutEscaped(out, text.data(), text.size(), lost);
  if (lost) ValueLoss |= vlControlCharacters;
  RecordGrown(PutText(out, "</td>\r\n", 7));
}

void THtmlWriter::Write() {
  char* out = RecordRoom(7);
  RecordGrown(PutText(out, "</tr>\r\n", 7));
  CommitRecord();
}

void THtmlWriter::WriteFooter() { WriteText("</table>\r\n</body>\r\n</html>"); }

}  // namespace lds
