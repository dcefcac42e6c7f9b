// Test equipment every test folder may use.
#include "TestSupport.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/URegistry.h"

// Gives tests their helpers for files, shell commands, hex, JSON and child servers. Shell commands
// go through RunCommand, for which RunPython first quotes its arguments. ParseJson turns text into
// a TJson tree that Find and Str then search, while JsonString goes the other way for single
// strings. Scratch paths come from the process's temporary root, and a TScriptServer owns its
// child process from constructor to destructor.
extern char** environ;

namespace lds::test {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) out << line << "\r\n";
}

std::filesystem::path TempPath(const std::string& name) {
  // Made, and so emptied, on the first call only: later calls share the folder, and the same name
  // gives the same file again.
  static const std::string folder = lds::testing::NewTempFolder("files");
  return std::filesystem::path(folder) / name;
}

int RunCommand(const std::string& cmd, std::string* out) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  // The output is read to its end before pclose, so a command that prints more than the pipe holds
  // is not left blocked while this waits for it.
  int rc = ::pclose(p);
  if (out) *out = s;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int RunPython(const std::vector<std::string>& args, std::string& out) {
  std::string command = Python();
  for (const auto& a : args) {
    command += " '";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  return RunCommand(command, &out);
}

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool HaveTool(const std::string& tool) { return RunCommand("command -v " + tool + " >/dev/null") == 0; }

std::string FromHex(std::string_view hex) {
  std::string out;
  // Works on whole pairs, so an odd last digit is dropped: "4A4" gives the one byte 0x4A. A pair
  // that does not start as a number makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string ToHex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  // The unsigned type keeps c >> 4 within 0 to 15; as a negative char, 0xE9 would index before the
  // table.
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char* d = "0123456789abcdef";
      out += "\\u00";
      out += d[c >> 4];
      out += d[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Returns the first member of that name, or null, also for a value that is no object since its O
// is empty. The pointer goes into O and lasts only while O is unchanged.
const TJson* TJson::Find(std::string_view key) const {
  for (const auto& [k, v] : O)
    if (k == key) return &v;
  return nullptr;
}

std::string TJson::Str(std::string_view key) const {
  const TJson* v = Find(key);
  return v && v->K == String ? v->S : std::string();
}

namespace {
// A recursive descent parser: p is the next unread byte, and each reading method leaves it just
// past what it took. Nested arrays and objects recurse through Value(), and errors surface as
// exceptions.
struct TJsonParser {
  std::string_view s;
  size_t p = 0;
  void Ws() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  [[noreturn]] void Bad() { throw std::runtime_error("bad JSON at " + std::to_string(p)); }
  // Expects p on the opening quote, which it skips, and ends past the closing one.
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
            if (cp >= 0xD800 && cp < 0xDC00 && s.substr(p, 2) == "\\u") {
              unsigned lo = std::stoul(std::string(s.substr(p + 2, 4)), nullptr, 16);
              p += 6;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            if (cp < 0x80)
              out += static_cast<char>(cp);
            else if (cp < 0x800) {
              // For example, 0xE9 becomes C3 A9.
              out += static_cast<char>(0xC0 | (cp >> 6));
              out += static_cast<char>(0x80 | (cp & 63));
            } else if (cp < 0x10000) {
              out += static_cast<char>(0xE0 | (cp >> 12));
              out += static_cast<char>(0x80 | ((cp >> 6) & 63));
              out += static_cast<char>(0x80 | (cp & 63));
            } else {
              out += static_cast<char>(0xF0 | (cp >> 18));
              out += static_cast<char>(0x80 | ((cp >> 12) & 63));
              out += static_cast<char>(0x80 | ((cp >> 6) & 63));
              out += static_cast<char>(0x80 | (cp & 63));
            }
            break;
          }
          // Covers the escaped quote, backslash and slash, which stand for themselves.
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
      if (s[p] == '}') {
        ++p;
        return v;
      }
      for (;;) {
        Ws();
        std::string k = Str();
        Ws();
        if (s[p++] != ':') Bad();
        // Members keep the text's order, and duplicate names are all kept.
        v.O.emplace_back(k, Value());
        Ws();
        if (s[p] == ',') {
          ++p;
          continue;
        }
        if (s[p++] != '}') Bad();
        return v;
      }
    }
    if (c == '[') {
      v.K = TJson::Array;
      ++p;
      Ws();
      if (s[p] == ']') {
        ++p;
        return v;
      }
      for (;;) {
        v.A.push_back(Value());
        Ws();
        if (s[p] == ',') {
          ++p;
          continue;
        }
        if (s[p++] != ']') Bad();
        return v;
      }
    }
    if (c == '"') {
      v.K = TJson::String;
      v.S = Str();
      return v;
    }
    if (s.substr(p, 4) == "true") {
      p += 4;
      v.K = TJson::Bool;
      v.B = true;
      return v;
    }
    if (s.substr(p, 5) == "false") {
      p += 5;
      v.K = TJson::Bool;
      return v;
    }
    if (s.substr(p, 4) == "null") {
      p += 4;
      return v;
    }
    // Takes the longest run of number characters and leaves its form to stod, so 1.5e3 gives 1500.
    // An empty run means that no value starts here.
    size_t e = p;
    while (e < s.size() && std::string_view("+-0123456789.eE").find(s[e]) != std::string_view::npos) ++e;
    if (e == p) Bad();
    v.K = TJson::Number;
    v.N = std::stod(std::string(s.substr(p, e - p)));
    p = e;
    return v;
  }
};
}  // namespace

// Reads one value and looks at nothing after it. The tree holds its own copies, so the text need
// not outlive the call.
TJson ParseJson(std::string_view text) {
  TJsonParser p{text};
  return p.Value();
}

void TFolderTest::SetUp() {
  Folder = lds::testing::NewTestFolder();
  TRegistryStore::SetDefaultFile(Folder + "/registry");
  Session = Folder + "/s.uld";
}

int UnusedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, which lets the system pick a free one; getsockname then reads it back. The
  // socket never listens and is closed before the return.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

TScriptServer::TScriptServer(const std::string& script, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, while its standard error stays that
  // of the test.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> words{"/usr/bin/python3", script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete here: adding to it later
  // could move them.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&Pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("can not start /usr/bin/python3 with " + script);
  }
  // The parent's write end is closed by now, so a child that exits without a word ends the loop
  // instead of hanging it. The text up to the newline is taken as the port.
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') Port += c;
  ::close(fds[0]);
  // The destructor does not run when a constructor throws, so the child is stopped and reaped
  // here.
  if (Port.empty()) {
    ::kill(Pid, SIGTERM);
    ::waitpid(Pid, nullptr, 0);
    throw std::runtime_error("the server " + script + " did not say its port");
  }
}

// waitpid reaps the child so that no zombie stays, and it blocks until the child is gone, so a
// script has to end on SIGTERM.
TScriptServer::~TScriptServer() {
  ::kill(Pid, SIGTERM);
  ::waitpid(Pid, nullptr, 0);
}

}  // namespace lds::test
