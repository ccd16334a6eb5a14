// The Windows part of format/FileStamp.h: GetFileInformationByHandle and a
// named mutex.
#include <windows.h>

#include <cwctype>

#include "format/FileStamp.h"
#include "platform/ascii.h"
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

}  // namespace

FileStamp StampOf(const std::wstring& path) {
  const platform_win::ScopedHandle h(OpenShared(path, FILE_READ_ATTRIBUTES));
  return StampOfHandle(h.get());
}

// A named mutex stands for the file: a byte-range lock (LockFileEx) needs a
// handle open on the file, and while one is open the save cannot rename its
// new file over it. The name comes from the full path, lower case; two
// paths with one hash merely take turns too. Released on the thread that
// took it.
struct FileLock::Holder {
  platform_win::ScopedHandle mutex;
  ~Holder() { ReleaseMutex(mutex.get()); }
};

FileLock::FileLock(const std::wstring& path) {
  // Without opening the file: a handle open here, even for a moment, could
  // make the holder's save fail to replace it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  }
  if (n == 0 || n >= full.size()) return;
  full.resize(n);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : full) {
    hash ^= static_cast<uint64_t>(towlower(c));
    hash *= 1099511628211ull;
  }
  const std::wstring name = L"Local\\VardelProjectLock-" +
                            platform_ascii::Hex<wchar_t>(static_cast<uint32_t>(hash >> 32), 8) +
                            platform_ascii::Hex<wchar_t>(static_cast<uint32_t>(hash), 8);
  platform_win::ScopedHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex) return;  // no lock to be had
  // WAIT_ABANDONED: the holder before ended without letting go; it is ours.
  const DWORD w = WaitForSingleObject(mutex.get(), INFINITE);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return;
  held_ = std::make_unique<Holder>();
  held_->mutex = std::move(mutex);
}

FileLock::~FileLock() = default;

}  // namespace vardel_format
