// What tells a process apart from a later one that got the same id after it ended: when it started,
// in which boot, on which machine. Lock files and the task runner's records keep it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lds {

/// A process as a record keeps it. One read from an older record may hold the id alone.
struct TProcessMark {
  int64_t Pid = 0;
  uint64_t StartTicks = 0;  ///< clock ticks after boot (/proc/<id>/stat); 0: not known
  std::string BootId;       ///< empty: not known
  std::string MachineId;    ///< /etc/machine-id; empty: not known (a mark of an older version)
  std::string Host;         ///< the machine's name, for messages; empty: not known

  /// This process.
  static TProcessMark Current();
  /// A running process of this machine and boot; the id alone when its start cannot be read.
  static TProcessMark Of(pid_t pid);
  /// "<id> start=<ticks> boot=<id> machine=<id> host=<name>", the parts not known left out.
  std::string Text() const;
  /// Text()'s form, or a bare id; nothing for any other text (blanks and line ends around it allowed).
  static std::optional<TProcessMark> Parse(std::string_view text);
  /// Whether the mark names a process of another machine: told by the machine's id where both
  /// marks have one (a host name changes with each start of a container, and two machines may both
  /// be "localhost"), else by the host name.
  bool OfAnotherHost() const;
};

/// This process's id and this thread's, asked of the system once each (and again in the child of a
/// fork, which is another process).
pid_t ThisProcessId();
pid_t ThisThreadId();

/// The start of a running process in clock ticks after boot; nothing when no process has the id or
/// it has ended (a zombie).
std::optional<uint64_t> ProcessStartTicks(pid_t pid);
/// This boot's id; empty when unknown.
std::string ThisBootId();
/// This machine's id (/etc/machine-id, else /var/lib/dbus/machine-id); empty when unknown.
std::string ThisMachineId();

/// Whether the process a mark names has ended. A mark of this machine and boot is looked up by its
/// id and start: another process of that id is a later one. A mark of an earlier boot of this machine
/// has ended; one of another machine is never known to have. A bare id has ended when no process has
/// it, or when the one that has it started after `writtenAt`, the time the record was written (a
/// process never records itself before it starts).
bool ProcessEnded(const TProcessMark& mark, const timespec& writtenAt);

}  // namespace lds
