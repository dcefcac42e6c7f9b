// Test equipment of the command-line tests: runs the program and reads its logs.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace lds::test {

/// Changes of a run's environment: each variable set to its value, or removed without one.
using TEnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// Runs build/bin/lodestrand with the arguments in the folder, without a display; the exit status.
/// What it printed on stdout and stderr goes to `out` and `err` when given.
int RunLodestrand(const std::vector<std::string>& args, const std::string& folder, std::string* out = nullptr,
                  std::string* err = nullptr);
/// Runs a program of build/bin (`lodestrand`, `lds-test-mongod`) as RunLodestrand does, with the
/// environment changed as `env` says (a HOME of the case's own, a variable removed); the exit status.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const TEnvChanges& env, std::string* out = nullptr, std::string* err = nullptr);
/// RunProgram with a limit on the size of the files the program writes (bytes; 0 for none), as a shell's
/// "ulimit -f" sets it, SIGXFSZ at its default.
int RunProgramWith(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   const TEnvChanges& env, long long fileSizeLimit, std::string* out = nullptr,
                   std::string* err = nullptr);
/// Starts build/bin/lodestrand as RunLodestrand does without waiting; stderr goes to the file
/// `errFile`; with `openFilesLimit`, under that limit of open files (soft and hard, as "ulimit -n"
/// sets it). The process id.
int StartLodestrand(const std::vector<std::string>& args, const std::string& folder, const std::string& errFile,
                    long long openFilesLimit = 0);
/// Waits for a process StartLodestrand started; its exit status, -1 when a signal ended it.
int WaitLodestrand(int pid);

/// The texts of the log lines, without their time stamps ("[error]\t" and the like kept).
std::vector<std::string> LogTexts(const std::string& path);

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
