// DES (FIPS 46-3) in ECB mode under the MD5-derived key of saved passwords.
#include "core/UEncrypt.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// The key for saved passwords is derived from this text, so any change to it leaves the passwords
// already saved undecodable.
constexpr char kPassphrase[] = "80796";
// Leads the bytes of a password that holds characters beyond code 255 (stored as UTF-8).
constexpr char kUtf8Marker = '\0';

// Standard DES tables; positions count from 1 at the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                             14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                             27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of kIP: kIP[0] brings input bit 58 to place 1, and entry 58 here is 1, which sends
// it back. The two tables must stay a matching pair.
constexpr uint8_t kFP[64] = {40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
                             62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
                             51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 in groups of six, each sharing two bits with the next (4 and 5 end the
// first group and begin the second), and wraps round from 32 to 1.
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The first 28 entries fill the c half of the key and the last 28 the d half. Positions 8, 16 and
// so on to 64 do not appear, which is how the low bit of each key byte drops out.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// These add up to 28, the width of each half, so after round 16 both halves are back where they
// began.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 laid end to end, read as row * 16 + col.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

// Output bit i (from the most significant) is input bit table[i] of an inBits-wide value.
uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
  uint64_t out = 0;
  // Position 1 is the top bit, hence the shift by inBits - table[i]: with kIP's first entry, 58,
  // the shift is 6. inBits must be the width the table was written for, as a larger entry would
  // make the shift negative.
  for (int i = 0; i < outBits; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1);
  return out;
}

using TRoundKeys = std::array<uint64_t, 16>;

// Builds the sixteen 48-bit round keys in encryption order; Crypt reads them backwards to decrypt.
TRoundKeys MakeRoundKeys(const unsigned char key[8]) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = (k << 8) | key[i];
  uint64_t cd = Permute(k, 64, kPC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF, d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  TRoundKeys keys{};
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // A rotation within 28 bits held in a 32-bit word: c >> 27 brings the top bit round to the
      // bottom, and the mask clears the copy that moved up to bit 28.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    keys[round] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
  }
  return keys;
}

// The round function: widens r, mixes in the round key, replaces each six bits with four through
// its box, then scatters the 32 bits with kP. It needs no inverse, because decryption runs the
// same function and XORs the result away.
uint32_t Feistel(uint32_t r, uint64_t roundKey) {
  uint64_t x = Permute(r, 32, kE, 48) ^ roundKey;
  uint32_t out = 0;
  for (int box = 0; box < 8; ++box) {
    unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3F;
    // The outer two bits choose the row and the middle four the column. For six = 27 (011011) the
    // row is 1 and the column 13, so box 0 gives kS[0][29], which is 5.
    unsigned row = ((six >> 4) & 2) | (six & 1), col = (six >> 1) & 0xF;
    out = (out << 4) | kS[box][row * 16 + col];
  }
  return static_cast<uint32_t>(Permute(out, 32, kP, 32));
}

// Runs one block through the sixteen rounds; only the order of the round keys tells decryption
// from encryption. The input is read whole before any output is written, so in and out may be the
// same buffer.
void Crypt(const TRoundKeys& keys, bool decrypt, const unsigned char in[8], unsigned char out[8]) {
  uint64_t block = 0;
  for (int i = 0; i < 8; ++i) block = (block << 8) | in[i];
  block = Permute(block, 64, kIP, 64);
  uint32_t l = static_cast<uint32_t>(block >> 32), r = static_cast<uint32_t>(block);
  for (int round = 0; round < 16; ++round) {
    uint32_t next = l ^ Feistel(r, keys[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  // The halves go back together swapped, r first. This undoes the exchange of the last round,
  // without which the same loop could not decrypt.
  block = Permute((static_cast<uint64_t>(r) << 32) | l, 64, kFP, 64);
  for (int i = 7; i >= 0; --i, block >>= 8) out[i] = static_cast<unsigned char>(block);
}

// The key is the character codes of the first eight hex digits, not the digest's own bytes. The
// capital digits of MD5Hex therefore matter: 'A' and 'a' differ in a bit that DES uses.
TRoundKeys PasswordKeys() {
  std::string hex = MD5Hex(kPassphrase);
  unsigned char key[8];
  for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(hex[static_cast<size_t>(i)]);
  return MakeRoundKeys(key);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void DesEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]) {
  Crypt(MakeRoundKeys(key), false, in, out);
}

void DesDecryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]) {
  Crypt(MakeRoundKeys(key), true, in, out);
}

std::string MD5Hex(std::string_view text) {
  std::u16string units = Utf8ToUtf16(text);
  // UTF-16LE has two bytes per unit, so keeping units.size() bytes keeps the first half: "abcd"
  // gives eight bytes, of which 'a', 0, 'b', 0 are hashed. The password key depends on this cut.
  std::string bytes = Utf8ToUtf16LEBytes(text).substr(0, units.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw Exception("MD5 digest failed");
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string EncryptText(std::string_view plainText) {
  std::u16string units = Utf8ToUtf16(plainText);
  // DecryptText strips trailing zero bytes as padding, so a final code 0 could not be told from it
  // and would be lost.
  if (!units.empty() && units.back() == 0) throw Exception("Error: the last char is NULL char.");
  // Each character of codes up to 255 stands for one byte. A text with other characters would lose
  // them that way, so its UTF-8 bytes are encrypted instead, behind a leading zero byte (a text that
  // itself begins with code 0 takes that form too, so the two forms never look alike).
  std::string bytes;
  // An empty text counts as Latin-1, gets no padding and encrypts to an empty string.
  bool latin1 = units.empty() || units.front() != 0;
  for (char16_t u : units) latin1 = latin1 && u <= 0xFF;
  if (latin1) {
    // One byte per character, not UTF-8: U+00E9 becomes the single byte E9.
    for (char16_t u : units) bytes += static_cast<char>(u);
  } else {
    bytes += kUtf8Marker;
    bytes += plainText;
  }
  while (bytes.size() % 8 != 0) bytes += '\0';
  // Made once for all the blocks, where DesEncryptBlock builds the round keys at each call.
  TRoundKeys keys = PasswordKeys();
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (size_t pos = 0; pos < bytes.size(); pos += 8) {
    unsigned char block[8];
    Crypt(keys, false, reinterpret_cast<const unsigned char*>(bytes.data() + pos), block);
    for (unsigned char b : block) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

std::string DecryptText(std::string_view hexText) {
  std::string bytes;
  // Digits are taken in pairs; a last digit without a partner is not read.
  for (size_t i = 0; i + 1 < hexText.size(); i += 2) {
    int hi = HexValue(hexText[i]), lo = HexValue(hexText[i + 1]);
    if (hi < 0 || lo < 0) throw Exception("Error: not a Hex String");
    bytes += static_cast<char>(hi * 16 + lo);
  }
  TRoundKeys keys = PasswordKeys();
  std::string plain;
  // Only whole blocks are decrypted: 20 digits make 10 bytes, of which the first 8 are used.
  for (size_t pos = 0; pos + 8 <= bytes.size(); pos += 8) {
    unsigned char block[8];
    Crypt(keys, true, reinterpret_cast<const unsigned char*>(bytes.data() + pos), block);
    plain.append(reinterpret_cast<const char*>(block), 8);
  }
  while (!plain.empty() && plain.back() == 0) plain.pop_back();
  // The padding must be gone by now, since zero bytes are valid UTF-8 and would stay in the
  // password. Bytes after the marker that are not valid UTF-8 fall through to the one-byte form
  // below.
  if (plain.size() > 1 && plain[0] == kUtf8Marker && IsValidUtf8(std::string_view(plain).substr(1)))
    return plain.substr(1);
  std::u16string units;
  // The unsigned type keeps E9 as U+00E9; a signed char would widen it to U+FFE9.
  for (unsigned char b : plain) units += static_cast<char16_t>(b);
  return Utf16ToUtf8(units);
}

}  // namespace lds
