// Removing one enclosing pair of quotes from a text, with doubled quotes inside read as one.
#include "core/QuotedText.h"

namespace lds {

std::string DequotedText(std::string_view s, char quote) {
  if (s.size() < 2 || s.front() != quote || s.back() != quote) return std::string(s);
  const std::string_view inner = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

}  // namespace lds
