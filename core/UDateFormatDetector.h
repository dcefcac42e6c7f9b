// TDateFormatDetector: names the date format of a text by an ordered table of regular expressions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Regex.h"

namespace lds {

/// One row of the detection table: a generic format name and its anchored pattern.
struct TDateFormatRow {
  std::string FormatName;
  TRegex Regex;                     ///< Regex.Pattern() is the pattern text
  uint32_t RequiredSeparators = 0;  ///< separator characters every matching value holds
};

class TDateFormatDetector {
public:
  static constexpr const char* CannotDetect = "Cannot Detect";

  TDateFormatDetector();

  /// The 88 rows in detection order; compiled once per process and never changed.
  const std::vector<TDateFormatRow>& Formats() const { return *formats_; }

  /// Generic format name of the value, or "Cannot Detect".
  std::string Detect(std::string_view value) const;

private:
  const std::vector<TDateFormatRow>* formats_;
};

}  // namespace lds
