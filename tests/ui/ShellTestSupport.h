// Test equipment of the command-line tests: runs the program, writes session files, reads logs.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace lds::test {

/// Runs build/bin/lodestrand with the arguments in the folder, without a display; the exit status.
/// What it printed on stdout and stderr goes to `out` and `err` when given.
int RunLodestrand(const std::vector<std::string>& args, const std::string& folder, std::string* out = nullptr,
                  std::string* err = nullptr);
/// Writes the lines joined by CR LF.
void WriteLines(const std::string& path, const std::vector<std::string>& lines);
/// The file's text, "" when it is missing.
std::string ReadText(const std::string& path);
/// The texts of the log lines, without their time stamps ("[error]\t" and the like kept).
std::vector<std::string> LogTexts(const std::string& path);
/// Runs python3 with the script of tests/ui/data and the arguments; its exit status, output in `out`.
int RunPython(const std::vector<std::string>& args, std::string& out);
/// A loopback port with nothing listening on it.
int UnusedPort();

/// Something on a loopback port that is no MongoDB server: to every connection it sends the same
/// bytes once the first request has come, then closes it.
class TNotAServer {
public:
  explicit TNotAServer(std::string reply);
  ~TNotAServer();
  TNotAServer(const TNotAServer&) = delete;
  TNotAServer& operator=(const TNotAServer&) = delete;
  int Port() const { return Port_; }

private:
  void Run();
  std::string Reply;
  int Listen = -1;
  int Port_ = 0;
  std::thread Thread;
};

}  // namespace lds::test
