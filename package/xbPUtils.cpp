// Conversions between XML text and typed values, the XML escapes of text, and the parse-error list.
#include "package/xbPUtils.h"

#include <charconv>
#include <cmath>

#include "core/WideText.h"

namespace lds {

namespace {

// Converts XML text to and from numbers, booleans and dates, hashes names, and encodes and decodes
// character data. The Try functions write their result only on success. Decoding takes two passes:
// XmlDecodeTextTo resolves line ends and references into a temporary string, then FinishText turns
// _xHHHH_ escapes into characters and replaces broken UTF-8. XmlEscapeTextTo goes the other way,
// and a round trip needs the same ooxml setting on both sides.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimXmlSpace(std::string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly count digits. pos moves only on success, but value may already be changed when
// false is returned.
bool ParseDigits(std::string_view s, size_t& pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// Characters that XML 1.0 allows in content; CR is allowed but would not survive reading.
bool IsXmlCharOk(char32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

bool IsEscapeAt(std::string_view s, size_t i) {
  // _xHHHH_
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = 2; k < 6; ++k)
    if (HexDigit(s[i + k]) < 0) return false;
  return true;
}

// Four digits reach up to FFFF; 0x1F becomes _x001F_. The final zero in buf is not appended.
void AppendHexEscape(std::string& out, uint32_t cp) {
  static const char* hex = "0123456789ABCDEF";
  char buf[8] = {'_', 'x', hex[(cp >> 12) & 15], hex[(cp >> 8) & 15], hex[(cp >> 4) & 15], hex[cp & 15], '_', 0};
  out.append(buf, 7);
}

void AppendCodePointChecked(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  AppendUtf8(out, static_cast<char32_t>(cp));
}

// Decodes _xHHHH_ escapes and repairs invalid UTF-8 of already entity-decoded text.
void FinishText(std::string_view s, std::string& out, bool ooxml) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (ooxml && c == '_' && IsEscapeAt(s, i)) {
      uint32_t cp = 0;
      for (size_t k = 2; k < 6; ++k) cp = cp * 16 + static_cast<uint32_t>(HexDigit(s[i + k]));
      // _x0000_ is a character of the text like any other escape; it is written back as the escape.
      if (cp == 0)
        out.push_back('\0');
      else
        AppendCodePointChecked(out, cp);
      // The decoded character is not scanned again: _x005F_x0041_ yields an underscore and then
      // the plain letters x0041_, which is how a literal _x0041_ survives.
      i += 7;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      size_t start = i;
      char32_t cp = NextCodePoint(s, i);
      if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD"))
        out.append("\xEF\xBF\xBD");
      else
        out.append(s.substr(start, i - start));
    }
  }
}

}  // namespace

bool TryXmlStrToFloat(std::string_view text, double& value) {
  std::string_view s = TrimXmlSpace(text);
  // std::from_chars accepts a minus sign but no leading plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // Only digits, sign, point and exponent: no "inf"/"nan" words.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be consumed, so 1.5.2 fails at its second point, and 1e999 fails as out of
  // range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Bad text and a real zero both give 0.0; call TryXmlStrToFloat where the difference matters.
double XmlStrToFloat(std::string_view text) {
  double v = 0;
  return TryXmlStrToFloat(text, v) ? v : 0.0;
}

std::string XmlFloatToStr(double value) {
  if (!std::isfinite(value)) throw EXbXmlError("Cannot write a number that is not finite to XML");
  // "-0" reads back as the integer 0 in some readers: a negative zero keeps its point.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";
  // The shortest digits that read back exactly, laid out as the general format does: fixed from
  // 0.00001 up to 15 integer digits (so whole numbers stay integers), scientific with 'E' otherwise.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = sci.find('e');
  double mag = std::fabs(value);
  if (mag < 1e-5 || mag >= 1e15) {
    std::string s(sci);
    s[e] = 'E';
    return s;
  }
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  // std::from_chars does not take a plus sign, so e+03 is read from the 0, while e-04 keeps its
  // minus.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out;
  if (!mant.empty() && mant.front() == '-') {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  // exp + 1 digits stand before the point: 1200 has digits 12 and exp 3, so two zeros are added,
  // while 1234.5 has digits 12345 and exp 3 and is cut after 1234.
  if (exp >= 0) {
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out.push_back('.');
      out.append(digits, intLen, std::string::npos);
    }
  } else {
    out += "0.";
    // 0.00025 has digits 25 and exp -4, so three zeros follow the point.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

bool XmlStrToBool(std::string_view text) {
  std::string t = LowerCase(text);
  if (t == "true" || t == "1" || t == "t") return true;
  if (t == "false" || t == "0" || t == "f") return false;
  throw EConvertError("Invalid boolean value \"" + std::string(text) + "\"");
}

bool TryXmlStrToBool(std::string_view text, bool& value) {
  if (SameText(text, "true")) {
    value = true;
    return true;
  }
  if (SameText(text, "false")) {
    value = false;
    return true;
  }
  return false;
}

std::string XmlBoolToStr(bool value) { return value ? "1" : "0"; }

// Unlike the float version this trims no blanks, so " 5" is rejected, as is a value outside the
// int32_t range.
bool TryXmlStrToInt(std::string_view text, int32_t& value) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

int32_t XmlStrToIntDef(std::string_view text, int32_t def) {
  // A leading # marks hexadecimal: #1F gives 31. Eight digits fill 32 bits, so #FFFFFFFF comes out
  // as -1; more digits or a bare # give def.
  if (!text.empty() && text.front() == '#') {
    std::string_view s = text.substr(1);
    uint32_t v = 0;
    if (s.empty() || s.size() > 8) return def;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return def;
    return static_cast<int32_t>(v);
  }
  int32_t v = 0;
  return TryXmlStrToInt(text, v) ? v : def;
}

std::string XmlIntToStr(int64_t value) { return std::to_string(value); }

std::string XmlIntToHexStrN(uint32_t value, int digits) { return IntToHex(value, digits); }

std::string XmlIntToHexStr(uint32_t value) { return XmlIntToHexStrN(value, 6); }

// Takes a date, optionally followed by T or a blank and a time with optional seconds, fraction and
// zone. A zone is allowed only after a time, and text left over at the end makes the whole value
// fail.
bool TryXmlStrToDateTime(std::string_view text, TDateTime& value) {
  std::string_view s = TrimXmlSpace(text);
  size_t p = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  if (!ParseDigits(s, p, 4, y) || p >= s.size() || s[p++] != '-' || !ParseDigits(s, p, 2, mo) || p >= s.size() ||
      s[p++] != '-' || !ParseDigits(s, p, 2, d))
    return false;
  int offsetMin = 0;
  if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
    ++p;
    if (!ParseDigits(s, p, 2, h) || p >= s.size() || s[p++] != ':' || !ParseDigits(s, p, 2, mi)) return false;
    if (p < s.size() && s[p] == ':') {
      ++p;
      if (!ParseDigits(s, p, 2, sec)) return false;
      if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        size_t start = p;
        double frac = 0, scale = 0.1;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          // Each digit weighs a tenth of the one before: .25 adds 0.2 and 0.05 and gives 250 ms.
          frac += (s[p] - '0') * scale;
          scale /= 10;
          ++p;
        }
        if (p == start) return false;
        ms = static_cast<int>(frac * 1000);
      }
    }
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
      ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      int sign = s[p++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!ParseDigits(s, p, 2, oh) || p >= s.size() || s[p++] != ':' || !ParseDigits(s, p, 2, om) || oh > 23 ||
          om > 59)
        return false;
      offsetMin = sign * (oh * 60 + om);
    }
  }
  if (p != s.size()) return false;
  if (h == 24 && mi == 0 && sec == 0 && ms == 0) {
    TDateTime dt;
    if (!TryEncodeDate(y, mo, d, dt)) return false;
    value = dt + 1.0;
    return true;
  }
  TDateTime dt;
  if (!TryEncodeDateTime(y, mo, d, h, mi, sec, ms, dt)) return false;
  if (offsetMin != 0) {
    int64_t day = 0, msInDay = 0;
    SplitDateTime(dt, day, msInDay);
    // Local time minus its offset is UTC: 01:00+02:00 becomes 23:00 on the day before.
    int64_t total = day * 86400000LL + msInDay - static_cast<int64_t>(offsetMin) * 60000;
    // Rounds down for negative totals too, so the time of day stays from 0 to 86399999: a total of
    // -1 gives day -1 and 86399999 ms.
    int64_t nd = total >= 0 ? total / 86400000LL : -((-total + 86399999LL) / 86400000LL);
    dt = ComposeDateTime(nd, total - nd * 86400000LL);
  }
  value = dt;
  return true;
}

TDateTime XmlStrToDateTime(std::string_view text) {
  TDateTime v = 0;
  return TryXmlStrToDateTime(text, v) ? v : 0.0;
}

std::string XmlDateTimeToStr(TDateTime value) {
  // Milliseconds are dropped, not rounded into the next second.
  int64_t day = 0, msInDay = 0;
  SplitDateTime(value, day, msInDay);
  int y = 0, mo = 0, d = 0;
  DecodeDate(static_cast<TDateTime>(day), y, mo, d);
  int64_t secs = msInDay / 1000;
  // The Z is written whatever the value came from, so value must already be in UTC.
  return Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2dZ", y, mo, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

// Adds the low and high byte of each UTF-16 unit, so the order of letters does not count: ab and
// ba both give 195.
uint32_t XmlNameHash(std::string_view name) {
  uint32_t h = 0;
  for (char16_t u : Utf8ToUtf16(name)) h += (u & 0xFFu) + (u >> 8);
  return h;
}

// The multiplier changes at each step, which makes the order count. Unsigned arithmetic wraps
// modulo 2^32, and that wrap is part of the result. ASCII names hash as in XmlByteHashRS; other
// names can differ, because UTF-16 units and not UTF-8 bytes are fed in.
uint32_t XmlNameHashRS(std::string_view name) {
  uint32_t h = 0, a = 63689;
  for (char16_t u : Utf8ToUtf16(name)) {
    h = h * a + u;
    a *= 378551u;
  }
  return h;
}

uint32_t XmlByteSum(std::string_view bytes) {
  uint32_t h = 0;
  for (unsigned char c : bytes) h += c;
  return h;
}

uint32_t XmlByteHashRS(std::string_view bytes) {
  uint32_t h = 0, a = 63689;
  for (unsigned char c : bytes) {
    h = h * a + c;
    a *= 378551u;
  }
  return h;
}

// Cuts at the first colon: w:p gives p, and a name without a colon comes back whole.
std::string XmlLocalName(std::string_view name) {
  size_t p = name.find(':');
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

// Line breaks at either end are dropped, inner ones become a blank each and tabs vanish; blanks at
// the ends stay.
std::string XmlNormalizeAttrValue(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\t') continue;
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break because the two differ, while two LFs in a row give two blanks.
      if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int XbCharPos(std::string_view s, char c) {
  size_t p = s.find(c);
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

int XbCharLastPos(std::string_view s, char c) {
  size_t p = s.rfind(c);
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

// head and rest must be different strings, and s must not view either, since head is assigned
// while s is still needed. A missing c and a c at the very end both leave rest empty.
void XbSplitAt(std::string_view s, char c, std::string& head, std::string& rest) {
  size_t p = s.find(c);
  if (p == std::string_view::npos) {
    head.assign(s);
    rest.clear();
  } else {
    head.assign(s.substr(0, p));
    rest.assign(s.substr(p + 1));
  }
}

void XmlDecodeTextTo(std::string_view raw, std::string& out, bool ooxml) {
  // Text without a character that needs work is appended in one go, which skips both passes.
  bool plain = true;
  for (char c : raw)
    if (c == '&' || c == '\r' || (ooxml && c == '_') || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  if (plain) {
    out.append(raw);
    return;
  }
  std::string tmp;
  tmp.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\r') {
      // XML reads a literal CR LF, or a lone CR, as one LF; only a reference (&#13;) is a CR.
      tmp.push_back('\n');
      i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (c != '&') {
      tmp.push_back(c);
      ++i;
      continue;
    }
    // A reference is a short run of name characters closed by ';'; anything else stays literal.
    size_t semi = i + 1;
    while (semi < raw.size() && semi - i <= 32 && raw[semi] != ';' && raw[semi] != '&' && raw[semi] != '<' &&
           !IsXmlSpace(raw[semi]))
      ++semi;
    // An ampersand that starts no closed reference is kept and the scan goes on right after it, so
    // AT&T stays as it is.
    if (semi >= raw.size() || raw[semi] != ';') {
      tmp.push_back(c);
      ++i;
      continue;
    }
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name == "lt")
      tmp.push_back('<');
    else if (name == "gt")
      tmp.push_back('>');
    else if (name == "amp")
      tmp.push_back('&');
    else if (name == "apos")
      tmp.push_back('\'');
    else if (name == "quot")
      tmp.push_back('"');
    else if (name.size() >= 2 && name[0] == '#') {
      uint32_t cp = 0;
      bool ok = true;
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      // Eight digits at most keep cp within 32 bits in both bases; a longer or empty run drops the
      // reference.
      if (digits.empty() || digits.size() > 8) ok = false;
      for (char d : digits) {
        int v = hex ? HexDigit(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
        if (v < 0) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (ok) {
        // An escape-looking run written as a reference must not be read as an escape later.
        if (cp == '_' && ooxml)
          tmp.append("_x005F_");
        else
          AppendCodePointChecked(tmp, cp);
      }
    }
    // other named references are dropped
    i = semi + 1;
  }
  FinishText(tmp, out, ooxml);
}

std::string XmlDecodeText(std::string_view raw, bool ooxml) {
  std::string out;
  XmlDecodeTextTo(raw, out, ooxml);
  return out;
}

void XmlEscapeTextTo(std::string_view text, std::string& out, bool ooxml) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t start = i;
      char32_t cp = NextCodePoint(text, i);
      bool bad = cp == 0xFFFD && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD");
      if (bad)
        out.append("\xEF\xBF\xBD");
      else if (!IsXmlCharOk(cp)) {
        // Without ooxml such a character has no written form and is left out.
        if (ooxml) AppendHexEscape(out, cp);
      } else
        out.append(text.substr(start, i - start));
      // NextCodePoint has already moved i, so the step at the loop's end must be skipped.
      continue;
    }
    switch (c) {
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '_':
        // A literal run shaped like an escape gets its underscore escaped: _x0041_ becomes
        // _x005F_x0041_ and reads back unchanged.
        if (ooxml && IsEscapeAt(text, i))
          out.append("_x005F_");
        else
          out.push_back('_');
        break;
      case '\r':
        // A reference keeps the CR from XML's line-end folding; every reader reads it, while some
        // show the "_x000D_" escape as its letters.
        out.append("&#13;");
        break;
      default:
        if (IsXmlCharOk(c))
          out.push_back(static_cast<char>(c));
        else if (ooxml)
          AppendHexEscape(out, c);
    }
    ++i;
  }
}

// kind 0 is an unknown attribute, 1 an unknown element and 2 a bad value; the first two put the
// name in quotes, as in Row 3: Unknown Attribute "foo".
void TXbPErrors::Error(int kind, std::string_view name, int row) {
  std::string msg = kind == 0 ? "Unknown Attribute \"" : kind == 1 ? "Unknown Element \"" : "Invalid Value ";
  msg.append(name);
  if (kind != 2) msg.push_back('"');
  LastError = Format("Row %d: ", row) + msg;
  // LastError is set before this call so that the handler can read it; a later error overwrites
  // it.
  if (OnError) OnError(*this);
}

}  // namespace lds
