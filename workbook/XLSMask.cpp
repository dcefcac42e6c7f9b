/*
 * Turns a spreadsheet number format into text for a given value. SetMask cuts the format at its
 * semicolons into at most four sections, and ParseSection makes each a list of tokens with flags
 * and counts. FormatValue then picks a section by the sign of the value, and FormatSection sends
 * it on as general text, a date or a number. Formatting reads the parsed sections without changing
 * them, so one SetMask serves many values; just the colour of the last section used is stored. A
 * mask that was never set has no tokens, and its values come out in the general form.
 */
#include "workbook/XLSMask.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

constexpr int XLS_MASK_MAX_LENGTH = 255;
/// Serial of 9999-12-31 plus one: later and negative serials have no calendar date.
constexpr double XLS_MASK_DATE_LIMIT = 2958466.0;

bool IsDigitKind(uint8_t k) { return k == mkDigitOptional || k == mkDigitBlank || k == mkDigitZero; }

size_t Utf8SeqLength(std::string_view s, size_t i) {
  size_t p = i;
  NextCodePoint(s, p);
  return p - i;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string Pad2(int v) { return lds::Format("%.2d", v); }

/// Thousands separators into the integer digits of a fixed-point text.
std::string GroupThousands(const std::string& fixed, char decimalSep, char thousandSep) {
  size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  size_t end = fixed.find(decimalSep);
  if (end == std::string::npos) end = fixed.size();
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    out += fixed[i];
    // rest is the number of integer digits still to come. In 1234567 it is 6 after the 1 and 3
    // after the 4, which gives 1,234,567; at the last digit it is 0 and no separator follows.
    size_t rest = end - i - 1;
    if (rest > 0 && rest % 3 == 0) out += thousandSep;
  }
  out += fixed.substr(end);
  return out;
}

/// Fixed-point text with at most 15 significant digits, as a spreadsheet shows large numbers.
std::string FixedText(double v, int decimals) {
  // v must be finite: the text for an infinity has no exponent to read below.
  if (std::fabs(v) < 1e15) return FormatFixed(v, decimals);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string out = v < 0 ? "-" : "";
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  // The exponent is at least 15 here, so this only appends zeros: 1.5e20 has 15 digits and grows
  // to 21.
  digits.resize(size_t(exponent) + 1, '0');
  out += digits;
  if (decimals > 0) out += "." + std::string(size_t(decimals), '0');
  return out;
}

std::string DigitDefault(uint8_t kind) { return kind == mkDigitZero ? "0" : kind == mkDigitBlank ? " " : ""; }

}  // namespace

// ---- preparing the format text

void TExcelMask::SetMask(std::string_view mask) {
  if (Utf16Length(mask) > size_t(XLS_MASK_MAX_LENGTH)) throw Exception("Format string more than 255 characthers");
  std::string s(mask);
  // The word becomes "@", which gives its section msfText and so the general number form. The
  // search resumes behind the replacement.
  for (size_t p = FindText(s, "general"); p != std::string::npos; p = FindText(s, "general", p + 1))
    s.replace(p, 7, "@");
  // Only a leading locale tag is dropped; other brackets (elapsed times, colours) are tokens.
  if (s.compare(0, 3, "[$-") == 0) {
    size_t close = s.find(']');
    if (close != std::string::npos) s.erase(0, close + 1);
  }
  mask_ = s;
  for (auto& sec : sections_) sec = TSection();
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      if (parts.size() == 4) break;
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  if (parts.size() > 4) parts.resize(4);
  for (size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].empty()) ParseSection(sections_[i], parts[i], i == 2);
}

// Reads the text once from left to right, but later characters can change the meaning of earlier
// tokens: seconds turn a preceding month into minutes, and AM/PM turns an hour into its 12-hour
// form. After the loop the list gets its mkIntegerRest token, and the position of the decimal
// point is recorded.
void TExcelMask::ParseSection(TSection& sec, std::string_view text, bool zeroSection) {
  sec = TSection();
  sec.Tokens = std::make_unique<TMaskDataList>();
  TMaskDataList& tokens = *sec.Tokens;
  sec.Flags = zeroSection ? msfZero : 0;
  // Index of the latest date token, which decides whether an m means month or minute; an index
  // stays good when push_back moves the tokens.
  int lastDate = -1;
  bool inExponent = false;
  auto add = [&](uint8_t kind, std::string t = {}) {
    tokens.push_back({kind, std::move(t)});
    return int(tokens.size()) - 1;
  };
  auto addDate = [&](uint8_t kind) {
    lastDate = add(kind);
    sec.Flags |= msfDate;
  };
  auto literalAt = [&](size_t i) { return std::string(text.substr(i, Utf8SeqLength(text, i))); };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    char lc = LowerAscii(c);
    if (c == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) break;  // an unterminated quote drops its text
      add(mkText, std::string(text.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else if (c == '#' || c == '0' || c == '?') {
      add(c == '#' ? mkDigitOptional : c == '0' ? mkDigitZero : mkDigitBlank);
      // Digits after the exponent mark give the exponent's width, not decimals of the mantissa.
      if (inExponent) {
        if (c != '#') ++sec.ExponentDigits;
      } else if (c != '?' && (sec.Flags & msfPoint)) {
        ++sec.Decimals;
      }
      // A digit after commas shows that they separate groups. In "#,##0,," the first comma is
      // cancelled here, and the last two leave Scaling at 2, which divides by a million.
      sec.Scaling = 0;
      ++i;
    } else if (c == ',') {
      sec.Flags |= msfThousands;
      ++sec.Scaling;
      add(mkMarker, ",");  // shown only in date sections ("mmmm d, yyyy")
      ++i;
    } else if (c == '.') {
      sec.Flags |= msfPoint;
      add(mkPoint);
      ++i;
    } else if (c == '%') {
      sec.Flags |= msfPercent;
      add(mkPercent, "%");
      ++i;
    } else if (c == '@') {
      add(mkMarker);
      // Assigned, not added: the earlier flags go. FormatSection tests msfText first, so flags set
      // by later characters do not matter.
      sec.Flags = msfText;
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < n && (text[i + 1] == '+' || text[i + 1] == '-')) {
      // An E with no sign behind it does not come here and ends as a literal. The token has no
      // text, because FormatNumber writes the E itself.
      add(mkMarker);
      sec.Flags |= msfScientific;
      sec.ExponentPlus = text[i + 1] == '+';
      inExponent = true;
      i += 2;
    } else if (c == '\\') {
      if (i + 1 < n) add(mkChar, literalAt(i + 1));
      i += 1 + (i + 1 < n ? Utf8SeqLength(text, i + 1) : 0);
    } else if (c == '_') {
      add(mkChar, " ");
      i += 1 + (i + 1 < n ? Utf8SeqLength(text, i + 1) : 0);
    } else if (c == '*') {
      ++i;  // the fill character that follows becomes a literal
    } else if (lc == 'd' || lc == 'h' || lc == 'm' || lc == 's' || lc == 'y') {
      size_t run = 0;
      while (i + run < n && LowerAscii(text[i + run]) == lc) ++run;
      i += run;
      uint8_t lastKind = lastDate >= 0 ? tokens[size_t(lastDate)].Kind : 0;
      switch (lc) {
        case 'y': addDate(run <= 2 ? mkYear2 : mkYear4); break;
        // The day kinds follow each other: d is 13, ddd is 15, and runs longer than four count as
        // dddd, 16.
        case 'd': addDate(uint8_t(mkDay + std::min<size_t>(run, 4) - 1)); break;
        case 'h': addDate(run == 1 ? mkHour : mkHour2); break;
        // Only the nearest date token counts, so the colon in "h:mm" does not stand in the way.
        // For months, a run of 4 gives 8 + 4 - 1 = 11, mkMonthLong, and runs longer than 5 count
        // as 5.
        case 'm':
          // After elapsed hours too: "[h]:mm" shows minutes, not the month.
          if (lastKind == mkHour || lastKind == mkHour2 || lastKind == mkElapsedHours)
            addDate(run == 1 ? mkMinute : mkMinute2);
          else
            addDate(uint8_t(mkMonth + std::min<size_t>(run, 5) - 1));
          break;
        case 's':
          // In "mm:ss" the mm was read as a month, and the s proves it to be minutes. Names such
          // as mmm are left as months.
          if (lastKind == mkMonth || lastKind == mkMonth2)
            tokens[size_t(lastDate)].Kind = lastKind == mkMonth ? mkMinute : mkMinute2;
          addDate(run == 1 ? mkSecond : mkSecond2);
          break;
      }
    } else if (c == '[') {
      size_t close = text.find(']', i + 1);
      std::string inner =
          UpperCase(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
      static const std::pair<const char*, int32_t> colors[] = {
          {"BLACK", 0x000000}, {"CYAN", 0xFF00FF},  {"MAGENTA", 0x800080}, {"WHITE", 0xFFFFFF},
          {"BLUE", 0xFF0000},  {"GREEN", 0x008000}, {"RED", 0x0000FF},     {"YELLOW", 0x00FFFF}};
      if (!inner.empty() && inner[0] == '$') {
        // "[$EUR-407]" gives dash = 4 and so the text "EUR"; what follows the dash is dropped.
        size_t dash = inner.find('-');
        add(mkText, dash == std::string::npos ? inner : inner.substr(1, dash - 1));
      } else if (inner == "H" || inner == "HH") {
        addDate(mkElapsedHours);
      } else if (inner == "M" || inner == "MM") {
        addDate(mkElapsedMinutes);
      } else if (inner == "S" || inner == "SS") {
        addDate(mkElapsedSeconds);
      } else {
        // Other bracket contents, such as a condition, match no colour name and leave neither
        // token nor colour.
        for (const auto& [name, rgb] : colors)
          if (inner == name) sec.Color = rgb;
      }
    } else if (c == 'A' || c == 'a') {
      uint8_t kind = 0;
      size_t len = 0;
      if (text.substr(i, 5) == "AM/PM")
        kind = mkAMPM, len = 5;
      else if (text.substr(i, 5) == "am/pm")
        kind = mkAmPmLower, len = 5;
      else if (text.substr(i, 3) == "a/p")
        kind = mkAP, len = 3;
      if (!kind) {
        add(mkChar, std::string(1, c));
        ++i;
        continue;
      }
      add(kind);
      i += len;
      for (size_t k = tokens.size(); k-- > 0;)
        if (tokens[k].Kind == mkHour || tokens[k].Kind == mkHour2) {
          tokens[k].Kind = tokens[k].Kind == mkHour ? mkHour12 : mkHour12_2;
          break;
        }
    } else {
      add(mkChar, literalAt(i));
      i += Utf8SeqLength(text, i);
    }
  }
  // Whichever comes first decides: "ss.00" reaches its point before any digit placeholder and
  // stays a date, while a digit placeholder in front makes the section a number.
  auto first = std::find_if(tokens.begin(), tokens.end(),
                            [](const TMaskData& t) { return IsDigitKind(t.Kind) || t.Kind == mkPoint; });
  if (first != tokens.end()) {
    // A section with digit placeholders formats a number even when it also holds date letters.
    if (IsDigitKind(first->Kind)) sec.Flags &= uint8_t(~msfDate);
    // mkIntegerRest receives the integer digits that have no placeholder: "0" with 12345 gives it
    // 1234. It goes in before the search below, because it shifts every later index by one. The
    // iterator first is not valid after this.
    tokens.insert(first, TMaskData{mkIntegerRest, {}});
  }
  for (size_t k = 0; k < tokens.size(); ++k)
    if (tokens[k].Kind == mkPoint) {
      sec.DecimalPoint = int(k);
      break;
    }
  sec.Scaling = std::min(sec.Scaling, 4);
}

// ---- formatting

void TExcelMask::FormatValue(std::string& text, double value) {
  auto present = [](const TSection& s) { return s.Tokens && !s.Tokens->empty(); };
  const TSection* sec = &sections_[0];
  if ((value < 0 || std::isnan(value)) && present(sections_[1])) {
    sec = &sections_[1];
    // The negative section brings its own sign, so it gets the magnitude: "0;(0)" shows -5 as (5).
    value = std::fabs(value);
  } else if (value == 0 && present(sections_[2])) {
    sec = &sections_[2];
  }
  text = FormatSection(*sec, value);
  color_ = sec->Color;
}

// Infinities and NaN leave here before any renderer sees them, which the numeric code relies on.
// Text is tested before date, and date before number.
std::string TExcelMask::FormatSection(const TSection& sec, double x) const {
  if (!sec.Tokens || sec.Tokens->empty() || !std::isfinite(x)) return FloatToStrGeneral(x);
  if (sec.Flags & msfText) {
    std::string prefix;
    for (const auto& t : *sec.Tokens)
      if (t.Kind == mkChar) prefix += t.Text;
    return prefix + FloatToStrGeneral(x);
  }
  if (sec.Flags & msfDate) return FormatDateValue(sec, x);
  return FormatNumber(sec, x);
}

// Renders the number as one string first and then deals its characters out to the placeholders:
// the integer part from the right, the decimals from the left. The scientific form skips this and
// takes just the surrounding literals from the tokens.
std::string TExcelMask::FormatNumber(const TSection& sec, double x) const {
  const TFormatSettings& fs = FormatSettings();
  const TMaskDataList& tokens = *sec.Tokens;
  if (sec.Flags & msfScientific) {
    // Literals before the first and after the last digit placeholder frame the exponent form.
    int firstDigit = -1, lastDigit = -1;
    for (int k = 0; k < int(tokens.size()); ++k)
      if (IsDigitKind(tokens[size_t(k)].Kind) || tokens[size_t(k)].Kind == mkIntegerRest) {
        if (firstDigit < 0) firstDigit = k;
        lastDigit = k;
      }
    std::string prefix, suffix;
    for (int k = 0; k < int(tokens.size()); ++k) {
      const TMaskData& t = tokens[size_t(k)];
      if (t.Kind != mkChar && t.Kind != mkText) continue;
      (k < firstDigit ? prefix : suffix) += (k < firstDigit || k > lastDigit) ? t.Text : "";
    }
    char buf[64];
    // to_chars ignores the locale and writes '.', which is swapped below. With "0.00E+00", 1234.5
    // gives 1.23e+03, then the exponent 3 is padded to two digits: 1.23E+03.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, sec.Decimals);
    std::string sci(buf, r.ptr);
    size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    std::replace(mantissa.begin(), mantissa.end(), '.', fs.DecimalSeparator);
    std::string digits = std::to_string(std::abs(exponent));
    int width = std::max(sec.ExponentDigits, 1);
    if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
    std::string sign = exponent < 0 ? "-" : sec.ExponentPlus ? "+" : "";
    return prefix + mantissa + "E" + sign + digits + suffix;
  }

  // Stays empty in the zero section, so the placeholders of the integer part show their defaults,
  // and a literal such as a dash stands alone.
  std::string digits;
  if (!(sec.Flags & msfZero)) {
    double v = x / std::pow(1000.0, sec.Scaling);
    if (sec.Flags & msfPercent) v *= 100;
    if (!std::isfinite(v)) return FloatToStrGeneral(v);  // a percentage of a huge number
    digits = FixedText(v, sec.Decimals);
    // The swap comes before the grouping: GroupThousands looks for the local separator, and a
    // thousands separator of '.' would otherwise be changed as well.
    if (fs.DecimalSeparator != '.') std::replace(digits.begin(), digits.end(), '.', fs.DecimalSeparator);
    if (sec.Flags & msfThousands) digits = GroupThousands(digits, fs.DecimalSeparator, fs.ThousandSeparator);
  }
  size_t sepPos = digits.find(fs.DecimalSeparator);
  // left is the count of integer characters not yet placed, so digits[left - 1] is the next one
  // from the right.
  size_t left = (sepPos == std::string::npos || sepPos == 0) ? digits.size() : sepPos;

  // Integer part, built from the right.
  std::vector<std::string> pieces;
  int start = sec.DecimalPoint >= 0 ? sec.DecimalPoint - 1 : int(tokens.size()) - 1;
  for (int k = start; k >= 0; --k) {
    const TMaskData& t = tokens[size_t(k)];
    switch (t.Kind) {
      case mkChar:
      case mkText: pieces.push_back(t.Text); break;
      case mkDigitOptional:
      case mkDigitBlank:
      case mkDigitZero:
        // Group separators are characters of digits too. With "#,##0" and 1234567 the four
        // placeholders take 7, 6, 5 and a comma, and mkIntegerRest gets "1,234".
        if (left > 0) {
          pieces.push_back(std::string(1, digits[left - 1]));
          --left;
        } else {
          pieces.push_back(DigitDefault(t.Kind));
        }
        break;
      case mkPercent: pieces.push_back("%"); break;
      case mkIntegerRest:
        pieces.push_back(digits.substr(0, left));
        left = 0;
        break;
      default: break;
    }
  }
  std::string out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;

  // Decimal part.
  if (sec.DecimalPoint >= 0 && sepPos != std::string::npos) {
    size_t p = sepPos + 1;
    for (size_t k = size_t(sec.DecimalPoint); k < tokens.size(); ++k) {
      const TMaskData& t = tokens[k];
      switch (t.Kind) {
        case mkPoint: out += fs.DecimalSeparator; break;
        case mkDigitOptional:
        case mkDigitBlank:
        case mkDigitZero:
          if (p < digits.size() && digits[p] >= '0' && digits[p] <= '9')
            out += digits[p++];
          else
            out += DigitDefault(t.Kind);
          break;
        case mkChar:
        case mkText: out += t.Text; break;
        case mkPercent: out += "%"; break;
        default: break;
      }
    }
  }
  return out;
}

std::string TExcelMask::FormatDateValue(const TSection& sec, double x) const {
  // A serial without a calendar date gets the fallback a spreadsheet shows for it.
  if (!(x >= 0) || x >= XLS_MASK_DATE_LIMIT) return "####";
  const TFormatSettings& fs = FormatSettings();
  const TMaskDataList& tokens = *sec.Tokens;
  TDateTimeParts p = DecodeDateTime(x);
  // Elapsed times count whole units of the same rounded clock reading the other parts show.
  int64_t totalSeconds = int64_t(std::llround(x * 86400000.0) / 1000);
  int hour12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
  std::string out;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const TMaskData& t = tokens[k];
    switch (t.Kind) {
      case mkMarker: out += t.Text; break;
      // Only mkChar literals follow the local separators; a slash or colon inside quotes is mkText
      // and stays.
      case mkChar:
        if (t.Text == "/")
          out += fs.DateSeparator;
        else if (t.Text == ":")
          out += fs.TimeSeparator;
        else
          out += t.Text;
        break;
      case mkText: out += t.Text; break;
      case mkYear2: out += Pad2(p.Year % 100); break;
      // The qualifier is needed: a bare Format would name the member that takes a double.
      case mkYear4: out += lds::Format("%.4d", p.Year); break;
      case mkMonth: out += std::to_string(p.Month); break;
      case mkMonth2: out += Pad2(p.Month); break;
      case mkMonthShort: out += fs.ShortMonthNames[p.Month - 1]; break;
      case mkMonthLong: out += fs.LongMonthNames[p.Month - 1]; break;
      case mkMonthLetter: out += fs.ShortMonthNames[p.Month - 1][0]; break;
      case mkDay: out += std::to_string(p.Day); break;
      case mkDay2: out += Pad2(p.Day); break;
      case mkDayShort: out += fs.ShortDayNames[p.DayOfWeek - 1]; break;
      case mkDayLong: out += fs.LongDayNames[p.DayOfWeek - 1]; break;
      case mkHour: out += std::to_string(p.Hour); break;
      case mkHour2: out += Pad2(p.Hour); break;
      case mkHour12: out += std::to_string(hour12); break;
      case mkHour12_2: out += Pad2(hour12); break;
      // A serial of 1.5 is 129600 seconds and shows 36 hours, where p.Hour would be 12.
      case mkElapsedHours: out += std::to_string(totalSeconds / 3600); break;
      case mkElapsedMinutes: out += std::to_string(totalSeconds / 60); break;
      case mkElapsedSeconds: out += std::to_string(totalSeconds); break;
      case mkMinute: out += std::to_string(p.Minute); break;
      case mkMinute2: out += Pad2(p.Minute); break;
      case mkSecond: out += std::to_string(p.Second); break;
      case mkSecond2: out += Pad2(p.Second); break;
      case mkAMPM: out += p.Hour < 12 ? "AM" : "PM"; break;
      case mkAmPmLower: out += p.Hour < 12 ? "am" : "pm"; break;
      case mkAP: out += p.Hour < 12 ? "a" : "p"; break;
      // Takes the zeros after the point as fractional seconds: for 250 ms, ".00" gives "0.25" and,
      // without its leading 0, ".25". Past three zeros nothing is added, as the parts hold
      // milliseconds. A point with no zeros shows nothing.
      case mkPoint: {
        int zeros = 0;
        while (k + 1 < tokens.size() && tokens[k + 1].Kind == mkDigitZero) ++zeros, ++k;
        zeros = std::min(zeros, 3);
        if (zeros > 0) {
          std::string frac = FormatFixed(p.MilliSecond / 1000.0, zeros);
          frac.erase(0, 1);
          if (!frac.empty()) frac[0] = fs.DecimalSeparator;
          out += frac;
        }
        break;
      }
      case mkPercent: out += "%"; break;
      default: break;
    }
  }
  return out;
}

}  // namespace lds
