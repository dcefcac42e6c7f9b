// Encryption of saved passwords: DES in ECB mode under a key derived from a built-in passphrase.
#pragma once

#include <string>
#include <string_view>

namespace lds {

/// Lower-case hexadecimal cipher text (16 digits per 8 characters; characters beyond code 255 are
/// kept as UTF-8 bytes); raises "Error: the last char is NULL char." for a text ending in code 0.
std::string EncryptText(std::string_view plainText);
/// The password back from EncryptText's text (capital or small hex digits); raises
/// "Error: not a Hex String" for other characters.
std::string DecryptText(std::string_view hexText);
/// Upper-case MD5 of the first n bytes of the text's UTF-16LE form, n = its UTF-16 length.
std::string MD5Hex(std::string_view text);

/// One DES block with a 64-bit key (the low bit of each key byte is ignored).
void DesEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);
void DesDecryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);

}  // namespace lds
