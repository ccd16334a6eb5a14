// COleDispatchDriver: reference handling and the late-bound call.
#include <climits>
#include <cstring>
#include <memory>

#include "platform/afx/afx.h"

// --- Lifecycle ------------------------------------------------------------------

COleDispatchDriver::COleDispatchDriver() noexcept : m_lpDispatch(nullptr), m_bAutoRelease(TRUE) {}

COleDispatchDriver::COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease) noexcept
    : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& dispatchSrc)
    : m_lpDispatch(dispatchSrc.m_lpDispatch), m_bAutoRelease(TRUE) {
  if (m_lpDispatch) m_lpDispatch->AddRef();
}

COleDispatchDriver::~COleDispatchDriver() { ReleaseDispatch(); }

const COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& dispatchSrc) {
  if (this != &dispatchSrc) {
    LPDISPATCH incoming = dispatchSrc.m_lpDispatch;
    if (incoming) incoming->AddRef();  // before the old one goes: they may be the same
    ReleaseDispatch();
    m_lpDispatch = incoming;
    m_bAutoRelease = TRUE;
  }
  return *this;
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease) {
  ReleaseDispatch();
  m_lpDispatch = lpDispatch;
  m_bAutoRelease = bAutoRelease;
}

LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH held = m_lpDispatch;
  m_lpDispatch = nullptr;
  return held;
}

void COleDispatchDriver::ReleaseDispatch() {
  LPDISPATCH held = m_lpDispatch;
  if (!held) return;
  m_lpDispatch = nullptr;
  if (m_bAutoRelease) held->Release();
}

// --- The call -------------------------------------------------------------------

namespace {

constexpr UINT kMaxArgs = 16;

// The call frame: argument variants in reverse order plus the temporaries
// that some codes need. Frees the strings it made on every path out.
struct ArgFrame {
  VARIANT args[kMaxArgs];
  BSTR strings[kMaxArgs];
  LONG longTemps[kMaxArgs];
  long* longTargets[kMaxArgs];
  VARIANT_BOOL boolTemps[kMaxArgs];
  BOOL* boolTargets[kMaxArgs];
  UINT stringCount = 0;
  UINT longCount = 0;
  UINT boolCount = 0;

  ArgFrame() = default;
  ArgFrame(const ArgFrame&) = delete;
  ArgFrame& operator=(const ArgFrame&) = delete;
  ~ArgFrame() {
    for (UINT i = 0; i < stringCount; ++i) SysFreeString(strings[i]);
  }

  // Copies the by-reference temporaries back into the caller's variables.
  void WriteBack() {
    if ((longCount | boolCount) == 0) return;
    for (UINT i = 0; i < longCount; ++i) *longTargets[i] = longTemps[i];
    for (UINT i = 0; i < boolCount; ++i) *boolTargets[i] = boolTemps[i] ? TRUE : FALSE;
  }
};

// Frees the three strings of an EXCEPINFO on every path out. A server fills
// them in only when it raises an exception, so the usual way out calls nothing.
struct ExcepInfoGuard {
  EXCEPINFO info;
  ExcepInfoGuard() { std::memset(&info, 0, sizeof(info)); }
  ExcepInfoGuard(const ExcepInfoGuard&) = delete;
  ExcepInfoGuard& operator=(const ExcepInfoGuard&) = delete;
  ~ExcepInfoGuard() {
    if (info.bstrSource) SysFreeString(info.bstrSource);
    if (info.bstrDescription) SysFreeString(info.bstrDescription);
    if (info.bstrHelpFile) SysFreeString(info.bstrHelpFile);
  }
};

// Clears the result variant on every path out unless its content was handed
// on; a result that was taken, or never came, needs no call.
struct ResultGuard {
  VARIANT value;
  ResultGuard() { value.vt = VT_EMPTY; }
  ResultGuard(const ResultGuard&) = delete;
  ResultGuard& operator=(const ResultGuard&) = delete;
  ~ResultGuard() {
    if (value.vt != VT_EMPTY) VariantClear(&value);
  }
  void Release() { value.vt = VT_EMPTY; }
};

struct ExceptionDeleter {
  void operator()(CException* e) const { e->Delete(); }
};

bool IsSupportedResult(VARTYPE vt) {
  constexpr unsigned kSupported = 1u << VT_EMPTY | 1u << VT_I2 | 1u << VT_I4 | 1u << VT_BSTR |
                                  1u << VT_DISPATCH | 1u << VT_BOOL | 1u << VT_VARIANT |
                                  1u << VT_UNKNOWN;
  return vt < 32 && ((kSupported >> vt) & 1u) != 0;
}

bool FitsInt32(long value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Builds the argument variant for one code. `slot` is the variant in the
// reversed array.
void BuildArgument(ArgFrame& frame, BYTE code, VARIANT& slot, va_list& argList) {
  switch (code) {
    case 0x02: {  // VTS_I2
      slot.vt = VT_I2;
      slot.iVal = static_cast<SHORT>(va_arg(argList, int));
      break;
    }
    case 0x03: {  // VTS_I4
      const long value = va_arg(argList, long);
      if (!FitsInt32(value)) AfxThrowOleException(DISP_E_OVERFLOW);
      slot.vt = VT_I4;
      slot.lVal = static_cast<LONG>(value);
      break;
    }
    case 0x08: {  // VTS_BSTR
      LPCWSTR text = va_arg(argList, LPCWSTR);
      BSTR string = nullptr;
      if (text) {
        string = SysAllocString(text);
        if (!string) AfxThrowMemoryException();
        frame.strings[frame.stringCount++] = string;
      }
      slot.vt = VT_BSTR;
      slot.bstrVal = string;
      break;
    }
    case 0x0B: {  // VTS_BOOL
      slot.vt = VT_BOOL;
      slot.boolVal = va_arg(argList, BOOL) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case 0x0C: {  // VTS_VARIANT: the caller's variant by value, shallow
      const VARIANT* value = va_arg(argList, const VARIANT*);
      if (!value) AfxThrowOleException(E_POINTER);
      slot = *value;
      break;
    }
    case 0x43: {  // VTS_PI4
      long* target = va_arg(argList, long*);
      if (!target) AfxThrowOleException(E_POINTER);
      slot.vt = VT_BYREF | VT_I4;
      if (sizeof(long) == sizeof(LONG)) {
        slot.plVal = reinterpret_cast<LONG*>(target);
      } else {
        if (!FitsInt32(*target)) AfxThrowOleException(DISP_E_OVERFLOW);
        const UINT i = frame.longCount++;
        frame.longTemps[i] = static_cast<LONG>(*target);
        frame.longTargets[i] = target;
        slot.plVal = &frame.longTemps[i];
      }
      break;
    }
    case 0x48: {  // VTS_PBSTR
      BSTR* target = va_arg(argList, BSTR*);
      if (!target) AfxThrowOleException(E_POINTER);
      slot.vt = VT_BYREF | VT_BSTR;
      slot.pbstrVal = target;
      break;
    }
    case 0x4B: {  // VTS_PBOOL: through a 16-bit temporary, written back as TRUE/FALSE
      BOOL* target = va_arg(argList, BOOL*);
      if (!target) AfxThrowOleException(E_POINTER);
      const UINT i = frame.boolCount++;
      frame.boolTemps[i] = *target ? VARIANT_TRUE : VARIANT_FALSE;
      frame.boolTargets[i] = target;
      slot.vt = VT_BYREF | VT_BOOL;
      slot.pboolVal = &frame.boolTemps[i];
      break;
    }
    case 0x4C: {  // VTS_PVARIANT
      VARIANT* target = va_arg(argList, VARIANT*);
      if (!target) AfxThrowOleException(E_POINTER);
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = target;
      break;
    }
    default:
      AfxThrowOleException(DISP_E_BADVARTYPE);
  }
}

[[noreturn]] void ThrowDispatchException(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn) {
    // Without its information the exception would carry no status at all and
    // read as success; report why the information is missing instead.
    const HRESULT filled = info.pfnDeferredFillIn(&info);
    if (FAILED(filled)) AfxThrowOleException(filled);
  }
  std::unique_ptr<COleDispatchException, ExceptionDeleter> e(
      new COleDispatchException(nullptr, 0, info.wCode));
  e->m_scError = info.scode;
  e->m_dwHelpContext = info.dwHelpContext;
  e->m_strDescription = info.bstrDescription;
  e->m_strSource = info.bstrSource;
  e->m_strHelpFile = info.bstrHelpFile;
  throw e.release();
}

// Stores a converted result in the caller's type.
void StoreResult(ResultGuard& result, VARTYPE vtRet, void* pvRet) {
  VARIANT& v = result.value;
  if (vtRet == VT_VARIANT) {
    *static_cast<VARIANT*>(pvRet) = v;  // overwritten, not cleared: the caller owns it now
    result.Release();
    return;
  }
  if (v.vt != vtRet) {
    const HRESULT hr = VariantChangeType(&v, &v, 0, vtRet);
    if (FAILED(hr)) AfxThrowOleException(hr);
  }
  switch (vtRet) {
    case VT_I2:
      *static_cast<short*>(pvRet) = v.iVal;
      result.Release();
      break;
    case VT_I4:
      *static_cast<long*>(pvRet) = v.lVal;
      result.Release();
      break;
    case VT_BOOL:
      *static_cast<BOOL*>(pvRet) = v.boolVal ? TRUE : FALSE;
      result.Release();
      break;
    case VT_BSTR:
      *static_cast<CString*>(pvRet) = v.bstrVal;  // the guard frees the string
      break;
    case VT_DISPATCH:
      *static_cast<LPDISPATCH*>(pvRet) = v.pdispVal;
      result.Release();
      break;
    case VT_UNKNOWN:
      *static_cast<LPUNKNOWN*>(pvRet) = v.punkVal;
      result.Release();
      break;
    default:
      break;
  }
}

}  // namespace

void COleDispatchDriver::InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                      const BYTE* pbParamInfo, ...) {
  va_list argList;
  va_start(argList, pbParamInfo);
  try {
    InvokeHelperV(dwDispID, wFlags, vtRet, pvRet, pbParamInfo, argList);
  } catch (...) {
    va_end(argList);
    throw;
  }
  va_end(argList);
}

void COleDispatchDriver::InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                       const BYTE* pbParamInfo, va_list argList) {
  if (!m_lpDispatch) AfxThrowOleException(E_POINTER);
  if (!IsSupportedResult(vtRet)) AfxThrowOleException(DISP_E_BADVARTYPE);
  if (vtRet != VT_EMPTY && !pvRet) AfxThrowOleException(E_POINTER);

  const UINT count =
      pbParamInfo ? static_cast<UINT>(std::strlen(reinterpret_cast<const char*>(pbParamInfo))) : 0;
  if (count > kMaxArgs) AfxThrowOleException(DISP_E_BADPARAMCOUNT);

  ArgFrame frame;
  if (count > 0) {
    va_list args;
    va_copy(args, argList);
    try {
      for (UINT i = 0; i < count; ++i) BuildArgument(frame, pbParamInfo[i], frame.args[count - 1 - i], args);
    } catch (...) {
      va_end(args);
      throw;
    }
    va_end(args);
  }

  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = count ? frame.args : nullptr;
  params.cArgs = count;
  if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count > 0) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  } else {
    params.rgdispidNamedArgs = nullptr;
    params.cNamedArgs = 0;
  }

  ResultGuard result;
  ExcepInfoGuard excep;
  UINT argErr = static_cast<UINT>(-1);
  const HRESULT hr = m_lpDispatch->Invoke(dwDispID, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params,
                                          vtRet == VT_EMPTY ? nullptr : &result.value, &excep.info,
                                          &argErr);
  frame.WriteBack();

  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) ThrowDispatchException(excep.info);
    AfxThrowOleException(hr);
  }
  if (vtRet != VT_EMPTY) StoreResult(result, vtRet, pvRet);
}
