// The moments of a file replace (TFileReplace::Commit) at which names change, with a seam that lets a
// test stop the process at each and look at what every name holds.
#pragma once

namespace lds {

/// In order: the new file synced under its temporary name; the previous file given a second name;
/// that name renamed over the backup; the new file renamed over the target.
enum class TFileReplaceStep { Synced, PreviousLinked, BackupPlaced, Placed };

/// Called at each step when set (tests only).
extern void (*FileReplaceStepSeam)(TFileReplaceStep);

}  // namespace lds
