// Many files put in place as one group: a run of many small files pays for one sync, not two per file.
#pragma once

#include <cstddef>
#include <cstdint>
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
/// files (Begin) and hear how the earlier ones ended later (Hear, Finish). Groups begun go into place
/// one after the other, in the order they were begun.
///
/// Threads: Add, Hear, Finish, Commit and Discard belong to the one thread that owns the group (its
/// members are told how they ended there and nowhere else: a member's bookkeeping, a lock it lets go,
/// may be that thread's); Begin, Count, Held and Holds may be called from any thread.
class TFileReplaceGroup {
public:
  /// How a member ended: in place (`placed`), with `note` saying what was not sure (a folder sync
  /// that failed); or not in place, `note` saying why (the target and its backup as they were).
  using TPlaced = std::function<void(bool placed, const std::string& note)>;

  /// With `waitMs`, a thread of the group's own begins putting the waiting files in place once the
  /// first of them has waited that long, whatever the owner does meanwhile; 0: only Begin begins.
  explicit TFileReplaceGroup(int64_t waitMs = 0);
  /// Finishes what is going into place and discards what still waits.
  ~TFileReplaceGroup();
  TFileReplaceGroup(const TFileReplaceGroup&) = delete;
  TFileReplaceGroup& operator=(const TFileReplaceGroup&) = delete;

  /// A finished file (written, its stream closed) to put in place, an existing target moved to
  /// `backupName` first when given; `placed` is told how it ended, on the thread that hears it.
  void Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed = {});
  /// The files that wait (not yet begun).
  size_t Count() const;
  /// The files not yet told how they ended: waiting, going into place, or in place and not yet heard.
  size_t Held() const;
  /// True when a file going to the target `fileName` (links already followed) waits or is going into place.
  bool Holds(const std::string& fileName) const;
  /// The waiting files start going into place while the caller goes on (after the groups begun before).
  void Begin();
  /// Tells each file begun that is in place (or failed) by now how it ended, in order; waits for nothing.
  void Hear();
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
  std::unique_ptr<TCommitter> Committer;
};

}  // namespace lds
