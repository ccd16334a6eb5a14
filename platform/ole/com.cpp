// COM entry points for in-process servers: per-thread initialisation, the
// process's table of registered class objects, the table of ProgIDs, and
// CLSIDs as text. How this differs from the system's COM: platform/ole/com.h.
#include "platform/ole/com.h"

#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii.h"

namespace {

// --- Initialisation -------------------------------------------------------------

struct ThreadState {
  unsigned count = 0;      // successful CoInitialize(Ex) calls not yet undone
  bool apartment = false;  // single-threaded apartment; else multithreaded
};
thread_local ThreadState t_state;

// --- The tables -------------------------------------------------------------------

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // one reference, the table's
  DWORD context;
  bool apartment;          // registered from a single-threaded apartment...
  std::thread::id thread;  // ...of this thread
};

struct ProgIdEntry {
  DWORD cookie;
  std::wstring name;
  CLSID clsid;
};

struct Tables {
  std::mutex lock;
  std::vector<Registration> classes;
  std::vector<ProgIdEntry> progIds;
  DWORD nextClassCookie = 1;
  DWORD nextProgIdCookie = 1;
  long mtaUsers = 0;  // threads initialised into the multithreaded apartment
};

Tables& TheTables() {
  static Tables* tables = new Tables();  // outlives every static user
  return *tables;
}

// A cookie is never 0, so that 0 can mean "none".
DWORD NextCookie(DWORD& counter) {
  const DWORD cookie = counter++;
  if (counter == 0) counter = 1;
  return cookie;
}

// Whether this thread may call the library: initialised itself, or some
// thread holds the multithreaded apartment open. Caller holds the lock.
bool Usable(const Tables& t) { return t_state.count > 0 || t.mtaUsers > 0; }

// Releases the objects after the lock is let go: a Release may run any code,
// this library's functions included.
void ReleaseAll(const std::vector<IUnknown*>& objects) {
  for (IUnknown* object : objects) object->Release();
}

// Takes out of the table every registration that belongs to the apartment
// going away: this thread's single-threaded one, or the multithreaded one.
std::vector<IUnknown*> TakeApartment(Tables& t, bool apartment) {
  std::vector<IUnknown*> gone;
  const std::thread::id self = std::this_thread::get_id();
  auto& classes = t.classes;
  for (auto it = classes.begin(); it != classes.end();) {
    const bool mine = apartment ? (it->apartment && it->thread == self) : !it->apartment;
    if (mine) {
      gone.push_back(it->object);
      it = classes.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

// --- CLSIDs as text ---------------------------------------------------------------

int HexDigit(OLECHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text; false when one is not a hex digit.
bool ReadHex(LPCOLESTR text, int digits, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// The braced form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, nothing after it.
bool ParseBraced(LPCOLESTR s, GUID* out) {
  // Positions of the fixed characters in the 38-character form.
  static const int kDashes[] = {9, 14, 19, 24};
  for (int i = 0; i < 38; ++i)
    if (s[i] == 0) return false;
  if (s[0] != L'{' || s[37] != L'}' || s[38] != 0) return false;
  for (int dash : kDashes)
    if (s[dash] != L'-') return false;
  uint32_t v;
  GUID g{};
  if (!ReadHex(s + 1, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(s + 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(s + 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  static const int kBytes[] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s + kBytes[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

}  // namespace

extern "C" {

const CLSID CLSID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};

// --- Initialisation -----------------------------------------------------------------

HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

// The reserved argument is ignored, as the system does.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const bool apartment = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  ThreadState& s = t_state;
  if (s.count > 0) {
    if (s.apartment != apartment) return RPC_E_CHANGED_MODE;  // not counted
    ++s.count;
    return S_FALSE;
  }
  s.count = 1;
  s.apartment = apartment;
  if (!apartment) {
    Tables& t = TheTables();
    std::lock_guard<std::mutex> hold(t.lock);
    ++t.mtaUsers;
  }
  return S_OK;
}

void WINAPI CoUninitialize() {
  ThreadState& s = t_state;
  if (s.count == 0) return;
  if (--s.count > 0) return;
  Tables& t = TheTables();
  std::vector<IUnknown*> gone;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (s.apartment) {
      gone = TakeApartment(t, true);
    } else if (--t.mtaUsers == 0) {
      gone = TakeApartment(t, false);
    }
  }
  ReleaseAll(gone);
}

// --- CLSIDs and ProgIDs -----------------------------------------------------------

int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  constexpr int kLength = 39;  // braces, 32 digits, 4 dashes, the terminator
  if (!lpsz || cchMax < kLength) return 0;
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  OLECHAR* p = lpsz;
  auto put = [&p](uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = kDigits[(value >> (4 * i)) & 0xF];
  };
  *p++ = L'{';
  put(rguid.Data1, 8);
  *p++ = L'-';
  put(rguid.Data2, 4);
  *p++ = L'-';
  put(rguid.Data3, 4);
  *p++ = L'-';
  put(rguid.Data4[0], 2);
  put(rguid.Data4[1], 2);
  *p++ = L'-';
  for (int i = 2; i < 8; ++i) put(rguid.Data4[i], 2);
  *p++ = L'}';
  *p = 0;
  return kLength;
}

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  for (auto it = t.progIds.rbegin(); it != t.progIds.rend(); ++it) {
    if (platform_ascii::SameText(it->name, lpszProgID)) {
      *lpclsid = it->clsid;
      return S_OK;
    }
  }
  *lpclsid = CLSID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  if (lpsz[0] == L'{') {
    if (ParseBraced(lpsz, pclsid)) return S_OK;
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  const HRESULT hr = CLSIDFromProgID(lpsz, pclsid);
  return FAILED(hr) ? CO_E_CLASSSTRING : hr;
}

// --- Class objects ------------------------------------------------------------------

HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                     DWORD flags, LPDWORD lpdwRegister) {
  if (!lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!pUnk) return E_INVALIDARG;
  // Exactly one way of connecting; no suspended or surrogate registration.
  if (flags != REGCLS_SINGLEUSE && flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE)
    return E_INVALIDARG;
  DWORD context = dwClsContext;
  // A multiple-use local server serves its own process as well.
  if (flags == REGCLS_MULTIPLEUSE && (context & CLSCTX_LOCAL_SERVER))
    context |= CLSCTX_INPROC_SERVER;

  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  if (!Usable(t)) return CO_E_NOTINITIALIZED;
  Registration r{};
  r.cookie = NextCookie(t.nextClassCookie);
  r.clsid = rclsid;
  r.object = pUnk;
  r.context = context;
  r.apartment = t_state.count > 0 && t_state.apartment;
  r.thread = std::this_thread::get_id();
  try {
    t.classes.push_back(r);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  pUnk->AddRef();
  *lpdwRegister = r.cookie;
  return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
  Tables& t = TheTables();
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (!Usable(t)) return CO_E_NOTINITIALIZED;
    for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
      if (it->cookie == dwRegister) {
        // Only the apartment that registered it: its own thread for a
        // single-threaded one, any thread of the multithreaded one.
        const bool callerSta = t_state.count > 0 && t_state.apartment;
        const bool sameApartment =
            it->apartment ? callerSta && it->thread == std::this_thread::get_id() : !callerSta;
        if (!sameApartment) return RPC_E_WRONG_THREAD;
        object = it->object;
        t.classes.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid,
                                LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  Tables& t = TheTables();
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (!Usable(t)) return CO_E_NOTINITIALIZED;
    for (Registration& r : t.classes) {
      if (!(r.context & dwClsContext) || r.clsid != rclsid) continue;
      object = r.object;
      object->AddRef();
      break;
    }
  }
  if (!object) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  void* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, &factory);
  if (FAILED(hr)) return hr;
  auto* classFactory = static_cast<IClassFactory*>(factory);
  hr = classFactory->CreateInstance(pUnkOuter, riid, ppv);
  classFactory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

}  // extern "C"

// --- The table of ProgIDs -------------------------------------------------------------

namespace platform_com {

HRESULT RegisterProgId(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie) {
  if (!cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!progId || !progId[0]) return E_INVALIDARG;
  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  try {
    t.progIds.push_back(ProgIdEntry{0, progId, clsid});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  t.progIds.back().cookie = NextCookie(t.nextProgIdCookie);
  *cookie = t.progIds.back().cookie;
  return S_OK;
}

HRESULT RevokeProgId(DWORD cookie) {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  for (auto it = t.progIds.begin(); it != t.progIds.end(); ++it) {
    if (it->cookie == cookie) {
      t.progIds.erase(it);
      return S_OK;
    }
  }
  return CO_E_OBJNOTREG;
}

}  // namespace platform_com
