// The simulator as an in-process COM server (VardelSim.dll): the four entry
// points that COM and regsvr32 call. The DLL serves the replay's class too
// (VardelReplay.Services, tools/replay/README.md), whose recording the
// environment variable VARDEL_REPLAY_FILE names.
// The platform first: it sets up the system headers.
#include "sim/VardelSimulator.h"

#include <olectl.h>

#include "servers/Registration.h"
#include "tools/replay/ReplayServer.h"

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

vardel_server::ClassEntry ReplayClass() {
  return vardel_server::ClassEntry{&vardel_replay::kReplayClsid, vardel_replay::kReplayProgId,
                                   L"Vardel Replay"};
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  if (IsEqualCLSID(clsid, vardel_sim::kServicesClsid))
    factory = vardel_sim::CreateClassFactory();
  else if (IsEqualCLSID(clsid, vardel_sim::kClockClsid))
    factory = vardel_sim::CreateClockClassFactory();
  else if (IsEqualCLSID(clsid, vardel_replay::kReplayClsid))
    factory = vardel_replay::CreateReplayFactory(std::make_shared<vardel_replay::ReplaySource>());
  else
    return CLASS_E_CLASSNOTAVAILABLE;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

// Unloadable once no simulator object (factories included) is alive and no
// client holds the server locked.
STDAPI DllCanUnloadNow() {
  return vardel_sim::LiveObjects() == 0 && vardel_sim::ServerLocks() == 0 &&
                 vardel_replay::LiveServerObjects() == 0
             ? S_OK
             : S_FALSE;
}

STDAPI DllRegisterServer() {
  const std::wstring path = vardel_server::ModulePath(ThisModule());
  HRESULT hr = vardel_server::RegisterServer(vardel_server::ServerKind::kInProcess, path);
  if (SUCCEEDED(hr))
    hr = vardel_server::RegisterServerClass(ReplayClass(), vardel_server::ServerKind::kInProcess,
                                            path);
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  const std::wstring path = vardel_server::ModulePath(ThisModule());
  HRESULT hr = vardel_server::UnregisterServer(vardel_server::ServerKind::kInProcess, path);
  const HRESULT replay = vardel_server::UnregisterServerClass(
      ReplayClass(), vardel_server::ServerKind::kInProcess, path);
  if (SUCCEEDED(hr)) hr = replay;
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}
