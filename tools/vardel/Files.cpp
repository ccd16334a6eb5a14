// The file checks of export --output, each in the system's own terms.
// The tool's header first: on Windows it must come before <windows.h>.
#include "tools/vardel/Cli.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include "platform/win_handle.h"
#include "format/FileIO.h"

namespace vardel_cli {

#ifdef _WIN32

namespace {

// The identity of the file at path (links followed): volume serial number
// and file index. False when it cannot be opened or asked.
bool Identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  // No access asked for, every sharing allowed: opens a file that another
  // program holds open, and a folder too (backup semantics).
  const platform_win::ScopedHandle file(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file && GetFileInformationByHandle(file.get(), info);
}

}  // namespace

bool PathExists(const std::string& path) {
  // The attributes of the name itself: a symbolic link is not followed.
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  throw Failure("vardel: cannot check '" + path +
                    "': " + vardel_format::SystemReason(static_cast<int>(error)),
                kExitFailed);
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return Identity(Wide(a), &x) && Identity(Wide(b), &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

#else

bool PathExists(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);  // a dangling link exists too
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw Failure("vardel: cannot check '" + path + "': " + vardel_format::SystemReason(ec.value()),
                  kExitFailed);
  return fs::exists(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);  // same device and inode
}

#endif

}  // namespace vardel_cli
