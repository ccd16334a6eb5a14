// The descriptions of failed file accesses, worded the same on every system.
#pragma once

#include <cstdint>
#include <string>

#include "sim/Project.h"

namespace vardel_sim::file_errors {

// "<what> '<path>': <reason>", the description of every failed open, read
// and write.
[[noreturn]] inline void Fail(int32_t scode, const wchar_t* what, const std::wstring& path,
                              const std::wstring& reason) {
  throw SimError(scode, std::wstring(what) + L" '" + path + L"': " + reason);
}

// A file over the size limit; `size` says how large it is (or was found to be).
[[noreturn]] inline void TooLarge(const std::wstring& path, const std::wstring& size,
                                  uint64_t maxBytes) {
  std::wstring limit = std::to_wstring(maxBytes) + L" bytes";
  if (maxBytes % (uint64_t{1} << 20) == 0)
    limit += L" (" + std::to_wstring(maxBytes >> 20) + L" MiB)";
  throw SimError(kErrBadFormat,
                 L"'" + path + L"' is " + size + L"; a project file may have at most " + limit);
}

}  // namespace vardel_sim::file_errors
