// Class-library part of the platform layer: string object, growable lists,
// the exception family, the dispatch driver and the extension-module record.
#pragma once

#include <cstdarg>

#include "platform/platform_api.h"

#if defined(_WIN32)
// The class library's text is wide: TCHAR and the LPCTSTR family are
// wchar_t (16 bits here), as in the platform's Unicode builds.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <oleauto.h>
static_assert(sizeof(TCHAR) == sizeof(wchar_t),
              "include this header before <windows.h>, or define UNICODE");
#else
#include "platform/ole/com.h"
#include "platform/ole/oleauto.h"
#include "platform/ole/winerror.h"
typedef void* HMODULE;
typedef void* HINSTANCE;
// Reasons of a module entry point.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif

// ---------------------------------------------------------------------------
// Argument codes of the dispatch driver's parameter-type strings. Each is a
// byte-string literal, so that codes concatenate by juxtaposition.
// ---------------------------------------------------------------------------
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_PI4 "\x43"
#define VTS_PBSTR "\x48"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"

// The same codes by name, for the code that reads a parameter-type string.
namespace afx_vts {
enum Code : BYTE {
  kI2 = 0x02,
  kI4 = 0x03,
  kBstr = 0x08,
  kBool = 0x0B,
  kVariant = 0x0C,
  kPI4 = 0x43,
  kPBstr = 0x48,
  kPBool = 0x4B,
  kPVariant = 0x4C,
};

// Whether the argument of a code is a pointer that must not be null: the
// by-reference codes, and VTS_VARIANT, whose value is passed by address.
constexpr bool IsPointer(BYTE code) {
  return code == kVariant || code == kPI4 || code == kPBstr || code == kPBool || code == kPVariant;
}

constexpr bool IsKnown(BYTE code) {
  return code == kI2 || code == kI4 || code == kBstr || code == kBool || IsPointer(code);
}
}  // namespace afx_vts

static_assert(VTS_I2[0] == afx_vts::kI2 && VTS_I4[0] == afx_vts::kI4 &&
                  VTS_BSTR[0] == afx_vts::kBstr && VTS_BOOL[0] == afx_vts::kBool &&
                  VTS_VARIANT[0] == afx_vts::kVariant && VTS_PI4[0] == afx_vts::kPI4 &&
                  VTS_PBSTR[0] == afx_vts::kPBstr && VTS_PBOOL[0] == afx_vts::kPBool &&
                  VTS_PVARIANT[0] == afx_vts::kPVariant,
              "each code has one value");

// ---------------------------------------------------------------------------
// CString: a wide string with value semantics. The object is one pointer to
// its characters; the empty string needs no allocation.
// ---------------------------------------------------------------------------
class PLATFORM_API CString {
 public:
  CString() noexcept;
  CString(const CString& other);
  CString(CString&& other) noexcept;
  CString(LPCWSTR psz);  // NOLINT(google-explicit-constructor): as the class library
  CString(LPCWSTR pch, int nLength);
  ~CString();

  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept;
  CString& operator=(LPCWSTR psz);
  CString& operator+=(const CString& other);
  CString& operator+=(LPCWSTR psz);
  CString& operator+=(wchar_t ch);

  operator LPCWSTR() const noexcept { return m_pszData; }  // NOLINT
  LPCWSTR GetString() const noexcept { return m_pszData; }
  int GetLength() const noexcept;
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  void Empty() noexcept;
  wchar_t GetAt(int nIndex) const;
  int Compare(LPCWSTR psz) const;
  // A new automation string holding a copy of the text; the caller frees it.
  // Raises the memory exception when it cannot be allocated.
  BSTR AllocSysString() const;

  friend bool operator==(const CString& a, const CString& b) {
    return a.Equals(b.m_pszData, b.GetLength());
  }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.Equals(b); }
  friend bool operator==(LPCWSTR a, const CString& b) { return b.Equals(a); }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
  friend bool operator!=(LPCWSTR a, const CString& b) { return !(a == b); }

 private:
  bool Equals(LPCWSTR psz) const;
  bool Equals(LPCWSTR pch, int nLength) const;
  void Assign(LPCWSTR pch, int nLength);
  void Append(LPCWSTR pch, int nLength);

  wchar_t* m_pszData;
};

// ---------------------------------------------------------------------------
// Growable lists. Appending is amortised constant time: the capacity grows
// geometrically. Growth that cannot be allocated raises the memory exception
// and leaves the list as it was.
// ---------------------------------------------------------------------------
class PLATFORM_API CStringArray {
 public:
  CStringArray() noexcept;
  ~CStringArray();
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;

  INT_PTR GetSize() const noexcept { return m_nSize; }
  INT_PTR GetCount() const noexcept { return m_nSize; }
  INT_PTR GetUpperBound() const noexcept { return m_nSize - 1; }
  bool IsEmpty() const noexcept { return m_nSize == 0; }
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1);
  void RemoveAll() noexcept;

  const CString& GetAt(INT_PTR nIndex) const;
  CString& ElementAt(INT_PTR nIndex);
  void SetAt(INT_PTR nIndex, LPCWSTR newElement);
  void SetAt(INT_PTR nIndex, const CString& newElement);
  void SetAtGrow(INT_PTR nIndex, LPCWSTR newElement);
  void SetAtGrow(INT_PTR nIndex, const CString& newElement);
  INT_PTR Add(LPCWSTR newElement);
  INT_PTR Add(const CString& newElement);
  const CString* GetData() const noexcept { return m_pData; }
  CString* GetData() noexcept { return m_pData; }
  const CString& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  CString& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }

 private:
  void Reserve(INT_PTR nCapacity);

  CString* m_pData;
  INT_PTR m_nSize;
  INT_PTR m_nMaxSize;
  INT_PTR m_nGrowBy;
};

class PLATFORM_API CDWordArray {
 public:
  CDWordArray() noexcept;
  ~CDWordArray();
  CDWordArray(const CDWordArray&) = delete;
  CDWordArray& operator=(const CDWordArray&) = delete;

  INT_PTR GetSize() const noexcept { return m_nSize; }
  INT_PTR GetCount() const noexcept { return m_nSize; }
  INT_PTR GetUpperBound() const noexcept { return m_nSize - 1; }
  bool IsEmpty() const noexcept { return m_nSize == 0; }
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1);
  void RemoveAll() noexcept { m_nSize = 0; }

  DWORD GetAt(INT_PTR nIndex) const;
  DWORD& ElementAt(INT_PTR nIndex);
  void SetAt(INT_PTR nIndex, DWORD newElement);
  void SetAtGrow(INT_PTR nIndex, DWORD newElement);
  INT_PTR Add(DWORD newElement) {
    if (m_nSize == m_nMaxSize) Reserve(m_nSize + 1);
    m_pData[m_nSize] = newElement;
    return m_nSize++;
  }
  const DWORD* GetData() const noexcept { return m_pData; }
  DWORD* GetData() noexcept { return m_pData; }
  DWORD operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  DWORD& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }

 private:
  void Reserve(INT_PTR nCapacity);

  DWORD* m_pData;
  INT_PTR m_nSize;
  INT_PTR m_nMaxSize;
  INT_PTR m_nGrowBy;
};

// ---------------------------------------------------------------------------
// Exceptions: heap objects, thrown and caught by pointer, released with
// Delete().
// ---------------------------------------------------------------------------
class PLATFORM_API CException {
 public:
  CException();
  explicit CException(BOOL bAutoDelete);
  virtual ~CException();
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  // Frees a heap exception; does nothing for one that is not auto-deleted.
  void Delete();

  BOOL m_bAutoDelete;
};

class PLATFORM_API CMemoryException : public CException {
 public:
  CMemoryException();
  explicit CMemoryException(BOOL bAutoDelete);
};

class PLATFORM_API COleException : public CException {
 public:
  COleException();
  SCODE m_sc;
};

class PLATFORM_API COleDispatchException : public CException {
 public:
  COleDispatchException(LPCTSTR lpszDescription, UINT nHelpID, WORD wCode);

  WORD m_wCode;
  DWORD m_dwHelpContext;
  CString m_strHelpFile;
  CString m_strDescription;
  CString m_strSource;
  SCODE m_scError;
};

[[noreturn]] PLATFORM_API void AfxThrowMemoryException();
[[noreturn]] PLATFORM_API void AfxThrowOleException(SCODE sc);
[[noreturn]] PLATFORM_API void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription,
                                                            UINT nHelpID = 0);

// Exception objects alive now (thrown and not yet deleted), for tests.
PLATFORM_API long AfxLiveExceptionCount();

// ---------------------------------------------------------------------------
// Extension modules. One process-wide list holds the registration object of
// every module that registered itself.
// ---------------------------------------------------------------------------
struct AFX_EXTENSION_MODULE {
  BOOL bInitialized;
  HMODULE hModule;
  HMODULE hResource;
  void* pFirstSharedClass;
  void* pFirstSharedFactory;
};

class PLATFORM_API CDynLinkLibrary {
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
  CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource);
  virtual ~CDynLinkLibrary();
  CDynLinkLibrary(const CDynLinkLibrary&) = delete;
  CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

  HMODULE m_hModule;
  HMODULE m_hResource;
  BOOL m_bSystem;
  CDynLinkLibrary* m_pNextDLL;
};

// Fills the record for the module and marks it initialised; answers FALSE
// when the module handle is null.
PLATFORM_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
// Removes (and deletes) every registration object of the module, and clears
// the record.
PLATFORM_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

// The class library's global locks, by lock id. CRIT_DYNLINKLIST guards the
// list of registered modules: registering, unregistering and deleting a
// registration object (AfxTermExtensionModule) all wait while another thread
// holds it. A lock is recursive: its holder may call every function here,
// and make or delete registration objects itself. An id outside
// 0 .. CRIT_MAX - 1 locks nothing.
#define CRIT_DYNLINKLIST 0
#define CRIT_MAX 16
PLATFORM_API void AfxLockGlobals(int nLockType);
PLATFORM_API void AfxUnlockGlobals(int nLockType);

// Holds one global lock for a scope.
class AfxGlobalsLock {
 public:
  explicit AfxGlobalsLock(int nLockType) : m_nLockType(nLockType) { AfxLockGlobals(nLockType); }
  ~AfxGlobalsLock() { AfxUnlockGlobals(m_nLockType); }
  AfxGlobalsLock(const AfxGlobalsLock&) = delete;
  AfxGlobalsLock& operator=(const AfxGlobalsLock&) = delete;

 private:
  int m_nLockType;
};

// Reading the list of registered modules: the first registration object,
// then m_pNextDLL; and the number of objects on the list. Another thread may
// unload a module and delete its object at any time, so a walk holds
// CRIT_DYNLINKLIST from AfxGetFirstDynLinkLibrary to its last m_pNextDLL:
//
//   AfxGlobalsLock lock(CRIT_DYNLINKLIST);
//   for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL) ...
PLATFORM_API CDynLinkLibrary* AfxGetFirstDynLinkLibrary();
PLATFORM_API int AfxGetDynLinkLibraryCount();

// Refused loads: every AfxInitExtensionModule that answered FALSE is counted,
// with the handle of the latest, so that a host can see that a module it
// loaded did not register. The test hook makes the next initialisation
// answer FALSE.
PLATFORM_API int AfxGetFailedExtensionModuleCount();
PLATFORM_API HMODULE AfxGetLastFailedExtensionModule();
PLATFORM_API void AfxFailNextExtensionModuleInit(BOOL fail);

// ---------------------------------------------------------------------------
// COleDispatchDriver: holds one IDispatch* and makes late-bound calls on it.
// ---------------------------------------------------------------------------
class PLATFORM_API COleDispatchDriver {
 public:
  COleDispatchDriver() noexcept;
  COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE) noexcept;  // NOLINT
  COleDispatchDriver(const COleDispatchDriver& dispatchSrc);
  ~COleDispatchDriver();

  const COleDispatchDriver& operator=(const COleDispatchDriver& dispatchSrc);

  // Creates an object of the class (CoCreateInstance, CLSCTX_ALL, its
  // IDispatch) and attaches it, releasing any interface held before. FALSE
  // when it cannot be created, with the failing status in pError->m_sc; the
  // driver is then left as it was. COM must be initialised on the thread.
  BOOL CreateDispatch(REFCLSID clsid, COleException* pError = nullptr);
  // The same for the class that the ProgID names (CLSIDFromProgID).
  BOOL CreateDispatch(LPCTSTR lpszProgID, COleException* pError = nullptr);

  void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
  LPDISPATCH DetachDispatch();
  void ReleaseDispatch();

  // One IDispatch::Invoke. The argument list follows the codes of
  // pbParamInfo (null: no arguments). The result is stored at pvRet in the
  // type that vtRet names. Failures raise COleDispatchException,
  // COleException or CMemoryException.
  void InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                    const BYTE* pbParamInfo, ...);
  void InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                     const BYTE* pbParamInfo, va_list argList);

  LPDISPATCH m_lpDispatch;
  BOOL m_bAutoRelease;
};
