// The fixture of the tests that run the program as a process on sessions written into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "MongoTestUtil.h"
#include "ShellTestSupport.h"
#include "TempHome.h"

namespace lds::test {

inline const std::string kCountRecords = std::string(LDS_TEST_DATA_DIR) + "/count_records.py";
inline const std::string kTables = std::string(LDS_TEST_DATA_DIR) + "/uls_tables.py";

/// A file whose table its format's own reader reads (tests/ui/data/uls_tables.py).
struct TTableFile {
  std::string Name;
  std::string Format;  ///< csv, json, jsonlines, jsonobjects, xml, html, xlsx, xls, postgres, sqlite
  std::string File;
  std::string Columns;            ///< of the SQL table: "name:kind,..."
  std::vector<std::string> Keys;  ///< rows the SQL table holds before the script, by its first column
  std::string Table = "t";        ///< the SQL table the script writes
};

/// "first,...,last".
inline std::string Ids(int first, int last) {
  std::string ids;
  for (int i = first; i <= last; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(i);
  return ids;
}

/// The lines of a program's output, each without its "\n".
inline std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

/// Whether the lines hold the line.
inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// The files the notes "Please see the Bad File: <file>." on stderr name, in the order said.
inline std::vector<std::string> BadFilesNamed(const std::string& err) {
  static const std::regex kNote("Please see the Bad File: (.*)\\.\n");
  std::vector<std::string> files;
  for (auto m = std::sregex_iterator(err.begin(), err.end(), kNote); m != std::sregex_iterator(); ++m)
    files.push_back((*m)[1].str());
  return files;
}

/// The records python's csv finds in a rejected-rows file, each one's fields sorted (the columns come
/// in the document model's order): "," between fields, ";" between records.
inline std::string RejectedRecords(const std::string& file) {
  std::string out;
  if (RunPython({"-c",
                 "import csv,sys; print(';'.join(','.join(sorted(r)) for r in csv.reader(open(sys.argv[1], "
                 "newline='', encoding='utf-8-sig'))))",
                 file},
                out) != 0)
    return "reader failed: " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class TRunFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  /// Writes an [Export] section of `lines` into the folder; gives its path.
  std::string Session(const std::string& name, const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"[Export]"};
    all.insert(all.end(), lines.begin(), lines.end());
    WriteLines(Path(name), all);
    return Path(name);
  }
  /// The command line of a run of the session; its log beside it unless `log` names one.
  std::vector<std::string> Args(const std::string& session, int port, const std::string& database = "shop",
                                const std::string& log = "") {
    return {"session=" + session, "logfile=" + (log.empty() ? session + ".log" : log), "Host=127.0.0.1",
            "Port=" + std::to_string(port), "Database=" + database};
  }
  /// Writes the data set the python maker makes (its arguments, then the data folder) and starts
  /// `Server` on it.
  void ServeDataSet(std::vector<std::string> maker) {
    maker.push_back(Path("data"));
    std::string out;
    ASSERT_EQ(RunPython(maker, out), 0) << out;
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", Path("data")});
  }
  /// Runs the session against `Server`'s database, as Args says; the exit status, stderr in `Err`.
  int RunSession(const std::string& session, const std::string& database, const std::string& log = "") {
    Err.clear();
    return RunLodestrand(Args(session, Server->Port(), database, log), Folder, nullptr, &Err);
  }
  /// Runs the session with a home folder of the case's own; the exit status, stderr in `err`.
  int RunAtHome(const std::string& session, int port, const std::string& home, std::string& err,
                const TEnvChanges& more = {}) {
    TEnvChanges env = {{"HOME", home}, {"XDG_DOCUMENTS_DIR", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}};
    env.insert(env.end(), more.begin(), more.end());
    return RunProgram("lodestrand", Args(session, port), Folder, env, nullptr, &err);
  }
  /// The _ids of the records the format's reader finds in the file, or its complaint.
  std::string ReadIds(const std::string& kind, const std::string& file, const std::string& table = "") {
    std::string out;
    std::vector<std::string> args = {kCountRecords, kind, file};
    if (!table.empty()) args.push_back(table);
    if (RunPython(args, out) != 0) return "reader failed: " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  /// Each file's table as its reader sees it, by name: the header's names and each record's values,
  /// "|" between them, a line each ("refused: ..." where the reader refuses the file).
  std::map<std::string, std::string> ReadTables(const std::vector<TTableFile>& files) {
    auto quoted = [](const std::string& text) {
      std::string q = "\"";
      for (char c : text) q += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      return q + "\"";
    };
    std::string manifest = "[";
    for (const TTableFile& f : files) {
      std::string keys;
      for (const std::string& key : f.Keys) keys += (keys.empty() ? "" : ",") + quoted(key);
      manifest += std::string(manifest.size() > 1 ? "," : "") + "{\"name\": " + quoted(f.Name) +
                  ", \"format\": " + quoted(f.Format) + ", \"file\": " + quoted(f.File) +
                  ", \"table\": " + quoted(f.Table) + ", \"columns\": " + quoted(f.Columns) + ", \"keys\": [" + keys +
                  "]}";
    }
    WriteFile(Path("manifest.json"), manifest + "]");
    std::string out;
    EXPECT_EQ(RunPython({kTables, Path("manifest.json")}, out), 0) << out;
    std::map<std::string, std::string> tables;
    std::string* current = nullptr;
    for (const std::string& line : OutputLines(out)) {
      if (line.starts_with("== "))
        current = &tables[line.substr(3)];
      else if (current)
        *current += line + "\n";
    }
    return tables;
  }
  /// The names in the folder, sorted.
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Folder;
  std::unique_ptr<TTestServer> Server;  ///< the one ServeDataSet started
  std::string Err;                      ///< stderr of the last RunSession
};

}  // namespace lds::test
