// Files of recordings and rules by their UTF-8 paths, on every system (wide
// names on Windows, never the ANSI code page).
#pragma once

#include <cstdio>
#include <string>

namespace vardel_record {
namespace files {

// std::fopen with a UTF-8 path; null with errno set (or a path that is not
// UTF-8, on Windows).
FILE* Open(const std::string& path, const char* mode);
// Removes the file; quietly does nothing when it cannot.
void Remove(const std::string& path);
// Renames from over to (replacing it); false with the system's reason.
bool Rename(const std::string& from, const std::string& to, std::string* reason);
// The system's text for an errno value, in English whatever the locale.
std::string Reason(int error);
// Writes what the stream holds through to the disk; false on failure.
bool Sync(FILE* f);

}  // namespace files
}  // namespace vardel_record
