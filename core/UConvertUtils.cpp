// Conversion helpers shared by the engine, the writers and the progress display.
#include "core/UConvertUtils.h"

#include <cmath>

#include "core/SysUtils.h"
#include "core/UStringUtils.h"
#include "core/WideText.h"

namespace lds {

std::string MillisecondsToTimeText(double milliseconds) {
  double t = milliseconds;
  double hours = 0, minutes = 0;
  if (t >= 3600000) {
    hours = std::trunc(t / 3600000);
    t -= hours * 3600000;
  }
  if (t >= 60000) {
    minutes = std::trunc(t / 60000);
    t -= minutes * 60000;
  }
  double seconds = std::nearbyint(t / 1000);  // the default rounding mode: halves to even
  return Format("%.2lld:%.2lld:%.2lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                static_cast<long long>(seconds));
}

double EstimateRemainingTime(int64_t done, int64_t all, double elapsedMilliseconds) {
  if (done == 0 || all == 0) return 0;
  return elapsedMilliseconds / (static_cast<double>(done) / static_cast<double>(all)) - elapsedMilliseconds;
}

std::string ExpandDateMacros(std::string_view fileName) {
  if (fileName.find('#') == std::string_view::npos) return std::string(fileName);
  return ExpandDateMacros(fileName, Now());
}

std::string ExpandDateMacros(std::string_view fileName, TDateTime now) {
  if (fileName.find('#') == std::string_view::npos) return std::string(fileName);
  TDateTimeParts p = DecodeDateTime(now);
  std::string name(fileName);
  const struct {
    const char* marker;
    std::string value;
  } markers[] = {{"#yyyy#", Format("%04d", p.Year)},  {"#mm#", Format("%02d", p.Month)},
                 {"#dd#", Format("%02d", p.Day)},     {"#hh#", Format("%02d", p.Hour)},
                 {"#mi#", Format("%02d", p.Minute)},  {"#ss#", Format("%02d", p.Second)}};
  for (const auto& m : markers) name = FastStringReplace(name, m.marker, m.value, rfReplaceAll | rfIgnoreCase);
  return name;
}

TDateTime ParseDateTuple(std::string_view text) {
  size_t first = text.find(',');
  size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
  std::string_view year = text.substr(0, first);
  std::string_view month, day;
  if (first != std::string_view::npos) {
    month = text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (second != std::string_view::npos) day = text.substr(second + 1);
  }
  return EncodeDate(StrToInt(Trim(year)), StrToInt(Trim(month)), StrToInt(Trim(day)));
}

TDateTime ParseIsoDateText(std::string_view text) {
  const bool hasTime = text.find('T') != std::string_view::npos;
  std::string_view endMarker = "\")";
  if (hasTime) {
    if (text.find("Z\")") != std::string_view::npos) endMarker = "Z\")";
    else if (text.find('+') != std::string_view::npos) endMarker = "+";
  }
  std::string inner = GetTextBetween(text, "ISODate(\"", endMarker);
  // Positions are those of the written form yyyy-mm-ddThh:mi:ss.zzz.
  auto part = [&](size_t start, size_t count) { return Utf16Copy(inner, start, count); };
  int year = StrToInt(part(0, 4)), month = StrToInt(part(5, 2)), day = StrToInt(part(8, 2));
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (hasTime) {
    hour = StrToIntDef(part(11, 2), 0);
    minute = StrToIntDef(part(14, 2), 0);
    second = StrToIntDef(part(17, 2), 0);
    if (text.find('.') != std::string_view::npos) msec = StrToIntDef(part(20, 3), 0);
  }
  return EncodeDateTime(year, month, day, hour, minute, second, msec);
}

bool IsBinaryFieldType(TFieldType type) {
  return type == ftVarBytes || type == ftBlob || type == ftGraphic || type == ftOraBlob;
}

bool IsTextBlobFieldType(TFieldType type) {
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

bool IsBlobFieldType(TFieldType type) { return IsBinaryFieldType(type) || IsTextBlobFieldType(type); }

bool IsDateTimeFieldType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp || type == ftTimeStampOffset;
}

bool IsNumericFieldType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
    case ftLargeint: case ftShortint:
      return true;
    default:
      return false;
  }
}

std::string GetDialectPrefix(std::string_view providerName) {
  std::string lower = LowerCase(providerName);
  if (lower.find("postgres") != std::string::npos) return "Postgres";
  if (lower.find("sql server") != std::string::npos) return "MsSql";
  if (lower.find("mysql") != std::string::npos) return "Mysql";
  if (lower.find("sqlite") != std::string::npos) return "Sqlite";
  if (lower.find("dbf") != std::string::npos) return "DBF";
  return std::string(providerName);
}

std::string GetDialectClassName(std::string_view providerName, std::string_view kind) {
  std::string stem = GetDialectPrefix(providerName) + std::string(kind);
  return "U" + stem + ".T" + stem;
}

std::string ColumnToParamName(std::string_view columnName) {
  std::string name;
  name.reserve(columnName.size());
  for (char c : columnName) {
    switch (c) {
      case ' ': case '.': case '-': case ':': case '"': case '\\': case '?': case '|': case '`': case '~':
      case '!': case '@': case '#': case '$': case '%': case '^': case '&': case '*': case '(': case ')':
      case '[': case ']': case '<': case '>': case '\'':
        name += '_';
        break;
      case '\n': case '\r':
        break;
      default:
        name += c;
    }
  }
  size_t slash = name.find('/');
  if (slash != std::string::npos) name.resize(slash);
  name = Utf16Left("p_" + name, 28);
  return name + "_0";
}

}  // namespace lds
