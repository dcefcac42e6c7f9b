// Version and platform texts.
#include "core/UVersionInfo.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/ByteReader.h"
#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/URegistry.h"

#ifndef LDS_VERSION
// Used only when the build defines no LDS_VERSION; GetFileVersionDetail then gives "v0.0.0 build
// 0" for the program itself.
#define LDS_VERSION "0.0.0.0"
#endif

namespace lds {

namespace {

// Compares the identity of the files, not the spelling of the paths, so a relative path or a link
// to the executable also matches. An error such as a missing file lands in ec and counts as no
// match instead of throwing.
bool IsProgramFile(const std::string& fileName) {
  std::error_code ec;
  std::string exe = GetExeName();
  return !exe.empty() && std::filesystem::equivalent(fileName, exe, ec) && !ec;
}

std::string ProductKey() { return "Software\\Korvell\\" + GetFileNameNoExt(GetExeName()); }

std::string OsReleaseName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // Quotes are removed only as a matching pair; the size test keeps a lone quote from counting
    // as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "Linux";
}

// Leaves pos at the first unread character; without a digit the result is 0 and pos stays. Reading
// stops once n reaches 100000000, so the largest result is 999999999 and the int cannot overflow.
int LeadingNumber(std::string_view s, size_t& pos) {
  int n = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 100000000) n = n * 10 + (s[pos++] - '0');
  return n;
}

}  // namespace

std::string GetProgramVersion() { return LDS_VERSION; }

std::string GetFileVersionText(const std::string& fileName) {
  return IsProgramFile(fileName) ? GetProgramVersion() : "x.x.x.x";
}

TVersionParts SplitVersionText(std::string_view text) {
  std::string rest(text);
  std::string parts[3];
  for (auto& part : parts) {
    size_t dot = rest.find('.');
    if (dot == std::string::npos) {
      // The rest is not consumed here, so "5.1" gives Major "5", Minor "x", Release "x" and Build
      // "1".
      part = "x";
      continue;
    }
    part = dot == 0 ? "x" : rest.substr(0, dot);
    rest.erase(0, dot + 1);
  }
  return TVersionParts{parts[0], parts[1], rest, parts[2]};
}

std::string GetExeMajorMinorVersion(const std::string& fileName) {
  TVersionParts v = SplitVersionText(GetFileVersionText(fileName));
  return v.Major + "." + v.Minor;
}

std::string GetFileVersionDetail(const std::string& fileName) {
  if (!FileExists(fileName)) return Format("GetFileVersionInfo failed: (%d) %s", ENOENT, std::strerror(ENOENT));
  if (!IsProgramFile(fileName)) return {};
  std::string_view v = LDS_VERSION;
  int n[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    // Each number keeps its low 16 bits, so 70000 would show as 4464.
    n[i] = LeadingNumber(v, pos) & 0xFFFF;
    // Only a dot is stepped over. At any other character pos stays put and the remaining numbers
    // are 0: "1.2-beta" gives "v1.2.0 build 0".
    if (pos < v.size() && v[pos] == '.') ++pos;
  }
  return Format("v%d.%d.%d build %d", n[0], n[1], n[2], n[3]);
}

std::string GetAppArch() { return sizeof(void*) == 8 ? "x64" : "x86"; }

std::string GetAppVersionText() { return GetFileVersionText(GetExeName()) + " (" + GetAppArch() + ")"; }

std::string GetOSVersionText() {
  utsname u{};
  std::string name = OsReleaseName();
  int major = 0, minor = 0, build = 0;
  std::string machine;
  // If uname fails, the numbers stay 0 and the empty machine name leads to "32-bit Edition".
  if (::uname(&u) == 0) {
    std::string_view release = u.release;
    size_t pos = 0;
    // A release such as "5.15.0-91-generic" gives 5, 15 and 0; what follows the third number is
    // ignored.
    major = LeadingNumber(release, pos);
    if (pos < release.size() && release[pos] == '.') ++pos;
    minor = LeadingNumber(release, pos);
    if (pos < release.size() && release[pos] == '.') ++pos;
    build = LeadingNumber(release, pos);
    machine = u.machine;
  }
  // Names such as x86_64 and aarch64 contain "64"; s390x is 64-bit without showing it, so it is
  // tested by name.
  bool is64 = machine.find("64") != std::string::npos || machine == "s390x";
  return Format("%s (Version %d.%d, Build %d, %s)", name.c_str(), major, minor, build,
                is64 ? "64-bit Edition" : "32-bit Edition");
}

bool IsOS64Bit() { return GetOSVersionText().find("64") != std::string::npos; }

std::string GetOSArch() { return IsOS64Bit() ? "x64" : "x86"; }

std::string GetSystemLanguage() {
  // The first variable that is set and not empty decides, in the order of precedence POSIX gives
  // them.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(variable);
    if (!v || !*v) continue;
    std::string value = v;
    // Cuts the encoding and modifier: "de_DE.UTF-8" becomes "de_DE". Without either, the whole
    // value stays.
    value = value.substr(0, value.find_first_of(".@"));
    // Ends the search, so "C" in LC_ALL gives "English" even when LANG names a language.
    if (value == "C" || value == "POSIX") break;
    return value.substr(0, 255);
  }
  return "English";
}

char GetDecimalSeparator() { return FormatSettings().DecimalSeparator; }

double GetScreenScale() { return 1.0; }

std::string GetAccessPath() { return GetRegistryValue(ProductKey(), "AccessPath"); }
std::string GetExcelPath() { return GetRegistryValue(ProductKey(), "ExcelPath"); }

std::string GetAccessVersion() {
  std::string path = GetAccessPath();
  return path.empty() ? std::string() : GetFileVersionDetail(path);
}

std::string GetExcelVersion() {
  std::string path = GetExcelPath();
  return path.empty() ? std::string() : GetFileVersionDetail(path);
}

std::string GetAccessArch() { return GetBinaryArch(GetAccessPath()); }
std::string GetExcelArch() { return GetBinaryArch(GetExcelPath()); }

std::string GetBinaryArch(const std::string& fileName) {
  if (fileName.empty()) return "x86";
  std::ifstream in(fileName, std::ios::binary);
  char head[64] = {};
  in.read(head, sizeof head);
  size_t got = static_cast<size_t>(in.gcount());
  // The signature is split into two literals because the E would otherwise be read as another hex
  // digit of the escape. The fifth byte is the ELF class, hence the need for five bytes.
  if (got >= 5 && std::memcmp(head,
                              "\x7F"
                              "ELF",
                              4) == 0)
    return head[4] == 2 ? "x64" : "x86";
  // The offset of the PE header occupies bytes 60 to 63, so all 64 bytes must have been read.
  if (got >= 64 && head[0] == 'M' && head[1] == 'Z') {
    // PE: the COFF machine field follows the "PE\0\0" signature.
    uint32_t peOffset = LoadLE32(head + 60);
    char pe[6] = {};
    in.clear();
    in.seekg(peOffset);
    in.read(pe, sizeof pe);
    if (in.gcount() == 6 && std::memcmp(pe, "PE\0\0", 4) == 0) {
      unsigned machine = LoadLE16(pe + 4);
      // The answer tells bitness, not processor family: three machine codes share "x64" and all
      // others give "x86".
      return (machine == 0x8664 || machine == 0xAA64 || machine == 0x200) ? "x64" : "x86";
    }
  }
  return "x86";
}

}  // namespace lds
