// The test server launcher, a scripted loopback server and wire replies for the tests.
#include "MongoTestUtil.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lds::test {

// Gives tests two loopback peers: a real server run as a child process, and a scripted one run on
// a thread. The child reports its port as the first line of its standard output, which the
// constructor reads through a pipe before it returns. The scripted server takes one connection,
// records each request, then sends what the callback returns, which MakeReply and RequestIdOf help
// to build. Both destructors wait for their process or thread to end.
TTestServer::TTestServer(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string exe = BinDir() + "/lds-test-mongod";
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
    // Reached only when execv fails; the pipe then closes without a line, so the parent parses
    // port 0 and throws.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see end of file if the
  // child dies silently.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("lds-test-mongod did not start: '" + line + "'");
  }
}

TTestServer::~TTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a server a test stopped takes the signal only once it runs again
    waitpid(pid_, nullptr, 0);
  }
}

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

TFakeServer::~TFakeServer() {
  // Wakes a Run still blocked in accept, so the join can finish even if no client ever connected.
  shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(listen_);
}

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
    // The length counts the whole message including its 16-byte header, so 16 is the least valid
    // value; the cap is 16 MiB.
    if (len < 16 || len > (1 << 24)) break;
    std::string msg(header, 4);
    msg.resize(static_cast<size_t>(len));
    if (!readExact(msg.data() + 4, msg.size() - 4)) break;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(msg);
    }
    const std::string reply = answer_(msg);
    // An empty reply sends nothing and keeps the connection open for the next request.
    if (!reply.empty() && send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
  }
  close(fd);
}

std::vector<std::string> TFakeServer::Requests() {
  // Joining first makes the list final; a later call finds the thread already joined and just
  // copies.
  shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string MakeReply(int32_t responseTo, int32_t flags, int64_t cursorId, const std::vector<std::string>& docs) {
  // 16 header bytes plus 20 reply bytes; fields not filled below stay zero. Two 5-byte documents
  // give a total length of 46.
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

int32_t RequestIdOf(const std::string& request) {
  int32_t id;
  std::memcpy(&id, request.data() + 4, 4);
  return id;
}

std::string MakeDataDir(const std::vector<std::pair<std::string, std::string>>& collections) {
  static int counter = 0;
  const std::string dir = lds::testing::NewTempFolder("mongo-data-" + std::to_string(++counter));
  for (const auto& [name, json] : collections) {
    const std::filesystem::path file = std::filesystem::path(dir) / (name + ".json");
    // A name such as "db/coll" needs its "db" subfolder before the file can be created.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << json;
  }
  return dir;
}

}  // namespace lds::test
