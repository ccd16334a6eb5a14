// The simulator's class: its factory, its identity, and its registration in
// the process.
#include <atomic>
#include <new>

#include "platform/ole/scoped.h"
#include "sim/SimDispatch.h"
#include "sim/VardelSimulator.h"

namespace vardel_sim {

const CLSID kServicesClsid = {
    0x3E323DFC, 0x51C4, 0x4747, {0x9A, 0xDC, 0x17, 0xE4, 0x30, 0xDA, 0xDE, 0xBB}};

namespace {

std::atomic<long> g_locks{0};

class ClassFactory : public RefCounted<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* services = nullptr;
    try {
      services = CreateServices();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = services->QueryInterface(riid, ppv);
    services->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

}  // namespace

IClassFactory* CreateClassFactory() { return new ClassFactory(); }

long ServerLocks() { return g_locks.load(); }

ProcessRegistration::ProcessRegistration() {
  try {
    platform_ole::ComRef<IClassFactory> factory =
        platform_ole::ComRef<IClassFactory>::Adopt(CreateClassFactory());
    registration_ = std::make_unique<platform_ole::ScopedClassRegistration>(
        factory.Get(), kServicesClsid, kServicesProgId);
    status_ = registration_->Status();
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
  }
}

ProcessRegistration::~ProcessRegistration() = default;

}  // namespace vardel_sim
