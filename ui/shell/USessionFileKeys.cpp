// Known session-file keys and the check of a file's keys.
#include "ui/shell/USessionFileKeys.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"
#include "engine/UConvertSession.h"
#include "mongo/UMongoLogonOption.h"
#include "ui/shell/UConvertSessionObjectFactory.h"

namespace lds {

namespace {

// The sections the command line logs on from.
const char* const kLogonSections[] = {"SourceDB", "TargetDB"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A value as a message shows it: a long one by its start and its length, so that no message
// repeats a value of a hundred thousand characters.
std::string Shown(const std::string& value) {
  constexpr size_t kShownLength = 60;
  const size_t length = Utf16Length(value);
  if (length <= kShownLength) return value;
  return Utf16Left(value, kShownLength) + "... (" + std::to_string(length) + " characters)";
}

std::string ShownPair(const TIniEntry& entry) { return Quoted(entry.Key + "=" + Shown(entry.Value)); }

// Keys whose options read a word and turn it into a Boolean themselves: 1, -1, 0, true and false are
// taken, any other word fails the session's load.
const char* const kWordBooleanKeys[] = {"ReplaceExistFile", "UseUnicode"};

bool IsBooleanWord(const std::string& value) {
  const std::string t = Trim(value);
  return SameText(t, "true") || SameText(t, "false") || TryStrToInt64(t).has_value();
}

// How strictly a kind reads its value: a number read wins over a Boolean read, which wins over text.
int Rank(TIniValueKind kind) {
  switch (kind) {
    case TIniValueKind::Integer: return 2;
    case TIniValueKind::Boolean: return 1;
    case TIniValueKind::Text: break;
  }
  return 0;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Saves and loads the session while a recorder lives: every key its options write and read is noted.
void NoteSessionKeys(TConvertSession& session) {
  session.SaveOptions("");
  // A load that stops at a default it cannot take (no collection listed) has noted the keys before it.
  for (TDataConvertModel* model : session.Models) {
    try {
      model->LoadFromFile("", session.Category);
    } catch (const std::exception&) {
    }
  }
}

// The keys a session's options note while it is saved and loaded, with the destination choice of a
// session that leaves it to its file.
std::vector<TIniKeyRecorder::TKey> NotedKeys(TConvertSession& session) {
  TIniKeyRecorder recorder;
  NoteSessionKeys(session);
  TConvertTypeOptions::ReadUnloadDestType("");
  return std::move(recorder.Keys);
}

std::string KeyId(const std::string& section, const std::string& key) {
  return LowerCase(Trim(section)) + "\n" + LowerCase(Trim(key));
}

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? std::string(" ") + last + " " : ", ") + items[i];
  return text;
}

}  // namespace

TSessionFileKeys::TSessionFileKeys(TConvertSessionObjectFactory& factory, const std::string& fileName)
    : Factory(factory) {
  // Learning every kind's keys costs a session each: a file whose keys its own kind knows needs no more.
  std::unique_ptr<TConvertSession> own;
  if (!fileName.empty()) {
    try {
      own = factory.NewSessionOfFile(fileName);
    } catch (const std::exception&) {
      // a kind the factory does not make: every kind is learnt
    }
  }
  OwnFile = fileName;
  if (own) {
    for (const TIniKeyRecorder::TKey& noted : NotedKeys(*own)) {
      Own.Keys.insert(KeyId(noted.Section, noted.Key));
      Add(noted);
    }
    Own.Made = true;
    Own.Extension = "." + own->Extension;
  }
  TIniKeyRecorder recorder;
  if (!own) TConvertTypeOptions::ReadUnloadDestType("");
  for (const char* section : kLogonSections) {
    TMongoLogonOption logon;
    logon.SaveToFile("", section);
    logon.LoadFromFile("", section);
  }
  for (const TIniKeyRecorder::TKey& noted : recorder.Keys) Add(noted);
  if (!own) LearnEveryKind();
}

TSessionFileKeys::TKindKeys TSessionFileKeys::KindKeysOf(const std::string& fileName) {
  if (!OwnFile.empty() && fileName == OwnFile) return Own;
  TKindKeys kind;
  std::unique_ptr<TConvertSession> session;
  try {
    session = Factory.NewSessionOfFile(fileName);
  } catch (const std::exception&) {
    return kind;  // a kind the factory does not make: no key is another kind's
  }
  for (const TIniKeyRecorder::TKey& noted : NotedKeys(*session)) kind.Keys.insert(KeyId(noted.Section, noted.Key));
  kind.Made = true;
  kind.Extension = "." + session->Extension;
  return kind;
}

std::string TSessionFileKeys::ReadersOf(const std::string& id, const TKindKeys& own) const {
  auto it = Readers.find(id);
  if (it == Readers.end()) return {};
  std::vector<std::string> destTypes, extensions;
  auto addOnce = [](std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  };
  for (const TReader& reader : it->second) {
    if (reader.Extension == own.Extension) {
      // The delimited-text options serve three names.
      const bool set = EndsText("Set", reader.DestType);
      if (SameText(reader.DestType, set ? "TxtSet" : "Txt"))
        for (const char* name : {"Csv", "Tsv", "Txt"}) addOnce(destTypes, std::string(name) + (set ? "Set" : ""));
      else
        addOnce(destTypes, reader.DestType);
    } else {
      addOnce(extensions, reader.Extension);
    }
  }
  if (!destTypes.empty()) return "sessions with \"DestType\" " + Listed(destTypes, "or");
  return Listed(extensions, "and") + " sessions";
}

void TSessionFileKeys::LearnEveryKind() {
  if (EveryKindLearnt) return;
  EveryKindLearnt = true;
  std::vector<std::string> destTypes;
  if (auto it = Factory.DestTypeClasses.find("DestOptions"); it != Factory.DestTypeClasses.end())
    for (int i = 0; i < it->second.Count(); ++i) destTypes.push_back(it->second.Names(i));
  for (int k = 0; k < Factory.SessionKinds.Count(); ++k) {
    for (const std::string& destType : destTypes) {
      std::unique_ptr<TConvertTypeOptions> options =
          TConvertTypeOptions::CreateFromConvertType(Factory.SessionKinds.ValueFromIndex(k));
      options->DestType = IsSetType(options->DestType) ? destType + "Set" : destType;
      const TReader reader{Factory.SessionKinds.Names(k), options->DestType};
      // A kind that takes no such destination has no keys for it.
      std::unique_ptr<TConvertSession> session;
      try {
        session = Factory.NewSession(std::move(options));
      } catch (const std::exception&) {
        continue;
      }
      for (const TIniKeyRecorder::TKey& noted : NotedKeys(*session)) {
        Add(noted);
        Readers[KeyId(noted.Section, noted.Key)].push_back(reader);
      }
    }
  }
}

void TSessionFileKeys::Add(const TIniKeyRecorder::TKey& noted) {
  for (size_t i = 0; i < Keys_.size(); ++i) {
    TKnownKey& known = Keys_[i];
    if (!SameText(known.Section, noted.Section) || !SameText(known.Key, noted.Key)) continue;
    // How a value is understood is the reading's; a key only written keeps the kind it is written as.
    if (noted.Read && (ReadKinds[i] < 0 || Rank(noted.Kind) > ReadKinds[i])) {
      if (ReadKinds[i] < 0) known.Default = noted.Default;
      ReadKinds[i] = Rank(noted.Kind);
      known.Kind = noted.Kind;
    } else if (!noted.Read && ReadKinds[i] < 0 && Rank(noted.Kind) > Rank(known.Kind)) {
      known.Kind = noted.Kind;
    }
    return;
  }
  Keys_.push_back({noted.Section, noted.Key, noted.Kind, noted.Read ? noted.Default : std::string()});
  ReadKinds.push_back(noted.Read ? Rank(noted.Kind) : -1);
}

const TSessionFileKeys::TKnownKey* TSessionFileKeys::Find(const std::string& section, const std::string& key) const {
  for (const TKnownKey& known : Keys_)
    if (SameText(known.Section, section) && SameText(known.Key, key)) return &known;
  return nullptr;
}

std::string TSessionFileKeys::NearestKey(const std::string& section, const std::string& key) const {
  bool sectionKnown =
      std::any_of(Keys_.begin(), Keys_.end(), [&](const TKnownKey& k) { return SameText(k.Section, section); });
  const std::string wanted = LowerCase(key);
  const TKnownKey* nearest = nullptr;
  size_t best = 0;
  for (const TKnownKey& known : Keys_) {
    if (sectionKnown && !SameText(known.Section, section)) continue;
    size_t distance = EditDistance(wanted, LowerCase(known.Key));
    if (!nearest || distance < best) {
      nearest = &known;
      best = distance;
    }
  }
  if (!nearest) return {};
  return sectionKnown ? Quoted(nearest->Key) : Quoted(nearest->Key) + " of [" + nearest->Section + "]";
}

std::string TSessionFileKeys::SectionProblem(const std::string& fileName, const std::string& sessionSection) {
  TIniFile ini(ExpandFileName(fileName));
  if (ini.SectionExists(sessionSection)) return {};
  TStringList sections;
  ini.ReadSections(sections);
  std::string list;
  for (const std::string& s : sections) list += (list.empty() ? "" : ", ") + ("[" + s + "]");
  return "The session file " + Quoted(fileName) + " has no [" + sessionSection + "] section, which holds the session" +
         (list.empty() ? std::string(" (it has no section at all)") : " (its sections: " + list + ")");
}

TSessionFileKeys::TFindings TSessionFileKeys::Check(const std::string& fileName, const std::string& sessionSection) {
  TFindings findings;
  TIniFile ini(ExpandFileName(fileName));
  const std::string in = "The session file " + Quoted(fileName) + " has ";
  auto refuse = [&](const std::string& text) {
    if (findings.Refusal.empty()) findings.Refusal = in + text;
  };
  auto warn = [&](const std::string& text) { findings.Warnings.push_back(in + text); };
  // A read takes the first section of a name and the first line of a key in it.
  TStringList headers;
  ini.ReadSections(headers);
  auto isFirstOfItsName = [&](const TIniEntry& entry) {
    for (int i = 0; i < headers.Count(); ++i)
      if (SameText(headers[i], entry.Section)) return i + 1 == entry.SectionNumber;
    return true;
  };
  // A section as the file spells it; one the file lacks as the code does.
  auto fileSection = [&](const std::string& section) {
    for (const std::string& header : headers)
      if (SameText(header, section)) return header;
    return section;
  };
  const std::string destType = Trim(ini.ReadString(sessionSection, "DestType", ""));
  std::map<std::string, std::string> given;  // lower-cased "section\nkey" -> the value read
  // A key of another kind of session or destination is not read by this one.
  const TKindKeys own = KindKeysOf(fileName);
  std::set<std::string> notRead;
  for (const TIniEntry& entry : ini.ReadEntries()) {
    const std::string pair = ShownPair(entry);
    const std::string where = entry.Section.empty() ? " before the first section" : " in [" + entry.Section + "]";
    // Whether or not the key is known, a longer value is cut by the read.
    const size_t length = Utf16Length(entry.Value);
    if (length > TMyIniFile::MaxLength)
      refuse("a " + Quoted(entry.Key) + " of " + std::to_string(length) + " characters" + where +
             ": a session value holds at most " + std::to_string(TMyIniFile::MaxLength) +
             " characters, and the rest would be cut off");
    const TKnownKey* known = entry.Section.empty() ? nullptr : Find(entry.Section, entry.Key);
    if (!known && !EveryKindLearnt) {
      LearnEveryKind();
      known = entry.Section.empty() ? nullptr : Find(entry.Section, entry.Key);
    }
    if (!known) {
      // The section the key belongs to: the session's own first, then one the file holds.
      const TKnownKey* elsewhere = nullptr;
      int rank = 0;
      for (const TKnownKey& k : Keys_) {
        if (!SameText(k.Key, entry.Key)) continue;
        const int r = SameText(k.Section, sessionSection) ? 3 : ini.SectionExists(k.Section) ? 2 : 1;
        if (r > rank) {
          elsewhere = &k;
          rank = r;
        }
      }
      if (elsewhere)
        warn(pair + where + ", where it is not read: it is a key of [" + fileSection(elsewhere->Section) +
             "]; it is ignored");
      else
        warn(pair + where + ", a key the program does not know: it is ignored (the nearest known key is " +
             NearestKey(entry.Section.empty() ? sessionSection : entry.Section, entry.Key) + ")");
      continue;
    }
    if (!isFirstOfItsName(entry)) {
      warn(pair + " in a second [" + entry.Section + "] section, which is not read (only the first is): it is ignored");
      continue;
    }
    const std::string id = LowerCase(entry.Section) + "\n" + LowerCase(entry.Key);
    if (own.Made && SameText(entry.Section, sessionSection) && !own.Keys.count(KeyId(entry.Section, entry.Key))) {
      if (!notRead.insert(id).second) continue;
      LearnEveryKind();
      const std::string readers = ReadersOf(KeyId(entry.Section, entry.Key), own);
      const std::string withDestType = " with " + Quoted("DestType=" + Shown(destType));
      const std::string kind = readers.empty()                        ? "a " + own.Extension + " session" + withDestType
                               : StartsText("sessions with", readers) ? "a session" + withDestType
                                                                      : "a " + own.Extension + " session";
      warn(pair + " in [" + entry.Section + "], which " + kind + " does not read" +
           (readers.empty() ? std::string() : " (it is a key of " + readers + ")") + ": it is ignored");
      continue;
    }
    if (auto it = given.find(id); it != given.end()) {
      if (it->second != entry.Value)
        refuse(Quoted(known->Key) + " twice in [" + entry.Section + "], with different values: " +
               Quoted(Shown(it->second)) + " and " + Quoted(Shown(entry.Value)) + "; give it once");
      continue;
    }
    given[id] = entry.Value;
    if (entry.Value.empty()) continue;
    if (known->Kind == TIniValueKind::Boolean && !TryStrToInt(entry.Value))
      warn(pair + " in [" + entry.Section + "]: the key takes 1 or 0, and " + Quoted(Shown(entry.Value)) +
           " is read as " + known->Default + ", its default");
    for (const char* word : kWordBooleanKeys)
      if (SameText(known->Key, word) && !IsBooleanWord(entry.Value))
        refuse(pair + " in [" + entry.Section + "]: " + Quoted(known->Key) +
               " takes 1 or -1 (yes), 0 (no), true or false");
    // The logon's port is checked with the logon.
    if (known->Kind == TIniValueKind::Integer && SameText(entry.Section, sessionSection)) {
      std::optional<int32_t> n = TryStrToInt(entry.Value);
      if (!n || *n < 0)
        refuse(pair + ": " + Quoted(known->Key) + " takes a whole number of 0 or more");
      else if (*n == 1 && SameText(known->Key, "RecordLimit") && StartsText("Excel", destType))
        refuse(pair +
               ": a sheet holds its header row and at least one record, so \"RecordLimit\" is at least 2 (0 "
               "gives the most the workbook's format holds)");
    }
  }
  // The name chooses no delimiter: without one every value of a record runs into the next. A
  // "DestDelimiter=" written empty, as the windows save it, is taken as meant.
  const bool csv = SameText(destType, "Csv") || SameText(destType, "CsvSet");
  if ((csv || SameText(destType, "Tsv") || SameText(destType, "TsvSet")) &&
      !ini.ValueExists(sessionSection, "DestDelimiter") && !ini.ValueExists(sessionSection, "Delimiter"))
    warn(Quoted("DestType=" + Shown(destType)) + " in [" + fileSection(sessionSection) +
         "] and no \"DestDelimiter\": the values of each record run together with nothing between them (give " +
         (csv ? "\"DestDelimiter=,\"" : "\"DestDelimiter=TAB\"") + ")");
  return findings;
}

}  // namespace lds
