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

// Net count of LockServer calls, up for TRUE and down for FALSE, which ServerLocks reports. It is
// atomic so that calls from several threads do not lose a step.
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
  try {
    platform_ole::ComRef<IClassFactory> factory =
        platform_ole::ComRef<IClassFactory>::Adopt(CreateClassFactory());
    registration_ = std::make_unique<platform_ole::ScopedClassRegistration>(
        factory.Get(), kServicesClsid, kServicesProgId);
    status_ = registration_->Status();
    if (FAILED(status_)) return;
    // The clock's factory lasts with the process; its reference is not counted.
    clockRegistration_ = std::make_unique<platform_ole::ScopedClassRegistration>(
        CreateClockClassFactory(), kClockClsid, kClockProgId);
    status_ = clockRegistration_->Status();
    if (FAILED(status_)) registration_.reset();
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
    registration_.reset();
  }
}

ProcessRegistration::~ProcessRegistration() {
  clockRegistration_.reset();
  registration_.reset();
}

}  // namespace vardel_sim
