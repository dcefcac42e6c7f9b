// A folder that takes no new name and gives up none, as one made read-only while a run writes in it:
// its immutable attribute where the process may set it (root, whom write bits do not stop), else its
// write bits taken away. Files already in it can still be written.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lds::test {

class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(std::string folder) : Folder(std::move(folder)) {
    if (::geteuid() == 0) {
      int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        Error = "the folder's attributes cannot be read: " + std::string(std::strerror(errno));
      } else {
        int set = flags | FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0)
          Immutable = true;
        else
          Error =
              "the folder cannot be made immutable (CAP_LINUX_IMMUTABLE and a file system that has the "
              "attribute are needed): " +
              std::string(std::strerror(errno));
      }
      if (fd >= 0) ::close(fd);
    } else if (::chmod(Folder.c_str(), 0555) == 0) {
      Chmodded = true;
    } else {
      Error = "the folder's write bits cannot be taken away: " + std::string(std::strerror(errno));
    }
    // The folder must really refuse a new name.
    if (Error.empty()) {
      std::string probe = Folder + "/.read-only-probe";
      int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        Error = "the folder still takes new names";
      }
    }
  }
  ~TReadOnlyFolder() { Undo(); }
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

  /// Makes the folder writable again.
  void Undo() {
    if (Immutable) {
      int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    if (Chmodded) ::chmod(Folder.c_str(), 0755);
    Immutable = Chmodded = false;
  }

  std::string Folder;
  /// Empty when the folder refuses new names and removals; else why it could not be made so.
  std::string Error;

private:
  bool Immutable = false;
  bool Chmodded = false;
};

}  // namespace lds::test
