// Free routines on texts, string lists and variant values. Counts and positions of "characters"
// are UTF-16 units of the UTF-8 text; positions are 0-based.
#pragma once

#include <string>
#include <string_view>

#include "core/StringList.h"
#include "core/Variant.h"

namespace lds {

/// Clears the list and fills it with the pieces of the trimmed text between separators; a text
/// ending in the separator gives an empty last piece, an empty text one empty piece.
void SplitToStrings(std::string_view text, char separator, TStringList& list);
/// Non-overlapping occurrences from the left; 0 for an empty substring.
int CountSubStr(std::string_view subStr, std::string_view text);
/// 0-based UTF-16 index of the last occurrence of the character; -1 when absent.
int LastIndexOfChar(char32_t ch, std::string_view text);
/// Text after / before the first occurrence of the marker; empty when it is absent or empty.
std::string GetTextAfter(std::string_view text, std::string_view marker);
std::string GetTextBefore(std::string_view text, std::string_view marker);
/// Text between the first start marker and the first stop marker after it.
std::string GetTextBetween(std::string_view text, std::string_view startMarker, std::string_view stopMarker);
/// Whole first match of the PCRE pattern (case-sensitive); empty when none.
std::string GetRegexMatch(std::string_view text, std::string_view pattern);
/// Last `count` characters (all when count >= length; empty when count <= 0).
std::string GetRightChars(std::string_view text, int count);
/// Text without its last `count` characters (empty when count >= length; all when count <= 0).
std::string DropRightChars(std::string_view text, int count);
/// Removes one final `ch` when the text ends with it.
std::string RemoveTrailingChar(std::string_view text, char ch);
/// Index of the last entry equal to the text (case-sensitive); -1 when none.
int LastIndexOfText(std::string_view text, const TStringList& list);

/// Flags of FastStringReplace.
enum : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
/// Replaces the first (or with rfReplaceAll every) non-overlapping occurrence of the pattern;
/// rfIgnoreCase matches ignoring letter case while the rest of the text keeps its case.
std::string FastStringReplace(std::string_view text, std::string_view oldPattern, std::string_view newText,
                              unsigned flags);
/// Only digits and the capital letters A-F, at least one such letter.
bool IsHexNumberText(std::string_view text);
/// Next candidate of a unique name within `maxLength` characters keeping `suffixRoom` for "_n".
std::string IncNameSuffix(std::string_view name, int maxLength, int suffixRoom);

/// Text form of a value: "#EMPTY", "#NULL", dates, "Error($hex)", strings in double quotes,
/// arrays through VarArrayToText with "," and CR.
std::string VariantToText(const Variant& value);
/// "[" + elements' VariantToText joined by the element separator + "]".
std::string VarArrayToText(const Variant& value, char elementSeparator, char rowSeparator);

/// The text without its enclosing pair of `quote` characters, each doubled quote inside made one;
/// a text that does not both begin and end with the quote (or is shorter than 2) comes back unchanged.
std::string DequotedText(std::string_view s, char quote);

/// The count and the word for it: "1 record", "0 records", "2 records".
std::string CountText(long long count, std::string_view one, std::string_view many);

}  // namespace lds
