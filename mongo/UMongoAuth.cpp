// Authentication of a wire: MONGODB-CR, SCRAM-SHA-1 and logout, with their hash building blocks.
#include "mongo/UMongoAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace lds {

namespace {

// Logs a user in to or out of a MongoDB wire by sending commands to "$cmd" and checking the
// replies. Both logins start from the same MD5 password digest: the CR login hashes it with a
// server nonce, while the SCRAM login derives keys from it, proves them to the server and checks
// the server's own signature in return. The hash, hex and Base64 helpers keep no state, so what
// ties the steps of a login together is the nonce and, for SCRAM, the conversation id. A failed
// login throws.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Variant ByteArray(std::string_view bytes) { return Variant::FromBytes(std::string(bytes)); }

// Accepts a payload in several forms: a byte array is copied as is, null gives empty text, another
// scalar gives its text, and a general array is joined with each element as one byte.
std::string ByteArrayText(const Variant& v) {
  if (v.IsByteArray()) return std::string(v.ArrayBytes());
  if (!v.IsArray()) return v.IsNull() ? std::string() : v.ToString();
  std::string s;
  for (const auto& b : v.ArrayItems()) s += static_cast<char>(b.AsInt64Raw());
  return s;
}

// The items alternate name and value, with the command name first, so callers must keep that
// order.
IBSONDocumentPtr Command(TMongoLink& wire, const std::vector<Variant>& items) {
  IBSONDocumentPtr reply;
  wire.Get("$cmd", BuildBsonDocument(items), reply);
  return reply;
}

Variant Str(std::string s) { return Variant::FromString(std::move(s)); }

}  // namespace

std::string Md5Digest(std::string_view bytes) {
  unsigned char d[MD5_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(d), len);
}

std::string Md5Hex(std::string_view bytes) { return HexLower(Md5Digest(bytes)); }

std::string Sha1Digest(std::string_view bytes) {
  unsigned char d[SHA_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(d), len);
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), Bytes(message), message.size(), d, &len);
  return std::string(reinterpret_cast<char*>(d), len);
}

// The result has exactly the requested length, because the string is sized first and then filled
// in place.
std::string Pbkdf2HmacSha1(std::string_view password, std::string_view salt, uint32_t iterations, size_t length) {
  std::string out(length, '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt), static_cast<int>(salt.size()),
                    static_cast<int>(iterations), EVP_sha1(), static_cast<int>(length),
                    reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string HexLower(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high four bits come first, so byte 0xA7 becomes "a7".
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string Base64Encode(std::string_view bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  size_t i = 0;
  // Each full group of three bytes becomes four characters, so the 24-byte nonce gives 32
  // characters without padding. One or two bytes left over are handled below and padded to four
  // characters.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    s += a[v >> 18];
    s += a[(v >> 12) & 63];
    s += a[(v >> 6) & 63];
    s += a[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    s += a[v >> 18];
    s += a[(v >> 12) & 63];
    s += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    s += a[v >> 18];
    s += a[(v >> 12) & 63];
    s += a[(v >> 6) & 63];
    s += '=';
  }
  return s;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  // Text shorter than one group of four characters gives an empty result.
  if (text.size() <= 3) return out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      break;  // padding or anything else ends the data
    // Old bits may run off the top of the accumulator, which does no harm because only the lowest
    // bits are still waiting. For "TW" the values 19 and 22 make 1238 with 12 bits; shifting right
    // by 4 gives 77, the letter M, and 4 bits stay for the next character.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Both logins use this hex text, not the plain password, as their secret.
std::string MongoPasswordDigest(const std::string& userName, const std::string& password) {
  return Md5Hex(userName + ":mongo:" + password);
}

std::string MakeClientNonce() {
  std::string bytes(24, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what it already has. Any other error throws rather than giving a partly filled
    // nonce.
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("Random bytes not available: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return bytes;
}

TScramServerFirst ParseScramServerFirst(std::string_view message) {
  TScramServerFirst r;
  size_t p = 0;
  while (p < message.size()) {
    // An attribute is one letter, an equals sign and a value up to the next comma. Anything of
    // another shape ends the parsing, and the fields found so far are kept.
    if (p + 1 >= message.size() || message[p + 1] != '=') break;
    const char letter = message[p];
    size_t end = message.find(',', p + 2);
    if (end == std::string_view::npos) end = message.size();
    // Cutting at a fixed offset, not at the last equals sign, keeps the padding of a Base64 salt
    // in the value.
    const std::string_view value = message.substr(p + 2, end - p - 2);
    if (letter == 'r') r.Nonce = value;
    if (letter == 's') r.Salt = value;
    if (letter == 'i') {
      uint64_t n = 0;
      for (char c : value) {
        // A non-digit, or a number too large for 32 bits, leaves 0, which the caller takes as a
        // refusal. The test before multiplying keeps the 64-bit sum small, and the check after the
        // loop catches values just over the limit, such as 4294967299.
        if (c < '0' || c > '9' || n > UINT32_MAX / 10) {
          n = 0;
          break;
        }
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      r.Iterations = n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
    }
    p = end + 1;
  }
  return r;
}

TScramProof ComputeScramSha1Proof(const std::string& passwordDigest, std::string_view salt, uint32_t iterations,
                                  std::string_view authMessage) {
  // 20 is the size of a SHA-1 digest.
  const std::string salted = Pbkdf2HmacSha1(passwordDigest, salt, iterations, 20);
  const std::string clientKey = HmacSha1(salted, "Client Key");
  const std::string storedKey = Sha1Digest(clientKey);
  const std::string clientSignature = HmacSha1(storedKey, authMessage);
  TScramProof proof;
  proof.ClientProof = clientKey;
  // Both strings are SHA-1 sized, so the index fits both. The server can undo the XOR with its
  // stored key to get the client key back, without the password ever being sent.
  for (size_t i = 0; i < proof.ClientProof.size(); ++i) proof.ClientProof[i] ^= clientSignature[i];
  proof.ServerSignature = HmacSha1(HmacSha1(salted, "Server Key"), authMessage);
  return proof;
}

void AuthenticateCr(TMongoLink& wire, const std::string& userName, const std::string& password) {
  const std::string nonce = Command(wire, {Str("getnonce"), Variant::FromInt(1)})->Get_Item("nonce").ToString();
  // The key covers the server's nonce, so a new one is needed for each login, and the same nonce
  // must go back in the command below.
  const std::string key = Md5Hex(nonce + userName + MongoPasswordDigest(userName, password));
  auto reply = Command(wire, {Str("authenticate"), Variant::FromInt(1), Str("nonce"), Str(nonce), Str("user"),
                              Str(userName), Str("key"), Str(key)});
  if (!MongoOkIsOne(reply->Get_Item("ok"))) throw EMongoAuthenticationFailed(userName);
}

void AuthenticateScramSha1(TMongoLink& wire, const std::string& userName, const std::string& password) {
  const std::string clientNonce = Base64Encode(MakeClientNonce());
  // The equals sign must be replaced first; otherwise the "=2C" made from a comma would itself
  // become "=3D2C". The name "a,b=c" becomes "a=2Cb=3Dc".
  const std::string user = StringReplaceAll(StringReplaceAll(userName, "=", "=3D"), ",", "=2C");
  const std::string clientFirstBare = "n=" + user + ",r=" + clientNonce;
  // The "n,," prefix is sent but stays out of clientFirstBare, since the signed message below
  // starts without it.
  auto first = Command(wire, {Str("saslStart"), Variant::FromInt(1), Str("mechanism"), Str("SCRAM-SHA-1"),
                              Str("payload"), ByteArray("n,," + clientFirstBare)});
  const Variant conversationId = first->Get_Item("conversationId");
  if (conversationId.IsNull()) throw EMongoAuthenticationFailed(userName);
  const std::string serverFirst = ByteArrayText(first->Get_Item("payload"));
  const TScramServerFirst attrs = ParseScramServerFirst(serverFirst);
  // The server must extend the client's nonce with its own part, so a nonce that doesn't begin
  // with ours belongs to another exchange.
  if (attrs.Nonce.empty() || attrs.Salt.empty() || attrs.Iterations == 0 || !attrs.Nonce.starts_with(clientNonce))
    throw EMongoAuthenticationFailed(userName);
  const std::string withoutProof = "c=biws,r=" + attrs.Nonce;
  // Both sides sign this text, so it must hold the messages exactly as exchanged; the server's
  // part is therefore the raw payload, not one rebuilt from the parsed attributes.
  const std::string authMessage = clientFirstBare + "," + serverFirst + "," + withoutProof;
  const TScramProof proof = ComputeScramSha1Proof(MongoPasswordDigest(userName, password), Base64Decode(attrs.Salt),
                                                  attrs.Iterations, authMessage);
  const std::string clientFinal = withoutProof + ",p=" + Base64Encode(proof.ClientProof);
  auto second = Command(wire, {Str("saslContinue"), Variant::FromInt(1), Str("payload"), ByteArray(clientFinal),
                               Str("conversationId"), conversationId});
  if (second->Get_Item("conversationId").IsNull()) throw EMongoAuthenticationFailed(userName);
  // Only a server that holds the keys derived from this password can produce this signature, so
  // the login also authenticates the server.
  if (ByteArrayText(second->Get_Item("payload")) != "v=" + Base64Encode(proof.ServerSignature))
    throw EMongoAuthenticationFailed(userName);
  const Variant done = second->Get_Item("done");
  // A Boolean true means the conversation is over; otherwise one more round is sent under the same
  // conversation id.
  if (done.VarType() == varBoolean && done.AsInt64Raw() != 0) return;
  Command(wire, {Str("saslContinue"), Variant::FromInt(1), Str("payload"), ByteArray(""), Str("conversationId"),
                 conversationId});
}

void Logout(TMongoLink& wire) {
  if (!MongoOkIsOne(Command(wire, {Str("logout"), Variant::FromInt(1)})->Get_Item("ok")))
    throw EMongoException("the server refused the logout");
}

}  // namespace lds
