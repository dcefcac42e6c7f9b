// Access dates: the generic formats its database cannot read are rewritten into year-month-day shapes.
#include "engine/outputs/UAccessDateFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {

// Rewrites date values of the listed formats by moving or replacing characters at places the
// format name fixes. InitConvertibleFormats registers this list, and ConvertByKnownFormat hands
// the inherited CurrentFormat and Value to RewriteAccessValue, which edits the value in place. The
// branches there are keyed by the same strings as this list, so a format added here needs a branch
// there: without one its values stay as they are and no error is raised.
const char* const kAccessFormats[] = {"yyyy.mm.dd",
                                      "dd.mm.yyyy",
                                      "yyyymmdd",
                                      "yyyymm",
                                      "yymmdd",
                                      "dd/mm/yy",
                                      "dd.mm.yy",
                                      "dd-mm-yy",
                                      "yy.mm.dd",
                                      "yy/mm/dd",
                                      "dd mon yy",
                                      "mon dd, yy",
                                      "yyyy-mm-ddThh24:mi:ss.fff",
                                      "mm.dd.yyyy hh24.mi.ss",
                                      "dd.mm.yyyy hh24:mi:ss",
                                      "yyyy_mm_dd_hh24:mi:ss",
                                      "yyyy_mm_dd hh24:mi:ss",
                                      "yyyy_mm_dd hh24_mi_ss",
                                      "yyyymmdd hh24:mi:ss",
                                      "yyyy-mm-dd-hh24.mi.ss.ffffff",
                                      "yyyy-mm-dd hh24.mi.ss.ff",
                                      "yyyy.mm.dd hh24:mi:ss.fff",
                                      "yyyymmddhh24miss",
                                      "dd.mm.yyyy.",
                                      "dd.mm.yyyy. hh24:mi:ss",
                                      "yyyy:mm:dd",
                                      "yyyy:mm:dd hh24:mi:ss",
                                      "yyyy:mm:dd hh24:mi:ssTZR",
                                      "dy mon dd hh24:mi:ss TZR yyyy",
                                      "dd/mon/yyyy:hh24:mi:ss TZR",
                                      "yyyy-mm-dd hh24:mi:ss UTC"};

// Characters at fixed places; a shorter value gives what is there.
std::string Mid(const std::string& s, size_t pos, size_t n = std::string::npos) {
  // substr throws when the start lies beyond the end, so a short value gets an empty piece here
  // instead of an exception.
  return pos >= s.size() ? std::string() : s.substr(pos, n);
}

// Replaces at most `times` occurrences from the left: "2024_01_02_10:20:30" with two gives
// "2024-01-02_10:20:30", the third underscore kept.
std::string ReplaceFirst(std::string s, char from, char to, int times = 1) {
  for (size_t i = 0; i < s.size() && times > 0; ++i)
    if (s[i] == from) {
      s[i] = to;
      --times;
    }
  return s;
}

std::string ReplaceAll(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    // Blanks at the end leave j equal to i, so no empty word is added; a run of blanks separates
    // like a single one.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

// TDBFDateFormatParser calls this and then deletes four of the formats by their text, so a
// spelling changed in the list has to change there too.
void TAccessDateFormatParser::InitConvertibleFormats() {
  for (const char* f : kAccessFormats) convertibleFormats_.Add(f);
}

// True means that the format is known, not that the value changed: several branches leave a value
// of unexpected length untouched and still return true.
bool TAccessDateFormatParser::RewriteAccessValue(const std::string& f, std::string& v) {
  const size_t n = v.size();
  if (f == "yyyy.mm.dd" || f == "dd.mm.yyyy") {
    v = ReplaceAll(v, '.', '-');
  } else if (f == "yyyymmdd") {
    if (n == 8) v = Mid(v, 0, 4) + "-" + Mid(v, 4, 2) + "-" + Mid(v, 6, 2);
  } else if (f == "yyyymm") {
    // A month without a day becomes its first day: "202403" gives "2024-03-01".
    v = Mid(v, 0, 4) + "-" + Mid(v, 4, 2) + "-01";
  } else if (f == "yymmdd") {
    if (n == 6) v = Mid(v, 0, 2) + "-" + Mid(v, 2, 2) + "-" + Mid(v, 4, 2);
  } else if (f == "dd/mm/yy" || f == "dd.mm.yy" || f == "dd-mm-yy") {
    // Day and year change places around the month: "31/12/24" gives "24-12-31". The three formats
    // differ only in the separator, which is skipped by position.
    if (n == 8) v = Mid(v, 6, 2) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2);
  } else if (f == "yy.mm.dd" || f == "yy/mm/dd") {
    if (n == 8) v = Mid(v, 0, 2) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 6, 2);
  } else if (f == "dd mon yy") {
    if (n >= 9) {
      size_t b1 = v.find(' '), b2 = v.find(' ', b1 + 1);
      // The last two characters are taken as the year: "05 Jan 24" gives "24 Jan 05".
      v = Mid(v, n - 2) + " " + Trim(Mid(v, b1 + 1, b2 - b1 - 1)) + " " + Trim(v.substr(0, b1));
    }
  } else if (f == "mon dd, yy") {
    if (n >= 9) {
      size_t b1 = v.find(' '), comma = v.find(',');
      // "Jan 05, 24" has its blank at 3 and its comma at 6, which gives "24 Jan 05".
      if (b1 != std::string::npos && comma != std::string::npos && comma > b1)
        v = Trim(Mid(v, comma + 1)) + " " + v.substr(0, b1) + " " + Mid(v, b1 + 1, comma - b1 - 1);
    }
  } else if (f == "yyyy-mm-ddThh24:mi:ss.fff") {
    v = ReplaceAll(v, 'T', ' ');
  } else if (f == "mm.dd.yyyy hh24.mi.ss") {
    size_t b = v.find(' ');
    // A dot separates both the date and the time here, so the halves are treated apart:
    // "12.31.2024 10.20.30" gives "12/31/2024 10:20:30".
    if (b != std::string::npos) v = ReplaceAll(v.substr(0, b), '.', '/') + " " + ReplaceAll(Mid(v, b + 1), '.', ':');
  } else if (f == "dd.mm.yyyy hh24:mi:ss") {
    // The piece from position 10 carries the blank and the time along unchanged.
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + Mid(v, 10);
  } else if (f == "yyyy_mm_dd_hh24:mi:ss") {
    // The inner call uses up the first two underscores, so the outer one meets the one between
    // date and time.
    v = ReplaceFirst(ReplaceFirst(v, '_', '-', 2), '_', ' ');
  } else if (f == "yyyy_mm_dd hh24:mi:ss") {
    v = ReplaceFirst(v, '_', '-', 2);
  } else if (f == "yyyy_mm_dd hh24_mi_ss") {
    v = ReplaceFirst(ReplaceFirst(v, '_', '-', 2), '_', ':', 2);
  } else if (f == "yyyymmdd hh24:mi:ss") {
    v = Mid(v, 0, 4) + "-" + Mid(v, 4, 2) + "-" + Mid(v, 6, 2) + Mid(v, 8);
  } else if (f == "yyyy-mm-dd-hh24.mi.ss.ffffff") {
    // Position 10 is the dash between the day and the hour; the two dashes inside the date stay.
    if (n > 18) v[10] = ' ';
  } else if (f == "yyyy-mm-dd hh24.mi.ss.ff") {
    // The first 19 characters end with the seconds; 22 is that length plus a dot and two fraction
    // digits.
    if (n >= 22) v = v.substr(0, 19);
  } else if (f == "yyyy.mm.dd hh24:mi:ss.fff") {
    if (n >= 22) v = ReplaceAll(v.substr(0, 19), '.', '-');
  } else if (f == "yyyymmddhh24miss") {
    v = Mid(v, 0, 4) + "-" + Mid(v, 4, 2) + "-" + Mid(v, 6, 2) + " " + Mid(v, 8, 2) + ":" + Mid(v, 10, 2) + ":" +
        Mid(v, 12, 2);
  } else if (f == "dd.mm.yyyy.") {
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2);
  } else if (f == "dd.mm.yyyy. hh24:mi:ss") {
    // Position 10 holds the dot after the year, so the time is taken from 11.
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + Mid(v, 11);
  } else if (f == "yyyy:mm:dd") {
    v = ReplaceAll(v, ':', '-');
  } else if (f == "yyyy:mm:dd hh24:mi:ss" || f == "yyyy:mm:dd hh24:mi:ssTZR") {
    size_t b = v.find(' ');
    // Only the part before the blank is changed, as the time needs its colons.
    if (b != std::string::npos) v = ReplaceAll(v.substr(0, b), ':', '-') + v.substr(b);
  } else if (f == "dy mon dd hh24:mi:ss TZR yyyy") {
    std::vector<std::string> w = Words(v);
    // The year moves in front of the time: "Tue Mar 05 10:20:30 UTC 2024" gives "Tue Mar 05 2024
    // 10:20:30 UTC".
    if (w.size() == 6) v = w[0] + " " + w[1] + " " + w[2] + " " + w[5] + " " + w[3] + " " + w[4];
  } else if (f == "dd/mon/yyyy:hh24:mi:ss TZR") {
    // The first colon is the one between year and hour, so the colons of the time stay.
    v = ReplaceFirst(v, ':', ' ');
  } else if (f == "yyyy-mm-dd hh24:mi:ss UTC") {
    size_t at = v.find(" UTC");
    if (at != std::string::npos) v = v.substr(0, at);
  } else {
    return false;
  }
  return true;
}

void TAccessDateFormatParser::ConvertByKnownFormat() { RewriteAccessValue(CurrentFormat, Value); }

void TAccessDateFormatParser::NormalizeValue() {
  TranslateMonthNames();
  TranslateAmPm();
  UnwrapIsoDate();
  StripTimeZone();
  RemoveTrailingZ();
  StripFraction();
  ReplaceTWithSpace();
  StripWeekday();
}

std::string TAccessDateFormatParser::TranslateFormat(const std::string& format) {
  // Each "f" of the fraction becomes an "n": "hh24:mi:ss.fff" gives "hh:mi:ss.nnn".
  return ReplaceAll(StringReplaceAll(format, "hh24", "hh"), 'f', 'n');
}

}  // namespace lds
