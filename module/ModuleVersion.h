// Version of the wrapper module. The compile-time version is below; the
// loaded module carries its own in an ELF note ("Vardel", type 1), which a
// host reads at run time with VardelLoadedModuleVersion().
#pragma once

#define VARDEL_SERVICES_WRAPPERS_VERSION "7.0.0"

#if !defined(_WIN32)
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
