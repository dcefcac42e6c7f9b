// Test equipment every test folder may use: the source and program folders, files, commands,
// hex bytes, a small JSON reader and loopback ports. Needs nothing but the core library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TempHome.h"
#include "core/SysUtils.h"

namespace lds::test {

/// The repository's root folder.
inline std::string SourceDir() { return LDS_SOURCE_DIR; }
/// The folder of the built programs (lodestrand, lds-test-mongod).
inline std::string BinDir() { return LDS_BIN_DIR; }

/// The file's bytes; an exception naming the file when it cannot be read.
std::string ReadFileBytes(const std::string& path);
/// The file's bytes, "" when it is missing.
std::string ReadText(const std::string& path);
inline std::string ReadFile(const std::string& path) { return ReadText(path); }
void WriteFileBytes(const std::string& path, const std::string& bytes);
inline void WriteFile(const std::string& path, const std::string& bytes) { WriteFileBytes(path, bytes); }
/// Writes the lines joined by CR LF.
void WriteLines(const std::string& path, const std::vector<std::string>& lines);
/// A file in this process's temporary folder, which is removed when the tests end.
std::filesystem::path TempPath(const std::string& name);

/// Runs a shell command; returns its exit status and fills its output (standard error included).
int RunCommand(const std::string& cmd, std::string* out = nullptr);
/// Runs python3 with the arguments, each quoted for the shell; its exit status, output in `out`.
int RunPython(const std::vector<std::string>& args, std::string& out);
std::string Python();
bool HaveTool(const std::string& tool);

std::string FromHex(std::string_view hex);
std::string ToHex(std::string_view bytes);

/// The message of the lds::Exception that `f` raises, or "(no exception)".
template <class F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const lds::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

/// A parsed JSON value (enough for test-vector files).
struct TJson {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<TJson> A;
  std::vector<std::pair<std::string, TJson>> O;
  const TJson* Find(std::string_view key) const;
  std::string Str(std::string_view key) const;  ///< a string member or ""
};
TJson ParseJson(std::string_view text);
/// The text as a JSON string, quotes included (for case files the python judges read).
std::string JsonString(std::string_view text);

/// A fixture with a fresh folder named after the test that also holds the test's registry store, and
/// a session file name in it.
class TFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  std::string Folder, Session;
};

/// A loopback port with nothing listening on it.
int UnusedPort();

/// A python3 server script that prints its port on its first line; stopped with the object.
class TScriptServer {
public:
  explicit TScriptServer(const std::string& script, const std::vector<std::string>& args = {});
  ~TScriptServer();
  TScriptServer(const TScriptServer&) = delete;
  TScriptServer& operator=(const TScriptServer&) = delete;
  /// "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + Port + path; }

  int Pid = 0;
  std::string Port;
};

}  // namespace lds::test
