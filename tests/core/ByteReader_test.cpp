// The little-endian reader and writer every binary format uses: values, bounds, messages.
#include "core/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace lds {
namespace {

TEST(TByteReader, ReadsLittleEndianValues) {
  const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 9);
  TByteReader r(bytes, "block");
  // Offset 8 is the last of the nine bytes, so a one-byte read still fits there.
  EXPECT_EQ(r.U8(8), 0xFF);
  EXPECT_EQ(r.U16(0), 0x0201);
  EXPECT_EQ(r.U32(1), 0x05040302u);
  EXPECT_EQ(r.U64(0), 0x0807060504030201ull);
  // Bytes 5 to 8 are 06 07 08 FF, and the last is the highest, so the signed value is negative.
  EXPECT_EQ(r.I32(5), int32_t(0xFF080706u));
  EXPECT_EQ(r.Bytes(2, 3), "\x03\x04\x05");
  // An empty read may start at the very end: 9 + 0 does not pass the size.
  EXPECT_EQ(r.Bytes(9, 0), "");
  EXPECT_EQ(ReadLE16(bytes, 7), 0xFF08);
}

// Each read outside the range fails naming the range, its size, the offset and the length; offsets near
// the top of size_t must not wrap into the range.
TEST(TByteReader, ReadsOutsideTheRangeFailWithTheOffset) {
  const std::string bytes(6, '\0');
  // Offset 2 plus this length wraps to 1, which a plain sum check would take as inside the six
  // bytes. The expected messages spell out the 64-bit value.
  const size_t huge = std::numeric_limits<size_t>::max();
  struct TCase {
    const char* Name;
    size_t Offset, Length;
    const char* Message;
  } cases[] = {
      {"one past the end", 5, 2, "header of 6 bytes ends before byte 5 (2 bytes wanted)"},
      {"offset past the end", 7, 0, "header of 6 bytes ends before byte 7 (0 bytes wanted)"},
      {"length wraps", 2, huge, "header of 6 bytes ends before byte 2 (18446744073709551615 bytes wanted)"},
      {"offset wraps", huge, 2, "header of 6 bytes ends before byte 18446744073709551615 (2 bytes wanted)"},
  };
  TByteReader r(bytes, "header");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(r.Has(c.Offset, c.Length));
    try {
      r.Bytes(c.Offset, c.Length);
      ADD_FAILURE() << "no error";
    } catch (const EByteRangeError& e) {
      EXPECT_STREQ(e.what(), c.Message);
      EXPECT_EQ(e.Offset, c.Offset);
    }
  }
  EXPECT_TRUE(r.Has(6, 0));
  EXPECT_TRUE(r.Has(0, 6));
}

// Gets the reader for its name and the refused offset and length; being noreturn, it has to leave
// by throwing.
[[noreturn]] void OwnFailure(const TByteReader& r, size_t offset, size_t length) {
  throw Exception(std::string(r.What()) + " short at " + std::to_string(offset) + "+" + std::to_string(length));
}

TEST(TByteReader, AFormatReportsThroughItsOwnHandler) {
  const std::string bytes(3, '\0');
  TByteReader r(bytes, "record", &OwnFailure);
  // The default error is caught ahead of the general one, so a reader that ignored its handler is
  // told apart by type and not just by text.
  try {
    r.U32(0);
    ADD_FAILURE() << "no error";
  } catch (const EByteRangeError&) {
    ADD_FAILURE() << "the default error, not the format's";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "record short at 0+4");
  }
}

TEST(TByteReader, WritesReadBack) {
  std::string s;
  AppendLE16(s, 0xBEEF);
  AppendLE32(s, 0x01020304u);
  AppendLE64(s, 0x1122334455667788ull);
  EXPECT_EQ(s, std::string("\xEF\xBE\x04\x03\x02\x01\x88\x77\x66\x55\x44\x33\x22\x11", 14));
  // The Put calls overwrite in place: 2 bytes at 0, 4 at 2 and 8 at 6 cover the 14 appended bytes
  // exactly, so the size stays 14.
  PutLE16(s, 0, 0x0A0B);
  PutLE32(s, 2, 0xCAFEF00Du);
  PutLEDouble(s, 6, -2.5);
  TByteReader r(s);
  EXPECT_EQ(r.U16(0), 0x0A0B);
  EXPECT_EQ(r.U32(2), 0xCAFEF00Du);
  EXPECT_EQ(r.F64(6), -2.5);
  EXPECT_THROW(PutLE32(s, 12, 1), EByteRangeError);  // a write never grows the string past its end
  EXPECT_EQ(s.size(), 14u);
}

}  // namespace
}  // namespace lds
