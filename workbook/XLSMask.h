// Formats a number by a cell's number-format text, giving the text a spreadsheet shows and the colour
// that the format asks for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lds {

/// One token of a format section: its kind and its text (a literal character or a quoted text).
struct TMaskData {
  uint8_t Kind = 1;
  std::string Text;
};
using TMaskDataList = std::vector<TMaskData>;

/// Token kinds.
enum : uint8_t {
  mkMarker = 0,
  mkChar = 1,
  mkText = 2,
  mkDigitOptional = 3,  ///< "#"
  mkDigitBlank = 4,     ///< "?"
  mkDigitZero = 5,      ///< "0"
  mkYear2 = 6,
  mkYear4 = 7,
  mkMonth = 8,
  mkMonth2 = 9,
  mkMonthShort = 10,
  mkMonthLong = 11,
  mkMonthLetter = 12,
  mkDay = 13,
  mkDay2 = 14,
  mkDayShort = 15,
  mkDayLong = 16,
  mkHour = 17,
  mkHour2 = 18,
  mkHour12 = 19,
  mkHour12_2 = 20,
  mkElapsedHours = 21,
  mkMinute = 22,
  mkMinute2 = 23,
  mkElapsedMinutes = 24,
  mkSecond = 25,
  mkSecond2 = 26,
  mkElapsedSeconds = 27,
  mkAMPM = 28,
  mkAmPmLower = 29,
  mkAP = 30,
  mkPoint = 31,
  mkPercent = 32,
  mkIntegerRest = 33
};

/// Section flags.
enum : uint8_t {
  msfText = 0x01,
  msfThousands = 0x02,
  msfPoint = 0x04,
  msfPercent = 0x08,
  msfScientific = 0x10,
  msfDate = 0x20,
  msfZero = 0x40
};

class TExcelMask {
public:
  virtual ~TExcelMask() = default;
  virtual const char* ClassName() const { return "TExcelMask"; }

  /// Builds the sections; 256 characters or more raise and keep the former sections.
  void SetMask(std::string_view mask);
  const std::string& GetMask() const { return mask_; }
  /// Formats the value with the section that applies and records that section's colour.
  void FormatValue(std::string& text, double value);
  std::string Format(double value) {
    std::string s;
    FormatValue(s, value);
    return s;
  }
  /// Colour (0x00BBGGRR) of the section that formatted last.
  int32_t Color() const { return color_; }

private:
  struct TSection {
    std::unique_ptr<TMaskDataList> Tokens;
    int32_t Color = 0;
    uint8_t Flags = 0;
    int DecimalPoint = -1;
    int Decimals = 0;
    int Scaling = 0;
    int ExponentDigits = 0;
    bool ExponentPlus = true;
  };
  void ParseSection(TSection& section, std::string_view text, bool zeroSection);
  std::string FormatSection(const TSection& section, double x) const;
  std::string FormatNumber(const TSection& section, double x) const;
  std::string FormatDateValue(const TSection& section, double x) const;

  std::string mask_;
  std::array<TSection, 4> sections_;
  int32_t color_ = 0;
};

}  // namespace lds
