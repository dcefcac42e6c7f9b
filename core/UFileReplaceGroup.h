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
/// one sync of each folder they went into. Until then every target holds its previous file; a kill
/// at any step leaves each name the previous file or the complete new one, as a single Commit does.
/// The syncs and renames run on threads of the group's own, so the caller can go on writing the next
/// files (Begin) and hear how the earlier ones ended later (Finish).
class TFileReplaceGroup {
public:
  /// How a member ended: in place (`placed`), with `note` saying what was not sure (a folder sync
  /// that failed); or not in place, `note` saying why (the target and its backup as they were).
  using TPlaced = std::function<void(bool placed, const std::string& note)>;

  TFileReplaceGroup();
  /// Finishes what is going into place and discards what still waits.
  ~TFileReplaceGroup();
  TFileReplaceGroup(const TFileReplaceGroup&) = delete;
  TFileReplaceGroup& operator=(const TFileReplaceGroup&) = delete;

  /// A finished file (written, its stream closed) to put in place, an existing target moved to
  /// `backupName` first when given; `placed` is told how it ended, on the thread that calls Finish.
  void Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed = {});
  /// The files that wait (not yet begun).
  size_t Count() const { return Members.size(); }
  /// True when a file going to the target `fileName` (links already followed) waits or is going into place.
  bool Holds(const std::string& fileName) const;
  /// The waiting files start going into place while the caller goes on; those begun before are
  /// finished first (Finish).
  void Begin();
  /// True when nothing begun is still going into place (Finish would not wait).
  bool Settled() const;
  /// Waits until the files begun are in place (or failed) and tells each how it ended; a file that
  /// fails leaves the others to go on.
  void Finish();
  /// Puts every waiting file in place and tells each how it ended (Begin, then Finish).
  void Commit();
  /// Finishes what is going into place, then removes the waiting files, their targets as they were;
  /// each is told it was not put in place.
  void Discard() noexcept;

private:
  struct TMember {
    std::shared_ptr<TFileReplace> Replace;
    std::string BackupName;
    TPlaced Placed;
    bool Failed = false;
    std::string Note;
  };
  class TCommitter;
  std::vector<TMember> Members;  ///< waiting
  std::vector<TMember> Going;    ///< begun, until Finish
  std::vector<std::string> GoingTargets;
  std::unique_ptr<TCommitter> Committer;
};

}  // namespace lds
