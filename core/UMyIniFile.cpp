// INI reading and writing over our own parser; writes replace the file atomically.
#include "core/UMyIniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/UFileUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Other takes in blank lines and text without an "=", so a load followed by a save carries such
// lines through unchanged while lookups pass over them.
enum class TLineKind { Other, Section, Key, Comment };

// Name and Value are views into the line given to ParseLine, so they must not be used once that
// line is changed, moved or freed.
struct TLineInfo {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;   // section or key name, trimmed
  std::string_view Value;  // raw text after "="
};

// The casts to unsigned char matter: bytes of UTF-8 text from 0x80 up would be negative in a
// signed char and would be cut off as blanks.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The first character that is not blank decides before "=" is looked for, so "[a]=b" is a section
// and ";a=b" a comment. From " Port = 80 " come the name "Port" and the value " 80": the blanks at
// the end of the line are already gone.
TLineInfo ParseLine(std::string_view line) {
  TLineInfo info;
  std::string_view t = TrimView(line);
  if (t.empty()) return info;
  if (t[0] == '[') {
    info.Kind = TLineKind::Section;
    std::string_view rest = t.substr(1);
    size_t close = rest.find(']');
    // A header without its closing bracket still counts; the whole rest of the line is then its
    // name. Text after the first "]" is ignored.
    info.Name = TrimView(close == std::string_view::npos ? rest : rest.substr(0, close));
    return info;
  }
  if (t[0] == ';') {
    info.Kind = TLineKind::Comment;
    return info;
  }
  size_t eq = t.find('=');
  // A line without "=" stays Other and is never found as a key.
  if (eq == std::string_view::npos) return info;
  info.Kind = TLineKind::Key;
  info.Name = TrimView(t.substr(0, eq));
  info.Value = t.substr(eq + 1);
  return info;
}

// Blanks around the value go, then one pair of enclosing matching quotes.
std::string_view UnquoteValue(std::string_view raw) {
  std::string_view v = TrimView(raw);
  // A lone quote is shorter than a pair and stays as it is. Blanks inside the quotes are kept,
  // since trimming happens only before the pair is taken off.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A value that reading would change (blanks around it, enclosing quotes) goes inside one more pair of quotes.
std::string StoredValue(std::string_view value) {
  // The value " a" would be read back as "a", so it gets quotes around it, and reading strips just
  // that pair. A value that has its own enclosing quotes ends up with two pairs in the file.
  if (UnquoteValue(value) == value) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// Innermost active recorder and save of this thread. Each object remembers the one before it in
// Outer, so the two pointers are heads of stacks and other threads are not affected.
thread_local TIniKeyRecorder* ActiveRecorder = nullptr;
thread_local TIniFileSave* ActiveSave = nullptr;

}  // namespace

// ---- key recorder ----

TIniKeyRecorder::TIniKeyRecorder() : Outer(ActiveRecorder) { ActiveRecorder = this; }
// Restoring Outer is right only when recorders end in the reverse order of their creation, on the
// thread that made them, as local objects do. The same holds for TIniFileSave.
TIniKeyRecorder::~TIniKeyRecorder() { ActiveRecorder = Outer; }

TIniKeyRecorder* TIniKeyRecorder::Active() { return ActiveRecorder; }

void TIniKeyRecorder::Note(std::string_view section, std::string_view ident, TIniValueKind kind, std::string_view def,
                           bool read) {
  // The views are copied into strings because the caller's text may be gone by the time Keys is
  // looked at.
  Keys.push_back({std::string(TrimView(section)), std::string(TrimView(ident)), kind, std::string(def), read});
}

// ---- one save of a file ----

TIniFileSave::TIniFileSave(std::string fileName) : FileName(std::move(fileName)), Outer(ActiveSave) {
  ActiveSave = this;
}

TIniFileSave::~TIniFileSave() { ActiveSave = Outer; }

// Goes from the innermost save outwards. File names are compared as plain strings, so two
// spellings of one path count as different files.
TIniFileSave* TIniFileSave::Of(const std::string& fileName) {
  for (TIniFileSave* save = ActiveSave; save; save = save->Outer)
    if (save->FileName == fileName) return save;
  return nullptr;
}

// Puts the collected bytes into a replacement file and then swaps it in. Until this runs, writes
// made during the save exist only in Bytes, and just the TIniFile objects that use the same file
// name on this thread see them.
void TIniFileSave::Commit(const std::string& backupName, bool secret) {
  if (!Written && !ReadFileBytes(FileName, Bytes)) Bytes.clear();
  // Private was set by SaveDocument if a private TIniFile wrote during this save, so the file gets
  // mode 0600 even when the caller does not ask for secrecy.
  const bool owner = secret || Private;
  // A secret's previous file, which becomes the backup, is made private before it gets that name.
  struct stat st {};
  // The mask 077 tests for rights of group and others, and 07700 removes them while the owner's
  // stay: 0640 becomes 0600. If that fails, the exception comes before the replacement is begun.
  if (owner && !backupName.empty() && ::stat(FileName.c_str(), &st) == 0 && (st.st_mode & 077) != 0 &&
      ::chmod(FileName.c_str(), st.st_mode & 07700) != 0)
    throw EInOutError("Can not make the file \"" + FileName + "\" readable by its owner only: " + std::strerror(errno));
  TFileReplace replace(FileName, owner ? 0600 : 0666);
  size_t done = 0;
  // write may take only part of the bytes or be interrupted by a signal, so the loop goes on from
  // the count done so far. Any other failure throws before replace.Commit is reached.
  while (done < Bytes.size()) {
    ssize_t n = ::write(replace.Fd(), Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Can not write file \"" + replace.FileName() + "\": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  replace.Commit(backupName);
  // Asked after the replacement has been committed, so this exception reports a folder that could
  // not be synced, not a write that was given up.
  if (!replace.FolderSyncFailed().empty()) throw EInOutError(replace.FolderSyncFailed());
}

// The first load also fills stamp_, which Refresh later compares with the file to see whether doc_
// is still current.
TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) { doc_ = LoadDocument(stamp_); }

// ---- reading ----

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  // While a recorder is active the file is not consulted: the request is noted and the default
  // comes back, so running the reading code yields the list of keys it uses.
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active()) {
    recorder->Note(section, ident, TIniValueKind::Text, def, true);
    return std::string(def);
  }
  return ReadValue(section, ident, def);
}

std::string TIniFile::ReadListString(std::string_view section, std::string_view ident, std::string_view def) {
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active()) {
    recorder->Note(section, ident, TIniValueKind::Text, def, true);
    return std::string(def);
  }
  Refresh();
  size_t header, end, line;
  // FindKey runs only after FindSection has succeeded, because header, end and line have no value
  // until the lookups return true.
  if (!FindSection(doc_, section, header, end) || !FindKey(doc_, header + 1, end, ident, line)) return std::string(def);
  std::string_view value = TrimView(ParseLine(doc_.Lines[line]).Value);
  // The writer quotes a value that begins and ends with one quote: ""a,b"" is the list "a,b".
  const std::string_view inner = UnquoteValue(value);
  // The outer pair goes only if another pair of quotes lies directly inside it. The stored list
  // "a","b" has the inner text a","b, which does not begin with a quote, so the list keeps all its
  // quotes; ReadValue would strip the first and the last.
  if (inner.size() != value.size() && inner.size() >= 2 && inner.front() == inner.back() &&
      (inner.front() == '"' || inner.front() == '\''))
    value = inner;
  return Utf16Left(value, MaxValueLength());
}

std::string TIniFile::ReadValue(std::string_view section, std::string_view ident, std::string_view def) {
  Refresh();
  size_t header, end, line;
  if (!FindSection(doc_, section, header, end) || !FindKey(doc_, header + 1, end, ident, line)) return std::string(def);
  std::string_view value = UnquoteValue(ParseLine(doc_.Lines[line]).Value);
  return Utf16Left(value, MaxValueLength());
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) {
  // Noted here, before ReadString is called, so that the entry has the integer kind and the real
  // default instead of text and an empty one.
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active()) {
    recorder->Note(section, ident, TIniValueKind::Integer, IntToStr(def), true);
    return def;
  }
  return StrToIntDef(ReadString(section, ident, ""), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) {
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active()) {
    recorder->Note(section, ident, TIniValueKind::Boolean, def ? "1" : "0", true);
    return def;
  }
  // Any integer other than 0 is true. Text that is no integer gives the default, by way of
  // StrToIntDef.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) {
  // No recorder check of its own: ReadString notes the key as text with an empty default and
  // returns "", which leads to def here.
  std::string text = ReadString(section, ident, "");
  if (text.empty()) return def;
  return TryStrToFloat(text).value_or(def);
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) {
  keys.Clear();
  Refresh();
  size_t header, end;
  if (!FindSection(doc_, section, header, end)) return;
  for (size_t i = header + 1; i < end; ++i) {
    TLineInfo info = ParseLine(doc_.Lines[i]);
    // A line such as "=x" is a key with an empty name and is left out.
    if (info.Kind == TLineKind::Key && !info.Name.empty()) keys.Add(std::string(info.Name));
  }
}

void TIniFile::ReadSections(TStringList& sections) {
  sections.Clear();
  Refresh();
  for (const auto& line : doc_.Lines) {
    TLineInfo info = ParseLine(line);
    if (info.Kind == TLineKind::Section) sections.Add(std::string(info.Name));
  }
}

// Values are fetched one by one through ReadString, so they are unquoted and cut to MaxValueLength
// as in a single read.
void TIniFile::ReadSectionValues(std::string_view section, TStringList& values) {
  TStringList keys;
  ReadSection(section, keys);
  values.Clear();
  for (const auto& key : keys) values.Add(key + "=" + ReadString(section, key, ""));
}

// Lists every key line in file order, repeated ones too, with the value unquoted but not cut. The
// number counts section headers, so two sections of the same name can be told apart; keys before
// the first header get 0. Line numbers start at 1.
std::vector<TIniEntry> TIniFile::ReadEntries() {
  Refresh();
  std::vector<TIniEntry> entries;
  // A view into doc_.Lines, valid because doc_ is not reloaded inside the loop.
  std::string_view section;
  int number = 0;
  for (size_t i = 0; i < doc_.Lines.size(); ++i) {
    TLineInfo info = ParseLine(doc_.Lines[i]);
    if (info.Kind == TLineKind::Section) {
      section = info.Name;
      ++number;
    }
    if (info.Kind != TLineKind::Key || info.Name.empty()) continue;
    entries.push_back({std::string(section), number, std::string(info.Name), std::string(UnquoteValue(info.Value)),
                       static_cast<int>(i + 1)});
  }
  return entries;
}

bool TIniFile::SectionExists(std::string_view section) {
  Refresh();
  size_t header, end;
  return FindSection(doc_, section, header, end);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) {
  Refresh();
  size_t header, end, line;
  return FindSection(doc_, section, header, end) && FindKey(doc_, header + 1, end, ident, line);
}

// ---- writing ----

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // With a recorder active the call ends here: the names are not checked and nothing is written.
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active())
    return recorder->Note(section, ident, TIniValueKind::Text, "", false);
  // A line break or a misplaced "=" or "]" would turn the text into other keys or sections.
  std::string where = "[" + std::string(section) + "] " + std::string(ident);
  // A section named "a]b" would be read back as "a", since the header ends at the first "]".
  if (TrimView(section).empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw EIniFileException("Invalid INI section name: [" + std::string(section) + "] in \"" + fileName_ + "\"");
  std::string_view key = TrimView(ident);
  // A key "a=b" would be read back as the key "a", and a leading "[" or ";" would make the line a
  // header or a comment.
  if (key.empty() || HasLineBreak(ident) || ident.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';')
    throw EIniFileException("Invalid INI key name: " + where + " in \"" + fileName_ + "\"");
  if (HasLineBreak(value))
    throw EIniFileException("INI value holds a line break: " + where + " in \"" + fileName_ + "\"");

  TFileStamp stamp;
  // Works on a fresh load, not on doc_, so changes made to the file by others since the last read
  // are kept. If saving throws, doc_ still holds what it held before.
  TDocument doc = LoadDocument(stamp);
  std::string newLine = std::string(ident) + "=" + StoredValue(value);
  size_t header, end, line;
  if (!FindSection(doc, section, header, end)) {
    doc.Lines.push_back("[" + std::string(section) + "]");
    doc.Lines.push_back(newLine);
  } else if (FindKey(doc, header + 1, end, ident, line)) {
    doc.Lines[line] = newLine;
  } else {
    // The new key goes after the last line of the section that is not blank, so blank lines before
    // the next header stay there. With the header at 3, text at 4 and 5, a blank at 6 and end at
    // 7, it is inserted at 6.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < end; ++i)
      if (!TrimView(doc.Lines[i]).empty()) insertAt = i + 1;
    doc.Lines.insert(doc.Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
  }
  SaveDocument(doc);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active())
    return recorder->Note(section, ident, TIniValueKind::Integer, "", false);
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  if (TIniKeyRecorder* recorder = TIniKeyRecorder::Active())
    return recorder->Note(section, ident, TIniValueKind::Boolean, "", false);
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  // Goes through WriteString, so an active recorder notes the key as text.
  WriteString(section, ident, FloatToStrGeneral(value));
}

void TIniFile::EraseSection(std::string_view section) {
  if (TIniKeyRecorder::Active()) return;
  TFileStamp stamp;
  TDocument doc = LoadDocument(stamp);
  size_t header, end;
  if (!FindSection(doc, section, header, end)) return;
  // Removes the header and everything up to the next header, comments and blank lines included. A
  // later section of the same name stays.
  doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(header),
                  doc.Lines.begin() + static_cast<std::ptrdiff_t>(end));
  SaveDocument(doc);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  if (TIniKeyRecorder::Active()) return;
  TFileStamp stamp;
  TDocument doc = LoadDocument(stamp);
  size_t header, end, line;
  if (!FindSection(doc, section, header, end) || !FindKey(doc, header + 1, end, ident, line)) return;
  // Only the first matching line goes; if the key is repeated, the next one becomes the value that
  // reads find.
  doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(line));
  SaveDocument(doc);
}

// ---- file ----

void TIniFile::Refresh() {
  // Bytes held by a save have no file stamp to compare, so they are parsed again on each call.
  // LoadDocument empties stamp_ here, which makes a later Refresh load the real file again once
  // the save has ended.
  if (TIniFileSave* save = TIniFileSave::Of(fileName_); save && save->Written) {
    doc_ = LoadDocument(stamp_);
    return;
  }
  if (!(GetFileStamp(fileName_) == stamp_)) doc_ = LoadDocument(stamp_);
}

TIniFile::TDocument TIniFile::LoadDocument(TFileStamp& stamp) const {
  TIniFileSave* save = TIniFileSave::Of(fileName_);
  if (save && save->Written) {
    stamp = TFileStamp{};
    return ParseDocument(save->Bytes);
  }
  // The stamp is taken before the bytes are read. If the file changes in between, the older stamp
  // no longer matches and the next Refresh loads it again; the other order could hide the change.
  stamp = GetFileStamp(fileName_);
  std::string bytes;
  if (!stamp.Exists || !ReadFileBytes(fileName_, bytes)) {
    stamp = TFileStamp{};  // unreadable reads as empty, like a missing file
    return TDocument{};
  }
  return ParseDocument(bytes);
}

TIniFile::TDocument TIniFile::ParseDocument(const std::string& bytes) {
  // The encoding is remembered from the byte order mark so that SaveDocument can write the same
  // mark and encoding back.
  TDocument doc;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    doc.Encoding = TEncoding::Utf16LE;
  else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    doc.Encoding = TEncoding::Utf16BE;
  else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    doc.Encoding = TEncoding::Utf8Bom;
  std::string text = DecodeTextBytes(bytes);
  // The first line break decides for the whole document, so a file with mixed breaks is saved with
  // one kind throughout.
  size_t firstBreak = text.find_first_of("\r\n");
  if (firstBreak != std::string::npos && text[firstBreak] == '\n') doc.LineBreak = "\n";
  TStringList lines;
  lines.SetText(text);
  doc.Lines = lines.Items();
  return doc;
}

void TIniFile::SaveDocument(const TDocument& doc) {
  std::string text;
  // Every line gets a break, the last one too, even if the loaded file ended without one.
  for (const auto& line : doc.Lines) {
    text += line;
    text += doc.LineBreak;
  }
  std::string bytes;
  switch (doc.Encoding) {
    case TEncoding::Utf16LE: bytes = "\xFF\xFE" + Utf8ToUtf16LEBytes(text); break;
    case TEncoding::Utf16BE: bytes = "\xFE\xFF" + Utf8ToUtf16BEBytes(text); break;
    case TEncoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text; break;
    case TEncoding::Utf8: bytes = std::move(text); break;
  }
  // During a save of this file the new content stays in memory and replaces what earlier writes
  // left there; each later write loads these bytes first, so the changes add up until Commit.
  if (TIniFileSave* save = TIniFileSave::Of(fileName_)) {
    save->Bytes = std::move(bytes);
    save->Written = true;
    // Once set, this stays set: a later write by an object that is not private does not open the
    // file to others.
    save->Private = save->Private || Private;
    doc_ = doc;
    return;
  }
  WriteFileAtomic(fileName_, bytes, Private ? 0600 : 0666);
  doc_ = doc;
  // The write gave the file a new stamp; Refresh sees the difference, loads the file and takes
  // over that stamp.
  Refresh();
}

// Finds the first section of that name. header is the index of its "[...]" line and end is one
// past its last line, so the keys lie from header + 1 up to, but not including, end. Neither is
// set when the result is false.
bool TIniFile::FindSection(const TDocument& doc, std::string_view section, size_t& header, size_t& end) {
  std::string_view wanted = TrimView(section);
  for (size_t i = 0; i < doc.Lines.size(); ++i) {
    TLineInfo info = ParseLine(doc.Lines[i]);
    if (info.Kind != TLineKind::Section || !SameText(info.Name, wanted)) continue;
    header = i;
    end = i + 1;
    while (end < doc.Lines.size() && ParseLine(doc.Lines[end]).Kind != TLineKind::Section) ++end;
    return true;
  }
  return false;
}

// The first match wins, so of repeated keys the topmost is the one read, replaced or deleted.
// Callers pass header + 1 as begin to skip the header line.
bool TIniFile::FindKey(const TDocument& doc, size_t begin, size_t end, std::string_view ident, size_t& line) {
  std::string_view wanted = TrimView(ident);
  for (size_t i = begin; i < end; ++i) {
    TLineInfo info = ParseLine(doc.Lines[i]);
    if (info.Kind == TLineKind::Key && SameText(info.Name, wanted)) {
      line = i;
      return true;
    }
  }
  return false;
}

}  // namespace lds
