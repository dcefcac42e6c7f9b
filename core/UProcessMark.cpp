// Process marks.
#include "core/UProcessMark.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"

namespace lds {

namespace {

// A running process's start, or that it has ended, or that this process may not know.
struct TProcessLook {
  enum { Running, Ended, Unknown } Kind = Unknown;
  uint64_t StartTicks = 0;
};

TProcessLook LookUp(pid_t pid) {
  TProcessLook look;
  std::string stat;
  if (pid <= 0 || !ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat)) {
    // No such entry: gone, unless /proc hides other users' processes (the id still answers).
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) look.Kind = TProcessLook::Ended;
    return look;
  }
  // "<id> (<name>) <state> ... <start>": the name may hold blanks and brackets, so the fields count
  // from the last ")"; the start is the 22nd field, the 20th after the name.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return look;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 1; i < stat.size(); ++i) {
    char c = stat[i];
    if (c == ' ' || c == '\n') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  if (fields.size() < 20) return look;
  if (fields[0] == "Z" || fields[0] == "X") {
    look.Kind = TProcessLook::Ended;  // a zombie holds nothing and does nothing more
    return look;
  }
  std::optional<int64_t> start = TryStrToInt64(fields[19]);
  if (!start || *start < 0) return look;
  look.Kind = TProcessLook::Running;
  look.StartTicks = static_cast<uint64_t>(*start);
  return look;
}

// The machine's name, without blanks, so that it stays one word of a mark.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string host = name;
  for (char& c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '=') c = '_';
  return host;
}

// When a process of this boot started, as the wall clock tells it, from its start after boot.
timespec WallTimeOfStart(uint64_t startTicks) {
  timespec now{}, sinceBoot{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  const long hz = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t bootNs = int64_t(sinceBoot.tv_sec) * 1000000000 + sinceBoot.tv_nsec;
  const int64_t startNs =
      int64_t(startTicks / uint64_t(hz)) * 1000000000 + int64_t(startTicks % uint64_t(hz)) * (1000000000 / hz);
  const int64_t at = nowNs - bootNs + startNs;
  return timespec{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
}

// The ids asked once; 0 until then. A fork's child starts with them unknown.
std::atomic<pid_t> knownPid{0};
thread_local pid_t knownTid = 0;

void ForgetIdsInChild() {
  // Only the thread that forked lives on in the child: its own id is the one to forget.
  knownPid.store(0, std::memory_order_relaxed);
  knownTid = 0;
}

// Before an id is kept, so that no fork can pass one on unseen.
void WatchForks() {
  static const bool kWatching = ::pthread_atfork(nullptr, nullptr, ForgetIdsInChild) == 0;
  (void)kWatching;
}

}  // namespace

pid_t ThisProcessId() {
  pid_t pid = knownPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    WatchForks();
    pid = ::getpid();
    knownPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

pid_t ThisThreadId() {
  if (knownTid == 0) {
    WatchForks();
    knownTid = ::gettid();
  }
  return knownTid;
}

std::optional<uint64_t> ProcessStartTicks(pid_t pid) {
  TProcessLook look = LookUp(pid);
  if (look.Kind != TProcessLook::Running) return std::nullopt;
  return look.StartTicks;
}

std::string ThisBootId() {
  static const std::string kBootId = [] {
    std::string bytes;
    if (!ReadFileBytes("/proc/sys/kernel/random/boot_id", bytes)) return std::string();
    return Trim(bytes);
  }();
  return kBootId;
}

std::string ThisMachineId() {
  static const std::string kMachineId = [] {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
      std::string bytes;
      if (!ReadFileBytes(file, bytes)) continue;
      std::string id = Trim(bytes);
      // one word of a mark
      if (!id.empty() && id.find_first_of(" \t\r\n=") == std::string::npos) return id;
    }
    return std::string();
  }();
  return kMachineId;
}

namespace {

TProcessMark MarkOf(pid_t pid, uint64_t startTicks) {
  TProcessMark mark;
  mark.Pid = pid;
  mark.StartTicks = startTicks;
  mark.BootId = ThisBootId();
  mark.MachineId = ThisMachineId();
  mark.Host = HostName();
  return mark;
}

}  // namespace

TProcessMark TProcessMark::Current() {
  const pid_t pid = ThisProcessId();
  // This process's start does not change: read once (per thread), not for every lock it writes.
  thread_local pid_t startOf = 0;
  thread_local uint64_t start = 0;
  if (startOf != pid || start == 0) {
    start = ProcessStartTicks(pid).value_or(0);
    startOf = pid;
  }
  return MarkOf(pid, start);
}

TProcessMark TProcessMark::Of(pid_t pid) { return MarkOf(pid, ProcessStartTicks(pid).value_or(0)); }

std::string TProcessMark::Text() const {
  std::string text = std::to_string(Pid);
  if (StartTicks) text += " start=" + std::to_string(StartTicks);
  if (!BootId.empty()) text += " boot=" + BootId;
  if (!MachineId.empty()) text += " machine=" + MachineId;
  if (!Host.empty()) text += " host=" + Host;
  return text;
}

std::optional<TProcessMark> TProcessMark::Parse(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty()) return std::nullopt;
  TProcessMark mark;
  std::optional<int64_t> pid = TryStrToInt64(words[0]);
  if (!pid || *pid <= 0 || *pid > INT_MAX || words[0].find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  mark.Pid = *pid;
  for (size_t i = 1; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    if (key == "start") {
      std::optional<int64_t> ticks = TryStrToInt64(value);
      if (!ticks || *ticks < 0) return std::nullopt;
      mark.StartTicks = static_cast<uint64_t>(*ticks);
    } else if (key == "boot") {
      mark.BootId = value;
    } else if (key == "machine") {
      mark.MachineId = value;
    } else if (key == "host") {
      mark.Host = value;
    }
    // A part a later version adds is passed over.
  }
  return mark;
}

bool TProcessMark::OfAnotherHost() const {
  const std::string machine = ThisMachineId();
  if (!MachineId.empty() && !machine.empty()) return MachineId != machine;
  return !Host.empty() && Host != HostName();
}

bool ProcessEnded(const TProcessMark& mark, const timespec& writtenAt) {
  if (mark.Pid <= 0 || mark.Pid > INT_MAX) return false;
  if (mark.OfAnotherHost()) return false;
  const std::string boot = ThisBootId();
  if (!mark.BootId.empty() && !boot.empty() && mark.BootId != boot) return true;
  TProcessLook look = LookUp(static_cast<pid_t>(mark.Pid));
  if (look.Kind != TProcessLook::Running) return look.Kind == TProcessLook::Ended;
  if (mark.StartTicks) return look.StartTicks != mark.StartTicks;
  // A bare id: the process that has it now is a later one when it started after the record was
  // written; two seconds spare the clocks' rounding.
  timespec started = WallTimeOfStart(look.StartTicks);
  return started.tv_sec > writtenAt.tv_sec + 2;
}

}  // namespace lds
