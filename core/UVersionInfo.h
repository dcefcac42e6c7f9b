// Version and platform texts: the program's version (set by the build), the operating system,
// language, decimal separator, and the version and bitness of programs named in the registry.
#pragma once

#include <string>
#include <string_view>

namespace lds {

/// Four-part version of the file: the build's version for the program itself, "x.x.x.x" for a
/// file that carries none.
std::string GetFileVersionText(const std::string& fileName);
/// The version text of the running program (the project version of the build).
std::string GetProgramVersion();
struct TVersionParts {
  std::string Major, Minor, Build, Release;
};
/// Three parts before ".", "x" for a missing or empty one; the rest is the fourth (Build).
TVersionParts SplitVersionText(std::string_view text);
/// "major.minor" of GetFileVersionText.
std::string GetExeMajorMinorVersion(const std::string& fileName);
/// "v%d.%d.%d build %d"; "GetFileVersionInfo failed: (%d) %s" when the file cannot be examined;
/// empty when it carries no version.
std::string GetFileVersionDetail(const std::string& fileName);
/// GetFileVersionText of the program followed by " (" + GetAppArch() + ")".
std::string GetAppVersionText();
/// Bitness of the running program: "x64" or "x86".
std::string GetAppArch();
/// "%s (Version %d.%d, Build %d, %s)": system name, kernel version and edition.
std::string GetOSVersionText();
bool IsOS64Bit();
std::string GetOSArch();
/// Language of the user's locale settings (LC_ALL, LC_MESSAGES, LANG), "English" when unset.
std::string GetSystemLanguage();
/// The program's decimal separator (FormatSettings).
char GetDecimalSeparator();
/// Screen pixels per inch divided by 96; without a screen 1.
double GetScreenScale();
/// Paths kept in "Software\Korvell\<program name>" ("AccessPath", "ExcelPath"; created empty).
std::string GetAccessPath();
std::string GetExcelPath();
std::string GetAccessVersion();
std::string GetExcelVersion();
std::string GetAccessArch();
std::string GetExcelArch();
/// "x64" for a 64-bit program file (ELF or PE), else "x86" (also when it cannot be read).
std::string GetBinaryArch(const std::string& fileName);

}  // namespace lds
