// The format's file access on Windows: format/FileIO.h over the Win32 file
// functions, with wide paths throughout (a file name is never narrowed).
#include <windows.h>

#include <atomic>

#include "platform/utf8.h"
#include "platform/win_handle.h"
#include "format/FileErrors.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "format/TempFile.h"

namespace vardel_format {

std::string SystemReason(int error) {
  const DWORD code = static_cast<DWORD>(error);
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // English where the system has it, else the system's own language.
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0)
    length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", length);
  if (text) LocalFree(text);
  // The messages end in a full stop and a line break; the reasons of the
  // descriptions end in neither.
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  if (!message.empty() && message.back() == L'.') message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  return platform_utf8::EncodeForDisplay(message);
}

namespace {

using file_errors::Fail;

constexpr wchar_t kIsFolder[] = L"it is a folder";
constexpr wchar_t kNotRegular[] = L"it is not a regular file";

std::wstring Reason(DWORD err) { return FromUtf8(SystemReason(static_cast<int>(err))); }

[[noreturn]] void WriteFailed(const std::wstring& path, DWORD err) {
  Fail(kErrWriteFault, L"cannot write", path, Reason(err));
}
[[noreturn]] void WriteRefused(const std::wstring& path, const wchar_t* why) {
  Fail(kErrWriteFault, L"cannot write", path, why);
}

using Handle = platform_win::ScopedHandle;

// Opens `path` for its attributes only, following links; any other process
// may keep it open meanwhile.
HANDLE OpenForAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// --- Writing -------------------------------------------------------------------

// The temporary file's system calls (TempFile.h): "<prefix>.<name>.XXXXXXXX",
// hidden while it is written. CREATE_NEW never opens what is already there,
// a link included.
struct WinTemp {
  using Path = std::wstring;
  using Handle = platform_win::ScopedHandle;
  using Error = DWORD;
  static constexpr DWORD kTaken = ERROR_FILE_EXISTS;

  static DWORD Open(const std::wstring& path, Handle* file) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    file->Reset(h);
    return 0;
  }
  static bool Retry(DWORD err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }
  static void Random(uint8_t (&bytes)[8], int) {
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t mix = static_cast<uint64_t>(now.QuadPart) ^
                   (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
                   (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(mix % 62);
      mix = mix / 62 ^ (mix << 29);
    }
  }
  static void Remove(const std::wstring& path) { DeleteFileW(path.c_str()); }
};

// Writes all of `bytes` to the temporary file, flushes them to the disk and
// closes it. 0 or an error.
DWORD WriteAndClose(Handle& file, const std::string& bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < (size_t{1} << 30) ? size : (size_t{1} << 30));
    DWORD put = 0;
    if (!WriteFile(file.get(), data, chunk, &put, nullptr)) return GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    size -= put;
  }
  if (!FlushFileBuffers(file.get())) return GetLastError();
  return file.Close();
}

// Gives the temporary file its final attributes and moves it over `target`;
// from then on it is the target and is no longer removed. 0 or an error.
DWORD MoveOver(TempFile<WinTemp>& temp, const std::wstring& target, DWORD attributes) {
  if (!SetFileAttributesW(temp.path().c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
    return GetLastError();
  if (!MoveFileExW(temp.path().c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return GetLastError();
  temp.Committed();
  return 0;
}

// What a write to `path` replaces: `path` or, for a symbolic link, the file
// it leads to; and the attributes that carry over to the new file. Refuses a
// folder, a device and a read-only file.
std::wstring ExistingTarget(const std::wstring& path, DWORD* carried) {
  *carried = 0;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return path;  // a new file
    WriteFailed(path, err);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) WriteRefused(path, kIsFolder);
  Handle file(OpenForAttributes(path));
  if (!file) WriteFailed(path, GetLastError());
  // Moving over a device would not write to it.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) WriteRefused(path, kNotRegular);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) WriteFailed(path, GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) WriteRefused(path, kIsFolder);
  // A file the caller may not write is not replaced either, though the
  // folder would allow the move.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) WriteFailed(path, ERROR_ACCESS_DENIED);
  *carried = info.dwFileAttributes &
             (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), &final[0], static_cast<DWORD>(final.size()), 0);
    if (n == 0) WriteFailed(path, GetLastError());
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n);
  }
}

}  // namespace

bool IsRegularFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return false;
  // A device name ("NUL", "C:\\data\\NUL") shows a plain file's attributes:
  // only its handle tells it apart.
  const Handle file(OpenForAttributes(path));
  return file && GetFileType(file.get()) == FILE_TYPE_DISK;
}

std::string ReadWholeFile(const std::wstring& path, uint64_t maxBytes) {
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    const DWORD err = GetLastError();
    // A folder does not open as a file; the system says only "access denied".
    if (err == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail(kErrFileNotFound, L"cannot open", path, kIsFolder);
    }
    Fail(kErrFileNotFound, L"cannot open", path, Reason(err));
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    Fail(kErrFileNotFound, L"cannot open", path, kNotRegular);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    Fail(kErrFileNotFound, L"cannot read", path, Reason(GetLastError()));
  return file_errors::ReadLimited(
      path, static_cast<uint64_t>(size.QuadPart), maxBytes, [&](char* buffer, size_t capacity) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &got, nullptr))
          Fail(kErrFileNotFound, L"cannot read", path, Reason(GetLastError()));
        return static_cast<size_t>(got);
      });
}

void WriteFileAtomic(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");
  DWORD carried = 0;
  const std::wstring target = ExistingTarget(path, &carried);

  // The folder part, separator included ("" in the current folder, "C:" on
  // a drive's current folder), and the file name.
  const size_t separator = target.find_last_of(L"\\/");
  const size_t split = separator != std::wstring::npos           ? separator + 1
                       : target.size() >= 2 && target[1] == L':' ? 2
                                                                 : 0;
  const std::wstring prefix = target.substr(0, split);
  const std::wstring name = target.substr(split);
  if (name.empty()) WriteRefused(path, kIsFolder);

  TempFile<WinTemp> temp;
  if (const DWORD err = temp.Create(prefix, name)) WriteFailed(path, err);
  if (const DWORD err = WriteAndClose(temp.file(), bytes)) WriteFailed(path, err);
  if (const DWORD err = MoveOver(temp, target, carried)) WriteFailed(path, err);
}

// Windows writes the whole buffer at once, as the form above does.
void WriteFileAtomic(const std::wstring& path, const std::function<void(ByteSink&)>& produce) {
  struct StringSink final : ByteSink {
    std::string bytes;
    void Put(std::string_view piece) override { bytes.append(piece); }
  } sink;
  if (path.empty()) throw Error(kErrInvalidArg, L"no file name given");
  produce(sink);
  WriteFileAtomic(path, sink.bytes);
}

}  // namespace vardel_format
