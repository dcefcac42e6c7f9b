// The framework session object factory: session kinds, file settings and the class tables by
// item type and role; creates sessions, executors, outputers and the session's option models.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/StringList.h"
#include "engine/UConvertSession.h"
#include "engine/USessionExecutor.h"
#include "engine/USessionFileSetting.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

// Holds the tables a product fills and the methods that read them to build sessions and their
// option objects. A derived class supplies the pure virtual registrations, and Init must run after
// construction and before any lookup, since the tables start empty. SessionKinds leads from a file
// extension to a kind, SessionFileSettings from that kind to its file setting, and the two class
// maps from role and item type to a short class name, which GetQualifiedClassName turns into the
// name objects are created by.
class TConvertSessionObjectFactory : public TSessionObjectFactory {
public:
  /// Second phase of creation: creates the tables and calls the four registration operations.
  void Init() override;
  const char* ClassName() const override { return "TConvertSessionObjectFactory"; }

  bool IsSessionFile(const std::string& fileName) const override;
  std::unique_ptr<TTaskSession> NewSessionFromFile(const std::string& fileName) override;
  /// The session of the file's kind and section, its options not read yet.
  std::unique_ptr<TConvertSession> NewSessionOfFile(const std::string& fileName);
  std::unique_ptr<TSessionExecutor> NewSessionExecutor(const std::string& fileName) override;
  std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFile, const std::string& logFile) override;

  // Fills SessionKinds; Init clears the list just before, so entries can simply be appended.
  virtual void RegisterSessionKinds() = 0;
  // The keys must match the kinds in SessionKinds exactly, or GetSessionFileSetting returns a
  // default setting for them.
  virtual void RegisterSessionFileSettings() = 0;
  // The one registration with a default body, so a derived class may leave it out.
  virtual void RegisterFormClasses() {}
  virtual void RegisterTypeClasses() = 0;
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string& sourceType) override =
      0;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string& destType) override = 0;
  virtual bool UseFullFieldMap() const { return true; }

  std::unique_ptr<TConvertSession> NewSession(std::unique_ptr<TConvertTypeOptions> options) override;
  // Takes the extension with its dot; NewSessionOfFile reads an empty result as an extension
  // without a kind.
  std::string GetSessionKind(const std::string& extension) const override;
  TSessionFileSetting GetSessionFileSetting(const std::string& sessionKind) const;

  std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& options) override;
  std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& itemType) override;
  std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& itemType) override;
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& itemType) override;
  std::unique_ptr<TFileExportOptions> NewFileExportOptions(const std::string& itemType) override;
  std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& itemType) override;

  std::string GetSourceTypeClass(const std::string& itemType, const std::string& role) const;
  std::string GetDestTypeClass(const std::string& itemType, const std::string& role) const;
  void RegisterSourceTypeClass(const std::string& itemType, const std::string& role, const std::string& className);
  void RegisterDestTypeClass(const std::string& itemType, const std::string& role, const std::string& className);
  // Classes created by name must be registered under this pattern: "TxtExportOptions" gives
  // "UTxtExportOptions.TTxtExportOptions".
  static std::string GetQualifiedClassName(const std::string& name) { return "U" + name + ".T" + name; }
  static std::string GetOriginName(const std::string& itemType) { return itemType + "_Origin"; }
  static bool IsFileType(const std::string& itemType);
  static std::string GetItemWord(const std::string& setType) { return GetSetItemWord(setType); }

  TStringList SessionKinds;  ///< ".ext=SessionKind"
  // Keyed by session kind, not by extension.
  std::map<std::string, TSessionFileSetting> SessionFileSettings;
  std::map<std::string, TStringList> SourceTypeClasses;  ///< role -> "ItemType=ClassName" lines
  // Laid out like SourceTypeClasses; Csv and Tsv are looked up under Txt.
  std::map<std::string, TStringList> DestTypeClasses;

private:
  // The side and kind arguments only shape the error texts; the table passed in decides the
  // lookup.
  std::string GetTypeClass(const std::map<std::string, TStringList>& table, const char* side, const char* kind,
                           const std::string& itemType, const std::string& role) const;
};

}  // namespace lds
