// The descriptions of failed file accesses, worded the same on every system,
// and the size-limited whole-file read both systems' file access share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/Project.h"

namespace vardel_format::file_errors {

// "<what> '<path>': <reason>", the description of every failed open, read
// and write.
[[noreturn]] inline void Fail(int32_t scode, const wchar_t* what, const std::wstring& path,
                              const std::wstring& reason) {
  throw Error(scode, std::wstring(what) + L" '" + path + L"': " + reason);
}

// A file over the size limit; `size` says how large it is (or was found to be).
[[noreturn]] inline void TooLarge(const std::wstring& path, const std::wstring& size,
                                  uint64_t maxBytes) {
  std::wstring limit = std::to_wstring(maxBytes) + L" bytes";
  if (maxBytes % (uint64_t{1} << 20) == 0)
    limit += L" (" + std::to_wstring(maxBytes >> 20) + L" MiB)";
  throw Error(kErrBadFormat,
              L"'" + path + L"' is " + size + L"; a project file may have at most " + limit);
}

// The whole contents of a file the system says is `size` bytes, read through
// `readChunk(buffer, capacity)`, which answers how many bytes it read (0 at
// the end) or throws. Refused with TooLarge when the file is, or grows while
// read, over maxBytes.
template <typename ReadChunk>
std::string ReadLimited(const std::wstring& path, uint64_t size, uint64_t maxBytes,
                        ReadChunk readChunk) {
  if (size > maxBytes) TooLarge(path, std::to_wstring(size) + L" bytes", maxBytes);
  std::string data;
  data.reserve(static_cast<size_t>(size));
  char chunk[65536];
  for (;;) {
    const size_t got = readChunk(chunk, sizeof chunk);
    if (got == 0) return data;
    if (data.size() + got > maxBytes)
      TooLarge(path, L"more than " + std::to_wstring(maxBytes) + L" bytes (it grew while read)",
               maxBytes);
    data.append(chunk, got);
  }
}

}  // namespace vardel_format::file_errors
