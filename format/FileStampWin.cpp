// The Windows part of format/FileStamp.h: GetFileInformationByHandle and
// LockFileEx.
#include <windows.h>

#include "format/FileStamp.h"
#include "platform/win_handle.h"

namespace vardel_format {
namespace {

// Opened for its attributes only, shared with every other user of the file.
HANDLE OpenShared(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileStamp StampOfHandle(HANDLE h) {
  FileStamp s;
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return s;
  s.exists = true;
  s.device = info.dwVolumeSerialNumber;
  s.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  s.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  s.modified = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                    info.ftLastWriteTime.dwLowDateTime);
  return s;
}

// The byte locked: far beyond the end of any project file, so that the lock
// keeps no one from reading the file's contents.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

FileStamp StampOf(const std::wstring& path) {
  const platform_win::ScopedHandle h(OpenShared(path, FILE_READ_ATTRIBUTES));
  return StampOfHandle(h.get());
}

// Closing the handle releases the lock.
struct FileLock::Holder {
  platform_win::ScopedHandle handle;
};

FileLock::FileLock(const std::wstring& path) {
  for (;;) {
    auto open = std::make_unique<Holder>();
    open->handle.Reset(OpenShared(path, GENERIC_READ));
    if (!open->handle) return;
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(open->handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
      return;  // no lock to be had
    // The holder before may have replaced the file: lock the one there now.
    if (StampOfHandle(open->handle.get()).SameFile(StampOf(path))) {
      held_ = std::move(open);
      return;
    }
  }
}

FileLock::~FileLock() = default;

}  // namespace vardel_format
