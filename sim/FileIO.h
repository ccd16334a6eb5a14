// The simulator's file access: whole-file reads with a size limit, and writes
// that replace a file only once the new contents are on disk, so that a failed
// or interrupted save leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>

namespace vardel_sim {

// The largest file ReadWholeFile reads by default (64 MiB). A project of
// 100,000 tags (sample-like names, values and comments) takes about 14 MB;
// loaded, a project takes about 12 times its file size in memory.
constexpr uint64_t kMaxProjectFileBytes = uint64_t{64} << 20;

// The system's text for an errno value, in English whatever the locale, as
// every other part of the descriptions is.
std::string SystemReason(int error);

// The contents of the regular file at `path` (exactly that path). Throws
// SimError kErrInvalidArg for an empty path, kErrFileNotFound when the file
// cannot be opened or read or is a folder or not a regular file, and
// kErrBadFormat when it holds more than `maxBytes` (checked before reading,
// and again while reading in case the file grows).
std::string ReadWholeFile(const std::wstring& path, uint64_t maxBytes = kMaxProjectFileBytes);

// Replaces the file at `path` with `bytes`: writes a temporary file beside it,
// syncs it, renames it over the target and syncs the folder. An existing
// target keeps its permission bits; a new file gets the mode a plain create
// gives. A symbolic link is followed and its final target replaced, so the
// link stays. On any failure the target is untouched, the temporary file is
// gone, and SimError kErrWriteFault names the file and the system's reason
// (kErrInvalidArg for an empty path). A write beyond the file-size limit fails
// with "File too large" instead of ending the process.
void WriteFileAtomic(const std::wstring& path, const std::string& bytes);

}  // namespace vardel_sim
