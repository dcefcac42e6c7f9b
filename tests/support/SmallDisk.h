// A folder where writes fail at a chosen byte, as on a full disk: a tmpfs of that size when the
// tests may mount one (root), else the process's file size limit lowered to it. Children started
// while it lives inherit the limit.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

namespace lds::test {

class TSmallDisk {
public:
  TSmallDisk(const std::string& folder, size_t bytes) : Folder(folder) {
    std::filesystem::create_directories(folder);
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      Mounted = true;
      Errno = ENOSPC;
      return;
    }
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    rlimit limit = Saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Beyond the limit a write then fails with EFBIG instead of ending the process.
    SavedSignal = std::signal(SIGXFSZ, SIG_IGN);
    Errno = EFBIG;
  }
  ~TSmallDisk() {
    if (Mounted) {
      ::umount2(Folder.c_str(), MNT_DETACH);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &Saved);
      std::signal(SIGXFSZ, SavedSignal);
    }
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  std::string Folder;
  bool Mounted = false;
  int Errno = 0;  ///< what a write beyond the size fails with

private:
  rlimit Saved{};
  void (*SavedSignal)(int) = SIG_DFL;
};

}  // namespace lds::test
