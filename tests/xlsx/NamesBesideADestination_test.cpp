// What a run does with the names beside its destination, seen in its system calls (strace): a name
// it makes there is opened once, by the call that makes it (O_EXCL), and never again by name, for
// workbooks and text files alike, new and replacing a previous file with its backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

// The calls of the trace that name a path in `folder`, with the path.
struct TCall {
  std::string Line;
  std::string Path;
};

std::vector<TCall> CallsIn(const std::string& trace, const std::string& folder) {
  std::vector<TCall> calls;
  std::istringstream lines(trace);
  std::string line;
  const std::regex quoted("\"([^\"]*)\"");
  while (std::getline(lines, line)) {
    for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) {
      const std::string path = (*it)[1].str();
      if (path.starts_with(folder + "/")) calls.push_back({line, path});
    }
  }
  return calls;
}

TEST(NamesBesideADestination, ANameARunMakesBesideItsDestinationIsOpenedOnlyByTheCallThatMakesIt) {
  ASSERT_EQ(test::RunCommand("strace -V >/dev/null 2>&1"), 0)
      << "strace is missing: tools/setup.sh --tests installs it";
  const std::string folder = testing::NewTempFolder("strace-names");
  const std::string data = test::MakeDataDir({{"shop/people", test::PeopleJson(40)}});
  test::TTestServer server({"--data", data});
  const std::vector<std::string> source = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                           "SourceCollection=people"};
  struct TCase {
    const char* file;
    std::vector<std::string> dest;
  } cases[] = {
      {"out.xlsx", {"DestType=Excel", "SaveType=Replace"}},
      {"out.xls", {"DestType=Excel", "SaveType=Replace"}},
      {"out.csv", {"DestType=Csv", "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"}},
      {"out.json", {"DestType=Json", "Encoding=UTF-8", "JsonFormat=Array Without Name"}},
  };
  for (const TCase& c : cases) {
    // The first run makes the file; the second replaces it, the first going to its backup.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(std::string(c.file) + ", run " + std::to_string(run));
      const std::string dir = folder + "/" + c.file + "-dir";
      std::filesystem::create_directories(dir);
      std::vector<std::string> lines = source;
      lines.insert(lines.end(), c.dest.begin(), c.dest.end());
      lines.push_back("DestFile=" + dir + "/" + c.file);
      const std::string session = folder + "/" + c.file + ".uld", trace = folder + "/trace.txt";
      test::WriteSession(session, lines);
      std::string out;
      const std::string cmd =
          "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" +
          trace + "' -e trace=open,openat,openat2,creat,truncate,link,linkat,rename,renameat,renameat2 '" +
          test::BinDir() + "/lodestrand' 'session=" + session +
          "' Host=127.0.0.1 Port=" + std::to_string(server.Port()) + " Database=shop 2>&1";
      ASSERT_EQ(test::RunCommand(cmd, &out), 0) << out;
      ASSERT_TRUE(std::filesystem::is_regular_file(dir + "/" + c.file));
      EXPECT_EQ(std::filesystem::exists(dir + "/" + c.file + ".bak"), run == 2);
      const std::vector<TCall> calls = CallsIn(test::ReadFile(trace), dir);
      ASSERT_FALSE(calls.empty()) << "the trace names nothing in the destination's folder";
      const std::regex temporary("/\\.[^/]*\\.tmp[A-Za-z0-9]{6}$");
      std::map<std::string, int> opens;
      for (const TCall& call : calls) {
        const bool opened = call.Line.find("open") != std::string::npos ||
                            call.Line.find("creat(") != std::string::npos ||
                            call.Line.find("truncate(") != std::string::npos;
        if (!opened || !std::regex_search(call.Path, temporary)) continue;
        ++opens[call.Path];
        EXPECT_NE(call.Line.find("O_EXCL"), std::string::npos) << "opened by a name made before: " << call.Line;
        EXPECT_NE(call.Line.find("O_NOFOLLOW"), std::string::npos) << call.Line;
      }
      EXPECT_FALSE(opens.empty()) << "the run made no temporary file beside the destination";
      for (const auto& [path, count] : opens) EXPECT_EQ(count, 1) << path << " was opened " << count << " times";
      // Nothing beside the destination is emptied by name.
      for (const TCall& call : calls)
        EXPECT_FALSE(call.Line.find("O_TRUNC") != std::string::npos && call.Path.find(".tmp") != std::string::npos)
            << call.Line;
    }
  }
}

}  // namespace
}  // namespace lds
