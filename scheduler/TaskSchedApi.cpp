// ISO 8601 durations and boundary date-times.
#include "scheduler/TaskSchedApi.h"

#include <cctype>

#include "core/SysUtils.h"

namespace lds {

namespace {

// Adds the number formed by the digits directly before each `unit` (not the first character).
int64_t SumUnits(const std::string& part, char unit, int64_t factor) {
  int64_t total = 0;
  for (size_t i = 1; i < part.size(); ++i) {
    if (part[i] != unit) continue;
    size_t begin = i;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(part[begin - 1]))) --begin;
    // Skips a unit with no digits directly before it, and one with more than 12 digits, so that
    // std::stoll and the product with the largest factor, 1440, stay well inside int64_t.
    if (begin == i || i - begin > 12) continue;
    total += std::stoll(part.substr(begin, i - begin)) * factor;
  }
  return total;
}

// The size check comes first, so a short text gives false instead of being read past its end.
bool DigitsAt(const std::string& text, size_t pos, size_t count) {
  if (text.size() < pos + count) return false;
  for (size_t i = pos; i < pos + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

std::string MinutesToDuration(int64_t minutes) {
  // Only leading zero units are dropped: 1440 becomes P1DT0H0M, because its remainder of 0 still
  // fills the hours and minutes.
  int64_t days = minutes / 1440, hours = (minutes % 1440) / 60, rest = (minutes % 1440) % 60;
  if (days > 0) return "P" + std::to_string(days) + "DT" + std::to_string(hours) + "H" + std::to_string(rest) + "M";
  if (hours > 0) return "PT" + std::to_string(hours) + "H" + std::to_string(rest) + "M";
  return "PT" + std::to_string(rest) + "M";
}

int64_t DurationToMinutes(const std::string& text) {
  if (text.empty()) return 0;
  std::string body = text.substr(text[0] == 'P' ? 1 : 0);
  // The split at T settles what M means: P1M has it in the date part and gives 0, PT1M has it in
  // the time part and gives 1.
  size_t t = body.find('T');
  std::string datePart = t == std::string::npos ? body : body.substr(0, t);
  std::string timePart = t == std::string::npos ? std::string() : body.substr(t + 1);
  return SumUnits(datePart, 'D', 1440) + SumUnits(timePart, 'H', 60) + SumUnits(timePart, 'M', 1);
}

int64_t DurationToSeconds(const std::string& text) {
  size_t t = text.find('T');
  int64_t seconds = t == std::string::npos ? 0 : SumUnits(text.substr(t + 1), 'S', 1);
  // P1DT30S gives 1440 minutes, times 60, plus 30 seconds: 86430.
  return DurationToMinutes(text) * 60 + seconds;
}

TDateTime IsoDateTimeToDateTime(const std::string& text) {
  if (text.empty()) return 0;
  // The size test stands before the single-character reads, so index 16 exists when it is reached.
  bool form = DigitsAt(text, 0, 4) && text.size() >= 19 && text[4] == '-' && DigitsAt(text, 5, 2) && text[7] == '-' &&
              DigitsAt(text, 8, 2) && text[10] == 'T' && DigitsAt(text, 11, 2) && text[13] == ':' &&
              DigitsAt(text, 14, 2) && text[16] == ':' && DigitsAt(text, 17, 2);
  TDateTime value = 0;
  // The form is tested first, so std::stoi is handed nothing but digits.
  if (!form || !TryEncodeDateTime(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                                  std::stoi(text.substr(8, 2)), std::stoi(text.substr(11, 2)),
                                  std::stoi(text.substr(14, 2)), std::stoi(text.substr(17, 2)), 0, value))
    throw EConvertError("'" + text + "' is not a valid date and time");
  return value;
}

}  // namespace lds
