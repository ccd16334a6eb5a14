// Files by UTF-8 path: the few lines that differ between the systems.
#include "tools/record/file_access.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <locale.h>
#include <string.h>
#include <unistd.h>
#endif

#include "platform/utf8.h"

namespace vardel_record {
namespace files {

#ifdef _WIN32
namespace {
bool Wide(const std::string& utf8, std::wstring* out) { return !platform_utf8::Decode(utf8, out); }
}  // namespace
#endif

FILE* Open(const std::string& path, const char* mode) {
#ifdef _WIN32
  std::wstring wide, wideMode;
  if (!Wide(path, &wide) || !Wide(mode, &wideMode)) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(wide.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

void Remove(const std::string& path) {
#ifdef _WIN32
  std::wstring wide;
  if (Wide(path, &wide)) _wremove(wide.c_str());
#else
  std::remove(path.c_str());
#endif
}

bool Rename(const std::string& from, const std::string& to, std::string* reason) {
#ifdef _WIN32
  std::wstring a, b;
  if (!Wide(from, &a) || !Wide(to, &b)) {
    *reason = "the name is not UTF-8";
    return false;
  }
  if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *reason = "error " + std::to_string(GetLastError());
  return false;
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = Reason(errno);
  return false;
#endif
}

std::string Reason(int error) {
#ifdef _WIN32
  return std::strerror(error);  // the C library's own texts, whatever the locale
#else
  // strerror follows LC_MESSAGES; the "C" locale's texts are English.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c ? strerror_l(error, c) : "error " + std::to_string(error);
#endif
}

bool Sync(FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

}  // namespace files
}  // namespace vardel_record
