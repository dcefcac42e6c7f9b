// Many files put in place as one group: a run of many small files pays for one sync, not two per file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/UFileUtils.h"

namespace lds {

/// Finished files that wait to be put in place together, as a database commits many rows with one
/// sync: each file's data synced (all at once, so the file system commits them together), then each
/// file put in place in the order it came by its own TFileReplace::Commit (the backup first), then
/// one sync of each folder they went into. Until Commit every target holds its previous file; a kill
/// at any step leaves each name the previous file or the complete new one, as a single Commit does.
class TFileReplaceGroup {
public:
  /// How a member ended: in place (`placed`), with `note` saying what was not sure (a folder sync
  /// that failed); or not in place, `note` saying why (the target and its backup as they were).
  using TPlaced = std::function<void(bool placed, const std::string& note)>;

  TFileReplaceGroup() = default;
  /// Discards what still waits.
  ~TFileReplaceGroup();
  TFileReplaceGroup(const TFileReplaceGroup&) = delete;
  TFileReplaceGroup& operator=(const TFileReplaceGroup&) = delete;

  /// A finished file (written, its stream closed) to put in place at Commit, an existing target
  /// moved to `backupName` first when given; `placed` is told how it ended.
  void Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed = {});
  /// The files that wait.
  size_t Count() const { return Members.size(); }
  /// True when a file of that name waits (the file a link leads to counts as the link).
  bool Holds(const std::string& fileName) const;
  /// Puts every waiting file in place and tells each how it ended; a file that fails leaves the others
  /// to go on. The group is empty after it.
  void Commit();
  /// Removes the waiting files, their targets as they were; each is told it was not put in place.
  void Discard() noexcept;

private:
  struct TMember {
    std::shared_ptr<TFileReplace> Replace;
    std::string BackupName;
    TPlaced Placed;
    bool Failed = false;
    std::string Note;
  };
  std::vector<TMember> Members;
};

}  // namespace lds
