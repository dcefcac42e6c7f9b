// The moments of a file replace (TFileReplace::Commit) at which names change, with seams that let a
// test stop the process at each and look at what every name holds, or fail each call in turn.
#pragma once

namespace lds {

/// In order: the new file synced under its temporary name; the previous file given a second name;
/// that name renamed over the backup; the new file renamed over the target.
enum class TFileReplaceStep { Synced, PreviousLinked, BackupPlaced, Placed };

/// Called at each step when set (tests only).
extern void (*FileReplaceStepSeam)(TFileReplaceStep);

/// The calls of a replace that sync or change names, in their order.
enum class TFileReplaceCall {
  SyncFile,         ///< the new file's data
  LinkPrevious,     ///< the previous file's second name (a hard link)
  CopyPrevious,     ///< or its synced copy, where no hard link can be made
  LinkOlderBackup,  ///< the older backup's second name, to put it back when a later step fails
  CopyOlderBackup,  ///< or its synced copy
  RenameBackup,     ///< the previous file's second name renamed over the backup
  RenameTarget,     ///< the new file renamed over the target
  SyncFolder,       ///< the folder's entries
  RemoveSpare,      ///< the older backup's second name, once the new file is in place
};

/// When set, asked before each call: a result other than 0 is taken as the call's failure with that
/// error number, and the call is not made (tests only).
extern int (*FileReplaceFailSeam)(TFileReplaceCall);

}  // namespace lds
