// The simulator as an in-process COM server (VardelSim.dll): the four entry
// points that COM and regsvr32 call.
// The platform first: it sets up the system headers.
#include "sim/VardelSimulator.h"

#include <olectl.h>

#include "sim/server/Registration.h"

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const bool services = IsEqualCLSID(clsid, vardel_sim::kServicesClsid);
  if (!services && !IsEqualCLSID(clsid, vardel_sim::kClockClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory =
      services ? vardel_sim::CreateClassFactory() : vardel_sim::CreateClockClassFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

// Unloadable once no simulator object (factories included) is alive and no
// client holds the server locked.
STDAPI DllCanUnloadNow() {
  return vardel_sim::LiveObjects() == 0 && vardel_sim::ServerLocks() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  const HRESULT hr = vardel_server::RegisterServer(vardel_server::ServerKind::kInProcess,
                                                   vardel_server::ModulePath(ThisModule()));
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  const HRESULT hr = vardel_server::UnregisterServer(vardel_server::ServerKind::kInProcess,
                                                     vardel_server::ModulePath(ThisModule()));
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}
