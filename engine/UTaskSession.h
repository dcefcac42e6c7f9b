// The file-handling base of sessions.
#pragma once

#include <memory>
#include <string>

#include "core/URttiUtil.h"
#include "engine/USessionFileSetting.h"

namespace lds {

class TTaskSession : public TObject {
public:
  const char* ClassName() const override { return "TTaskSession"; }

  /// Writes the session (SaveOptions) as one text in place of the file, an existing file becoming its
  /// ".bak" (a failure leaves both as they were), then remembers the file.
  virtual void SaveToFile(const std::string& fileName);
  /// Remembers the file and records it in the recently-used list.
  virtual void LoadFromFile(const std::string& fileName);
  virtual bool IsEqual(const TTaskSession& other) const = 0;
  virtual void SaveOptions(const std::string& fileName) = 0;
  virtual bool IsBlank() const = 0;
  virtual std::unique_ptr<TTaskSession> CreateNew() const = 0;
  virtual std::string GetDesc() const = 0;

  void SetFileSetting(const TSessionFileSetting& setting);
  /// A new session is always modified; a saved one when a fresh load of its file differs.
  bool IsModified() const;
  std::string GetCaption() const { return FileName.empty() ? GetDesc() : FileName; }
  /// Puts the file first in the recently-used list (values "File0".."File9" of RecentFilesKey); never
  /// raises, never waits long.
  void AddRecentFile(const std::string& fileName) const;
  /// How long the list waits for another process's hold on the store.
  static constexpr int kRecentFilesWaitMs = 2000;
  static constexpr int MaxRecentFiles = 10;

  std::string RecentFilesKey;  ///< registry key of the recently-used list
  std::string Filter, Extension, Category;
  std::string FileName;

private:
  void PutRecentFile(const std::string& fileName) const;
};

}  // namespace lds
