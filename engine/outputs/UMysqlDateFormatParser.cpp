// MySQL dates: formats in str_to_date's notation, values cleaned of what str_to_date cannot read.
#include "engine/outputs/UMysqlDateFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {
// Translates format names into str_to_date patterns and reshapes values to suit them. Pattern and
// value take separate paths that must agree: TranslateFormat and GetSqlDateFormat work on the
// format, ConvertByKnownFormat and NormalizeValue on the shared Value. The AM marker, for one, is
// moved to the end on both sides.
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Every run of one or more "f" becomes the fraction specifier.
std::string FractionRunsToSpecifier(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == 'f') {
      while (i < s.size() && s[i] == 'f') ++i;
      out += "%f";
    } else {
      out += s[i++];
    }
  }
  // A run that already followed a percent sign has just become "%%f"; this takes the extra sign
  // away.
  return StringReplaceAll(out, "%%f", "%f");
}

std::string DropLast(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }
}  // namespace

void TMysqlDateFormatParser::InitConvertibleFormats() {
  for (const auto& row : Detector().Formats())
    if (Contains(UpperCase(row.FormatName), "TZR")) convertibleFormats_.Add(row.FormatName);
  for (const char* f :
       {"yyyy-mm-dd hh24:mi:ss.fffffff", "yyyy/mm/dd AM hh:mi:ss", "yyyy-mm-dd AM hh:mi:ss", "dy, dd mon yyyy"})
    convertibleFormats_.Add(f);
}

void TMysqlDateFormatParser::ConvertByKnownFormat() {
  const std::string& f = CurrentFormat;
  if (f == "yyyy-mm-dd hh24:mi:ss.fffffff") {
    // The %f specifier reads at most six digits, so the seventh is cut: ".1234567" becomes
    // ".123456".
    Value = DropLast(Value);
  } else if (f == "yyyy-mm-dd hh24:mi:ss.fffffff TZR") {
    // The zone has to go first, or the character dropped would be the zone's and not the seventh
    // digit.
    StripTimeZone();
    Value = DropLast(Trim(Value));
  } else if (f == "yyyy/mm/dd AM hh:mi:ss" || f == "yyyy-mm-dd AM hh:mi:ss") {
    size_t b1 = Value.find(' ');
    size_t b2 = b1 == std::string::npos ? b1 : Value.find(' ', b1 + 1);
    // With two blanks found, the middle word goes last: "2024/03/15 AM 10:20:30" gives "2024/03/15
    // 10:20:30 AM". GetSqlDateFormat swaps %p in the pattern to match.
    if (b2 != std::string::npos)
      Value = Value.substr(0, b1) + Value.substr(b2) + " " + Value.substr(b1 + 1, b2 - b1 - 1);
  } else if (f == "dy mon dd hh24:mi:ss TZR yyyy") {
    // Swaps zone and year by counting from the end, five characters each: "Fri Mar 15 10:20:30
    // +0100 2024" gives "Fri Mar 15 10:20:30 2024 +0100". Ten characters are the least both cuts
    // need.
    if (Value.size() >= 10) {
      const std::string head = Value.substr(0, Value.size() - 5);
      Value = head.substr(0, head.size() - 5) + Value.substr(Value.size() - 4) + " " + head.substr(head.size() - 5);
    }
  }
}

void TMysqlDateFormatParser::NormalizeValue() {
  TranslateMonthNames();
  TranslateAmPm();
  UnwrapIsoDate();
  StripTimeZone();
  StripWeekday();
}

std::string TMysqlDateFormatParser::TranslateFormat(const std::string& format) {
  std::string s = format;
  // Applied in order, so a longer token must precede its own beginning: with "yy" first, "yyyy"
  // would become "%y%y", and "hh" first would leave "24" behind "hh24".
  static const std::pair<const char*, const char*> kTokens[] = {
      {"yyyy", "%Y"}, {"yy", "%y"}, {"mm", "%m"}, {"mon", "%M"}, {"dy", "%w"}, {"dd", "%d"},
      {"hh24", "%H"}, {"hh", "%h"}, {"mi", "%i"}, {"ss", "%s"},  {"AM", "%p"}};
  for (const auto& [from, to] : kTokens) s = StringReplaceAll(s, from, to);
  return FractionRunsToSpecifier(s);
}

std::string TMysqlDateFormatParser::GetSqlDateFormat(const std::string& format, TFieldType) {
  std::string s = GetIsoAwareDialectFormat(format);
  // Order matters here too: "Excel Date" ahead of "Excel DateTime" would leave a stray "Time", and
  // " TZR" goes before "TZR" to take its blank along. Weekday and zone are removed because
  // NormalizeValue strips them from the value.
  static const std::pair<const char*, const char*> kNames[] = {{"Excel DateTime", "%Y-%m-%d %H:%i:%s"},
                                                               {"Excel Date", "%Y-%m-%d"},
                                                               {"Excel Time", "%H:%i:%s"},
                                                               {"%p %h:%i:%s", "%h:%i:%s %p"},
                                                               {" TZR", ""},
                                                               {"TZR", ""},
                                                               {"GMT,", ""},
                                                               {"%w,", ""},
                                                               {"%w ", ""}};
  for (const auto& [from, to] : kNames) s = StringReplaceAll(s, from, to);
  return Trim(s);
}

}  // namespace lds
