// The simulator's class: its factory, its identity, and its registration in
// the process.
#include <atomic>
#include <new>

#include "sim/SimDispatch.h"
#include "sim/VardelSimulator.h"

namespace vardel_sim {

const CLSID kServicesClsid = {
    0x3E323DFC, 0x51C4, 0x4747, {0x9A, 0xDC, 0x17, 0xE4, 0x30, 0xDA, 0xDE, 0xBB}};

namespace {

std::atomic<long> g_locks{0};

// A factory that lives as long as the process and is not counted among the
// live objects (the clock's: it holds nothing, and a server may end while
// it is registered).
template <class Base>
class Lasting : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Makes new objects of one class with `make` (a root services object, a
// clock control object).
template <class Counting>
class ClassFactory : public Counting {
 public:
  explicit ClassFactory(IDispatch* (*make)()) : make_(make) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* object = nullptr;
    try {
      object = make_();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  IDispatch* (*make_)();
};

// Registers one class for the process (in-process, multiple use), and on
// Linux its ProgID; the cookies receive what to revoke.
HRESULT RegisterForProcess(IClassFactory* factory, REFCLSID clsid, const wchar_t* progId,
                           DWORD* classCookie, DWORD* progIdCookie) {
  // The registration holds its own reference from here on.
  HRESULT status =
      CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, classCookie);
  factory->Release();
  if (FAILED(status)) {
    *classCookie = 0;
    return status;
  }
#if !defined(_WIN32)
  status = platform_com::RegisterProgId(progId, clsid, progIdCookie);
  if (FAILED(status)) {
    CoRevokeClassObject(*classCookie);
    *classCookie = 0;
  }
#else
  (void)progId;
  (void)progIdCookie;
#endif
  return status;
}

void RevokeForProcess(DWORD classCookie, DWORD progIdCookie) {
#if !defined(_WIN32)
  if (progIdCookie) platform_com::RevokeProgId(progIdCookie);
#else
  (void)progIdCookie;
#endif
  if (classCookie) CoRevokeClassObject(classCookie);
}

}  // namespace

IClassFactory* CreateClassFactory() {
  return new ClassFactory<RefCounted<IClassFactory>>(&CreateServices);
}

IClassFactory* CreateClockClassFactory() {
  static ClassFactory<Lasting<IClassFactory>> factory(&CreateClockControl);
  return &factory;
}

long ServerLocks() { return g_locks.load(); }

ProcessRegistration::ProcessRegistration() {
  IClassFactory* services = nullptr;
  try {
    services = CreateClassFactory();
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
    return;
  }
  status_ =
      RegisterForProcess(services, kServicesClsid, kServicesProgId, &classCookie_, &progIdCookie_);
  if (FAILED(status_)) return;
  status_ = RegisterForProcess(CreateClockClassFactory(), kClockClsid, kClockProgId, &clockCookie_,
                               &clockProgIdCookie_);
  if (FAILED(status_)) {
    RevokeForProcess(classCookie_, progIdCookie_);
    classCookie_ = progIdCookie_ = 0;
  }
}

ProcessRegistration::~ProcessRegistration() {
  RevokeForProcess(clockCookie_, clockProgIdCookie_);
  RevokeForProcess(classCookie_, progIdCookie_);
}

}  // namespace vardel_sim
