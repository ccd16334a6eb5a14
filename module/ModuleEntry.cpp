#include "module/ModuleEntry.h"

#include <new>

namespace vardel_module {

namespace {
// The module's one extension-module record.
AFX_EXTENSION_MODULE g_extensionModule = {FALSE, nullptr, nullptr, nullptr, nullptr};
}  // namespace

BOOL ModuleEntry(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/) {
  switch (dwReason) {
    case DLL_PROCESS_ATTACH:
      if (!AfxInitExtensionModule(g_extensionModule, hInstance)) return 0;
      // The platform owns the registration object from here on and deletes
      // it in AfxTermExtensionModule. If it cannot be allocated the module
      // still loads, unregistered.
      new (std::nothrow) CDynLinkLibrary(g_extensionModule, FALSE);
      return 1;
    case DLL_PROCESS_DETACH: AfxTermExtensionModule(g_extensionModule, FALSE); return 1;
    default:  // thread attach and detach: nothing
      return 1;
  }
}

}  // namespace vardel_module
