// The simulator's classes in the registry (VardelSim.Services, and the
// clock VardelSim.Clock with its own CLSID): the keys that the in-process
// DLL and the local server EXE write for themselves, and their removal. The
// same keys, with its own names, for any other class a server file serves.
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

// A class that a server file registers: its CLSID, ProgID and readable name.
struct ClassEntry {
  const CLSID* clsid;
  const wchar_t* progId;
  const wchar_t* name;
};

// The simulator's class, and its clock's.
ClassEntry SimulatorClass();
ClassEntry ClockClass();

// Writes the keys of both simulator classes for the server file at `path` (a full path).
HRESULT RegisterServer(ServerKind kind, const std::wstring& path);

// Removes, for both simulator classes, the server key of `kind` wherever it names the file at
// `path`, then the class and ProgID keys once neither server key is left. Keys of another
// registration, and keys that others have added below ours, stay.
HRESULT UnregisterServer(ServerKind kind, const std::wstring& path);

// The same for any class (the in-process DLL serves the replay's class too).
HRESULT RegisterServerClass(const ClassEntry& entry, ServerKind kind, const std::wstring& path);
HRESULT UnregisterServerClass(const ClassEntry& entry, ServerKind kind, const std::wstring& path);

// The full path of a loaded module (nullptr: the process's program).
std::wstring ModulePath(HMODULE module);

}  // namespace vardel_server
