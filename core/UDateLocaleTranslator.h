// TDateLocaleTranslator: turns the locale's AM/PM designators and short month names into English ones.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lds {

class TDateLocaleTranslator {
public:
  /// Takes the designators and month names of the program's format settings.
  TDateLocaleTranslator();
  /// Explicit locale texts (AM then PM; January to December).
  TDateLocaleTranslator(std::array<std::string, 2> amPmStrings, std::array<std::string, 12> localeMonthNames);

  std::array<std::string, 2> AmPmStrings;        ///< AM and PM designators
  std::array<std::string, 12> LocaleMonthNames;  ///< short month names, January first
  static const std::array<std::string, 12> EnglishMonthNames;

  /// The value holds the AM or the PM designator (case-sensitive).
  bool HasLocaleAmPm(std::string_view value) const;
  /// First AM designator becomes "AM", then first PM designator becomes "PM".
  std::string TranslateAmPm(std::string_view value) const;
  /// Some locale short month name occurs in the value (case-sensitive).
  bool HasLocaleMonthName(std::string_view value) const;
  /// For each month in turn, its first locale short name becomes the English one.
  std::string TranslateMonthNames(std::string_view value) const;
  /// TranslateMonthNames, then each English short name (in the lower-cased text) becomes its number.
  std::string MonthNamesToNumbers(std::string_view value) const;
};

}  // namespace lds
