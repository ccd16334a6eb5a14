// Version of the wrapper module. The compile-time version is below; the
// loaded module carries its own, in an ELF note ("Vardel", type 1) or in its
// version resource on Windows, which a host reads at run time with
// VardelLoadedModuleVersion().
#pragma once

#define VARDEL_SERVICES_WRAPPERS_VERSION "7.0.0"

#if defined(_WIN32)
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace vardel_module {

// The file version of the loaded wrapper DLL as "major.minor.build", or
// empty when it is not loaded or has no version resource.
inline std::string VardelLoadedModuleVersion() {
  HMODULE module = GetModuleHandleW(L"VardelServicesWrappersV07.dll");
  if (!module) return std::string();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const unsigned char* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  if (!data) return std::string();
  const DWORD size = SizeofResource(module, found);
  // The fixed file information starts with its signature, on a 32-bit
  // boundary; the file version's two words follow the structure version.
  for (DWORD offset = 0; offset + 16 <= size; offset += 4) {
    DWORD words[4];
    std::memcpy(words, data + offset, sizeof words);
    if (words[0] != 0xFEEF04BDu) continue;
    return std::to_string(words[2] >> 16) + "." + std::to_string(words[2] & 0xFFFFu) + "." +
           std::to_string(words[3] >> 16);
  }
  return std::string();
}

}  // namespace vardel_module
#else
#include <link.h>

#include <cstring>
#include <string>

namespace vardel_module {

namespace version_detail {
struct Search {
  const char* moduleName;
  std::string version;
};

inline int ScanModule(dl_phdr_info* info, size_t, void* data) {
  Search* search = static_cast<Search*>(data);
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, search->moduleName)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = p + ph.p_memsz;
    while (p + 12 <= end) {
      const ElfW(Word)* words = reinterpret_cast<const ElfW(Word)*>(p);
      const size_t nameSize = words[0], descSize = words[1], type = words[2];
      const char* name = p + 12;
      const char* desc = name + ((nameSize + 3) & ~size_t(3));
      if (desc + descSize > end) break;
      if (type == 1 && nameSize == 7 && std::memcmp(name, "Vardel", 7) == 0) {
        search->version.assign(desc, strnlen(desc, descSize));
        return 1;
      }
      p = desc + ((descSize + 3) & ~size_t(3));
    }
  }
  return 0;
}
}  // namespace version_detail

// The version of the loaded wrapper module, or empty when it is not loaded.
inline std::string VardelLoadedModuleVersion() {
  version_detail::Search search{"libVardelServicesWrappersV07.so", {}};
  dl_iterate_phdr(&version_detail::ScanModule, &search);
  return search.version;
}

}  // namespace vardel_module
#endif
