// SQLite dates: every recognised value is rewritten as "yyyy-mm-dd hh:mi:ss.fff", the form its date
// functions read.
#include "engine/outputs/USqliteDateFormatParser.h"

#include "core/SysUtils.h"

namespace lds {

namespace {
// Two digits at least; a part that is no number stays as it is.
std::string Pad2(const std::string& part) {
  return part.size() == 1 && part[0] >= '0' && part[0] <= '9' ? "0" + part : part;
}
}  // namespace

void TSqliteDateFormatParser::InitConvertibleFormats() {
  for (const auto& row : Detector().Formats()) {
    if (FindText(row.FormatName, "excel") != std::string::npos || row.FormatName == "yyyymm") continue;
    convertibleFormats_.Add(row.FormatName);
  }
}

void TSqliteDateFormatParser::ConvertByKnownFormat() {
  if (CurrentFormat.find("ISODate") != std::string::npos) return;
  TranslateAmPm();
  TranslateMonthNames();
  TDateTextParts p;
  if (!ReadDateTextParts(Value, CurrentFormat, p)) return;
  if (!p.Hour.empty() && CurrentFormat.find("AM") != std::string::npos) {
    // 12 PM is noon and 12 AM midnight.
    const std::string upper = UpperCase(Value);
    const int hour = StrToIntDef(p.Hour, -1);
    if (upper.find("PM") != std::string::npos && hour >= 1 && hour < 12)
      p.Hour = std::to_string(hour + 12);
    else if (upper.find("AM") != std::string::npos && hour == 12)
      p.Hour = "0";
  }
  std::string v;
  if (!p.Year.empty()) {
    v = p.Year;
    if (!p.Month.empty()) v += "-" + Pad2(p.Month);
    if (!p.Day.empty()) v += "-" + Pad2(p.Day);
  }
  if (!p.Hour.empty()) {
    v += " " + Pad2(p.Hour);
    if (!p.Minute.empty()) v += ":" + Pad2(p.Minute);
    if (!p.Second.empty()) {
      v += ":" + Pad2(p.Second);
      if (!p.Fraction.empty()) v += "." + p.Fraction;
    }
  }
  Value = v;
}

void TSqliteDateFormatParser::NormalizeValue() { Value = Trim(Value); }

}  // namespace lds
