// Loader glue on Windows: the DLL entry point hands every reason to the
// module entry.
#include "module/ModuleEntry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
  return vardel_module::ModuleEntry(hInstance, dwReason, lpReserved);
}
