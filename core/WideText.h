// UTF-8 <-> UTF-16 and Windows-1252 conversions, and text measured in UTF-16 units.
#pragma once

#include <string>
#include <string_view>

namespace lds {

/// UTF-16 code units of a UTF-8 text; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
/// UTF-8 of UTF-16 units; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
/// Number of UTF-16 code units the UTF-8 text holds.
size_t Utf16Length(std::string_view s);
/// Byte offset in `s` where UTF-16 unit `units` begins; never inside a sequence (a surrogate pair
/// is never split: a position inside one moves back to its start).
size_t Utf16UnitsToByteOffset(std::string_view s, size_t units);
/// Substring by UTF-16 units (0-based start, count); whole characters only.
std::string Utf16Copy(std::string_view s, size_t start, size_t count = std::string::npos);
/// First `count` UTF-16 units (a pair that would be cut is left out).
std::string Utf16Left(std::string_view s, size_t count);
/// Last `count` UTF-16 units (a pair that would be cut is left out).
std::string Utf16Right(std::string_view s, size_t count);
/// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
/// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
/// Decodes one code point at `pos` and advances it; invalid bytes give U+FFFD and advance one byte.
char32_t NextCodePoint(std::string_view s, size_t& pos);

/// UTF-16 little-endian / big-endian bytes of a UTF-8 text, without byte order mark.
std::string Utf8ToUtf16LEBytes(std::string_view s);
/// The same, appended to `out`.
void AppendUtf8AsUtf16LEBytes(std::string& out, std::string_view s);
std::string Utf8ToUtf16BEBytes(std::string_view s);
/// UTF-8 of UTF-16 bytes (an odd last byte is dropped).
std::string Utf16LEBytesToUtf8(std::string_view bytes);
/// The same, appended to `out` (a lone surrogate becomes U+FFFD).
void AppendUtf16LEBytesAsUtf8(std::string& out, std::string_view bytes);
/// Latin-1 bytes (one per character, U+0000 to U+00FF) as UTF-8, appended to `out`.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes);
std::string Utf16BEBytesToUtf8(std::string_view bytes);
/// Windows-1252 ("ANSI") bytes of a UTF-8 text; characters it cannot hold become "?".
std::string Utf8ToAnsi(std::string_view s);
/// True when Windows-1252 holds every character of the UTF-8 text (Utf8ToAnsi would write no "?" for it).
bool AnsiHoldsAll(std::string_view s);
/// True when Windows-1252 holds the code point.
bool AnsiHolds(char32_t cp);
/// UTF-8 of Windows-1252 bytes.
std::string AnsiToUtf8(std::string_view bytes);
/// UTF-8 of a file's bytes: a UTF-8 or UTF-16 byte order mark decides, otherwise valid UTF-8 is
/// kept and anything else is read as Windows-1252.
std::string DecodeTextBytes(std::string_view bytes);

}  // namespace lds
