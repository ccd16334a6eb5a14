// Loader glue on ELF targets: the load-time initialiser and the unload-time
// finaliser call the module entry with process attach and detach. The module
// handle is the module's load address.
#include <dlfcn.h>

#include "module/ModuleEntry.h"

namespace {

bool g_attached = false;

HINSTANCE ThisModule() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ThisModule), &info) == 0) return nullptr;
  return info.dli_fbase;
}

__attribute__((constructor)) void OnModuleLoad() {
  // A refused attach cannot stop an ELF load; the platform records the
  // refusal (AfxGetFailedExtensionModuleCount) and nothing is registered.
  g_attached = vardel_module::ModuleEntry(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 0;
}

__attribute__((destructor)) void OnModuleUnload() {
  if (g_attached) vardel_module::ModuleEntry(ThisModule(), DLL_PROCESS_DETACH, nullptr);
  g_attached = false;
}

}  // namespace
