// Test equipment of the command-line tests.
#include "ShellTestSupport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace lds::test {

namespace {

// Closes `f`, so the caller must not use it again; a file from tmpfile() vanishes with that. The
// rewind is needed because the child wrote through a duplicated descriptor that shares this file's
// offset, which stands at the end of the output.
std::string ReadAll(FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// In the child: the program with the arguments, in the folder, without a display.
[[noreturn]] void ExecProgram(const std::string& name, const std::vector<std::string>& args, const std::string& folder,
                              const TEnvChanges& env = {}) {
  std::string program = BinDir() + "/" + name;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // Applied after the two removals above, so an entry for DISPLAY overrides them.
  for (const auto& [variable, value] : env) {
    if (value)
      ::setenv(variable.c_str(), value->c_str(), 1);
    else
      ::unsetenv(variable.c_str());
  }
  // An empty folder keeps the current one. Status 126 means the folder could not be entered, 127
  // that execv failed.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
  // execv wants writable, null-terminated strings, so argv points into this copy, which must not
  // change once the pointers are taken.
  std::vector<std::string> copy = args;
  std::vector<char*> argv{program.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

[[noreturn]] void ExecLodestrand(const std::vector<std::string>& args, const std::string& folder) {
  ExecProgram("lodestrand", args, folder);
}

}  // namespace

int RunLodestrand(const std::vector<std::string>& args, const std::string& folder, std::string* out, std::string* err) {
  return RunProgram("lodestrand", args, folder, {}, out, err);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const TEnvChanges& env, std::string* out, std::string* err) {
  return RunProgramWith(program, args, folder, env, {}, out, err);
}

int RunProgramWith(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   const TEnvChanges& env, long long fileSizeLimit, std::string* out, std::string* err) {
  // Files rather than pipes: the parent reads nothing until the child has ended, and a full pipe
  // would block both. Without `out` or `err` the child keeps the inherited stream.
  FILE* outFile = out ? std::tmpfile() : nullptr;
  FILE* errFile = err ? std::tmpfile() : nullptr;
  // Text still buffered here would otherwise show up after the child's output on a shared stdout.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (outFile) ::dup2(::fileno(outFile), 1);
    if (errFile) ::dup2(::fileno(errFile), 2);
    if (fileSizeLimit > 0) {
      // As a shell's "ulimit -f" leaves it: the limit, and the signal past it at its default.
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      // Only the soft limit changes; the hard one stays as getrlimit read it. Both the limit and
      // the signal's default survive execv.
      limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_DFL);
    }
    ExecProgram(program, args, folder, env);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (outFile) *out = ReadAll(outFile);
  if (errFile) *err = ReadAll(errFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StartLodestrand(const std::vector<std::string>& args, const std::string& folder, const std::string& errFile,
                    long long openFilesLimit) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    // If open() itself returned 2, dup2 changed nothing and closing it would lose stderr.
    if (fd > 2) ::close(fd);
    if (openFilesLimit > 0) {
      // As a shell's "ulimit -n" sets it: the soft and the hard limit.
      rlimit limit{static_cast<rlim_t>(openFilesLimit), static_cast<rlim_t>(openFilesLimit)};
      // Ends the child rather than letting the program run without the limit asked for.
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    ExecLodestrand(args, folder);
  }
  return pid;
}

int WaitLodestrand(int pid) {
  int status = 0;
  // A signal handled in this process can interrupt the wait, which is then taken up again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::string text = ReadText(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    // The last line may lack its break: in "a\r\nb" the second search finds none, `end` becomes 4
    // and `pos` 6, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    // "[yyyy-mm-dd hh:mm:ss:zzz] " leads every line of the log and of the outputer.
    if (line.size() > 26 && line[0] == '[' && line[24] == ']')
      texts.push_back(line.substr(26));
    else if (!texts.empty())
      texts.back() += "\n" + line;  // a line of a text that holds line breaks
    else
      texts.push_back(line);
  }
  return texts;
}

TNotAServer::TNotAServer(std::string reply) : Reply(std::move(reply)) {
  Listen = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(Listen, 4);
  // Port 0 made the system pick a free port at bind, so the number has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(Listen, reinterpret_cast<sockaddr*>(&addr), &len);
  Port_ = ntohs(addr.sin_port);
  // Started last, since Run uses Listen and Reply from its first connection on.
  Thread = std::thread([this] { Run(); });
}

// The shutdown makes a blocked accept fail, which ends Run. The descriptor is closed only after
// the join, so the thread cannot meet its number reused.
TNotAServer::~TNotAServer() {
  ::shutdown(Listen, SHUT_RDWR);
  if (Thread.joinable()) Thread.join();
  ::close(Listen);
}

void TNotAServer::Run() {
  for (;;) {
    int fd = ::accept(Listen, nullptr, nullptr);
    if (fd < 0) return;
    char request[4096];
    // A client that closes without sending gets no reply. MSG_NOSIGNAL keeps a client already gone
    // from ending the test process with SIGPIPE.
    if (::recv(fd, request, sizeof request, 0) > 0) ::send(fd, Reply.data(), Reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

}  // namespace lds::test
