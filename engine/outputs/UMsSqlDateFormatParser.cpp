// SQL Server dates: day-first and two-digit-year forms become shapes the server reads unambiguously.
#include "engine/outputs/UMsSqlDateFormatParser.h"

#include <vector>

#include "core/SysUtils.h"
#include "core/UStringUtils.h"
#include "engine/outputs/UAccessDateFormatParser.h"

namespace lds {

namespace {

// Rewrites date text into shapes for SQL Server, choosing the rewrite by the exact text of the
// format. The formats listed here are registered as convertible, and ConvertByKnownFormat holds a
// rewrite for each of them, its own or the Access one; a format added here without a branch there
// would leave its value as it was. The rewrites and NormalizeValue both edit the shared Value in
// place, while TranslateFormat works on the format text alone.
const char* const kMsSqlFormats[] = {"dd/mm/yyyy",
                                     "dd.mm.yyyy",
                                     "dd-mm-yyyy",
                                     "dd.mm.yyyy.",
                                     "yy.mm.dd",
                                     "yy/mm/dd",
                                     "dd/mm/yy",
                                     "dd.mm.yy",
                                     "dd-mm-yy",
                                     "mm/dd/yy",
                                     "mm-dd-yy",
                                     "mm.dd.yyyy hh24.mi.ss",
                                     "dd.mm.yyyy hh24:mi:ss",
                                     "dd.mm.yyyy. hh24:mi:ss",
                                     "dd/mm/yyyy hh24.mi",
                                     "dd-mm-yy hh24:mi",
                                     "yyyy_mm_dd_hh24:mi:ss",
                                     "yyyy_mm_dd hh24:mi:ss",
                                     "yyyy_mm_dd hh24_mi_ss",
                                     "yyyy mm dd hh24:mi:ss",
                                     "yyyymmddhh24miss",
                                     "yyyymm",
                                     "yyyy-mm",
                                     "yyyy:mm:dd",
                                     "yyyy:mm:dd hh24:mi:ss",
                                     "yyyy:mm:dd hh24:mi:ssTZR",
                                     "yyyy-mm-dd-hh24.mi.ss.ffffff",
                                     "yyyy/mm/dd AM hh:mi:ss",
                                     "dd/mm/yyyy hh:mi:ss AM",
                                     "mm/dd/yy hh:mi AM",
                                     "mm/dd/yy hh:mi:ss AM",
                                     "mm/dd/yy hh24:mi:ss",
                                     "dd mon yy",
                                     "dd-mon-yy",
                                     "dd mon yyyy",
                                     "dd mon yyyy hh24:mi:ss:fff",
                                     "dy, dd mon yyyy",
                                     "dy, dd mon yyyy hh24:mi:ss TZR",
                                     "dy mon dd yyyy hh24:mi:ss GMTTZR",
                                     "dy mon dd hh24:mi:ss TZR yyyy",
                                     "dd/mon/yyyy:hh24:mi:ss TZR",
                                     "yyyy-mm-dd hh24:mi:ss UTC"};

// Formats whose rewrite is the Access one.
const char* const kAsAccess[] = {"mm.dd.yyyy hh24.mi.ss",
                                 "yyyy_mm_dd_hh24:mi:ss",
                                 "yyyy_mm_dd hh24:mi:ss",
                                 "yyyy_mm_dd hh24_mi_ss",
                                 "yyyymmddhh24miss",
                                 "yyyymm",
                                 "yyyy:mm:dd",
                                 "yyyy:mm:dd hh24:mi:ss",
                                 "yyyy:mm:dd hh24:mi:ssTZR",
                                 "dd/mon/yyyy:hh24:mi:ss TZR"};

// Gives "" for a start at or past the end, where substr alone would throw past it, so the
// fixed-position slices below survive a short value.
std::string Mid(const std::string& s, size_t pos, size_t n = std::string::npos) {
  return pos >= s.size() ? std::string() : s.substr(pos, n);
}

// The text after the first blank, "" when there is none.
std::string AfterBlank(const std::string& s) {
  size_t b = s.find(' ');
  return b == std::string::npos ? std::string() : s.substr(b + 1);
}

// Splits at any character of separators and drops empty pieces, so a run of separators counts as
// one: "Fri, 15 Mar 2024" split on " ," gives four words.
std::vector<std::string> Words(const std::string& s, const char* separators) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (std::string_view(separators).find(c) != std::string_view::npos) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Puts the words back with one blank between them, whatever separated them before; a start past
// the last word gives "".
std::string JoinFrom(const std::vector<std::string>& w, size_t from) {
  std::string out;
  for (size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
  return out;
}

}  // namespace

void TMsSqlDateFormatParser::InitConvertibleFormats() {
  for (const char* f : kMsSqlFormats) convertibleFormats_.Add(f);
}

// f and v are references to the shared state, so assigning v changes Value. Each right-hand side
// is built in full before the assignment and thus reads the old text. A value that fails a length
// or word-count guard stays as it is.
void TMsSqlDateFormatParser::ConvertByKnownFormat() {
  const std::string& f = CurrentFormat;
  std::string& v = Value;
  const size_t n = v.size();
  // These formats are settled first and return, so they need no branch in the chain below.
  for (const char* a : kAsAccess)
    if (f == a) {
      TAccessDateFormatParser::RewriteAccessValue(f, v);
      return;
    }
  if (f == "dd/mm/yyyy" || f == "dd.mm.yyyy" || (f == "dd-mm-yyyy" && n == 10) || f == "dd.mm.yyyy.") {
    // Slices by position: "15.03.2024" gives "2024-03-15". A dot after the year lies beyond the
    // slices and drops out.
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2);
  } else if (f == "yy.mm.dd" || (f == "yy/mm/dd" && n == 8)) {
    // Two-digit-year dates become month-day-year with the century fixed at 20: "24.03.15" gives
    // "03-15-2024". The two branches below build the same shape from other positions.
    v = Mid(v, 3, 2) + "-" + Mid(v, 6, 2) + "-20" + Mid(v, 0, 2);
  } else if (f == "dd/mm/yy" || f == "dd.mm.yy" || (f == "dd-mm-yy" && n == 8)) {
    v = Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + "-20" + Mid(v, 6, 2);
  } else if (f == "mm/dd/yy" || (f == "mm-dd-yy" && n == 8)) {
    v = Mid(v, 0, 2) + "-" + Mid(v, 3, 2) + "-20" + Mid(v, 6, 2);
  } else if (f == "dd.mm.yyyy hh24:mi:ss" || f == "dd.mm.yyyy. hh24:mi:ss") {
    // The time is found by its blank, not by position, because the dot after the year in the
    // second format moves it by one.
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + " " + AfterBlank(v);
  } else if (f == "dd/mm/yyyy hh24.mi") {
    std::string time = AfterBlank(v);
    // Only the first dot of the time becomes a colon: "15/03/2024 14.30" gives "2024-03-15 14:30".
    size_t dot = time.find('.');
    if (dot != std::string::npos) time[dot] = ':';
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + " " + time;
  } else if (f == "dd-mm-yy hh24:mi") {
    v = "20" + Mid(v, 6, 2) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + " " + AfterBlank(v);
  } else if (f == "yyyy mm dd hh24:mi:ss") {
    // Stops after two replacements, so the blank before the time stays: "2024 03 15 10:20:30"
    // gives "2024-03-15 10:20:30".
    for (int i = 0, done = 0; i < static_cast<int>(n) && done < 2; ++i)
      if (v[i] == ' ') {
        v[i] = '-';
        ++done;
      }
  } else if (f == "yyyy-mm") {
    // A bare month becomes its first day: "2024-03" gives "2024-03-01".
    v += "-01";
  } else if (f == "yyyy-mm-dd-hh24.mi.ss.ffffff") {
    // Position 19 is the dot before the fraction, so the last slice carries the dot along:
    // "2024-03-15-10.20.30.123456" gives "2024-03-15 10:20:30.123456". The guard asks for at least
    // one character after that dot.
    if (n > 20) v = Mid(v, 0, 10) + " " + Mid(v, 11, 2) + ":" + Mid(v, 14, 2) + ":" + Mid(v, 17, 2) + Mid(v, 19);
  } else if (f == "yyyy/mm/dd AM hh:mi:ss") {
    // 21 characters is the length with a one-digit hour, as in "2024/03/15 AM 9:20:30".
    if (n >= 21) {
      std::vector<std::string> w = Words(v, " ");
      if (w.size() >= 2) {
        const std::string marker = w[1];
        // Moves the marker from the middle to the end; a blank takes its old place, so the date
        // and time end up several blanks apart.
        v = StringReplaceAll(v, marker, " ") + " " + marker;
      }
    }
  } else if (f == "dd/mm/yyyy hh:mi:ss AM") {
    // The slice from position 10 begins with the blank before the time, so no separator is added.
    v = Mid(v, 6, 4) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 0, 2) + Mid(v, 10);
  } else if (f == "mm/dd/yy hh:mi AM" || f == "mm/dd/yy hh:mi:ss AM" || f == "mm/dd/yy hh24:mi:ss") {
    v = "20" + Mid(v, 6, 2) + "-" + Mid(v, 0, 2) + "-" + Mid(v, 3, 2) + " " + AfterBlank(v);
  } else if (f == "dd mon yy" || f == "dd-mon-yy") {
    std::vector<std::string> w = Words(v, " -");
    // The month word is moved as it stands, name or number: "15-Mar-24" gives "2024-Mar-15".
    if (w.size() == 3) v = "20" + w[2] + "-" + w[1] + "-" + w[0];
  } else if (f == "dd mon yyyy" || f == "dd mon yyyy hh24:mi:ss:fff") {
    std::vector<std::string> w = Words(v, " ");
    if (w.size() >= 3) v = w[2] + "-" + w[1] + "-" + w[0] + (w.size() > 3 ? " " + JoinFrom(w, 3) : "");
  } else if (f == "dy, dd mon yyyy" || f == "dy, dd mon yyyy hh24:mi:ss TZR") {
    std::vector<std::string> w = Words(v, " ,");
    // The weekday stays in front and the time and zone at the end: "Fri, 15 Mar 2024 10:20:30
    // +0100" gives "Fri 2024-Mar-15 10:20:30 +0100".
    if (w.size() >= 4) v = w[0] + " " + w[3] + "-" + w[2] + "-" + w[1] + (w.size() > 4 ? " " + JoinFrom(w, 4) : "");
  } else if (f == "dy mon dd yyyy hh24:mi:ss GMTTZR") {
    std::vector<std::string> w = Words(v, " ");
    if (w.size() >= 4)
      v = w[0] + " " + w[3] + "-" + w[1] + "-" + w[2] +
          (w.size() > 4 ? " " + FastStringReplace(JoinFrom(w, 4), "GMT", "", 0) : "");
  } else if (f == "dy mon dd hh24:mi:ss TZR yyyy") {
    std::vector<std::string> w = Words(v, " ");
    // Here the year is the last word, and the zone, w[4], is left out: "Fri Mar 15 10:20:30 CET
    // 2024" gives "Fri 2024-Mar-15 10:20:30".
    if (w.size() == 6) v = w[0] + " " + w[5] + "-" + w[1] + "-" + w[2] + " " + w[3];
  } else if (f == "yyyy-mm-dd hh24:mi:ss UTC") {
    v = FastStringReplace(v, "UTC", "", 0);
  }
}

// Runs inherited steps over the shared Value in a set order. MonthNamesToNumbers has no
// counterpart in the MySQL parser's otherwise equal sequence.
void TMsSqlDateFormatParser::NormalizeValue() {
  TranslateMonthNames();
  MonthNamesToNumbers();
  TranslateAmPm();
  UnwrapIsoDate();
  StripTimeZone();
  StripWeekday();
}

// Shortens "hh24" to "hh" and turns each "f" into "n": "hh24:mi:ss.fff" gives "hh:mi:ss.nnn".
std::string TMsSqlDateFormatParser::TranslateFormat(const std::string& format) {
  std::string out = StringReplaceAll(format, "hh24", "hh");
  for (char& c : out)
    if (c == 'f') c = 'n';
  return out;
}

}  // namespace lds
