// TDateLocaleTranslator: turns the locale's AM/PM designators and short month names into English ones.
#include "core/UDateLocaleTranslator.h"

#include "core/SysUtils.h"

namespace lds {

namespace {

// An empty locale text occurs nowhere.
bool ContainsText(std::string_view value, const std::string& part) {
  return !part.empty() && value.find(part) != std::string_view::npos;
}

void ReplaceFirst(std::string& value, const std::string& from, std::string_view to) {
  // Searching for an empty text succeeds at position 0, which would insert the replacement at the
  // front.
  if (from.empty()) return;
  const size_t pos = value.find(from);
  if (pos != std::string::npos) value.replace(pos, from.size(), to);
}

std::array<std::string, 12> SettingsMonthNames() {
  std::array<std::string, 12> names;
  for (size_t i = 0; i < names.size(); ++i) names[i] = FormatSettings().ShortMonthNames[i];
  return names;
}

}  // namespace

// Kept in lower case because MonthNamesToNumbers searches lower-cased text. Index i is month i + 1
// and pairs with the same index in LocaleMonthNames.
const std::array<std::string, 12> TDateLocaleTranslator::EnglishMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                              "jul", "aug", "sep", "oct", "nov", "dec"};

// Copies the locale settings once; later changes to them do not reach an existing translator.
TDateLocaleTranslator::TDateLocaleTranslator()
    : TDateLocaleTranslator({FormatSettings().TimeAMString, FormatSettings().TimePMString}, SettingsMonthNames()) {}

TDateLocaleTranslator::TDateLocaleTranslator(std::array<std::string, 2> amPmStrings,
                                             std::array<std::string, 12> localeMonthNames)
    : AmPmStrings(std::move(amPmStrings)), LocaleMonthNames(std::move(localeMonthNames)) {}

// The search respects letter case, so a "PM" designator is not found in "3 pm".
bool TDateLocaleTranslator::HasLocaleAmPm(std::string_view value) const {
  return ContainsText(value, AmPmStrings[0]) || ContainsText(value, AmPmStrings[1]);
}

std::string TDateLocaleTranslator::TranslateAmPm(std::string_view value) const {
  std::string out(value);
  ReplaceFirst(out, AmPmStrings[0], "AM");
  ReplaceFirst(out, AmPmStrings[1], "PM");
  return out;
}

bool TDateLocaleTranslator::HasLocaleMonthName(std::string_view value) const {
  for (const auto& name : LocaleMonthNames)
    if (ContainsText(value, name)) return true;
  return false;
}

// Each locale name is replaced at its first occurrence only; text without one comes back
// unchanged.
std::string TDateLocaleTranslator::TranslateMonthNames(std::string_view value) const {
  std::string out(value);
  for (size_t i = 0; i < LocaleMonthNames.size(); ++i) ReplaceFirst(out, LocaleMonthNames[i], EnglishMonthNames[i]);
  return out;
}

std::string TDateLocaleTranslator::MonthNamesToNumbers(std::string_view value) const {
  // Locale names are translated first, while their original case still matches. Lower-casing then
  // lets English names in any case be found: "05-MAR-2024" becomes "05-mar-2024" and finally
  // "05-3-2024", without a leading zero.
  std::string out = LowerCase(TranslateMonthNames(value));
  for (size_t i = 0; i < EnglishMonthNames.size(); ++i)
    ReplaceFirst(out, EnglishMonthNames[i], IntToStr(static_cast<int64_t>(i + 1)));
  return out;
}

}  // namespace lds
