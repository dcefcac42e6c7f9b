// The test server launcher, a scripted loopback server and wire replies for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"

namespace lds::test {

/// A running lds-test-mongod on a free loopback port; stopped on destruction.
class TTestServer {
public:
  explicit TTestServer(std::vector<std::string> args = {});
  ~TTestServer();
  int Port() const { return port_; }
  /// The server's process, for tests that stop it (SIGSTOP) as a hung server.
  int Pid() const { return pid_; }

private:
  int pid_ = -1;
  int port_ = 0;
};

/// A one-connection loopback server whose answers the test scripts; records every request.
class TFakeServer {
public:
  /// `answer` gets each request's bytes and gives the reply bytes (empty: no reply).
  explicit TFakeServer(std::function<std::string(const std::string&)> answer);
  ~TFakeServer();
  int Port() const { return port_; }
  std::vector<std::string> Requests();  ///< waits until the client has closed

private:
  void Run();
  std::function<std::string(const std::string&)> answer_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

/// An OP_REPLY answering `responseTo` with the given document bytes.
std::string MakeReply(int32_t responseTo, int32_t flags, int64_t cursorId, const std::vector<std::string>& docs);
/// The request id and the opcode of a request.
int32_t RequestIdOf(const std::string& request);

/// A data folder with a collection per entry {db/coll, json lines}, made in a temporary folder.
std::string MakeDataDir(const std::vector<std::pair<std::string, std::string>>& collections);

}  // namespace lds::test
