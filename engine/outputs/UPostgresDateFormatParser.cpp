// PostgreSQL dates: formats in to_timestamp's notation.
#include "engine/outputs/UPostgresDateFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {
// A run of fraction digits becomes milliseconds (up to three) or microseconds.
std::string FractionRunsToPostgres(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != 'f') {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] == 'f') ++j;
    out += j - i < 4 ? "MS" : "US";
    i = j;
  }
  return out;
}
}  // namespace

void TPostgresDateFormatParser::NormalizeValue() {
  TranslateAmPm();
  TranslateMonthNames();
  UnwrapIsoDate();
  StripTimeZone();
}

std::string TPostgresDateFormatParser::TranslateFormat(const std::string& format) {
  std::string s = FractionRunsToPostgres(format);
  s = StringReplaceAll(s, "TZ", "tz");
  s = StringReplaceAll(s, "Time", "time");
  if (UpperCase(format) != "CANNOT DETECT") {
    s = StringReplaceAll(s, "T", "\"T\"");
    // A format translated before keeps its one pair of quotes.
    s = StringReplaceAll(s, "\"\"T\"\"", "\"T\"");
  }
  return UpperCase(s);
}

std::string TPostgresDateFormatParser::GetSqlDateFormat(const std::string& format, TFieldType) {
  std::string f = FindText(format, "EXCEL") != std::string::npos ? format : GetIsoAwareDialectFormat(format);
  f = StringReplaceAll(f, "EXCEL DATETIME", "YYYY-MM-DD HH24:MI:SS");
  f = StringReplaceAll(f, "EXCEL DATE", "YYYY-MM-DD");
  f = StringReplaceAll(f, "EXCEL TIME", "HH24:MI:SS");
  f = StringReplaceAll(f, " TZR", "");
  return StringReplaceAll(f, "TZR", "");
}

}  // namespace lds
