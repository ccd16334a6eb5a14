#include "format/FileIO.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/FileErrors.h"
#include "format/Project.h"
#include "format/TempFile.h"

namespace vardel_format {

std::string SystemReason(int error) {
  // strerror follows LC_MESSAGES (and its bytes LC_CTYPE); the "C" locale's
  // texts are plain ASCII English.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c ? strerror_l(error, c) : "error " + std::to_string(error);
}

namespace {

std::wstring Reason(int err) { return FromUtf8(SystemReason(err)); }

using file_errors::Fail;

[[noreturn]] void WriteFailed(const std::wstring& path, int err) {
  Fail(kErrWriteFault, L"cannot write", path, Reason(err));
}

// What WriteFailed throws, to be thrown later.
std::exception_ptr WriteError(const std::wstring& path, int err) {
  try {
    WriteFailed(path, err);
  } catch (...) {
    return std::current_exception();
  }
}

// Owns one open file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now: 0, or the errno of a failed close (where some file systems
  // report a delayed write error). Not retried on EINTR: the descriptor is
  // gone either way.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// --- Writing -------------------------------------------------------------------

// The file a write to `path` replaces: `path` itself, or where its chain of
// symbolic links ends (that file may not exist yet). 0 or an errno.
int FinalTarget(const std::string& path, std::string* target) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      *target = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = at;
      return 0;
    }
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    const ssize_t n = ::readlink(at.c_str(), &link[0], link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;  // the link changed while read
    link.resize(static_cast<size_t>(n));
    const size_t slash = at.rfind('/');
    at = (link[0] == '/' || slash == std::string::npos) ? link : at.substr(0, slash + 1) + link;
  }
  return ELOOP;
}

// The temporary file's system calls (TempFile.h): "<dir>/.<name>.XXXXXXXX",
// created exclusively, close-on-exec, not through a link, with the mode a
// plain create of the target would get (0666 less the umask, or what the
// folder's default ACL says).
struct PosixTemp {
  using Path = std::string;
  using Handle = Fd;
  using Error = int;
  static constexpr int kTaken = EEXIST;

  static int Open(const std::string& path, Fd* fd) {
    const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (f < 0) return errno;
    fd->Reset(f);
    return 0;
  }
  static bool Retry(int err) { return err == EEXIST || err == EINTR; }
  static void Random(uint8_t (&bytes)[8], int attempt) {
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes))
      return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^
                         (static_cast<uint64_t>(::getpid()) << 32) ^
                         (static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15u);
    std::memcpy(bytes, &mix, sizeof bytes);
  }
  static void Remove(const std::string& path) { ::unlink(path.c_str()); }
};

// While alive, a write beyond the file-size limit (RLIMIT_FSIZE) in this
// thread fails with EFBIG instead of ending the process through SIGXFSZ's
// default action. Only while the disposition is the default: a host's own
// handler or SIG_IGN is left to work as the host set it. The signal is blocked
// in this thread alone, and one that arrived while blocked is taken back
// before the thread's mask is restored (unless it was pending before).
class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard() {
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) != 0) return;
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) return;
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    if (pthread_sigmask(SIG_BLOCK, &xfsz_, &saved_) != 0) return;
    active_ = true;
    sigset_t pending;
    wasPending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  }
  FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
  FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;
  ~FileSizeSignalGuard() {
    if (!active_) return;
    const int err = errno;
    sigset_t pending;
    if (!wasPending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec none{0, 0};
      while (::sigtimedwait(&xfsz_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = err;
  }

 private:
  sigset_t xfsz_{};
  sigset_t saved_{};
  bool active_ = false;
  bool wasPending_ = false;
};

// Writes all of [data, data + size), through short writes and EINTR. 0 or
// an errno.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size < (size_t{1} << 30) ? size : (size_t{1} << 30));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

int Sync(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Makes a rename in `dir` durable. File systems that cannot sync a folder
// (EINVAL) have nothing to make durable there.
int SyncFolder(const std::string& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return errno;
  const int err = Sync(d.get());
  return err == EINVAL ? 0 : err;
}

}  // namespace

std::string ReadWholeFile(const std::wstring& path, uint64_t maxBytes) {
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");
  // Non-blocking so that opening a FIFO does not wait for a writer; it is
  // refused below as not a regular file.
  Fd fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) Fail(kErrFileNotFound, L"cannot open", path, Reason(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Fail(kErrFileNotFound, L"cannot read", path, Reason(errno));
  if (S_ISDIR(st.st_mode)) Fail(kErrFileNotFound, L"cannot open", path, Reason(EISDIR));
  if (!S_ISREG(st.st_mode))
    Fail(kErrFileNotFound, L"cannot open", path, L"it is not a regular file");
  return file_errors::ReadLimited(path, static_cast<uint64_t>(st.st_size), maxBytes,
                                  [&](char* buffer, size_t capacity) {
                                    for (;;) {
                                      const ssize_t got = ::read(fd.get(), buffer, capacity);
                                      if (got >= 0) return static_cast<size_t>(got);
                                      if (errno != EINTR)
                                        Fail(kErrFileNotFound, L"cannot read", path, Reason(errno));
                                    }
                                  });
}

bool IsRegularFile(const std::wstring& path) {
  struct stat st;
  return ::stat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void WriteFileAtomic(const std::wstring& path, const std::string& bytes) {
  WriteFileAtomic(path, [&](ByteSink& sink) { sink.Put(bytes); });
}

void WriteFileAtomic(const std::wstring& path, const std::function<void(ByteSink&)>& produce) {
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");

  // The file's first failure is kept while `produce` runs (whose own
  // exception wins, as it did when the bytes were made before the file), and
  // what it puts after that failure is dropped.
  struct FileSink final : ByteSink {
    const std::wstring& path;
    int fd = -1;
    std::exception_ptr failure;
    explicit FileSink(const std::wstring& p) : path(p) {}
    void Put(std::string_view bytes) override {
      if (failure) return;
      if (const int err = WriteAll(fd, bytes.data(), bytes.size())) {
        failure = WriteError(path, err);
        return;
      }
#if defined(SYNC_FILE_RANGE_WRITE)
      // The piece's write-back starts now, while the next is made, so that
      // the sync at the end waits for less. Only a hint: the sync decides.
      ::sync_file_range(fd, static_cast<off_t>(written), static_cast<off_t>(bytes.size()),
                        SYNC_FILE_RANGE_WRITE);
#endif
      written += bytes.size();
    }
    uint64_t written = 0;
  } sink(path);

  std::string target, dir;
  TempFile<PosixTemp> temp;
  try {
    if (const int err = FinalTarget(ToUtf8(path), &target)) WriteFailed(path, err);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) WriteFailed(path, errno);
    if (exists) {
      if (S_ISDIR(old.st_mode)) WriteFailed(path, EISDIR);
      // Renaming over a device or a FIFO would replace the node, not write to it.
      if (!S_ISREG(old.st_mode))
        Fail(kErrWriteFault, L"cannot write", path, L"it is not a regular file");
      // A file the caller may not write is not replaced either, though the
      // folder would allow the rename.
      if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) WriteFailed(path, errno);
    }
    const size_t slash = target.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) WriteFailed(path, EISDIR);

    if (const int err = temp.Create(dir + "/", name)) WriteFailed(path, err);
    sink.fd = temp.file().get();
    if (exists && ::fchmod(sink.fd, old.st_mode & 07777) != 0) WriteFailed(path, errno);
  } catch (...) {
    sink.failure = std::current_exception();
  }
  {
    FileSizeSignalGuard quiet;
    produce(sink);
  }
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (const int err = Sync(sink.fd)) WriteFailed(path, err);
  if (const int err = temp.file().Close()) WriteFailed(path, err);
  if (::rename(temp.path().c_str(), target.c_str()) != 0) WriteFailed(path, errno);
  temp.Committed();
  if (const int err = SyncFolder(dir))
    throw Error(
        kErrWriteFault,
        L"'" + path + L"' was replaced, but its folder could not be synced: " + Reason(err));
}

}  // namespace vardel_format
