/*
 * Pins the DES block functions, the MD5 text digest and the password encryption to fixed expected
 * values, then checks the inputs that are refused or partly ignored. Encrypted passwords are
 * lower-case hex text, sixteen digits to each eight-byte block.
 */
#include "core/UEncrypt.h"

#include <gtest/gtest.h>

#include "core/SysUtils.h"
#include "core/WideText.h"

using namespace lds;

namespace {
// Two digits a byte keep leading zeros, so eight bytes always give sixteen digits.
std::string ToHex(const unsigned char* b, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += LowerCase(IntToHex(b[i], 2));
  return s;
}
}  // namespace

TEST(UEncrypt, DesKnownAnswers) {
  // Published DES examples, also checked with the openssl command line.
  struct Case {
    unsigned char key[8], plain[8];
    const char* cipher;
  } cases[] = {
      {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       "85e813540f0ab405"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'}, "3fa40e8a984d4815"},
  };
  for (const auto& c : cases) {
    unsigned char out[8], back[8];
    DesEncryptBlock(c.key, c.plain, out);
    EXPECT_EQ(ToHex(out, 8), c.cipher);
    // Decrypts the block just computed, so a wrong `out` fails here as well.
    DesDecryptBlock(c.key, out, back);
    EXPECT_EQ(ToHex(back, 8), ToHex(c.plain, 8));
  }
}

TEST(UEncrypt, MD5HexDigestsTheCutUtf16Bytes) {
  // The empty text gives the MD5 of no bytes, but "abc" does not give the digest of its three
  // ASCII bytes: hashing the UTF-8 text directly would break these rows.
  struct Case {
    const char *text, *hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"80796", "18F7A3C834F92FD1111E1E649EB0DF9D"},
      {"abc", "70350F6027BCE3713F6B76473084309B"},
      {"\xC3\xA9", "3406877694691DDD1DFB0ACA54681407"},
      {"\xF0\x9F\x98\x80x", "C37823E0CC7FACDAC4274B210CA3ADE7"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5Hex(c.text), c.hex) << c.text;
}

TEST(UEncrypt, PasswordTexts) {
  // Expected texts made with openssl des-ecb under the key "18F7A3C8".
  struct Case {
    // Eight characters fill one block with no extra one added; the nine of "secret123" take two,
    // 32 digits.
    const char *plain, *cipher;
  } cases[] = {
      {"", ""},
      {"a", "f2c64731f0be79ac"},
      {"password", "b05fe4ae79c02725"},
      {"secret123", "e261914200d73ecbf973221ef1a347c1"},
      {"Gr\xC3\xBC\xC3\x9F\x65", "928b6102a23ff707"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncryptText(c.plain), c.cipher) << c.plain;
    EXPECT_EQ(DecryptText(c.cipher), c.plain) << c.plain;
    EXPECT_EQ(DecryptText(UpperCase(c.cipher)), c.plain) << c.plain;
  }
  // Every character of codes 1 to 255 round-trips.
  std::string all;
  // From 128 on a character takes two UTF-8 bytes, so `all` has 255 characters in 383 bytes.
  for (char32_t ch = 1; ch <= 255; ++ch) AppendUtf8(all, ch);
  EXPECT_EQ(DecryptText(EncryptText(all)), all);
}

TEST(UEncrypt, Errors) {
  try {
    // The explicit length keeps the NUL in the string. At the end it is refused; inside the text,
    // as below, it survives.
    EncryptText(std::string("ab\0", 3));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  EXPECT_EQ(DecryptText(EncryptText(std::string("a\0b", 3))), std::string("a\0b", 3));
  // One wrong digit at the very end refuses the whole text, and a "0x" prefix is not accepted.
  for (const char* bad : {"zz", "f2c64731f0be79aG", "0x12"}) {
    try {
      DecryptText(bad);
      FAIL() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Error: not a Hex String");
    }
  }
  EXPECT_EQ(DecryptText("f2c64731f0be79ac1"), "a");     // a final single digit is ignored
  EXPECT_EQ(DecryptText("f2c64731f0be79ac0102"), "a");  // so is an incomplete block
}
