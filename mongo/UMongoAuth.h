// Authentication of a wire: MONGODB-CR, SCRAM-SHA-1 and logout, with their hash building blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mongo/UMongoLink.h"

namespace lds {

/// Either mechanism refused the user; the text names the user.
class EMongoAuthenticationFailed : public EMongoException {
public:
  explicit EMongoAuthenticationFailed(const std::string& userName)
      : EMongoException("failed to authenticate as \"" + userName + "\"") {}
  const char* ClassName() const override { return "EMongoAuthenticationFailed"; }
};

// Building blocks over raw byte strings.
std::string Md5Digest(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);  ///< 32 lower-case hex digits
std::string Sha1Digest(std::string_view bytes);
std::string HmacSha1(std::string_view key, std::string_view message);
std::string Pbkdf2HmacSha1(std::string_view password, std::string_view salt, uint32_t iterations, size_t length);
std::string HexLower(std::string_view bytes);
std::string Base64Encode(std::string_view bytes);
/// Standard alphabet with "=" padding; a text of 3 characters or fewer decodes to nothing.
std::string Base64Decode(std::string_view text);

/// Md5Hex of user name + ":mongo:" + password.
std::string MongoPasswordDigest(const std::string& userName, const std::string& password);
/// 24 random bytes.
std::string MakeClientNonce();

/// The attributes of a SCRAM server-first message that the client uses.
struct TScramServerFirst {
  std::string Nonce;
  std::string Salt;  ///< base64 as received
  uint32_t Iterations = 0;
};
TScramServerFirst ParseScramServerFirst(std::string_view message);

/// The proof and the expected server signature of a SCRAM-SHA-1 exchange.
struct TScramProof {
  std::string ClientProof;      ///< raw bytes
  std::string ServerSignature;  ///< raw bytes
};
TScramProof ComputeScramSha1Proof(const std::string& passwordDigest, std::string_view salt, uint32_t iterations,
                                  std::string_view authMessage);

void AuthenticateCr(TMongoLink& wire, const std::string& userName, const std::string& password);
void AuthenticateScramSha1(TMongoLink& wire, const std::string& userName, const std::string& password);
void Logout(TMongoLink& wire);

}  // namespace lds
