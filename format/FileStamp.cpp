/*
 * Compares two stamps field by field and joins the differences found into one phrase, separated by
 * semicolons.
 */
#include "format/FileStamp.h"

namespace vardel_format {

std::wstring DescribeChange(const FileStamp& before, const FileStamp& now) {
  std::wstring out;
  auto add = [&](const std::wstring& what) { out += (out.empty() ? L"" : L"; ") + what; };
  if (before.exists != now.exists) {
    // A missing file's stamp keeps zero size and time, so going on would add noise such as a size
    // change from 0 to 120 bytes.
    add(now.exists ? L"it was created" : L"it was removed");
    return out;
  }
  if (!before.SameFile(now)) add(L"it was replaced by another file");
  if (before.size != now.size)
    add(L"its size went from " + std::to_wstring(before.size) + L" to " +
        std::to_wstring(now.size) + L" bytes");
  if (before.modified != now.modified) add(L"its modification time changed");
  return out;
}

}  // namespace vardel_format
