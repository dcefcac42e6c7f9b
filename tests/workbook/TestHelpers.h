// Helpers of the workbook tests: temporary files and running peer tools.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "workbook/XLSOPCPackage.h"

namespace lds::test {

/// A zip archive holding name -> text pairs, written by our own archive.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  for (const auto& [name, text] : parts) {
    TMemoryStream s{text};
    zip.AddFile(name, s);
  }
  zip.Close();
  return out.DataString();
}

/// All that a stream still has to give.
inline std::string Slurp(TStream& s) {
  std::string out;
  char buf[777];
  size_t n;
  while ((n = s.Read(buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

/// Streams a part's text into the package and closes its item.
inline void WritePartText(TOPC_XLSX& p, TOPCItem* item, const std::string& text) {
  TStream* s = p.BeginWriteItem(item);
  s->WriteString(text);
  p.EndWriteItem(s);
  p.CloseItem(item);
}

/// A relationships part with the given Relationship elements.
inline std::string Rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
         "</Relationships>";
}

inline std::string Rel(const std::string& id, const std::string& type, const std::string& target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

/// A file in this process's temporary folder, which is removed when the tests end.
inline std::filesystem::path TempPath(const std::string& name) {
  static const struct TDir {
    std::filesystem::path Path = std::filesystem::temp_directory_path() / ("lds_wbxml_" + std::to_string(::getpid()));
    ~TDir() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  } dir;
  std::filesystem::create_directories(dir.Path);
  return dir.Path / name;
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

/// Runs a shell command; returns its exit status and fills its standard output.
inline int RunCommand(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  int rc = ::pclose(p);
  if (out) *out = s;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline bool HaveTool(const std::string& tool) { return RunCommand("command -v " + tool + " >/dev/null") == 0; }

}  // namespace lds::test
