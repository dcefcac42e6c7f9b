// Session-file INI reading and writing.
#include "engine/USessionIni.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Counted in UTF-16 units, not bytes; longer values are cut on reading, while writing has no
// limit.
constexpr size_t kMaxValueUnits = 307200;

// Trims control characters as well as spaces. The unsigned cast keeps bytes from 0x80 up, as in
// UTF-8 letters, from counting as negative and being cut. The result points into the caller's
// text.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Text after the first "]" is ignored, so "[ Main ] x" names the section "Main". Pass a null name
// when only the yes or no matters.
bool IsSectionLine(std::string_view line, std::string_view* name) {
  std::string_view t = TrimView(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  if (name) *name = TrimView(t.substr(1, close - 1));
  return true;
}

// Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". The value keeps its blanks
// here, and both outputs stay untouched on false.
bool SplitKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = TrimView(line);
  if (t.empty() || t.front() == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = TrimView(t.substr(0, eq));
  *value = t.substr(eq + 1);
  return true;
}

}  // namespace

// A missing file is no error: the object starts with no lines, and writes build them up.
TSessionIniFile::TSessionIniFile(std::string fileName) : FileName_(std::move(fileName)) {
  std::error_code ec;
  if (FileName_.empty() || !std::filesystem::is_regular_file(FileName_, ec)) return;
  std::string text = DecodeTextBytes(ReadFileBytes(FileName_));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string::npos) {
      Lines_.push_back(text.substr(pos));
      break;
    }
    Lines_.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
    // CR LF counts as one break; without this skip each such line would be followed by an empty
    // one.
    if (text[eol] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
}

// The first matching section wins, so keys in a later section of the same name are not found.
int TSessionIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < Lines_.size(); ++i) {
    std::string_view name;
    if (IsSectionLine(Lines_[i], &name) && SameText(name, section)) return static_cast<int>(i);
  }
  return -1;
}

// Needs a real header index, so callers rule out -1 first. The search ends at the next header.
int TSessionIniFile::FindKey(int sectionLine, std::string_view key) const {
  for (size_t i = static_cast<size_t>(sectionLine) + 1; i < Lines_.size(); ++i) {
    if (IsSectionLine(Lines_[i], nullptr)) break;
    std::string_view k, v;
    if (SplitKeyLine(Lines_[i], &k, &v) && SameText(k, key)) return static_cast<int>(i);
  }
  return -1;
}

bool TSessionIniFile::ValueExists(std::string_view section, std::string_view key) const {
  int s = FindSection(section);
  return s >= 0 && FindKey(s, key) >= 0;
}

std::string TSessionIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  int s = FindSection(section);
  if (s < 0) return std::string(def);
  int k = FindKey(s, key);
  if (k < 0) return std::string(def);
  std::string_view name, value;
  SplitKeyLine(Lines_[static_cast<size_t>(k)], &name, &value);
  value = TrimView(value);
  // Trimming came first, so blanks inside the quotes survive. The size check keeps a lone quote
  // from counting as a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  // The byte count is never below the UTF-16 count for UTF-8 text, so shorter values skip the
  // costlier cut.
  if (value.size() > kMaxValueUnits) return Utf16Left(value, kMaxValueUnits);
  return std::string(value);
}

// A key that is present but empty also gives the default.
int TSessionIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  std::string v = ReadString(section, key, "");
  if (v.empty()) return def;
  auto r = TryStrToInt(v);
  return r ? *r : def;
}

bool TSessionIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Changes only the lines in memory; UpdateFile must follow to store them. A replaced line loses
// its old spacing.
void TSessionIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  int s = FindSection(section);
  if (s < 0) {
    // Sets a new section apart with one blank line, unless the text already ends with one.
    if (!Lines_.empty() && !TrimView(Lines_.back()).empty()) Lines_.push_back("");
    Lines_.push_back("[" + std::string(section) + "]");
    Lines_.push_back(line);
    return;
  }
  int k = FindKey(s, key);
  if (k >= 0) {
    Lines_[static_cast<size_t>(k)] = line;
    return;
  }
  // After the section's last key, before trailing blank lines.
  size_t end = static_cast<size_t>(s) + 1;
  while (end < Lines_.size() && !IsSectionLine(Lines_[end], nullptr)) ++end;
  // With the header at 0, a key at 1, a blank at 2 and the next header at 3, end is 3 and the new
  // line goes in at 2.
  size_t at = end;
  while (at > static_cast<size_t>(s) + 1 && TrimView(Lines_[at - 1]).empty()) --at;
  Lines_.insert(Lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void TSessionIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TSessionIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Every line ends in CR LF on disk, whatever break it was loaded with.
void TSessionIniFile::UpdateFile() const {
  std::string text;
  for (const std::string& l : Lines_) {
    text += l;
    text += "\r\n";
  }
  std::string tmp = FileName_ + ".tmp~";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError("Can not create file " + tmp + ": " + std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write error shows in the check below, before the
    // target is replaced.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      throw EInOutError("Can not write file " + tmp);
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, FileName_, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw EInOutError("Can not replace file " + FileName_ + ": " + ec.message());
  }
}

// The file need not exist: "." and ".." are resolved in the text alone, and a failure returns the
// name unchanged.
std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return fileName;
  std::error_code ec;
  auto p = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : p.lexically_normal().string();
}

std::string ReadFileBytes(const std::string& fileName) {
  // Binary mode keeps line breaks and any encoding mark as stored, for the decoding that follows.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EInOutError("Can not open file " + fileName + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lds
