// Small text tests of JSON values for the JSON writer.
#pragma once

#include <string_view>

namespace lds {

/// Begins with "[" and ends with "]" (no trimming).
bool IsJsonArrayText(std::string_view text);
/// Begins with "{" and ends with "}" (no trimming).
bool IsJsonObjectText(std::string_view text);
/// The whole text is one strict JSON value in well-formed UTF-8 (nesting capped at 512).
bool IsJsonText(std::string_view text);
/// The whole text is a JSON number.
bool IsJsonNumberText(std::string_view text);

}  // namespace lds
