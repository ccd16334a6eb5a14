// Standard input as a project file, and folder checks.
// The tool's header first: on Windows it must come before <windows.h>.
#include "tools/vardel/Cli.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "format/FileIO.h"
#include "platform/win_handle.h"

namespace vardel_cli {

namespace {

namespace fs = std::filesystem;

// Copies standard input into a temporary file, so that code which wants a path can read it, and
// tells whether a path is a folder. The StdinFile constructor claims a fresh file, drains stdin
// into it and keeps its UTF-8 path in path_, by which the destructor removes it. The helpers over
// the raw file exist once per system under the same names, so the constructor is written only
// once. The error code has to be fetched right after the call that failed, before another call can
// change it.
fs::path FsPath(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(Wide(utf8));
#else
  return fs::path(utf8);
#endif
}

std::string Utf8Path(const fs::path& path) {
#ifdef _WIN32
  return Narrow(path.wstring().c_str());
#else
  return path.string();
#endif
}

[[noreturn]] void StdinFailed(const std::string& what, int error) {
  throw Failure("vardel: standard input cannot be read into " + what + ": " +
                    vardel_format::SystemReason(error),
                kExitFailed);
}

#ifdef _WIN32
using RawFile = platform_win::ScopedHandle;
RawFile CreateNew(const fs::path& path) {
  return RawFile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr));
}
int LastError() { return static_cast<int>(GetLastError()); }
bool Exists(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
bool WriteAll(const RawFile& file, const char* data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
}
unsigned long ProcessId() { return GetCurrentProcessId(); }
#else
// A descriptor, closed with the object.
class RawFile {
 public:
  explicit RawFile(int fd) : fd_(fd) {}
  ~RawFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two owners would close one descriptor twice, so copying is deleted. CreateNew can still return
  // a RawFile, since C++17 builds the returned object in place.
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};
RawFile CreateNew(const fs::path& path) {
  // O_EXCL makes the call fail with EEXIST when the name is taken, even by a symbolic link; 0600
  // leaves the copy to its owner alone.
  return RawFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}
int LastError() { return errno; }
bool Exists(int error) { return error == EEXIST; }
bool WriteAll(const RawFile& file, const char* data, std::size_t size) {
  // write may take fewer bytes than asked: if it takes 4096 of 65536, the loop goes on with the
  // other 61440.
  while (size > 0) {
    const ssize_t n = ::write(file.get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }
#endif

}  // namespace

StdinFile::StdinFile() {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) StdinFailed("a temporary file", ec.value());
  // A name of its own: created only where nothing is yet.
  for (unsigned attempt = 0;; ++attempt) {
    const fs::path candidate = folder / ("vardel-stdin-" + std::to_string(ProcessId()) + "-" +
                                         std::to_string(attempt) + ".vdx");
    RawFile file = CreateNew(candidate);
    if (!file) {
      const int error = LastError();
      // Attempts run from 0 to 100, so 101 taken names in a row end the search; any other error
      // ends it at once.
      if (Exists(error) && attempt < 100) continue;
      StdinFailed("'" + Utf8Path(candidate) + "'", error);
    }
    path_ = Utf8Path(candidate);
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      if (!WriteAll(file, buffer, n)) {
        const int error = LastError();
        StdinFailed("'" + path_ + "'", error);
      }
    }
    if (std::ferror(stdin)) StdinFailed("'" + path_ + "'", errno ? errno : EIO);
    return;
  }
}

StdinFile::~StdinFile() {
  std::error_code ec;
  if (!path_.empty()) fs::remove(FsPath(path_), ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(FsPath(path), ec);
}

}  // namespace vardel_cli
