// OLE Automation subset for non-Windows targets: the types, constants,
// interfaces and functions that automation clients and servers use, with the
// standard names, values and memory layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform_api.h"

// ---------------------------------------------------------------------------
// Integer and character types
// ---------------------------------------------------------------------------
typedef uint8_t BYTE;
typedef uint16_t WORD;
// The 32-bit names use fixed-width types because long has 64 bits on many non-Windows targets,
// which would break the structure layouts checked at the end.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef char CHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// Signed on purpose: the top bit of a status marks failure, so a failing one is negative, and
// SUCCEEDED and FAILED need to look at the sign alone.
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
// Days since 30 December 1899, with the time of day as the fraction: 1.5 is noon on 31 December
// 1899.
typedef double DATE;
typedef void* PVOID;
typedef void* LPVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef const char* LPCSTR;

// The width is the compiler's wchar_t, commonly 4 bytes outside Windows, where it is 2. Compute
// byte sizes with sizeof(OLECHAR), not with a fixed 2.
typedef wchar_t OLECHAR;
typedef wchar_t WCHAR;
typedef wchar_t TCHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
// An automation string: a 32-bit byte count sits just before the first
// character, and a zero character follows the last one.
typedef OLECHAR* BSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All 16 bits set, so it differs from TRUE, which is 1. Test a VARIANT_BOOL against VARIANT_FALSE
// rather than comparing it with TRUE.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------
#define PLATFORM_HRESULT(x) (static_cast<HRESULT>(x))

#define S_OK PLATFORM_HRESULT(0x00000000u)
// A success code although its name says false: SUCCEEDED(S_FALSE) holds. Callers that care about
// the difference must compare with S_OK.
#define S_FALSE PLATFORM_HRESULT(0x00000001u)
#define E_NOTIMPL PLATFORM_HRESULT(0x80004001u)
#define E_NOINTERFACE PLATFORM_HRESULT(0x80004002u)
#define E_POINTER PLATFORM_HRESULT(0x80004003u)
#define E_ABORT PLATFORM_HRESULT(0x80004004u)
#define E_FAIL PLATFORM_HRESULT(0x80004005u)
#define E_UNEXPECTED PLATFORM_HRESULT(0x8000FFFFu)
#define E_ACCESSDENIED PLATFORM_HRESULT(0x80070005u)
// This and the other 0x8007xxxx codes wrap a Win32 error in the low 16 bits: 0x0E is 14, and
// MessageOf looks the text up under that number.
#define E_OUTOFMEMORY PLATFORM_HRESULT(0x8007000Eu)
#define E_INVALIDARG PLATFORM_HRESULT(0x80070057u)
#define DISP_E_UNKNOWNINTERFACE PLATFORM_HRESULT(0x80020001u)
#define DISP_E_MEMBERNOTFOUND PLATFORM_HRESULT(0x80020003u)
#define DISP_E_PARAMNOTFOUND PLATFORM_HRESULT(0x80020004u)
#define DISP_E_TYPEMISMATCH PLATFORM_HRESULT(0x80020005u)
#define DISP_E_UNKNOWNNAME PLATFORM_HRESULT(0x80020006u)
#define DISP_E_NONAMEDARGS PLATFORM_HRESULT(0x80020007u)
#define DISP_E_BADVARTYPE PLATFORM_HRESULT(0x80020008u)
#define DISP_E_EXCEPTION PLATFORM_HRESULT(0x80020009u)
#define DISP_E_OVERFLOW PLATFORM_HRESULT(0x8002000Au)
#define DISP_E_BADINDEX PLATFORM_HRESULT(0x8002000Bu)
#define DISP_E_UNKNOWNLCID PLATFORM_HRESULT(0x8002000Cu)
#define DISP_E_ARRAYISLOCKED PLATFORM_HRESULT(0x8002000Du)
#define DISP_E_BADPARAMCOUNT PLATFORM_HRESULT(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL PLATFORM_HRESULT(0x8002000Fu)
#define DISP_E_NOTACOLLECTION PLATFORM_HRESULT(0x80020011u)

// The cast matters for an unsigned argument: 0x80004005u would otherwise compare as a large
// positive number and count as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define LOCALE_SYSTEM_DEFAULT (static_cast<LCID>(0x0800))
#define LOCALE_USER_DEFAULT (static_cast<LCID>(0x0400))

// ---------------------------------------------------------------------------
// GUIDs
// ---------------------------------------------------------------------------
struct GUID {
  // The first three fields are native integers, so their bytes in memory follow the host's order.
  // Text must be made from the values, as StringFromGUID2 does, not from the raw bytes.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  // Plain bytes in reading order: the text form shows the first two as its fourth group and the
  // other six as its last.
  uint8_t Data4[8];
};
// IID and CLSID are the same type as GUID, so the compiler does not notice when one is passed in
// place of the other.
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;
typedef const CLSID& REFCLSID;

extern "C" {
PLATFORM_API extern const IID IID_NULL;
PLATFORM_API extern const IID IID_IUnknown;
PLATFORM_API extern const IID IID_IDispatch;
PLATFORM_API extern const IID IID_IEnumVARIANT;
}

// Compares field by field. The two operators below rest on it, and CoGetClassObject uses != to
// pick the registration for a CLSID.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// ---------------------------------------------------------------------------
// Variant types
// ---------------------------------------------------------------------------
enum VARENUM {
  // Zero, so a variant whose memory is all zero bits reads as empty. VT_NULL is a different state:
  // a value that is present and means "no data".
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  // Holds a status code in scode. With DISP_E_PARAMNOTFOUND it is the usual way to pass an
  // optional argument that was left out.
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_RECORD = 36,
  // From here the values up to VT_RESERVED are bits added to a base type: VT_BYREF | VT_I4 is
  // 0x4003, and masking it with VT_TYPEMASK gives 3, VT_I4, again. Compare base types only after
  // masking.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff
};

// Flags of VariantChangeType.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// The members of CY and VARIANT are reached by their own names (cy.Lo,
// v.vt, v.lVal, v.pvRecord, v.decVal) through anonymous structs, which ISO
// C++ does not have: marked as the compiler's extension, so that users'
// -Wpedantic builds stay quiet. The layout is the same either way.
#if defined(__GNUC__)
#define VARDEL_ANONYMOUS_MEMBERS __extension__
#else
#define VARDEL_ANONYMOUS_MEMBERS
#endif

struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct IRecordInfo;
struct SAFEARRAY;
struct tagVARIANT;

// Currency as an integer count of ten-thousandths: 1.5 is stored as 15000. Lo and Hi are halves of
// the same 64 bits, with Lo as the low half on little-endian hosts; the sign lives in Hi.
union CY {
  VARDEL_ANONYMOUS_MEMBERS struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};

// The value is the 96-bit integer Hi32:Lo64 divided by 10 to the power of scale, negative when
// sign is 0x80. So 12.34 has Lo64 1234 and scale 2.
struct DECIMAL {
  // Inside a VARIANT these two bytes are the same memory as vt.
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};

// A tagged union: vt says which member is valid, and nothing in the type checks that the right one
// is read. The value starts at offset 8 for every type but the decimal, which covers the header as
// well.
struct tagVARIANT {
  VARDEL_ANONYMOUS_MEMBERS union {
    struct {
      VARTYPE vt;
      // The three reserved words fill the header to 8 bytes, which keeps the value at offset 8 on
      // 32-bit and 64-bit targets alike.
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        // The untyped view of the pointer that a VT_BYREF variant carries. Such a variant refers
        // to storage that belongs to someone else, so clearing it does not free the target.
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Two pointers side by side, 16 bytes on a 64-bit target. This pair is what makes a
        // VARIANT 24 bytes there instead of 16.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Assigning the whole decimal overwrites vt through wReserved, so set vt to VT_DECIMAL after
    // the assignment, not before.
    DECIMAL decVal;
  };
};
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANTARG* LPVARIANTARG;

#define V_VT(X) ((X)->vt)
// Yields the masked bit, 0x4000 or 0, not 1 or 0: use it as a condition and do not compare it with
// TRUE. V_ISARRAY works the same way.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
// The accessors from here on just name a union member. They neither check nor set vt, so the
// caller must keep the two in step.
#define V_I1(X) ((X)->cVal)
#define V_UI1(X) ((X)->bVal)
#define V_I2(X) ((X)->iVal)
#define V_UI2(X) ((X)->uiVal)
#define V_I4(X) ((X)->lVal)
#define V_UI4(X) ((X)->ulVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_ERROR(X) ((X)->scode)
#define V_BSTR(X) ((X)->bstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_ARRAY(X) ((X)->parray)
#define V_BYREF(X) ((X)->byref)
#define V_I2REF(X) ((X)->piVal)
#define V_I4REF(X) ((X)->plVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_ARRAYREF(X) ((X)->pparray)

// ---------------------------------------------------------------------------
// Dispatch structures and constants
// ---------------------------------------------------------------------------
struct DISPPARAMS {
  // Arguments stand in reverse order: for f(a, b, c) with no names, rgvarg[0] is c and rgvarg[2]
  // is a.
  VARIANTARG* rgvarg;
  // Named arguments come first in rgvarg, and entry i here names rgvarg[i]. A property put passes
  // its new value this way, under DISPID_PROPERTYPUT.
  DISPID* rgdispidNamedArgs;
  // Counts all arguments, the named ones included, so the positional ones number cArgs -
  // cNamedArgs.
  UINT cArgs;
  UINT cNamedArgs;
};

struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  // The three strings pass to whoever receives the structure, who frees them with SysFreeString.
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the receiver calls it with this structure before reading the strings, which the
  // server may have left unfilled until then.
  HRESULT(STDAPICALLTYPE* pfnDeferredFillIn)(tagEXCEPINFO*);
  SCODE scode;
};
typedef tagEXCEPINFO EXCEPINFO;
typedef EXCEPINFO* LPEXCEPINFO;

// The four kinds are separate bits because a caller may not know which it has: a client that
// cannot tell a method from a property read passes both, 0x3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_VALUE (static_cast<DISPID>(0))
#define DISPID_UNKNOWN (static_cast<DISPID>(-1))
#define DISPID_PROPERTYPUT (static_cast<DISPID>(-3))
#define DISPID_NEWENUM (static_cast<DISPID>(-4))

// ---------------------------------------------------------------------------
// Safe arrays
// ---------------------------------------------------------------------------
struct SAFEARRAYBOUND {
  // With the lower bound this gives the last index, lLbound + cElements - 1: 5 elements from -2
  // run to 2. With 0 elements the upper bound lies one below the lower.
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  // A count, not a flag: every lock needs its own unlock, and while it is above 0 the data must
  // not be freed or moved.
  ULONG cLocks;
  PVOID pvData;
  // Declared with one entry but followed in memory by one for each dimension. A descriptor needs
  // sizeof(SAFEARRAY) plus 8 bytes for every dimension after the first: 48 bytes for three on a
  // 64-bit target. Copying the structure by value loses the rest.
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_CREATEVECTOR 0x2000
// This mask also covers 0x2000, the bit of FADF_CREATEVECTOR, so clearing the reserved bits clears
// that one too.
#define FADF_RESERVED 0xF008

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------
// An object is freed by its last Release, never deleted through an interface
// pointer: each interface's destructor is protected and not virtual, so that
// its vtable holds its methods alone, as the platform's binary interface has
// them, and a delete through it does not compile.
struct IUnknown {
  // The order of the declarations fixes the vtable slots, so methods must not be moved or
  // inserted. A pointer handed out here carries a reference that the caller must release.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// Its methods follow the three of IUnknown, so GetTypeInfoCount is slot 3 and Invoke slot 6,
// counting from 0. Late-bound clients turn a name into a DISPID with GetIDsOfNames and then pass
// that to Invoke.
struct IDispatch : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                  LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

struct IEnumVARIANT : public IUnknown {
  // Answers S_FALSE when fewer than celt items were left, which SUCCEEDED lets through: a loop
  // must look at the fetched count or compare with S_OK. The caller clears the variants it
  // received.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------
extern "C" {
// Measures its input up to the first zero character. Text with zeros inside needs
// SysAllocStringLen, which takes the length in characters, or SysAllocStringByteLen, which takes
// it in bytes.
PLATFORM_API BSTR WINAPI SysAllocString(const OLECHAR* psz);
PLATFORM_API BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
PLATFORM_API BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
PLATFORM_API void WINAPI SysFreeString(BSTR bstrString);
// Characters, whereas SysStringByteLen gives bytes: "abc" is 3 here and 12 there when OLECHAR has
// 4 bytes.
PLATFORM_API UINT WINAPI SysStringLen(BSTR pbstr);
PLATFORM_API UINT WINAPI SysStringByteLen(BSTR bstr);

// Must come before the first use of raw storage: VariantClear and the copying functions look at
// the old vt to decide what to free, and would act on garbage.
PLATFORM_API void WINAPI VariantInit(VARIANTARG* pvarg);
PLATFORM_API HRESULT WINAPI VariantClear(VARIANTARG* pvarg);
PLATFORM_API HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Unlike VariantCopy, follows a VT_BYREF source and stores the value itself, so the result no
// longer depends on the referenced storage.
PLATFORM_API HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
PLATFORM_API HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc,
                                              USHORT wFlags, VARTYPE vt);
PLATFORM_API HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc,
                                                LCID lcid, USHORT wFlags, VARTYPE vt);

PLATFORM_API SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
PLATFORM_API SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// The step-by-step way to build an array: allocate the descriptor, fill in the element size and
// bounds, then call SafeArrayAllocData. SafeArrayCreate does it in one call.
PLATFORM_API HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
PLATFORM_API HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
PLATFORM_API HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa);
PLATFORM_API HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa);
PLATFORM_API HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa);
PLATFORM_API HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa);
PLATFORM_API HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
PLATFORM_API UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa);
PLATFORM_API UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa);
// Dimensions are numbered from 1 here and in SafeArrayGetUBound, not from 0.
PLATFORM_API HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
PLATFORM_API HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
PLATFORM_API HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
PLATFORM_API HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
PLATFORM_API HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
PLATFORM_API HRESULT WINAPI SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);
PLATFORM_API HRESULT WINAPI SafeArraySetIID(SAFEARRAY* psa, REFGUID guid);
PLATFORM_API HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa);
PLATFORM_API HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and hands out its data pointer, which is good until the matching
// SafeArrayUnaccessData.
PLATFORM_API HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
PLATFORM_API HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa);
}

// ---------------------------------------------------------------------------
// Layout checks: these must match the platform's binary interface.
// ---------------------------------------------------------------------------
static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4, "integer widths");
static_assert(sizeof(ULONG) == 4 && sizeof(LONG) == 4 && sizeof(UINT) == 4, "integer widths");
static_assert(sizeof(SHORT) == 2 && sizeof(USHORT) == 2 && sizeof(INT) == 4, "integer widths");
static_assert(sizeof(BOOL) == 4 && sizeof(HRESULT) == 4 && sizeof(SCODE) == 4, "integer widths");
static_assert(sizeof(LCID) == 4 && sizeof(DISPID) == 4, "integer widths");
static_assert(sizeof(VARTYPE) == 2 && sizeof(VARIANT_BOOL) == 2, "integer widths");
static_assert(sizeof(GUID) == 16, "GUID layout");
static_assert(sizeof(DECIMAL) == 16, "DECIMAL layout");
// 8 bytes of header plus the record's two pointers: 8 + 16 = 24 with 64-bit pointers, 8 + 8 = 16
// with 32-bit ones.
static_assert(sizeof(VARIANT) == (sizeof(void*) == 8 ? 24 : 16), "VARIANT layout");
static_assert(offsetof(tagVARIANT, vt) == 0, "VARIANT layout");
static_assert(offsetof(tagVARIANT, lVal) == 8, "VARIANT layout");
static_assert(offsetof(tagVARIANT, pRecInfo) == 8 + sizeof(void*), "VARIANT layout");
static_assert(offsetof(tagVARIANT, decVal) == 0, "VARIANT layout");
static_assert(sizeof(CY) == 8 && offsetof(CY, Hi) == 4, "CY layout");
static_assert(sizeof(SAFEARRAYBOUND) == 8, "SAFEARRAYBOUND layout");
static_assert(offsetof(SAFEARRAY, cbElements) == 4 && offsetof(SAFEARRAY, cLocks) == 8,
              "SAFEARRAY layout");
// The fields before it take 2 + 2 + 4 + 4 = 12 bytes; a 64-bit pointer needs alignment to 8, hence
// 16.
static_assert(offsetof(SAFEARRAY, pvData) == (sizeof(void*) == 8 ? 16 : 12), "SAFEARRAY layout");
static_assert(sizeof(SAFEARRAY) == (sizeof(void*) == 8 ? 32 : 24), "SAFEARRAY layout");
static_assert(sizeof(DISPPARAMS) == 2 * sizeof(void*) + 8, "DISPPARAMS layout");
static_assert(offsetof(EXCEPINFO, bstrSource) == sizeof(void*), "EXCEPINFO layout");
// On a 64-bit target the header, dwHelpContext and scode each occupy 8 bytes with padding, and the
// five pointers take 40: 64 in all. With 32-bit pointers it is eight 4-byte units, 32.
static_assert(sizeof(EXCEPINFO) == (sizeof(void*) == 8 ? 64 : 32), "EXCEPINFO layout");
