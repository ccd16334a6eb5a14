// COM entry points for servers that live in this process, for non-Windows
// targets: library initialisation per thread, class objects registered at
// run time, creation by CLSID, CLSIDs and ProgIDs as text. Standard names,
// values and status codes.
//
// Where this layer differs from the system's COM, on purpose:
// - There is no registry. A class is known only while a class object for it
//   is registered in this process (CoRegisterClassObject), and a ProgID only
//   while it is in the process table of ProgIDs (platform_com::RegisterProgId).
// - There are no apartments and no other processes. The concurrency model
//   given to CoInitializeEx is recorded per thread (S_FALSE and
//   RPC_E_CHANGED_MODE answer as usual), but every call goes straight to the
//   object on the caller's thread: objects used from several threads must be
//   thread-safe themselves. Class objects registered by a thread in a
//   single-threaded apartment are revoked when that thread's last
//   CoUninitialize returns; those registered in the multithreaded apartment
//   when the process's last multithreaded user uninitialises. Only the
//   registering apartment may revoke a registration (RPC_E_WRONG_THREAD from
//   another one, as the system answers).
// - A thread that has not initialised the library may still call it while
//   some thread of the process is in the multithreaded apartment (the
//   implicit multithreaded apartment); otherwise the calls answer
//   CO_E_NOTINITIALIZED.
// - REGCLS_SUSPENDED and REGCLS_SURROGATE are refused (E_INVALIDARG): there
//   is no CoResumeClassObjects and no surrogate process here. A single-use
//   class object is hidden only from other processes, so here it serves every
//   request, as the system's COM does in the registering process (measured
//   under Wine).
// - Registering one class object twice gives two independent registrations,
//   each with a cookie of its own, as documented (Wine answers the second one
//   with S_OK and cookie 0).
#pragma once

#include "platform/ole/oleauto.h"

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------
#define CLASS_E_NOAGGREGATION PLATFORM_HRESULT(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE PLATFORM_HRESULT(0x80040111u)
#define REGDB_E_READREGDB PLATFORM_HRESULT(0x80040150u)
#define REGDB_E_CLASSNOTREG PLATFORM_HRESULT(0x80040154u)
#define CO_E_NOTINITIALIZED PLATFORM_HRESULT(0x800401F0u)
#define CO_E_CLASSSTRING PLATFORM_HRESULT(0x800401F3u)
#define CO_E_OBJNOTREG PLATFORM_HRESULT(0x800401FBu)
#define CO_E_OBJISREG PLATFORM_HRESULT(0x800401FCu)
#define RPC_E_CHANGED_MODE PLATFORM_HRESULT(0x80010106u)
#define RPC_E_WRONG_THREAD PLATFORM_HRESULT(0x8001010Eu)

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
enum COINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
};

enum CLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_INPROC_SERVER16 = 0x8,
  CLSCTX_REMOTE_SERVER = 0x10
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL \
  (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum REGCLS {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8
};

typedef CLSID* LPCLSID;
typedef DWORD* LPDWORD;

// Where a remote server runs; only its presence is seen here (no remote
// servers), and it is ignored as for an in-process server.
struct COSERVERINFO {
  DWORD dwReserved1;
  LPWSTR pwszName;
  void* pAuthInfo;
  DWORD dwReserved2;
};

// ---------------------------------------------------------------------------
// The class object's interface
// ---------------------------------------------------------------------------
struct IClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                   void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;  // as IUnknown's (platform/ole/oleauto.h)
};
typedef IClassFactory* LPCLASSFACTORY;

extern "C" {
PLATFORM_API extern const IID IID_IClassFactory;
PLATFORM_API extern const CLSID CLSID_NULL;

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------
PLATFORM_API HRESULT WINAPI CoInitialize(LPVOID pvReserved);
PLATFORM_API HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
PLATFORM_API void WINAPI CoUninitialize();

PLATFORM_API HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
PLATFORM_API HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
PLATFORM_API int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

PLATFORM_API HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk,
                                                  DWORD dwClsContext, DWORD flags,
                                                  LPDWORD lpdwRegister);
PLATFORM_API HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister);
PLATFORM_API HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                             COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
PLATFORM_API HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                             DWORD dwClsContext, REFIID riid, LPVOID* ppv);
}

// ---------------------------------------------------------------------------
// The process table of ProgIDs: what the registry's ProgID keys are on the
// system. Names compare without regard to ASCII case, as registry keys do.
// Each registration is independent; a name registered more than once answers
// with its latest registration still in the table.
// ---------------------------------------------------------------------------
namespace platform_com {
// Adds progId -> clsid; *cookie identifies the entry for RevokeProgId.
// E_INVALIDARG for a null or empty name or a null cookie.
PLATFORM_API HRESULT RegisterProgId(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie);
// Removes the entry; CO_E_OBJNOTREG when there is none with this cookie.
PLATFORM_API HRESULT RevokeProgId(DWORD cookie);
}  // namespace platform_com
