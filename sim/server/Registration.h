// The simulator's classes in the registry: the keys that the in-process DLL
// and the local server EXE write for themselves, and their removal. Each
// class (VardelSim.Services, and the clock VardelSim.Clock with its own
// CLSID) has the same keys:
//
//   CLSID\{clsid}                   (default) readable name
//   CLSID\{clsid}\ProgID            (default) VardelSim.Services
//   CLSID\{clsid}\InprocServer32    (default) the DLL's full path, ThreadingModel=Apartment
//   CLSID\{clsid}\LocalServer32     (default) the EXE's full path, quoted
//   VardelSim.Services              (default) readable name
//   VardelSim.Services\CLSID        (default) {clsid}
//
// The keys go under HKEY_CURRENT_USER\Software\Classes (per user, no
// elevation). A system that does not show per-user classes in
// HKEY_CLASSES_ROOT (checked after writing them) gets the same keys under
// HKEY_LOCAL_MACHINE\Software\Classes as well.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vardel_server {

enum class ServerKind { kInProcess, kLocal };

// Writes the class's keys for the server file at `path` (a full path).
HRESULT RegisterServer(ServerKind kind, const std::wstring& path);

// Removes the server key of `kind` wherever it names the file at `path`,
// then the class and ProgID keys once neither server key is left. Keys of
// another registration, and keys that others have added below ours, stay.
HRESULT UnregisterServer(ServerKind kind, const std::wstring& path);

// The full path of a loaded module (nullptr: the process's program).
std::wstring ModulePath(HMODULE module);

}  // namespace vardel_server
