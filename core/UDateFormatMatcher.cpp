// TDateFormatMatcher: decides per column whether a detected date format is offered.
#include "core/UDateFormatMatcher.h"

namespace lds {

// Puts gates in front of a date format parser: GetColumnFormat looks at the sample rows only after
// the overridable checks pass, and each path fetches the parser through GetParser, giving an empty
// result without one.
std::string TDateFormatMatcher::DetectColumnFormat(int index, const TSampleRows& rows) {
  TDateFormatParser* parser = GetParser();
  return parser ? parser->DetectColumnFormatOrDefault(rows, index) : std::string();
}

std::string TDateFormatMatcher::GetColumnFormat(const std::string& name, int index, const TSampleRows& rows) {
  if (!IsEnabled() || !IsDateColumn(name) || !GetParser()) return std::string();
  return DetectColumnFormat(index, rows);
}

TStringList TDateFormatMatcher::GetFormatNames() {
  TDateFormatParser* parser = GetParser();
  return parser ? parser->FormatNames() : TStringList();
}

}  // namespace lds
