// Oracle dates: formats in to_date's notation, and whole conversion expressions for fractions and zones.
#include "engine/outputs/UOracleDateFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Every run of n "f" (n up to 12) becomes "FF" and n.
std::string FractionRunsToFF(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != 'f') {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] == 'f') ++j;
    if (j - i <= 12)
      out += "FF" + std::to_string(j - i);
    else
      out.append(j - i, 'f');
    i = j;
  }
  return out;
}

std::string ExcelNamesToOracle(std::string s) {
  // The longer name goes first: replacing EXCEL DATE before it would turn EXCEL DATETIME into
  // YYYY-MM-DDTIME.
  s = StringReplaceAll(s, "EXCEL DATETIME", "YYYY-MM-DD HH24:MI:SS");
  s = StringReplaceAll(s, "EXCEL DATE", "YYYY-MM-DD");
  return StringReplaceAll(s, "EXCEL TIME", "HH24:MI:SS");
}

const char* const kDateTimeFormat = "YYYY-MM-DD HH24:MI:SS";
const char* const kTimeStampFormat = "YYYY-MM-DD HH24:MI:SS.FF6";
}  // namespace

// ConvertByKnownFormat compares with these exact texts, so a format added here needs a branch
// there to change the value.
void TOracleDateFormatParser::InitConvertibleFormats() {
  convertibleFormats_.Add("yyyy-mm-dd hh24:mi:ss.fffffff");
  convertibleFormats_.Add("yyyy-mm-dd hh24:mi:ss.fffffff TZR");
}

void TOracleDateFormatParser::ConvertByKnownFormat() {
  if (CurrentFormat == "yyyy-mm-dd hh24:mi:ss.fffffff") {
    // Cuts the seventh fraction digit without rounding: 05.1234567 becomes 05.123456.
    if (!Value.empty()) Value.pop_back();
  } else if (CurrentFormat == "yyyy-mm-dd hh24:mi:ss.fffffff TZR") {
    const size_t point = Value.find('.');
    if (point == std::string::npos) return;
    // The search starts at the point because an earlier blank parts date and time: 05.1234567
    // +02:00 becomes 05.123456 +02:00.
    const size_t blank = Value.find(' ', point);
    Value = Value.substr(0, point) + "." + Value.substr(point + 1, 6) + " " +
            (blank == std::string::npos ? std::string() : Value.substr(blank + 1));
  }
}

void TOracleDateFormatParser::NormalizeValue() {
  TranslateAmPm();
  TranslateMonthNames();
  UnwrapIsoDate();
}

std::string TOracleDateFormatParser::TranslateFormat(const std::string& format) {
  std::string s = StringReplaceAll(format, "TZR", "TZH:TZM");
  s = FractionRunsToFF(s);
  // Lower case hides the zone's T from the quoting below, and the final UpperCase restores it:
  // yyyy-mm-ddThh24:mi:ss.fffTZR ends as YYYY-MM-DD"T"HH24:MI:SS.FF3TZH:TZM.
  s = StringReplaceAll(s, "TZ", "tz");
  s = StringReplaceAll(s, "Time", "time");
  if (UpperCase(format) != "CANNOT DETECT") {
    s = StringReplaceAll(s, "T", "\"T\"");
    // A T that came in quotes has just got a second pair; one is taken off, so a format translated
    // before keeps its form.
    s = StringReplaceAll(s, "\"\"T\"\"", "\"T\"");
  }
  if (!s.empty() && s.back() == 'Z') s = StringReplaceAll(s, "Z", "\"Z\"");
  return UpperCase(s);
}

// Returns either a bare format, which TSqlCreator::DateExpression wraps in the dialect's function,
// or a whole expression with ParamName where the value goes.
std::string TOracleDateFormatParser::GetSqlDateFormat(const std::string& format, TFieldType fieldType) {
  std::string f = Contains(UpperCase(format), "EXCEL") ? format : GetIsoAwareDialectFormat(format);
  f = ExcelNamesToOracle(f);
  if (!Contains(f, "TZH:TZM")) {
    // to_date knows no FF, so the value is read as a timestamp, printed to whole seconds and read
    // again as a date.
    if (Contains(f, "FF") && fieldType != ftTimeStamp)
      return std::string("TO_DATE(to_char(TO_TIMESTAMP(ParamName,'") + f + "'),'" + kDateTimeFormat + "'),'" +
             kDateTimeFormat + "')";
    return f;
  }
  if (fieldType == ftTimeStampOffset) return f;
  // to_char prints the value's own wall time, so the casts below drop the offset without applying
  // it: 03:04:05 +02:00 stays 03:04:05.
  const std::string inner = "TO_TIMESTAMP_TZ(ParamName,'" + f + "')";
  if (fieldType == ftTimeStamp)
    return std::string("TO_TIMESTAMP(to_char(") + inner + ",'" + kTimeStampFormat + "'),'" + kTimeStampFormat + "')";
  return std::string("TO_DATE(to_char(") + inner + ",'" + kDateTimeFormat + "'),'" + kDateTimeFormat + "')";
}

}  // namespace lds
