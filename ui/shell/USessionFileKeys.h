// The keys a session file may hold, learnt from the option classes' own reading and saving code for
// every session kind and destination, and the check of a file's keys against them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/UMyIniFile.h"

namespace lds {

class TConvertSessionObjectFactory;

class TSessionFileKeys {
public:
  struct TKnownKey {
    std::string Section, Key;  ///< as the code spells them
    TIniValueKind Kind = TIniValueKind::Text;
    std::string Default;  ///< what a read takes when the key is missing or not understood
  };

  /// What a file holds that a run would read otherwise than it is written.
  struct TFindings {
    std::vector<std::string> Warnings;  ///< the run goes on, taking what each says
    std::string Refusal;                ///< empty when the run may start
  };

  /// Saves and loads sessions and the logon sections without a file, noting every key they read or
  /// write: the session of the file's own kind and destination when a file is given (the others when
  /// Check meets a key it does not know), else one of every kind and destination of the factory.
  explicit TSessionFileKeys(TConvertSessionObjectFactory& factory, const std::string& fileName = "");

  /// The known key of that name in the section (letter case ignored); null when none.
  const TKnownKey* Find(const std::string& section, const std::string& key) const;
  const std::vector<TKnownKey>& Keys() const { return Keys_; }

  /// A file without the session's section names it; empty when the section is there.
  static std::string SectionProblem(const std::string& fileName, const std::string& sessionSection);
  /// Warnings for a key not known or in the wrong section (with the nearest known key), a Boolean
  /// that reads as its default and a Csv or Tsv without a delimiter; the refusal of a key given twice
  /// with different values, a number key whose value is no whole number of 0 or more, an Excel record
  /// limit of 1, a Boolean word its options cannot read, and a value longer than a read takes.
  TFindings Check(const std::string& fileName, const std::string& sessionSection);

private:
  /// The keys one kind and destination of session reads or writes ("section\nkey" in lower case).
  struct TKindKeys {
    bool Made = false;  ///< false when the factory makes no session of the file
    std::set<std::string> Keys;
    std::string Extension;  ///< ".uld"
  };
  TKindKeys KindKeysOf(const std::string& fileName);
  /// The kinds or destinations that read or write the key, as a warning names them.
  std::string ReadersOf(const std::string& id, const TKindKeys& own) const;
  void LearnEveryKind();
  void Add(const TIniKeyRecorder::TKey& noted);
  std::string NearestKey(const std::string& section, const std::string& key) const;
  TConvertSessionObjectFactory& Factory;
  bool EveryKindLearnt = false;
  std::vector<TKnownKey> Keys_;
  std::vector<int> ReadKinds;  ///< per key: the strongest kind a read gave it, -1 when only written
  std::string OwnFile;         ///< the file the constructor learnt the kind of
  TKindKeys Own;
  struct TReader {
    std::string Extension, DestType;
  };
  std::map<std::string, std::vector<TReader>> Readers;  ///< per "section\nkey": the kinds that note it
};

}  // namespace lds
