// The simulator's file access: whole-file reads with a size limit, and writes
// that replace a file only once the new contents are on disk, so that a failed
// or interrupted save leaves the old file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vardel_format {

// The largest file ReadWholeFile reads by default (64 MiB). A project of
// 100,000 tags (sample-like names, values and comments) takes about 14 MB.
constexpr uint64_t kMaxProjectFileBytes = uint64_t{64} << 20;

// The system's text for an error, in English whatever the locale (where the
// system has it), as every other part of the descriptions is: for an errno
// value on POSIX systems, for a Win32 error code (GetLastError) on Windows.
std::string SystemReason(int error);

// Whether `path` names a regular file (after following symbolic links): not
// a folder, device or pipe, and not missing.
bool IsRegularFile(const std::wstring& path);

// The contents of the regular file at `path` (exactly that path). Throws
// Error kErrInvalidArg for an empty path, kErrFileNotFound when the file
// cannot be opened or read or is a folder or not a regular file, and
// kErrBadFormat when it holds more than `maxBytes` (checked before reading,
// and again while reading in case the file grows).
std::string ReadWholeFile(const std::wstring& path, uint64_t maxBytes = kMaxProjectFileBytes);

// Replaces the file at `path` with `bytes`: writes a temporary file beside it,
// syncs it, renames it over the target and syncs the folder. An existing
// target keeps its permission bits; a new file gets the mode a plain create
// gives. A symbolic link is followed and its final target replaced, so the
// link stays. On any failure the target is untouched, the temporary file is
// gone, and Error kErrWriteFault names the file and the system's reason
// (kErrInvalidArg for an empty path). A write beyond the file-size limit fails
// with "File too large" instead of ending the process.
//
// On Windows: paths are used as given (wide, never narrowed); the temporary
// file is flushed (FlushFileBuffers) and moved over the target with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A
// read-only target or a folder is refused as on Linux. An existing target's
// hidden, system and not-content-indexed attributes carry over; the new
// file's security is what a file created in the folder gets (an explicit ACL
// on the old file is not copied). A symbolic link at `path` is followed to the file it
// leads to, when that file exists.
void WriteFileAtomic(const std::wstring& path, const std::string& bytes);

// Where a file's bytes go, piece by piece and in order.
class ByteSink {
 public:
  virtual void Put(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

// The same atomic write of the bytes `produce` puts into the sink, which on
// Linux go to the temporary file as they come (no buffer of the whole file).
// Failures and refusals are those of the form above with the same bytes, in
// the same order: an exception from `produce` is raised as it is (a failure
// of the file found before it is dropped), and the target is then untouched.
void WriteFileAtomic(const std::wstring& path, const std::function<void(ByteSink&)>& produce);

}  // namespace vardel_format
