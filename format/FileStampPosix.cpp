// The POSIX part of format/FileStamp.h: stat and flock.
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/FileStamp.h"
#include "format/Project.h"

namespace vardel_format {
namespace {

FileStamp FromStat(const struct stat& st) {
  FileStamp s;
  s.exists = S_ISREG(st.st_mode);
  if (!s.exists) return s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.file = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

FileStamp StampOf(const std::wstring& path) {
  struct stat st;
  if (::stat(ToUtf8(path).c_str(), &st) != 0) return FileStamp{};
  return FromStat(st);
}

// Closing the file releases the lock.
struct FileLock::Holder {
  int fd;
  explicit Holder(int f) : fd(f) {}
  ~Holder() { ::close(fd); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
};

FileLock::FileLock(const std::wstring& path) {
  const std::string name = ToUtf8(path);
  for (;;) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    auto open = std::make_unique<Holder>(fd);
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    struct stat locked, current;
    // No lock to be had (a file system without flock): go on without.
    if (r != 0 || ::fstat(fd, &locked) != 0) return;
    // The holder before may have replaced the file: lock the one there now.
    if (::stat(name.c_str(), &current) == 0 && FromStat(current).SameFile(FromStat(locked))) {
      held_ = std::move(open);
      return;
    }
  }
}

FileLock::~FileLock() = default;

}  // namespace vardel_format
