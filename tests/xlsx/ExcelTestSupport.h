// Equipment of the Excel export tests: the peers' judge, writer runs without an engine, and command-line
// runs of sessions against the test server.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MongoTestUtil.h"
#include "TempHome.h"
#include "TestSupport.h"
#include "xlsx/UDirectExcelWriter.h"

namespace lds::test {

inline const std::string kExcelJudge = std::string(LDS_TEST_DATA_DIR) + "/excel_judge.py";

/// Output of excel_judge.py; the test fails when the script does.
inline std::string ExcelJudge(const std::vector<std::string>& args) {
  std::vector<std::string> all{kExcelJudge};
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(RunPython(all, out), 0) << out;
  return out;
}

/// Sheet names of a workbook in order, as openpyxl (xlrd for XLS content) reads them.
inline std::vector<std::string> SheetNamesOf(const std::string& book) {
  std::vector<std::string> names;
  std::string out = ExcelJudge({"sheets", book}), line;
  for (char c : out) {
    if (c != '\n')
      line += c;
    else
      names.push_back(line), line.clear();
  }
  return names;
}

/// One export through the writer as the engine drives it.
struct TWriterRun {
  TWriterRun(const std::string& file, const std::vector<std::string>& fields,
             const std::map<std::string, TFieldType>& types = {}, const std::string& sheet = "Data",
             int32_t limit = 65536, const std::string& saveType = "Replace") {
    Writer.SetFileName(file);
    TStringList names;
    for (const auto& f : fields) names.Add(f);
    Writer.SetFieldNames(names);
    Writer.FieldTypes = types;
    Writer.SetSheetName(sheet);
    Writer.SetRecordLimit(limit);
    Writer.SetSaveType(saveType);
  }
  void Record(const std::vector<std::string>& values) {
    Writer.BeginRecord();
    for (size_t i = 0; i < values.size(); ++i) Writer.SetValue(int(i), values[i]);
    Writer.Write();
  }
  /// BeforeWork, the records, AfterWork.
  void Run(const std::vector<std::vector<std::string>>& records) {
    Writer.BeforeWork();
    for (const auto& r : records) Record(r);
    Writer.AfterWork();
  }
  TDirectExcelWriter Writer;
};

/// Writes an [Export] session file of the lines.
inline void WriteSession(const std::string& path, const std::vector<std::string>& lines) {
  std::string text = "[Export]\r\n";
  for (const auto& l : lines) text += l + "\r\n";
  WriteFile(path, text);
}

/// Runs lodestrand on the session from the folder against the server's database, with `env` before it
/// ("LC_ALL=de_DE.UTF-8"); the log is "<session file name>.log" in the folder. The exit status, stderr in `err`.
inline int RunExcelSession(const std::string& folder, const std::string& session, int port, const std::string& database,
                           std::string& err, const std::string& env = "") {
  std::string log = folder + "/" + std::filesystem::path(session).filename().string() + ".log";
  std::string cmd = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" + BinDir() +
                    "/lodestrand' 'session=" + session + "' 'logfile=" + log +
                    "' Host=127.0.0.1 Port=" + std::to_string(port) + " Database=" + database + " 2>&1";
  return RunCommand(cmd, &err);
}

/// JSON lines of `count` documents: an integer, a fraction, a text with a comma and quotes, a date, a Boolean.
inline std::string PeopleJson(int count) {
  std::string json;
  for (int i = 1; i <= count; ++i) {
    json += "{\"_id\": " + std::to_string(i) + ", \"name\": \"Name " + std::to_string(i) +
            ", \\\"q\\\"\", \"score\": " + std::to_string(i) + ".5, \"born\": {\"$date\": \"19" +
            std::to_string(50 + i % 50) + "-04-12T00:00:00Z\"}, \"vip\": " + (i % 2 ? "true" : "false") + "}\n";
  }
  return json;
}

// Sessions of every one-file kind against the test server.
class TExcelSessionFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Source = Folder + "/people.jsonl";
    test::WriteFile(Source, test::PeopleJson(10));
    test::WriteFile(Folder + "/people2.jsonl", test::PeopleJson(3));
    Data = test::MakeDataDir({{"shop/people", test::PeopleJson(10)}, {"shop/people2", test::PeopleJson(3)}});
  }
  /// Runs the session lines with an Excel destination and with a CSV one (the reader's texts); the exit status.
  int Run(const std::string& name, const std::vector<std::string>& source, const std::vector<std::string>& excel,
          const std::string& env = "") {
    test::TTestServer server({"--data", Data});
    std::string out;
    std::vector<std::string> csv = source;
    for (const char* l : {"DestType=Csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"})
      csv.push_back(l);
    csv.push_back("DestFile=" + name + ".csv");
    WriteSession(Folder + "/" + name + "-csv" + Ext(source), csv);
    EXPECT_EQ(test::RunExcelSession(Folder, Folder + "/" + name + "-csv" + Ext(source), server.Port(), "shop", out), 0)
        << out;
    std::vector<std::string> lines = source;
    lines.push_back("DestType=Excel");
    lines.insert(lines.end(), excel.begin(), excel.end());
    WriteSession(Folder + "/" + name + Ext(source), lines);
    Output = "";
    return test::RunExcelSession(Folder, Folder + "/" + name + Ext(source), server.Port(), "shop", Output, env);
  }
  static std::string Ext(const std::vector<std::string>& source) {
    for (const auto& l : source) {
      if (l == "ConvertType=MongoQueryToFile") return ".ulq";
      if (l == "ConvertType=MongoCollectionSetToFile") return ".uls";
    }
    return ".uld";
  }
  /// The peers' verdict on a workbook against the CSV export of the same session.
  void Judge(const std::string& book, const std::string& csv, const std::string& source = "") {
    std::string verdict =
        ExcelJudge({"check", Folder + "/" + book, Folder + "/" + csv, source.empty() ? Source : source});
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }

  std::string Folder, Source, Data, Output;
  const std::vector<std::string> kCollection = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                                "SourceCollection=people", "IncludeMongoID=1", "ErrorsToAllow=5"};
};

}  // namespace lds::test
