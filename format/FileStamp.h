// What tells whether a file changed on disk since it was read, and an
// advisory lock that lets processes that edit the same file take turns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vardel_format {

// A file as the system describes it: which file it is (device and inode; on
// Windows the volume serial number and file index), its size and its last
// modification time (not the status change time, which a chmod or a new
// hard link moves without changing the contents). A save replaces
// a file by a rename, so every save makes a new file: the identity changes
// even when size and times happen to be the same.
struct FileStamp {
  bool exists = false;  // false: missing or not a regular file
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // system units (ns since 1970; 100 ns since 1601 on Windows)

  bool SameFile(const FileStamp& o) const {
    return exists && o.exists && device == o.device && file == o.file;
  }
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.file == b.file && a.size == b.size &&
           a.modified == b.modified;
  }
  friend bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }
};

// The stamp of the regular file at `path` (symbolic links followed); a stamp
// with exists false when there is none.
FileStamp StampOf(const std::wstring& path);

// What differs from `before` to `now`, in words ("it was replaced by another
// file; its size went from 120 to 135 bytes"); empty when nothing does.
std::wstring DescribeChange(const FileStamp& before, const FileStamp& now);

// Holds an exclusive advisory lock on the file at `path` until destroyed,
// waiting while another process or thread holds it. On POSIX systems: flock
// on the file; since a save replaces the file, the lock is taken again when
// the file at `path` is no longer the one locked, so that the holder always
// locks the file that is there. On Windows: a named mutex for the file's
// full path (a byte-range lock would need a handle open on the file, and an
// open handle keeps a save from renaming its new file over it), released by
// the thread that took it. Other programs are not held back unless they
// take the same lock. No lock (Held false) when there is no file at `path`:
// the caller's own open then says why.
class FileLock {
 public:
  explicit FileLock(const std::wstring& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return held_ != nullptr; }

 private:
  struct Holder;  // the open file that carries the lock, per system
  std::unique_ptr<Holder> held_;
};

}  // namespace vardel_format
