// Entry point of the wrapper module: registration with the platform's
// extension-module list on process attach, removal on process detach.
#pragma once

#include "platform/platform.h"

namespace vardel_module {

// Called by the loader glue with the reasons of a module entry point
// (DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH, DLL_THREAD_ATTACH,
// DLL_THREAD_DETACH). Answers 0 when the module must refuse to load.
BOOL ModuleEntry(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

}  // namespace vardel_module
