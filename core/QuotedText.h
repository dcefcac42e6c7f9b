// Removing one enclosing pair of quotes from a text, with doubled quotes inside read as one.
#pragma once

#include <string>
#include <string_view>

namespace lds {

/// The text without its enclosing pair of `quote` characters, each doubled quote inside made one;
/// a text that does not both begin and end with the quote (or is shorter than 2) comes back unchanged.
std::string DequotedText(std::string_view s, char quote);

}  // namespace lds
