// Helpers shared by the MongoDB client tests: hex bytes, a small JSON reader, the test server.
#include "MongoTestUtil.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lds::test {

// Takes two digits at a time, so "0500" gives the bytes 05 00. A last odd digit is dropped, and
// std::stoi throws on a pair that doesn't begin with a hex digit.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Writes upper-case digits, the form the expected texts in the tests use. The loop variable is
// unsigned so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
std::string ToHex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Searches in file order, so the first of two equal keys wins. The pointer refers into this object
// and is good for as long as O is unchanged.
const TJson* TJson::Find(std::string_view key) const {
  for (const auto& [k, v] : O)
    if (k == key) return &v;
  return nullptr;
}

// A missing member and one of another kind both give an empty text, so a caller that must tell
// them apart uses Find.
std::string TJson::Str(std::string_view key) const {
  const TJson* v = Find(key);
  return v && v->K == String ? v->S : std::string();
}

namespace {
// Recursive descent over s with p as the single cursor: Value calls Str for texts and itself for
// members and items, and both leave p just past what they read.
struct TJsonParser {
  std::string_view s;
  size_t p = 0;
  void Ws() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  [[noreturn]] void Bad() { throw std::runtime_error("bad JSON at " + std::to_string(p)); }
  // Starts on the opening quote, ends past the closing one and returns the content as UTF-8.
  std::string Str() {
    std::string out;
    ++p;
    while (p < s.size() && s[p] != '"') {
      if (s[p] == '\\') {
        ++p;
        if (p >= s.size()) Bad();
        char c = s[p++];
        switch (c) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': {
            unsigned cp = std::stoul(std::string(s.substr(p, 4)), nullptr, 16);
            p += 4;
            // A high surrogate followed by another escape forms one character: D83D and DE00 give
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. The 6 bytes
            // skipped are the backslash, the u and four digits.
            if (cp >= 0xD800 && cp < 0xDC00 && s.substr(p, 2) == "\\u") {
              unsigned lo = std::stoul(std::string(s.substr(p + 2, 4)), nullptr, 16);
              p += 6;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            if (cp < 0x80) out += static_cast<char>(cp);
            else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 63)); }
            else if (cp < 0x10000) { out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
            else { out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 63)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
            break;
          }
          // Quote, backslash and slash stand for themselves after a backslash.
          default: out += c;
        }
      } else {
        out += s[p++];
      }
    }
    if (p >= s.size()) Bad();
    ++p;
    return out;
  }
  TJson Value() {
    Ws();
    if (p >= s.size()) Bad();
    TJson v;
    char c = s[p];
    if (c == '{') {
      v.K = TJson::Object;
      ++p;
      Ws();
      // The empty object needs its own exit, because the loop below expects a key first.
      if (s[p] == '}') { ++p; return v; }
      for (;;) {
        Ws();
        std::string k = Str();
        Ws();
        if (s[p++] != ':') Bad();
        // Members keep their order in the text, and repeated keys are all stored.
        v.O.emplace_back(k, Value());
        Ws();
        if (s[p] == ',') { ++p; continue; }
        if (s[p++] != '}') Bad();
        return v;
      }
    }
    if (c == '[') {
      v.K = TJson::Array;
      ++p;
      Ws();
      if (s[p] == ']') { ++p; return v; }
      for (;;) {
        v.A.push_back(Value());
        Ws();
        if (s[p] == ',') { ++p; continue; }
        if (s[p++] != ']') Bad();
        return v;
      }
    }
    if (c == '"') { v.K = TJson::String; v.S = Str(); return v; }
    if (s.substr(p, 4) == "true") { p += 4; v.K = TJson::Bool; v.B = true; return v; }
    if (s.substr(p, 5) == "false") { p += 5; v.K = TJson::Bool; return v; }
    if (s.substr(p, 4) == "null") { p += 4; return v; }
    size_t e = p;
    while (e < s.size() && std::string_view("+-0123456789.eE").find(s[e]) != std::string_view::npos) ++e;
    // Without a single number character the cursor would not move, so an unknown word ends here as
    // an error.
    if (e == p) Bad();
    v.K = TJson::Number;
    v.N = std::stod(std::string(s.substr(p, e - p)));
    p = e;
    return v;
  }
};
}  // namespace

// Reads the first value of the text; what follows that value is not looked at.
TJson ParseJson(std::string_view text) {
  TJsonParser p{text};
  return p.Value();
}

// Throws when the file cannot be opened. An empty file gives an empty string: the insertion sets
// the fail state of ss, but str() still works.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Starts the server as a child process and learns its port from the first line the child prints,
// which the pipe carries back. Port 0 lets the system choose, so parallel test runs don't collide.
TTestServer::TTestServer(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string exe = std::string(LDS_BIN_DIR) + "/lds-test-mongod";
  args.insert(args.begin(), {exe, "--port", "0"});
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached when execv fails. _exit skips the destructors of static objects, which in this copy
    // of the process would delete the parent's data folders through g_dataDirs.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop would never see the end of the pipe if
  // the child dies silently.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  port_ = std::atoi(line.c_str());
  // atoi gives 0 for an empty or non-numeric line. The destructor doesn't run after a throwing
  // constructor, so the child is stopped and reaped here.
  if (port_ <= 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("lds-test-mongod did not start: '" + line + "'");
  }
}

TTestServer::~TTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Binds to port 0 on the loopback address and asks getsockname which port was given. The thread
// starts last, when the socket that Run uses is listening.
TFakeServer::TFakeServer(std::function<std::string(const std::string&)> answer) : answer_(std::move(answer)) {
  listen_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 1) != 0)
    throw std::runtime_error("fake server cannot listen");
  socklen_t len = sizeof addr;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

// The shutdown wakes a thread still waiting in accept. The socket is closed after the join, so its
// number cannot be reused while Run may still use it.
TFakeServer::~TFakeServer() {
  shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(listen_);
}

// Serves a single connection: reads a message, records it, sends the answer, until the client
// closes or a message is malformed.
void TFakeServer::Run() {
  const int fd = accept(listen_, nullptr, nullptr);
  if (fd < 0) return;
  auto readExact = [fd](char* p, size_t n) {
    while (n > 0) {
      const ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  };
  for (;;) {
    char header[4];
    if (!readExact(header, 4)) break;
    int32_t len;
    std::memcpy(&len, header, 4);
    // The length counts the whole message, its own 4 bytes and the rest of the 16-byte header
    // included; 16 MiB is the upper limit.
    if (len < 16 || len > (1 << 24)) break;
    std::string msg(header, 4);
    msg.resize(static_cast<size_t>(len));
    if (!readExact(msg.data() + 4, msg.size() - 4)) break;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(msg);
    }
    const std::string reply = answer_(msg);
    // An empty answer sends nothing and keeps the connection open. MSG_NOSIGNAL turns a closed
    // peer into an error instead of a signal that would end the test program.
    if (!reply.empty() && send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
  }
  close(fd);
}

// Waits for the thread to end, so the client must have closed its connection first. No further
// connection is served afterwards.
std::vector<std::string> TFakeServer::Requests() {
  shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return requests_;
}

// Builds an OP_REPLY message: a 36-byte head, then the documents. Request id and starting position
// stay zero. The length goes in last because it covers the documents: two empty ones of 5 bytes
// make 46.
std::string MakeReply(int32_t responseTo, int32_t flags, int64_t cursorId, const std::vector<std::string>& docs) {
  std::string m(36, '\0');
  const int32_t one = 1, n = static_cast<int32_t>(docs.size());
  std::memcpy(m.data() + 8, &responseTo, 4);
  std::memcpy(m.data() + 12, &one, 4);
  std::memcpy(m.data() + 16, &flags, 4);
  std::memcpy(m.data() + 20, &cursorId, 8);
  std::memcpy(m.data() + 32, &n, 4);
  for (const auto& d : docs) m += d;
  const int32_t len = static_cast<int32_t>(m.size());
  std::memcpy(m.data(), &len, 4);
  return m;
}

// Reads bytes 4 to 7, the id a reply must repeat as its responseTo. The request must have at least
// 8 bytes.
int32_t RequestIdOf(const std::string& request) {
  int32_t id;
  std::memcpy(&id, request.data() + 4, 4);
  return id;
}

namespace {
// Removes the data folders of a test run when the test program ends.
struct TDataDirs {
  std::vector<std::string> Dirs;
  ~TDataDirs() {
    std::error_code ec;
    // With an error code a folder that cannot be removed doesn't throw out of the destructor, and
    // the loop goes on to the next.
    for (const auto& d : Dirs) std::filesystem::remove_all(d, ec);
  }
};
TDataDirs g_dataDirs;
}  // namespace

std::string MakeDataDir(const std::vector<std::pair<std::string, std::string>>& collections) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/lds-mongo-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  // Registered before the files are written, so a folder left half filled by an exception is
  // removed too.
  g_dataDirs.Dirs.push_back(dir);
  for (const auto& [name, json] : collections) {
    const std::filesystem::path file = std::filesystem::path(dir) / (name + ".json");
    // A name may contain a slash: "db/users" becomes db/users.json, which needs the folder db.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << json;
  }
  return dir;
}

}  // namespace lds::test
