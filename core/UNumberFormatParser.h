// TNumberFormatParser: names the written form of a number text and rewrites it as a plain SQL number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/URttiUtil.h"

namespace lds {

/// The written form of a number text.
enum TNumberFormat : uint8_t {
  nfUndefined = 0,  ///< not detected yet
  nfNethedland,     ///< decimal comma, points for grouping, or a trailing minus sign
  nfBoolean,        ///< a yes/no word
  nfHex,            ///< hexadecimal digits with at least one letter
  nfDollar,         ///< a leading dollar sign
  nfNumberInt,      ///< NumberInt(...)
  nfNumberLong,     ///< NumberLong(...)
  nfNormal,         ///< anything else
};

/// "nfUndefined" .. "nfNormal".
const char* NumberFormatName(TNumberFormat form);

class TNumberFormatParser : public TObject {
public:
  /// Takes the decimal separator of the user's settings.
  TNumberFormatParser();

  const char* ClassName() const override { return "TNumberFormatParser"; }

  char DecimalSeparator;

  /// The first test that holds, in the order of the enumeration; nfNormal when none does.
  TNumberFormat Detect(std::string_view text) const;
  /// The text rewritten for the target; only "SQL" rewrites.
  std::string Normalize(std::string_view text, TNumberFormat form, std::string_view target) const;
  std::string NormalizeForSql(std::string_view text, TNumberFormat form) const;

  bool IsNethedland(std::string_view text) const;
  bool IsBoolean(std::string_view text) const;
  /// Hexadecimal digits with a capital letter, unless the text also reads as a decimal number ("1E5").
  bool IsHex(std::string_view text) const;
  bool IsDollar(std::string_view text) const;
  bool IsNumberInt(std::string_view text) const;
  bool IsNumberLong(std::string_view text) const;

  std::string ConvertNethedland(std::string_view text) const;
  std::string ConvertBoolean(std::string_view text) const;
  /// The hexadecimal value in general number form; a decimal number text stays as it is.
  /// Raises EConvertError for a text that is not hexadecimal.
  std::string ConvertHex(std::string_view text) const;
  std::string ConvertDollar(std::string_view text) const;
  std::string ConvertNumberInt(std::string_view text) const;
  std::string ConvertNumberLong(std::string_view text) const;
};

}  // namespace lds
