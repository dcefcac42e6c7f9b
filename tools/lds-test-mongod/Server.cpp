// lds-test-mongod: a MongoDB-compatible server of the 3.4 series (wire version 5) for tests, serving JSON
// data files over the legacy wire protocol: OP_QUERY queries and the find, getMore and killCursors commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "BsonValue.h"
#include "ExtJson.h"
#include "Query.h"
#include "Store.h"

namespace lds::mongod {
namespace {

// Loads JSON files into in-memory collections and answers wire protocol messages from them, one
// thread per connection. main parses the options and loads the data before it listens, so set-up
// needs no locks; Serve then frames each message and hands it by opcode to a handler. Commands
// arrive as queries on the $cmd collection and go through AnswerCommand, while plain finds go
// straight to a Scan whose batches FillBatch collects. An open cursor sits in a map shared by the
// connections; a get-more takes it out, reads on and puts it back. Logon state belongs to one
// connection.
constexpr int32_t kMaxMessage = 48000000;
// The SCRAM iteration count, both announced to the client as i= and used by SaltedPassword. The
// two must stay the same number, or no client proof would match.
constexpr int kIterations = 10000;

// A user belongs to one database: FindUser compares Db and Name together, and a logon opens that
// database only.
struct User {
  std::string Db, Name, Password;
  std::string Salt;  // SCRAM salt, made at start
};

struct Options {
  int Port = 27017;
  std::string Data;
  std::vector<User> Users;
  std::set<std::string> Faults;
  size_t BatchBytes = 0;   // 0: the real limits
  int GetMoreDelayMs = 0;  // a slow server: each further batch waits this long
  int FindDelayMs = 0;     // a slow server: the first batch of each find waits this long
  int CommandDelayMs = 0;  // a slow server: each command (ping, buildInfo...) is answered this late
  std::string DelayWhile;  // when set, the find delay holds only while this file exists
  int CloseInGetMore = 0;  // the OP_GET_MORE of a connection whose reply is cut by a close, 0: none
  int CloseInFind = 0;     // the find (OP_QUERY on a collection) of a connection whose reply is cut, 0: none
};

// An open result: the namespace a get-more has to name again, and the scan standing at the next
// unsent document. The unique_ptr makes it move-only, so either the map or one request owns a
// cursor at a time.
struct Cursor {
  std::string Ns;
  std::unique_ptr<Scan> Walk;
};

using CollectionPtr = std::shared_ptr<const Collection>;

// Written by ParseArgs before the first connection thread starts and only read afterwards, so the
// threads use it without a lock. Pointers that FindUser gives into Users stay valid for the same
// reason.
Options g_opt;
std::mutex g_dataMutex;  // guards the maps; a collection itself never changes once loaded
std::map<std::string, std::map<std::string, CollectionPtr>> g_dbs;
// Guards g_cursors and is held for map work only. Batches are filled outside it, so a long scan on
// one connection does not hold up the cursors of the others.
std::mutex g_cursorMutex;
std::map<int64_t, Cursor> g_cursors;
// Shared by all connection threads, hence atomic; SendReply takes the next number for each reply.
std::atomic<int32_t> g_requestId{0};
std::atomic<int64_t> g_documentsReturned{0};  // every document sent in any batch, for serverStatus

// Only names accepted by ParseArgs can be in the set, so a new fault has to be added to the list
// there as well as tested here.
bool Fault(const char* name) { return g_opt.Faults.count(name) != 0; }

// ---- bytes and hashes ----

std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  size_t got = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop adds what
    // arrived and asks for the rest.
    const ssize_t r = getrandom(s.data() + got, n - got, 0);
    if (r > 0) got += static_cast<size_t>(r);
  }
  return s;
}

// Lower-case hex, two digits a byte: 0x5f gives "5f". The case matters because the logon digests
// are hashed and compared as text. Reading each byte as unsigned keeps the table index within 0 to
// 15.
std::string Hex(std::string_view b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Gives the raw hash bytes, 16 for MD5 and 20 for SHA-1, not hex text. MONGODB-CR wraps the result
// in Hex, SCRAM works on the bytes themselves.
std::string Digest(const EVP_MD* md, std::string_view in) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(in.data(), in.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hmac(std::string_view key, std::string_view msg) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string B64(std::string_view in) {
  // Four characters for each started group of three bytes, plus one because EVP_EncodeBlock also
  // writes a closing NUL. A 16-byte salt needs 24 characters, so the buffer has 25 and the resize
  // drops the NUL again.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Empty input, a length that is no multiple of 4 and characters outside the alphabet all give an
// empty string. SaslContinue then refuses the proof because its size is not that of a SHA-1 value.
std::string B64Decode(std::string_view in) {
  if (in.empty() || in.size() % 4) return {};
  std::string out(in.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes, so they are cut off by hand. A 20-byte proof
  // comes as 28 characters ending in one "=": 21 bytes are decoded and 1 is dropped.
  size_t len = static_cast<size_t>(n);
  if (in.ends_with("=="))
    len -= 2;
  else if (in.ends_with("="))
    len -= 1;
  out.resize(len);
  return out;
}

// The form in which both mechanisms use a password: the hex MD5 of "name:mongo:password".
// Authenticate hashes it together with the nonce, SaltedPassword feeds it to PBKDF2.
std::string PasswordDigest(const User& u) { return Hex(Digest(EVP_md5(), u.Name + ":mongo:" + u.Password)); }

// Derives the SCRAM-SHA-1 key with PBKDF2 from the hex text of the digest, not from its raw bytes.
// The 20 is the size of a SHA-1 result, for the buffer and the requested key length alike.
std::string SaltedPassword(const User& u) {
  const std::string pw = PasswordDigest(u);
  std::string out(20, '\0');
  PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), reinterpret_cast<const unsigned char*>(u.Salt.data()),
                    static_cast<int>(u.Salt.size()), kIterations, EVP_sha1(), 20,
                    reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// ---- data ----

void LoadData(const std::string& dir) {
  namespace fs = std::filesystem;
  // One counter runs through all databases and files, so no two ids generated in a run are equal.
  uint64_t counter = 1;
  for (const auto& dbEntry : fs::directory_iterator(dir)) {
    if (!dbEntry.is_directory()) continue;
    // Indexing creates the database even when its folder holds no .json file; listDatabases then
    // reports it as empty.
    auto& db = g_dbs[dbEntry.path().filename().string()];
    for (const auto& file : fs::directory_iterator(dbEntry.path())) {
      if (file.path().extension() != ".json") continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      auto coll = std::make_shared<Collection>();
      try {
        ParseExtJsonDocuments(ss.str(), [&](BDoc&& d) {
          if (!Find(d, "_id")) {  // as an insert does: an ObjectId in front
            BValue id;
            id.T = tObjectId;
            // The explicit length keeps the NUL bytes of the literal. These 4 bytes and the 8 of
            // the counter make the 12 of an ObjectId; the counter goes in highest byte first, so
            // that later documents get greater ids. Counter 258 ends in the bytes 01 02.
            id.S = std::string("\x5f\x00\x00\x00", 4);
            for (int i = 7; i >= 0; --i) id.S += static_cast<char>((counter >> (8 * i)) & 0xFF);
            ++counter;
            d.insert(d.begin(), {"_id", id});
          }
          coll->Add(d);
        });
      } catch (const std::exception& e) {
        // Puts the file name in front, since the parser sees only the text; main prints the
        // message and gives up before listening.
        throw std::runtime_error(file.path().string() + ": " + e.what());
      }
      // The stem drops only the last extension, so "orders.json" becomes "orders" and "a.b.json"
      // becomes "a.b". The collection is published only after the whole file has been parsed.
      db[file.path().stem().string()] = std::move(coll);
    }
  }
}

// ---- connection ----

struct Scram {
  // Where the exchange stands: 0 none, 1 the server's first message is sent and a proof is
  // awaited, 2 the proof was right and the client's closing message is awaited.
  int Step = 0;
  // ClientFirstBare and ServerFirst are kept byte for byte, because the proof is computed over
  // both texts.
  std::string Db, User, ClientFirstBare, ServerFirst, ServerNonce;
};

// The state of one client, owned by the Serve thread that created it and therefore used without a
// lock. Handlers end a connection by clearing Open; they do not close the descriptor themselves.
struct Conn {
  int Fd = -1;
  bool Open = true;
  // The databases logged on to. Several can be open at once; logout removes just the one it is
  // sent to.
  std::set<std::string> Authed;
  // The challenge of the last getnonce, empty when none is outstanding. Authenticate clears it
  // whatever the outcome, so each one serves a single attempt.
  std::string Nonce;
  Scram Sasl;
  int GetMores = 0;
  int Finds = 0;
  bool CutReply = false;  // send half of the next reply, then close
};

// recv may return any part of what is asked, so it is repeated until n bytes are there. False
// means an error or a peer that closed; n of 0 succeeds at once, as for a message with no body.
bool ReadExact(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Appends the bytes as they lie in memory. The wire protocol and BSON are little-endian, so this
// relies on a little-endian host.
void Put32(std::string& s, int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void Put64(std::string& s, int64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }

// An OP_REPLY of `count` documents, given as their bytes one after another.
void SendReply(Conn& c, int32_t responseTo, int32_t flags, int64_t cursorId, int32_t startingFrom, int32_t count,
               std::string_view docs) {
  std::string m;
  // 36 bytes precede the documents: the 16-byte message header and 20 bytes of reply fields.
  m.reserve(36 + docs.size());
  // Holds the place of the total length, which is written in once the message is complete.
  Put32(m, 0);
  Put32(m, ++g_requestId);
  Put32(m, Fault("wrong-response-to") ? responseTo + 1000 : responseTo);
  Put32(m, 1);
  Put32(m, flags);
  Put64(m, cursorId);
  Put32(m, startingFrom);
  Put32(m, count);
  m.append(docs);
  // The false length changes only the header: the bytes actually sent stay the same, so a client
  // that trusts the number waits for data that never comes.
  const int32_t len = Fault("lying-length") ? 0x7FFFFFF0 : static_cast<int32_t>(m.size());
  std::memcpy(m.data(), &len, 4);
  if (Fault("close-mid-reply") || c.CutReply) {
    // Sends the first half of the bytes and then stops serving, so the client sees the stream end
    // inside a message it has begun to read.
    WriteAll(c.Fd, m.data(), m.size() / 2);
    c.Open = false;
    return;
  }
  if (Fault("split-writes")) {
    // A first piece of 5 bytes ends inside the second header field, and the 7-byte pieces after it
    // keep clear of field borders. A 40-byte reply goes out as 5 and five times 7, with a pause
    // after each so that they tend to arrive apart.
    size_t pos = 0, piece = 5;
    while (pos < m.size()) {
      const size_t n = std::min(piece, m.size() - pos);
      if (!WriteAll(c.Fd, m.data() + pos, n)) break;
      pos += n;
      piece = 7;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
  if (!WriteAll(c.Fd, m.data(), m.size())) c.Open = false;
}

void SendDoc(Conn& c, int32_t responseTo, const BDoc& doc, int32_t flags = 0) {
  SendReply(c, responseTo, flags, 0, 0, 1, EncodeDoc(doc));
}

// Flag value 2 is the QueryFailure bit of OP_REPLY. It is the error form for legacy queries and
// get-mores; a failed command instead sends a normal reply whose document has ok 0, as Error
// builds it.
void QueryFailure(Conn& c, int32_t responseTo, const std::string& message, int code) {
  SendDoc(c, responseTo, {{"$err", BValue::Str(message)}, {"code", BValue::Int32(code)}}, 2);
}

// Takes the reply by value and appends ok as the last field, so callers list just their own
// fields.
BDoc Ok(BDoc d = {}) {
  d.emplace_back("ok", BValue::Double(1));
  return d;
}

BDoc Error(const std::string& message, int code, const std::string& codeName) {
  return {{"ok", BValue::Double(0)},
          {"errmsg", BValue::Str(message)},
          {"code", BValue::Int32(code)},
          {"codeName", BValue::Str(codeName)}};
}

// Without any configured user every database is open. Otherwise the connection must have logged on
// to this very database; a logon to "admin" does not open others.
bool Authorized(const Conn& c, const std::string& db) { return g_opt.Users.empty() || c.Authed.count(db) != 0; }

const User* FindUser(const std::string& db, const std::string& name) {
  for (const auto& u : g_opt.Users)
    if (u.Db == db && u.Name == name) return &u;
  return nullptr;
}

// Reads a SASL payload sent either as binary or as a string. A missing or differently typed value
// becomes empty text, which the payload checks of the first two SCRAM steps refuse.
std::string BinaryText(const BValue* v) {
  if (!v) return {};
  if (v->T == tBinary || v->T == tString) return v->S;
  return {};
}

// Any 64-bit value but 0, negative ones included, as a real server hands out.
int64_t NewCursorId() {
  int64_t id = 0;
  while (id == 0) {
    const std::string b = RandomBytes(8);
    std::memcpy(&id, b.data(), 8);
  }
  return id;
}

// Takes up to `count` documents and `maxBytes` (at least one document) from a scan, handing each to
// `take`; true when the batch filled up. As a real server's scan does, a batch that is full does not
// look ahead: when it happens to end with the last document the cursor stays open and the next batch
// is empty and closes it.
template <class F>
bool FillBatch(Scan& scan, size_t count, size_t maxBytes, F&& take) {
  size_t n = 0, bytes = 0;
  std::string_view doc;
  // With a count of 0 the loop does not run and the result is true, so a find with batchSize 0
  // leaves a cursor open behind an empty first batch.
  while (n < count) {
    if (!scan.Next(doc)) return false;
    // With maxBytes 100 and two documents of 60 bytes, the first is taken, the second would make
    // 120 and is handed back to the scan for the next batch. The test on n lets a first document
    // larger than the whole limit through, since otherwise the cursor could not move on.
    if (n > 0 && bytes + doc.size() > maxBytes) {
      scan.Unget();
      return true;
    }
    bytes += doc.size();
    take(doc);
    ++n;
    ++g_documentsReturned;
  }
  return true;
}

// Keeps a cursor open under `id` (a new id when 0) after a batch that filled up, unless it serves a
// single batch or its limit is used up; gives the id the reply names, 0 when closed.
int64_t KeepCursor(Cursor cur, int64_t id, bool full, bool singleBatch) {
  if (singleBatch || !full || cur.Walk->LimitReached()) return 0;
  if (id == 0) id = NewCursorId();
  // The lock covers only the insert. A get-more passes the id it was given, so the cursor returns
  // to the map under the number the client already knows.
  std::lock_guard lock(g_cursorMutex);
  g_cursors[id] = std::move(cur);
  return id;
}

// Sends the next batch of a cursor as an OP_REPLY.
void SendBatch(Conn& c, int32_t responseTo, Cursor cur, int64_t id, size_t count, size_t maxBytes, bool singleBatch) {
  std::string docs;
  int32_t n = 0;
  // Has to be read before FillBatch moves the scan: the reply names the position of its first
  // document.
  const int32_t start = static_cast<int32_t>(cur.Walk->Position());
  const bool full = FillBatch(*cur.Walk, count, maxBytes, [&](std::string_view d) {
    docs.append(d);
    ++n;
  });
  // The cursor is moved away here, so nothing may use cur afterwards. It is back in the map before
  // the reply goes out, so the client's next get-more can find it.
  id = KeepCursor(std::move(cur), id, full, singleBatch);
  SendReply(c, responseTo, 0, id, start, n, docs);
}

// Replaces a real size limit by that of --batch-bytes when one is given, so that small data
// already spans several batches.
size_t ByteCap(size_t real) { return g_opt.BatchBytes ? g_opt.BatchBytes : real; }

// ---- commands ----

CollectionPtr FindCollection(const std::string& db, const std::string& coll) {
  std::lock_guard lock(g_dataMutex);
  if (auto d = g_dbs.find(db); d != g_dbs.end())
    if (auto c = d->second.find(coll); c != d->second.end()) return c->second;
  return nullptr;
}

// Why a real server refuses this namespace ("db.coll"), or empty when it is valid.
std::string NamespaceError(const std::string& db, const std::string& coll) {
  const std::string ns = db + "." + coll;
  // The length of 7 is given because the set of forbidden characters ends in a NUL, which a plain
  // literal would lose. The returned text contains at least the dot, so a refusal is never
  // mistaken for the empty string that means valid.
  if (db.empty() || db.find_first_of(std::string("/\\. \"$\0", 7)) != std::string::npos) return ns;
  if (coll.empty() || coll.front() == '.' || coll.find('\0') != std::string::npos ||
      (coll.find('$') != std::string::npos && coll != "$cmd"))
    return ns;
  return {};
}

BDoc InvalidNamespace(const std::string& ns) {
  return Error("Invalid namespace specified '" + ns + "'", 73, "InvalidNamespace");
}

// Picks the name for the ReferenceError text: "foo.bar()" gives "foo". Code that starts with
// another character gives that one character, and blank code gives "undefined".
std::string FirstIdentifier(const std::string& code) {
  size_t p = code.find_first_not_of(" \t\r\n");
  if (p == std::string::npos) return "undefined";
  size_t e = p;
  while (e < code.size() && (std::isalnum(static_cast<unsigned char>(code[e])) || code[e] == '_' || code[e] == '$'))
    ++e;
  return e == p ? code.substr(p, 1) : code.substr(p, e - p);
}

// Runs no JavaScript. It recognises a plain number and a count of one whole collection by their
// text; whatever else is sent gets the error a script engine gives for an unknown name.
BDoc Eval(const std::string& db, const BDoc& cmd) {
  const BValue& fn = cmd.front().second;
  std::string code = fn.S;
  while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back()))) code.pop_back();
  if (!code.empty() && code.back() == ';') code.pop_back();
  code.erase(0, code.find_first_not_of(" \t\r\n"));
  // a number
  if (!code.empty() && code.find_first_not_of("-0123456789.") == std::string::npos) {
    // The character test also lets through text such as "-" or ".", for which stod throws. Such
    // code then falls through to the ReferenceError.
    try {
      return Ok({{"retval", BValue::Double(std::stod(code))}});
    } catch (...) {
    }
  }
  // "db.orders.find().count()" ends with the first suffix too, but leaves "orders.find()", which
  // the bracket test rejects; the second suffix then yields "orders". That test also turns away
  // collection names with a dot.
  for (const char* suffix : {".count()", ".find().count()"}) {
    if (code.starts_with("db.") && code.ends_with(suffix)) {
      const std::string coll = code.substr(3, code.size() - 3 - std::strlen(suffix));
      if (coll.empty() || coll.find_first_of("(). ") != std::string::npos) continue;
      std::lock_guard lock(g_dataMutex);
      auto d = g_dbs.find(db);
      // Stays 0 when the database or collection is missing, so counting an unknown collection
      // succeeds with 0.
      size_t n = 0;
      if (d != g_dbs.end())
        if (auto c = d->second.find(coll); c != d->second.end()) n = c->second->Size();
      return Ok({{"retval", BValue::Double(static_cast<double>(n))}});
    }
  }
  return Error("ReferenceError: " + FirstIdentifier(code) + " is not defined :\n@:1:1\n", 139, "JSInterpreterFailure");
}

// Describes a collection the way listCollections returns it. The filter of that command is matched
// against this document, so it can select by any field built here, such as name or type.
BDoc CollectionInfo(const std::string& db, const std::string& name) {
  BDoc idIndex = {{"v", BValue::Int32(2)},
                  {"key", BValue::Document({{"_id", BValue::Int32(1)}})},
                  {"name", BValue::Str("_id_")},
                  {"ns", BValue::Str(db + "." + name)}};
  return {{"name", BValue::Str(name)},
          {"type", BValue::Str("collection")},
          {"options", BValue::Document({})},
          {"info", BValue::Document({{"readOnly", BValue::Bool(false)}})},
          {"idIndex", BValue::Document(idIndex)}};
}

BDoc SaslStart(Conn& c, const std::string& db, const BDoc& cmd) {
  const BValue* mech = Find(cmd, "mechanism");
  if (!mech || mech->S != "SCRAM-SHA-1")
    return Error("Received authentication for mechanism " + (mech ? mech->S : std::string()) +
                     " which is unknown or not enabled",
                 2, "BadValue");
  const std::string payload = BinaryText(Find(cmd, "payload"));
  if (!payload.starts_with("n,,")) return Error("Authentication failed.", 18, "AuthenticationFailed");
  // The rest after "n,," is both parsed and kept for the proof. From "n=app,r=xyz" the search
  // finds ",r=" at 5, so the user is the 3 characters from 2, "app", and the nonce starts at 8.
  const std::string bare = payload.substr(3);
  if (!bare.starts_with("n=")) return Error("Authentication failed.", 18, "AuthenticationFailed");
  const size_t comma = bare.find(",r=");
  if (comma == std::string::npos) return Error("Authentication failed.", 18, "AuthenticationFailed");
  std::string user = bare.substr(2, comma - 2);
  // SCRAM writes a comma in a name as =2C and an equals sign as =3D. Commas have to be decoded
  // first: "=3D2C" stands for the text "=2C", and the other order would turn it into a comma.
  for (size_t p; (p = user.find("=2C")) != std::string::npos;) user.replace(p, 3, ",");
  for (size_t p; (p = user.find("=3D")) != std::string::npos;) user.replace(p, 3, "=");
  const std::string clientNonce = bare.substr(comma + 3);
  const User* u = FindUser(db, user);
  if (!u || clientNonce.empty()) return Error("Authentication failed.", 18, "AuthenticationFailed");
  // A new start discards any unfinished exchange of this connection.
  c.Sasl = Scram{};
  c.Sasl.Step = 1;
  c.Sasl.Db = db;
  c.Sasl.User = user;
  c.Sasl.ClientFirstBare = bare;
  // The server's nonce must begin with the client's, which is how the client knows that the answer
  // belongs to its request. The fault puts random text in place of that part, so a client that
  // checks has to give up.
  c.Sasl.ServerNonce = (Fault("scram-nonce") ? B64(RandomBytes(24)) : clientNonce) + B64(RandomBytes(18));
  c.Sasl.ServerFirst = "r=" + c.Sasl.ServerNonce + ",s=" + B64(u->Salt) + ",i=" + std::to_string(kIterations);
  return Ok({{"conversationId", BValue::Int32(1)},
             {"done", BValue::Bool(false)},
             {"payload", BValue::Binary(c.Sasl.ServerFirst, 0)}});
}

// Called twice in a successful logon: first with the proof, answered with the server's signature,
// then with a closing message that ends the exchange. Failures after the session check reset Step
// to 0, so the client has to begin again with saslStart.
BDoc SaslContinue(Conn& c, const std::string& db, const BDoc& cmd) {
  const BValue* conv = Find(cmd, "conversationId");
  if (c.Sasl.Step == 0 || c.Sasl.Db != db || !conv || !conv->IsNumber() || conv->AsDouble() != 1)
    return Error("No SASL session state found", 17, "ProtocolError");
  const User* u = FindUser(db, c.Sasl.User);
  const std::string payload = BinaryText(Find(cmd, "payload"));
  // Step 2 is reached only after a correct proof. The database is opened here and not before, so a
  // client that breaks off after the server's signature is not logged on.
  if (c.Sasl.Step == 2) {
    c.Sasl.Step = 0;
    c.Authed.insert(db);
    return Ok({{"conversationId", BValue::Int32(1)}, {"done", BValue::Bool(true)}, {"payload", BValue::Binary("", 0)}});
  }
  // The proof is the last attribute of the message, and what stands before it is part of the
  // signed text.
  const size_t p = payload.rfind(",p=");
  if (!u || p == std::string::npos) {
    c.Sasl.Step = 0;
    return Error("Authentication failed.", 18, "AuthenticationFailed");
  }
  const std::string withoutProof = payload.substr(0, p);
  const std::string proof = B64Decode(payload.substr(p + 3));
  // Both sides sign the same three messages joined by commas. A single differing byte in any of
  // them gives another signature and so a failed logon.
  const std::string authMessage = c.Sasl.ClientFirstBare + "," + c.Sasl.ServerFirst + "," + withoutProof;
  const std::string salted = SaltedPassword(*u);
  const std::string storedKey = Digest(EVP_sha1(), Hmac(salted, "Client Key"));
  const std::string signature = Hmac(storedKey, authMessage);
  std::string clientKey = proof;
  // The client must repeat the full server nonce in exactly this form. The size comparison also
  // keeps the loop below from reading past the end of the signature.
  bool ok = withoutProof == "c=biws,r=" + c.Sasl.ServerNonce && proof.size() == signature.size();
  if (ok) {
    // The proof is the client key XORed with the signature, so a second XOR gives the key back.
    // Its SHA-1 must equal the stored key.
    for (size_t i = 0; i < clientKey.size(); ++i) clientKey[i] ^= signature[i];
    ok = Digest(EVP_sha1(), clientKey) == storedKey;
  }
  if (!ok) {
    c.Sasl.Step = 0;
    return Error("Authentication failed.", 18, "AuthenticationFailed");
  }
  // Shows the client that the server knows the password as well. The fault flips one bit, so a
  // client that verifies the signature must refuse a logon that the server itself accepted.
  std::string serverSignature = Hmac(Hmac(salted, "Server Key"), authMessage);
  if (Fault("scram-signature")) serverSignature[0] ^= 1;
  c.Sasl.Step = 2;
  return Ok({{"conversationId", BValue::Int32(1)},
             {"done", BValue::Bool(false)},
             {"payload", BValue::Binary("v=" + B64(serverSignature), 0)}});
}

// MONGODB-CR: the client sends the MD5 of nonce, user name and password digest, and the same value
// is computed here. Without a preceding getnonce on this connection c.Nonce is empty and the
// attempt fails, whatever the key.
BDoc Authenticate(Conn& c, const std::string& db, const BDoc& cmd) {
  const BValue* user = Find(cmd, "user");
  const BValue* nonce = Find(cmd, "nonce");
  const BValue* key = Find(cmd, "key");
  const User* u = user ? FindUser(db, user->S) : nullptr;
  const bool ok = !Fault("no-mongodb-cr") && u && nonce && key && !c.Nonce.empty() && nonce->S == c.Nonce &&
                  key->S == Hex(Digest(EVP_md5(), nonce->S + u->Name + PasswordDigest(*u)));
  c.Nonce.clear();
  if (!ok) return Error("auth failed", 18, "AuthenticationFailed");
  c.Authed.insert(db);
  return Ok({{"dbname", BValue::Str(db)}, {"user", BValue::Str(u->Name)}});
}

// Answers the commands that return one plain document. The name is the first field of the command,
// so field order matters. AnswerCommand serves the cursor commands before it comes here.
BDoc RunCommand(Conn& c, const std::string& db, const BDoc& cmd) {
  if (cmd.empty()) return Error("no such command: ''", 59, "CommandNotFound");
  const std::string& name = cmd.front().first;
  // Commands allowed before a logon: those a client needs to greet the server and to log on or
  // off. The others are refused until the connection has opened the database.
  static const std::set<std::string> open = {"ping",     "isMaster",     "ismaster",  "buildInfo",    "buildinfo",
                                             "getnonce", "authenticate", "saslStart", "saslContinue", "logout"};
  if (!open.count(name) && !Authorized(c, db))
    return Error("not authorized on " + db + " to execute command { " + name + ": ... }", 13, "Unauthorized");
  if (name == "ping") return Ok();
  if (name == "serverStatus") {
    BDoc document = {{"returned", BValue::Int64(g_documentsReturned.load())}};
    return Ok({{"metrics", BValue::Document({{"document", BValue::Document(document)}})}});
  }
  if (name == "isMaster" || name == "ismaster") {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return Ok({{"ismaster", BValue::Bool(true)},
               {"maxBsonObjectSize", BValue::Int32(16777216)},
               {"maxMessageSizeBytes", BValue::Int32(kMaxMessage)},
               {"maxWriteBatchSize", BValue::Int32(1000)},
               {"localTime", BValue::Date(now)},
               {"maxWireVersion", BValue::Int32(5)},
               {"minWireVersion", BValue::Int32(0)},
               {"readOnly", BValue::Bool(false)}});
  }
  if (name == "buildInfo" || name == "buildinfo") {
    return Ok(
        {{"version", BValue::Str("3.4.24")},
         {"gitVersion", BValue::Str("0000000000000000000000000000000000000000")},
         {"modules", BValue::Array({})},
         {"allocator", BValue::Str("system")},
         {"javascriptEngine", BValue::Str("mozjs")},
         {"sysInfo", BValue::Str("deprecated")},
         {"versionArray", BValue::Array({BValue::Int32(3), BValue::Int32(4), BValue::Int32(24), BValue::Int32(0)})},
         {"bits", BValue::Int32(64)},
         {"debug", BValue::Bool(false)},
         {"maxBsonObjectSize", BValue::Int32(16777216)}});
  }
  if (name == "getnonce") {
    c.Nonce = Hex(RandomBytes(8));
    return Ok({{"nonce", BValue::Str(c.Nonce)}});
  }
  if (name == "authenticate") return Authenticate(c, db, cmd);
  if (name == "saslStart") return SaslStart(c, db, cmd);
  if (name == "saslContinue") return SaslContinue(c, db, cmd);
  if (name == "logout") {
    c.Authed.erase(db);
    return Ok();
  }
  if (name == "count") {
    const BValue& coll = cmd.front().second;
    if (coll.T != tString) return Error("collection name has invalid type " + std::to_string(coll.T), 2, "BadValue");
    BDoc filter;
    if (const BValue* q = Find(cmd, "query"); q && q->IsDocument()) filter = *q->Doc;
    try {
      // Runs before the collection is looked up, so an unsupported filter is an error even when
      // the collection does not exist.
      CheckFilter(filter);
    } catch (const QueryError& e) {
      return Error(e.what(), e.Code, "BadValue");
    }
    if (const std::string bad = NamespaceError(db, coll.S); !bad.empty()) return InvalidNamespace(bad);
    int64_t n = 0;
    if (CollectionPtr cl = FindCollection(db, coll.S)) {
      ScanSpec spec;
      spec.Filter = std::move(filter);
      Scan scan(cl, std::move(spec));
      for (std::string_view doc; scan.Next(doc);) ++n;
    }
    // Skip is applied before limit: 10 matches with skip 3 and limit 5 give 7 and then 5. A skip
    // beyond the end gives 0, a limit of 0 means none, and a negative limit counts by its absolute
    // value.
    if (const BValue* skip = Find(cmd, "skip"); skip && skip->IsNumber())
      n = std::max<int64_t>(0, n - static_cast<int64_t>(skip->AsDouble()));
    if (const BValue* limit = Find(cmd, "limit"); limit && limit->IsNumber() && limit->AsDouble() != 0)
      n = std::min<int64_t>(n, static_cast<int64_t>(std::fabs(limit->AsDouble())));
    return Ok({{"n", BValue::Int32(static_cast<int32_t>(n))}});
  }
  if (name == "listDatabases") {
    if (db != "admin") return Error("listDatabases may only be run against the admin database.", 13, "Unauthorized");
    std::vector<BValue> list;
    double total = 0;
    std::lock_guard lock(g_dataMutex);
    for (const auto& [dbName, colls] : g_dbs) {
      double size = 0;
      // The reported size is that of the encoded documents in memory, not of the JSON files.
      for (const auto& [cn, docs] : colls) size += static_cast<double>(docs->Bytes.size());
      total += size;
      list.push_back(BValue::Document({{"name", BValue::Str(dbName)},
                                       {"sizeOnDisk", BValue::Double(size)},
                                       {"empty", BValue::Bool(colls.empty())}}));
    }
    return Ok({{"databases", BValue::Array(std::move(list))}, {"totalSize", BValue::Double(total)}});
  }
  if (name == "listCollections") {
    BDoc filter;
    if (const BValue* f = Find(cmd, "filter"); f && f->IsDocument()) filter = *f->Doc;
    std::vector<BValue> batch;
    std::lock_guard lock(g_dataMutex);
    if (auto d = g_dbs.find(db); d != g_dbs.end())
      for (const auto& [cn, docs] : d->second) {
        BDoc info = CollectionInfo(db, cn);
        if (Matches(info, filter)) batch.push_back(BValue::Document(std::move(info)));
      }
    // The whole list goes into the first batch with cursor id 0, so no get-more ever follows.
    return Ok({{"cursor", BValue::Document({{"id", BValue::Int64(0)},
                                            {"ns", BValue::Str(db + ".$cmd.listCollections")},
                                            {"firstBatch", BValue::Array(std::move(batch))}})}});
  }
  if (name == "drop") {
    const std::string coll = cmd.front().second.S;
    std::lock_guard lock(g_dataMutex);
    auto d = g_dbs.find(db);
    // Removes the collection from memory only; its file stays, and the next start loads it again.
    if (d == g_dbs.end() || !d->second.erase(coll)) return Error("ns not found", 26, "NamespaceNotFound");
    return Ok({{"ns", BValue::Str(db + "." + coll)}, {"nIndexesWas", BValue::Int32(1)}});
  }
  if (name == "eval" || name == "$eval") {
    if (cmd.front().second.T != tString && cmd.front().second.T != tCode)
      return Error("eval needs a function or a string", 2, "BadValue");
    return Eval(db, cmd);
  }
  return Error("no such command: '" + name + "', bad cmd: '{ " + name + ": ... }'", 59, "CommandNotFound");
}

// ---- commands that answer with a cursor ----

constexpr size_t kMaxReplyBatch = 16 * 1024 * 1024 - 16 * 1024;  // leaves room for the reply around the batch

// The elements of a BSON array of documents, built as documents arrive.
struct ArrayBuilder {
  std::string Elements;
  size_t Count = 0;
  void Add(std::string_view doc) {
    Elements += static_cast<char>(tDocument);
    Elements += std::to_string(Count++);
    Elements += '\0';
    Elements.append(doc);
  }
};

void PutElementHeader(std::string& out, uint8_t type, std::string_view key) {
  out += static_cast<char>(type);
  out.append(key);
  out += '\0';
}

// Fills in a length whose 4 placeholder bytes lie at start. A BSON length counts itself and the
// closing NUL, so this has to be called after the NUL was appended.
void PutLength(std::string& out, size_t start) {
  const int32_t len = static_cast<int32_t>(out.size() - start);
  std::memcpy(out.data() + start, &len, 4);
}

// {cursor: {firstBatch or nextBatch: [...], id, ns}, ok: 1}
std::string CursorReply(std::string_view batchKey, const ArrayBuilder& batch, int64_t id, const std::string& ns) {
  std::string out;
  // The fixed parts around the batch take fewer than 96 bytes, so the string is allocated only
  // once.
  out.reserve(batch.Elements.size() + ns.size() + 96);
  Put32(out, 0);
  PutElementHeader(out, tDocument, "cursor");
  const size_t cursorStart = out.size();
  Put32(out, 0);
  PutElementHeader(out, tArray, batchKey);
  const size_t arrayStart = out.size();
  Put32(out, 0);
  out += batch.Elements;
  out += '\0';
  PutLength(out, arrayStart);
  PutElementHeader(out, tInt64, "id");
  Put64(out, id);
  PutElementHeader(out, tString, "ns");
  // A BSON string length includes its NUL: "shop.orders" has 11 characters and is written as 12.
  Put32(out, static_cast<int32_t>(ns.size() + 1));
  out += ns;
  out += '\0';
  // The NUL before this one ends the ns string, this one ends the cursor document. Only now is
  // that document complete and its length known.
  out += '\0';
  PutLength(out, cursorStart);
  PutElementHeader(out, tDouble, "ok");
  const double one = 1;
  out.append(reinterpret_cast<const char*>(&one), 8);
  out += '\0';
  PutLength(out, 0);
  return out;
}

const char* TypeName(uint8_t t) {
  switch (t) {
    case tDouble: return "double";
    case tString: return "string";
    case tDocument: return "object";
    case tArray: return "array";
    case tBool: return "bool";
    case tNull: return "null";
    case tInt32: return "int";
    case tInt64: return "long";
    default: return "other";
  }
}

BDoc TypeMismatch(const std::string& field, const char* expected, const BValue& got) {
  return Error("Field '" + field + "' must be of type " + expected + ", not " + TypeName(got.T), 14, "TypeMismatch");
}

// A whole number option; false (and `error` set) when it has another type.
bool WholeNumber(const BDoc& cmd, const std::string& field, int64_t& out, BDoc& error) {
  const BValue* v = Find(cmd, field);
  // A missing option is no error: out keeps the default that the caller put there.
  if (!v) return true;
  // Accepts a double with a whole value, since many clients send numbers that way: 5.0 is read as
  // 5, 2.5 is refused.
  if (!v->IsNumber() || v->AsDouble() != std::floor(v->AsDouble())) {
    error = TypeMismatch(field, "number", *v);
    return false;
  }
  out = v->T == tDouble ? static_cast<int64_t>(v->D) : v->I;
  return true;
}

// A document option; false (and `error` set) when it has another type.
bool DocumentOption(const BDoc& cmd, const std::string& field, BDoc& out, BDoc& error) {
  const BValue* v = Find(cmd, field);
  if (!v) return true;
  if (!v->IsDocument()) {
    error = Error("Failed to parse: '" + field + "' field must be of BSON type object.", 9, "FailedToParse");
    return false;
  }
  // Copies the document, so the scan options do not point into the command.
  out = *v->Doc;
  return true;
}

// Stands in for a collection that does not exist, so that the find takes the normal path and ends
// with an empty result. One shared instance serves all threads, as nothing is ever added to it.
const CollectionPtr& EmptyCollection() {
  static const CollectionPtr empty = std::make_shared<Collection>();
  return empty;
}

// Checks the options in turn and returns the first problem as an encoded error document. A cursor
// is created only once the options have passed.
std::string FindCommand(const std::string& db, const BDoc& cmd) {
  const BValue& coll = cmd.front().second;
  if (coll.T != tString)
    return EncodeDoc(Error(std::string("collection name has invalid type ") + TypeName(coll.T), 2, "BadValue"));
  if (const std::string bad = NamespaceError(db, coll.S); !bad.empty()) return EncodeDoc(InvalidNamespace(bad));
  ScanSpec spec;
  // -1 marks a batch size that was not given, which later becomes 101. A -1 sent by the client is
  // told apart by looking the field up again.
  int64_t batchSize = -1;
  bool singleBatch = false;
  BDoc error;
  if (!DocumentOption(cmd, "filter", spec.Filter, error) ||
      !DocumentOption(cmd, "projection", spec.Projection, error) || !DocumentOption(cmd, "sort", spec.Sort, error) ||
      !WholeNumber(cmd, "skip", spec.Skip, error) || !WholeNumber(cmd, "limit", spec.Limit, error) ||
      !WholeNumber(cmd, "batchSize", batchSize, error))
    return EncodeDoc(error);
  if (const BValue* v = Find(cmd, "batchSize"); v && batchSize < 0)
    return EncodeDoc(
        Error("BatchSize value must be non-negative, but received: " + std::to_string(batchSize), 2, "BadValue"));
  if (spec.Skip < 0)
    return EncodeDoc(
        Error("Skip value must be non-negative, but received: " + std::to_string(spec.Skip), 2, "BadValue"));
  if (spec.Limit < 0)
    return EncodeDoc(
        Error("Limit value must be non-negative, but received: " + std::to_string(spec.Limit), 2, "BadValue"));
  if (const BValue* v = Find(cmd, "singleBatch")) singleBatch = v->T == tBool && v->I != 0;
  const std::string ns = db + "." + coll.S;
  CollectionPtr cl = FindCollection(db, coll.S);
  Cursor cur;
  cur.Ns = ns;
  try {
    cur.Walk = std::make_unique<Scan>(cl ? cl : EmptyCollection(), std::move(spec));
  } catch (const QueryError& e) {
    return EncodeDoc(Error(e.what(), e.Code, "BadValue"));
  }
  ArrayBuilder batch;
  const size_t count = batchSize < 0 ? 101 : static_cast<size_t>(batchSize);
  const bool full = FillBatch(*cur.Walk, count, ByteCap(kMaxReplyBatch), [&](std::string_view d) { batch.Add(d); });
  const int64_t id = KeepCursor(std::move(cur), 0, full, singleBatch);
  // ns is a separate copy because cur has already been moved into KeepCursor.
  return CursorReply("firstBatch", batch, id, ns);
}

std::string GetMoreCommand(const std::string& db, const BDoc& cmd) {
  const BValue& idValue = cmd.front().second;
  if (idValue.T != tInt64) return EncodeDoc(TypeMismatch("getMore", "long", idValue));
  const BValue* coll = Find(cmd, "collection");
  if (!coll || coll->T != tString)
    return EncodeDoc(coll ? TypeMismatch("collection", "string", *coll)
                          : Error("Field 'collection' must be of type string", 14, "TypeMismatch"));
  int64_t batchSize = 0;
  BDoc error;
  if (!WholeNumber(cmd, "batchSize", batchSize, error)) return EncodeDoc(error);
  if (batchSize < 0)
    return EncodeDoc(
        Error("Batch size for getMore must be positive, but received: " + std::to_string(batchSize), 2, "BadValue"));
  const std::string ns = db + "." + coll->S;
  const int64_t id = idValue.I;
  Cursor cur;
  {
    std::lock_guard lock(g_cursorMutex);
    auto it = g_cursors.find(id);
    if (it == g_cursors.end())
      return EncodeDoc(Error("Cursor not found, cursor id: " + std::to_string(id), 43, "CursorNotFound"));
    // Compared before the cursor is taken, so a request with the wrong namespace leaves it open
    // for its owner.
    if (it->second.Ns != ns)
      return EncodeDoc(Error(
          "Requested getMore on namespace '" + ns + "', but cursor belongs to a different namespace " + it->second.Ns,
          13, "Unauthorized"));
    // Taken out of the map so that the batch can be filled without the lock. Until KeepCursor puts
    // it back, a second get-more with the same id is told that the cursor was not found.
    cur = std::move(it->second);
    g_cursors.erase(it);
  }
  ArrayBuilder batch;
  // Without a batch size the number of documents is unlimited and only the byte cap ends the
  // batch.
  const size_t count = batchSize == 0 ? SIZE_MAX : static_cast<size_t>(batchSize);
  const bool full = FillBatch(*cur.Walk, count, ByteCap(kMaxReplyBatch), [&](std::string_view d) { batch.Add(d); });
  return CursorReply("nextBatch", batch, KeepCursor(std::move(cur), id, full, false), ns);
}

BDoc KillCursorsCommand(const std::string& db, const BDoc& cmd) {
  const BValue& coll = cmd.front().second;
  if (coll.T != tString) return TypeMismatch("killCursors", "string", coll);
  if (const std::string bad = NamespaceError(db, coll.S); !bad.empty()) return InvalidNamespace(bad);
  const BValue* ids = Find(cmd, "cursors");
  if (!ids || !ids->IsArray() || ids->Doc->empty())
    return Error("Invalid killCursors command format: 'cursors' must be a non-empty array", 9, "FailedToParse");
  std::vector<BValue> killed, notFound;
  const std::string ns = db + "." + coll.S;
  std::lock_guard lock(g_cursorMutex);
  for (const auto& [k, v] : *ids->Doc) {
    if (v.T != tInt64) return Error("Field 'cursors' contains an element that is not of type long", 9, "FailedToParse");
    auto it = g_cursors.find(v.I);
    // An id that exists but belongs to another namespace is reported as not found and stays open.
    if (it != g_cursors.end() && it->second.Ns == ns) {
      g_cursors.erase(it);
      killed.push_back(v);
    } else {
      notFound.push_back(v);
    }
  }
  return Ok({{"cursorsKilled", BValue::Array(std::move(killed))},
             {"cursorsNotFound", BValue::Array(std::move(notFound))},
             {"cursorsAlive", BValue::Array({})},
             {"cursorsUnknown", BValue::Array({})}});
}

// The pipelines a count asks for: $match, $skip and $limit in any order, ending in an optional $group
// by a constant with $sum accumulators or a $count.
std::string AggregateCommand(const std::string& db, const BDoc& cmd) {
  const BValue& coll = cmd.front().second;
  if (coll.T != tString)
    return EncodeDoc(Error("Failed to parse: 'aggregate' field must be a collection name", 9, "FailedToParse"));
  if (const std::string bad = NamespaceError(db, coll.S); !bad.empty()) return EncodeDoc(InvalidNamespace(bad));
  const BValue* pipeline = Find(cmd, "pipeline");
  if (!pipeline || !pipeline->IsArray())
    return EncodeDoc(Error("'pipeline' option must be specified as an array", 14, "TypeMismatch"));
  // Arg points into the command, which outlives the call. Seen counts the documents that have
  // reached this stage and is used by $skip and $limit.
  struct Stage {
    std::string Name;
    const BValue* Arg;
    int64_t Seen = 0;
  };
  std::vector<Stage> stages;
  const BValue* terminal = nullptr;
  std::string terminalName;
  for (const auto& [k, st] : *pipeline->Doc) {
    if (!st.IsDocument() || st.Doc->size() != 1)
      return EncodeDoc(Error("A pipeline stage object must contain exactly one field.", 40323, "Location40323"));
    const auto& [name, arg] = st.Doc->front();
    // Tested at the start of each stage, so a $group or $count is accepted only in last place.
    if (terminal) return EncodeDoc(Error("lds-test-mongod serves no stage after " + terminalName, 2, "BadValue"));
    if (name == "$match") {
      if (!arg.IsDocument())
        return EncodeDoc(Error("the match filter must be an expression in an object", 15959, "Location15959"));
      try {
        CheckFilter(*arg.Doc);
      } catch (const QueryError& e) {
        return EncodeDoc(Error(e.what(), e.Code, "BadValue"));
      }
    } else if (name == "$skip" || name == "$limit") {
      if (!arg.IsNumber() || arg.AsDouble() < 0)
        return EncodeDoc(
            Error("invalid argument to " + name + " stage: must be a non-negative number", 15956, "Location15956"));
    } else if (name == "$group" || name == "$count") {
      terminal = &arg;
      terminalName = name;
      if (name == "$count" && (arg.T != tString || arg.S.empty()))
        return EncodeDoc(Error("the count field must be a non-empty string", 40156, "Location40156"));
      if (name == "$group") {
        if (!arg.IsDocument() || !Find(*arg.Doc, "_id"))
          return EncodeDoc(Error("a $group stage must include an _id", 15955, "Location15955"));
        for (const auto& [field, acc] : *arg.Doc) {
          if (field == "_id") {
            // A string that starts with "$" names a field, which would mean one group per value.
            // With a constant, all documents fall into a single group.
            if (acc.T == tString && acc.S.starts_with("$"))
              return EncodeDoc(Error("lds-test-mongod groups by a constant _id only", 2, "BadValue"));
            continue;
          }
          const BValue* sum = acc.IsDocument() && acc.Doc->size() == 1 ? Find(*acc.Doc, "$sum") : nullptr;
          if (!sum || !sum->IsNumber())
            return EncodeDoc(Error("lds-test-mongod accumulates $sum of a number only", 2, "BadValue"));
        }
      }
      continue;
    } else {
      return EncodeDoc(Error("Unrecognized pipeline stage name: '" + name + "'", 40324, "Location40324"));
    }
    stages.push_back({name, &arg});
  }
  ArrayBuilder batch;
  int64_t reached = 0;
  std::vector<double> sums;
  if (CollectionPtr cl = FindCollection(db, coll.S)) {
    Scan scan(cl, {});
    BDoc decoded;
    // Sends each document through the stages in order, and the first stage that rejects it ends
    // its way. On 10 documents $skip 2 then $limit 3 passes 3, while $limit 3 then $skip 2 passes
    // 1.
    for (std::string_view doc; scan.Next(doc);) {
      bool pass = true, isDecoded = false;
      for (auto& st : stages) {
        if (st.Name == "$match") {
          // Decoding is put off until a $match needs it and done once per document, however many
          // $match stages follow.
          if (!isDecoded) {
            decoded.clear();
            DecodeDoc(doc.data(), doc.size(), decoded);
            isDecoded = true;
          }
          pass = Matches(decoded, *st.Arg->Doc);
        } else if (st.Name == "$skip") {
          // With $skip 2 the documents seen as 0 and 1 are dropped and the next passes. The $limit
          // below uses the opposite test, so there 0 and 1 pass.
          pass = st.Seen++ >= static_cast<int64_t>(st.Arg->AsDouble());
        } else {
          pass = st.Seen++ < static_cast<int64_t>(st.Arg->AsDouble());
        }
        if (!pass) break;
      }
      if (!pass) continue;
      ++reached;
      if (!terminal) batch.Add(doc);
    }
  }
  // When no document gets through, the batch stays empty instead of holding a count of 0.
  if (terminal && reached > 0) {
    BDoc out;
    if (terminalName == "$count") {
      out.emplace_back(terminal->S, BValue::Int32(static_cast<int32_t>(reached)));
    } else {
      for (const auto& [field, acc] : *terminal->Doc) {
        if (field == "_id") {
          out.emplace_back(field, acc);
          continue;
        }
        const BValue& per = *Find(*acc.Doc, "$sum");
        // The summed value is a constant, so multiplying by the number of documents replaces
        // adding it up: {$sum: 1} over 250 documents gives 250. The result is an int while it fits
        // into 32 bits, else a double; a double constant keeps its type.
        const double total = per.AsDouble() * static_cast<double>(reached);
        if (per.T == tDouble || std::fabs(total) > 2147483647.0)
          out.emplace_back(field, BValue::Double(total));
        else
          out.emplace_back(field, BValue::Int32(static_cast<int32_t>(total)));
      }
    }
    batch.Add(EncodeDoc(out));
  }
  return CursorReply("firstBatch", batch, 0, db + "." + coll.S);
}

// The reply of any command, encoded.
std::string AnswerCommand(Conn& c, const std::string& db, const BDoc& cmd) {
  // Without a logon even the cursor commands go on to RunCommand, which answers them with the "not
  // authorized" error.
  if (!cmd.empty() && Authorized(c, db)) {
    const std::string& name = cmd.front().first;
    if (name == "find") return FindCommand(db, cmd);
    if (name == "getMore") return GetMoreCommand(db, cmd);
    if (name == "killCursors") return EncodeDoc(KillCursorsCommand(db, cmd));
    if (name == "aggregate") return AggregateCommand(db, cmd);
  }
  return EncodeDoc(RunCommand(c, db, cmd));
}

// ---- messages ----

struct Body {
  const char* P;
  size_t N;
  size_t Pos = 0;
  bool Int32(int32_t& v) {
    if (N - Pos < 4) return false;
    std::memcpy(&v, P + Pos, 4);
    Pos += 4;
    return true;
  }
  bool Int64(int64_t& v) {
    if (N - Pos < 8) return false;
    std::memcpy(&v, P + Pos, 8);
    Pos += 8;
    return true;
  }
  bool CStr(std::string& s) {
    const void* z = std::memchr(P + Pos, 0, N - Pos);
    if (!z) return false;
    s.assign(P + Pos, static_cast<const char*>(z));
    Pos += s.size() + 1;
    return true;
  }
  bool Doc(BDoc& d) {
    try {
      Pos += DecodeDoc(P + Pos, N - Pos, d);
      return true;
    } catch (const BsonError&) {
      return false;
    }
  }
};

// A slow server: the find (a get-more, a command) waits, and with --delay-while only while the file
// exists (a test makes the server slow at the step it needs and answers the waiting request by removing
// the file).
void DelayFind(int delayMs) {
  // Looks every 10 ms whether the time is over or the file is gone. Only the thread of this
  // connection sleeps, so the others are still answered.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  auto slow = [] { return g_opt.DelayWhile.empty() || access(g_opt.DelayWhile.c_str(), F_OK) == 0; };
  while (slow() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Levels of objects and arrays, the document counted.
size_t Levels(const BDoc& doc) {
  // {a: 1} has 1 level and {a: {b: 1}} has 2; an empty document also counts as 1.
  size_t deepest = 0;
  for (const auto& [key, v] : doc)
    if (v.IsDocument() || v.IsArray()) deepest = std::max(deepest, Levels(*v.Doc));
  return deepest + 1;
}

// The deepest query document a MongoDB 5.0 server reads in a legacy query, the document counted.
constexpr size_t kMaxQueryLevels = 196;

void HandleQuery(Conn& c, int32_t requestId, Body& b) {
  int32_t flags, skip, nReturn;
  std::string ns;
  BDoc query, projection;
  if (!b.Int32(flags) || !b.CStr(ns) || !b.Int32(skip) || !b.Int32(nReturn) || !b.Doc(query)) {
    c.Open = false;  // a real server drops a connection that sends malformed messages
    return;
  }
  // The projection is optional and has no flag of its own: bytes left after the query mean that it
  // is there.
  if (b.Pos < b.N && !b.Doc(projection)) {
    c.Open = false;
    return;
  }
  // a query nested deeper than the server reads is answered with an error, the connection kept
  if (const size_t levels = std::max(Levels(query), Levels(projection)); levels > kMaxQueryLevels) {
    QueryFailure(c, requestId,
                 "BSONObj exceeds maximum nested object depth: " + std::to_string(levels) + " levels, at most " +
                     std::to_string(kMaxQueryLevels),
                 15);
    return;
  }
  // The database name ends at the first dot, and later dots belong to the collection: "shop.a.b"
  // is "a.b" in "shop".
  const size_t dot = ns.find('.');
  if (dot == std::string::npos || !NamespaceError(ns.substr(0, dot), ns.substr(dot + 1)).empty()) {
    QueryFailure(c, requestId, "Invalid ns [" + ns + "]", 73);
    return;
  }
  const std::string db = ns.substr(0, dot), coll = ns.substr(dot + 1);
  if (coll == "$cmd") {
    if (nReturn != 1 && nReturn != -1) {
      QueryFailure(c, requestId,
                   "bad numberToReturn (" + std::to_string(nReturn) + ") for $cmd type ns - can only be 1 or -1",
                   16979);
      return;
    }
    // a driver wraps a command in $query when it adds a read preference
    const BValue* wrapped = Find(query, "$query");
    // The find and getMore commands arrive here too, so this delay applies to them; the find and
    // get-more delays act on the legacy messages only.
    if (g_opt.CommandDelayMs > 0) DelayFind(g_opt.CommandDelayMs);
    const std::string reply = AnswerCommand(c, db, wrapped && wrapped->IsDocument() ? *wrapped->Doc : query);
    SendReply(c, requestId, 0, 0, 0, 1, reply);
    return;
  }
  if (!Authorized(c, db)) {
    QueryFailure(c, requestId, "not authorized on " + db + " to execute command { find: \"" + coll + "\" }", 13);
    return;
  }
  ScanSpec spec;
  spec.Filter = query;
  // the query modifiers of the legacy form: {$query: filter, $orderby: sort} (or query/orderby)
  if (const BValue* q = Find(query, "$query"); q && q->IsDocument()) {
    spec.Filter = *q->Doc;
    if (const BValue* o = Find(query, "$orderby"); o && o->IsDocument()) spec.Sort = *o->Doc;
  } else if (const BValue* q2 = Find(query, "query"); q2 && q2->IsDocument() && query.front().first == "query") {
    // Without the dollar sign the wrapper counts only when query is the first field, so {a: 1,
    // query: {...}} remains an ordinary filter on a field of that name.
    spec.Filter = *q2->Doc;
    if (const BValue* o = Find(query, "orderby"); o && o->IsDocument()) spec.Sort = *o->Doc;
  }
  if (g_opt.FindDelayMs > 0) DelayFind(g_opt.FindDelayMs);
  spec.Projection = std::move(projection);
  spec.Skip = std::max(0, skip);
  Cursor cur;
  cur.Ns = ns;
  try {
    CollectionPtr cl = FindCollection(db, coll);
    cur.Walk = std::make_unique<Scan>(cl ? cl : EmptyCollection(), std::move(spec));
  } catch (const QueryError& e) {
    QueryFailure(c, requestId, e.what(), e.Code);
    return;
  }
  // 0: the server's first batch of 101; 1 and negative: one batch and no cursor
  const bool single = nReturn < 0 || nReturn == 1;
  // Set anew for each find, so just the Nth reply is cut. The count starts at 1, so an option of 0
  // never matches. Queries refused further up are not counted.
  c.CutReply = ++c.Finds == g_opt.CloseInFind;
  // Widened to 64 bits before abs, because the smallest 32-bit value has no positive counterpart.
  // A value of -5 asks for 5 documents and no cursor.
  const size_t count = nReturn == 0 ? 101 : static_cast<size_t>(std::abs(static_cast<int64_t>(nReturn)));
  SendBatch(c, requestId, std::move(cur), 0, count, ByteCap(nReturn == 0 ? 1024 * 1024 : 16 * 1024 * 1024), single);
}

void HandleGetMore(Conn& c, int32_t requestId, Body& b) {
  int32_t zero, nReturn;
  int64_t id;
  std::string ns;
  if (!b.Int32(zero) || !b.CStr(ns) || !b.Int32(nReturn) || !b.Int64(id)) {
    c.Open = false;
    return;
  }
  // Waits before the cursor is looked up, so a kill that arrives during the delay still finds it
  // in the map, and this request is then answered as not found.
  if (g_opt.GetMoreDelayMs > 0) DelayFind(g_opt.GetMoreDelayMs);
  Cursor cur;
  {
    std::lock_guard lock(g_cursorMutex);
    auto it = g_cursors.find(id);
    if (it == g_cursors.end() || it->second.Ns != ns) {
      // Flag value 1 is the CursorNotFound bit of OP_REPLY. A cursor of another namespace gets the
      // same answer as an unknown id.
      SendReply(c, requestId, 1, 0, 0, 0, {});
      return;
    }
    cur = std::move(it->second);
    g_cursors.erase(it);
  }
  const std::string db = ns.substr(0, ns.find('.'));
  if (!Authorized(c, db)) {
    QueryFailure(c, requestId,
                 "not authorized on " + db + " to execute command { getMore: " + std::to_string(id) + " }", 13);
    return;
  }
  const size_t count = nReturn == 0 ? SIZE_MAX : static_cast<size_t>(std::abs(static_cast<int64_t>(nReturn)));
  c.CutReply = ++c.GetMores == g_opt.CloseInGetMore;
  SendBatch(c, requestId, std::move(cur), id, count, ByteCap(16 * 1024 * 1024), false);
}

// This message has no reply in the protocol, so unknown ids are passed over silently and a body
// that ends early just stops the loop. Ids read before that point are already erased.
void HandleKillCursors(Body& b) {
  int32_t zero, n;
  if (!b.Int32(zero) || !b.Int32(n)) return;
  std::lock_guard lock(g_cursorMutex);
  for (int32_t i = 0; i < n; ++i) {
    int64_t id;
    if (!b.Int64(id)) return;
    g_cursors.erase(id);
  }
}

// The whole life of one connection: read a 16-byte header, then the body, then call the handler.
// Cursors are not tied to it, so they stay in the map after it ends and another connection can
// continue them.
void Serve(int fd) {
  Conn c;
  c.Fd = fd;
  std::string body;
  while (c.Open) {
    char header[16];
    if (!ReadExact(fd, header, 16)) break;
    int32_t length, requestId, responseTo, opcode;
    std::memcpy(&length, header, 4);
    std::memcpy(&requestId, header + 4, 4);
    std::memcpy(&responseTo, header + 8, 4);
    std::memcpy(&opcode, header + 12, 4);
    // The length includes the header, so anything below 16 is impossible and would wrap around in
    // the subtraction below. The upper bound limits how much memory one message can claim.
    if (length < 16 || length > kMaxMessage) break;
    body.resize(static_cast<size_t>(length) - 16);
    if (!ReadExact(fd, body.data(), body.size())) break;
    Body b{body.data(), body.size()};
    if (opcode == 2004)
      HandleQuery(c, requestId, b);
    else if (opcode == 2005)
      HandleGetMore(c, requestId, b);
    else if (opcode == 2007)
      HandleKillCursors(b);
    else
      break;  // opcodes of later servers or of writes are not served
  }
  // The only place that closes the descriptor; each way out of the loop leads here.
  close(fd);
}

const char kUsage[] =
    "usage: lds-test-mongod [--port N] [--data DIR] [--user DB:NAME:PASSWORD]... [--fault NAME]...\n"
    "                       [--batch-bytes N] [--get-more-delay-ms N] [--find-delay-ms N]\n"
    "                       [--command-delay-ms N] [--delay-while FILE] [--close-in-get-more N]\n"
    "                       [--close-in-find N]\n"
    "faults: split-writes close-mid-reply wrong-response-to lying-length no-mongodb-cr\n"
    "        scram-nonce scram-signature\n";

// The whole usage, for --help: what a newcomer needs to start one by hand.
const char kHelp[] =
    "A MongoDB-compatible test server on the loopback address; it prints the port it listens on\n"
    "and serves until it is stopped.\n"
    "\n"
    "--port N          the port; 27017 when not given, 0 takes a free one\n"
    "--data DIR        the data folder: one folder per database, one file <collection>.json per\n"
    "                  collection, holding Extended JSON documents one after another or one array\n"
    "                  of documents; a document without _id gets an ObjectId. Example:\n"
    "                    DIR/shop/orders.json    {\"_id\": 1, \"total\": {\"$numberDecimal\": \"9.50\"}}\n"
    "                                            {\"_id\": 2, \"placed\": {\"$date\": \"2024-05-01T10:00:00Z\"}}\n"
    "--user DB:NAME:PASSWORD  a user who must log on (SCRAM-SHA-1 or MONGODB-CR); without any,\n"
    "                  no logon is asked for\n"
    "--batch-bytes N, --get-more-delay-ms N  small and slow batches; --find-delay-ms N  each find\n"
    "                  answers its first batch N ms late, --command-delay-ms N  each command (ping,\n"
    "                  buildInfo...) N ms late; each of these delays with --delay-while FILE only while FILE\n"
    "                  exists (removing it answers at once); --close-in-get-more N cuts the reply to a\n"
    "                  connection's Nth get-more, --close-in-find N the reply to its Nth find;\n"
    "                  --fault NAME misbehaves on purpose\n";

// Does not return, which lets ParseArgs use it in the middle of a check and go on as if the value
// were valid.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "lds-test-mongod: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

void ParseArgs(int argc, char** argv) {
  static const std::set<std::string> faults = {"split-writes",  "close-mid-reply", "wrong-response-to", "lying-length",
                                               "no-mongodb-cr", "scram-nonce",     "scram-signature"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      // Moves i on to the value, so the loop does not take it for an option of its own.
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      std::exit(0);
    } else if (a == "--port") {
      g_opt.Port = std::atoi(next().c_str());
    } else if (a == "--data") {
      g_opt.Data = next();
    } else if (a == "--user") {
      const std::string v = next();
      // Splits at the first two colons only, so a password may contain more of them:
      // "admin:app:a:b" is user "app" of "admin" with password "a:b". If the first colon is
      // missing, p2 is npos as well and one test covers both cases.
      const size_t p1 = v.find(':'), p2 = p1 == std::string::npos ? p1 : v.find(':', p1 + 1);
      if (p2 == std::string::npos) Usage("--user needs DB:NAME:PASSWORD");
      // Each start draws a new 16-byte salt per user, so the salt in the server's first message
      // differs from run to run.
      g_opt.Users.push_back({v.substr(0, p1), v.substr(p1 + 1, p2 - p1 - 1), v.substr(p2 + 1), RandomBytes(16)});
    } else if (a == "--fault") {
      const std::string f = next();
      if (!faults.count(f)) Usage("unknown fault " + f);
      g_opt.Faults.insert(f);
    } else if (a == "--close-in-get-more") {
      g_opt.CloseInGetMore = std::atoi(next().c_str());
    } else if (a == "--close-in-find") {
      g_opt.CloseInFind = std::atoi(next().c_str());
    } else if (a == "--batch-bytes") {
      g_opt.BatchBytes = static_cast<size_t>(std::atol(next().c_str()));
    } else if (a == "--get-more-delay-ms") {
      g_opt.GetMoreDelayMs = std::atoi(next().c_str());
    } else if (a == "--find-delay-ms") {
      g_opt.FindDelayMs = std::atoi(next().c_str());
    } else if (a == "--command-delay-ms") {
      g_opt.CommandDelayMs = std::atoi(next().c_str());
    } else if (a == "--delay-while") {
      g_opt.DelayWhile = next();
    } else {
      Usage("unknown argument " + a);
    }
  }
}

}  // namespace
}  // namespace lds::mongod

int main(int argc, char** argv) {
  using namespace lds::mongod;
  signal(SIGPIPE, SIG_IGN);
  ParseArgs(argc, argv);
  if (!g_opt.Data.empty()) {
    try {
      LoadData(g_opt.Data);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lds-test-mongod: %s\n", e.what());
      return 1;
    }
  }
  const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Allows a restart on the same port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(g_opt.Port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) {
    std::fprintf(stderr, "lds-test-mongod: cannot listen on port %d: %s\n", g_opt.Port, std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  // With --port 0 the system chooses the port, so the real number has to be asked back after bind.
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("%d\n", ntohs(addr.sin_port));
  // Output to a pipe is buffered, so without the flush a test waiting for the port number would
  // not see it. The socket already listens here, so a client may connect as soon as it reads the
  // line.
  std::fflush(stdout);
  for (;;) {
    const int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call, or a client that left before it was accepted, says nothing about the
      // listening socket, so accepting goes on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // Turns off the merging of small writes, without which the pieces of split-writes could be
    // joined on their way out.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Nobody waits for the thread; Serve keeps its state on its own stack and closes fd itself.
    std::thread(Serve, fd).detach();
  }
  return 0;
}
