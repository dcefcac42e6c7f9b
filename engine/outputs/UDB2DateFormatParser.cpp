// DB2 dates: formats in TIMESTAMP_FORMAT's notation.
#include "engine/outputs/UDB2DateFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Brings date values and formats into the shape DB2's TIMESTAMP_FORMAT reads: NormalizeValue runs
// the inherited clean-up steps, and the other two methods respell the format.
void TDB2DateFormatParser::NormalizeValue() {
  TranslateAmPm();
  TranslateMonthNames();
  UnwrapIsoDate();
  StripTimeZone();
  ReplaceTWithSpace();
  RemoveTrailingZ();
}

std::string TDB2DateFormatParser::TranslateFormat(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != 'f') {
      out += format[i++];
      continue;
    }
    size_t j = i;
    while (j < format.size() && format[j] == 'f') ++j;
    // A run of "f" becomes FF and its length, "fff" giving "FF3"; DB2 counts up to 12 digits.
    if (j - i <= 12)
      out += "FF" + std::to_string(j - i);
    else
      out.append(j - i, 'f');
    i = j;
  }
  return UpperCase(out);
}

std::string TDB2DateFormatParser::GetSqlDateFormat(const std::string& format, TFieldType) {
  std::string f = GetIsoAwareDialectFormat(format);
  // The longest name goes first: replacing "EXCEL DATE" earlier would turn "EXCEL DATETIME" into
  // "YYYY-MM-DDTIME".
  f = StringReplaceAll(f, "EXCEL DATETIME", "YYYY-MM-DD HH24:MI:SS");
  f = StringReplaceAll(f, "EXCEL DATE", "YYYY-MM-DD");
  f = StringReplaceAll(f, "EXCEL TIME", "HH24:MI:SS");
  f = StringReplaceAll(f, " TZR", "");
  f = StringReplaceAll(f, "TZR", "");
  // TZR has to be gone by now, or its T could be the one found.
  const size_t t = f.find('T');
  if (t != std::string::npos) f[t] = ' ';
  if (!f.empty() && f.back() == 'Z') f.pop_back();
  return f;
}

}  // namespace lds
