// COleDispatchDriver: reference handling, creation by class and the late-bound call.
#include <cstring>

#include "platform/afx/afx.h"
#include "platform/afx/dispatch_frame.h"

// --- Lifecycle ------------------------------------------------------------------

COleDispatchDriver::COleDispatchDriver() noexcept : m_lpDispatch(nullptr), m_bAutoRelease(TRUE) {}

// Takes over the caller's reference without AddRef. With bAutoRelease FALSE the driver merely
// borrows the interface and never releases it.
COleDispatchDriver::COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease) noexcept
    : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}

// The copy takes its own reference, so it must release it, even when the source only borrows its
// interface.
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
  // The interface held before is released under its own flag, so this must come before
  // m_bAutoRelease is overwritten.
  ReleaseDispatch();
  m_lpDispatch = lpDispatch;
  m_bAutoRelease = bAutoRelease;
}

// Hands the pointer out without releasing it, so a reference the driver owned now belongs to the
// caller.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH held = m_lpDispatch;
  m_lpDispatch = nullptr;
  return held;
}

void COleDispatchDriver::ReleaseDispatch() {
  LPDISPATCH held = m_lpDispatch;
  if (!held) return;
  // Cleared before Release, so that code run by the object's teardown finds this driver already
  // empty and cannot release it twice.
  m_lpDispatch = nullptr;
  if (m_bAutoRelease) held->Release();
}

// --- Creation by class -----------------------------------------------------------

namespace {
BOOL CreationFailed(HRESULT hr, COleException* pError) {
  if (pError) pError->m_sc = hr;
  return FALSE;
}
}  // namespace

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* pError) {
  void* object = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object);
  if (FAILED(hr)) return CreationFailed(hr, pError);
  // The reference from CoCreateInstance is adopted, hence TRUE. An interface held earlier is
  // dropped only here, so a failed creation leaves the driver unchanged.
  AttachDispatch(static_cast<LPDISPATCH>(object), TRUE);
  return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCTSTR lpszProgID, COleException* pError) {
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(lpszProgID, &clsid);
  if (FAILED(hr)) return CreationFailed(hr, pError);
  return CreateDispatch(clsid, pError);
}

// --- The call -------------------------------------------------------------------

namespace {

using afx_dispatch::kMaxArgs;
using Outcome = afx_dispatch::Outcome<true>;

// Raises the exception for a status that a builder or the call answered.
[[noreturn]] void ThrowFor(HRESULT hr) {
  // Running out of memory is raised as the memory exception, and all other statuses travel as the
  // code of a COleException.
  if (hr == afx_dispatch::kNoMemory) AfxThrowMemoryException();
  AfxThrowOleException(hr);
}

[[noreturn]] void ThrowDispatchException(EXCEPINFO& info) {
  // The server may postpone filling in the texts, so they are fetched before being copied into the
  // exception. If that fails, its status is thrown instead.
  const HRESULT filled = afx_dispatch::FillDeferred(info);
  if (FAILED(filled)) AfxThrowOleException(filled);
  afx_dispatch::ThrowDispatchException(info);
}

// Stores the result in the caller's type, converted when it has another.
void StoreResult(Outcome& outcome, VARTYPE vtRet, void* pvRet) {
  VARIANT& v = outcome.result;
  // Converts in place, so the outcome still owns whatever the variant holds afterwards. A caller
  // asking for VT_VARIANT gets the result with the type the server chose.
  if (vtRet != VT_VARIANT && v.vt != vtRet) {
    const HRESULT hr = VariantChangeType(&v, &v, 0, vtRet);
    if (FAILED(hr)) AfxThrowOleException(hr);
  }
  if (vtRet == VT_BSTR) {
    *static_cast<CString*>(pvRet) = v.bstrVal;  // the outcome frees the string
    return;
  }
  // After the conversion above the types match, so the value moves to the caller. The variant is
  // then marked empty, which keeps the outcome from releasing an interface the caller now owns.
  afx_dispatch::TakeAsIs(v, vtRet, pvRet);
}

}  // namespace

void COleDispatchDriver::InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                      const BYTE* pbParamInfo, ...) {
  va_list argList;
  va_start(argList, pbParamInfo);
  // va_end has to run on the exception path too, as InvokeHelperV reports its failures by
  // throwing.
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
  if (!afx_dispatch::IsSupportedResult(vtRet)) AfxThrowOleException(DISP_E_BADVARTYPE);
  if (vtRet != VT_EMPTY && !pvRet) AfxThrowOleException(E_POINTER);

  // The parameter codes form a zero-terminated byte string, one byte per argument. A null pointer
  // means no arguments.
  const UINT count =
      pbParamInfo ? static_cast<UINT>(std::strlen(reinterpret_cast<const char*>(pbParamInfo))) : 0;
  if (count > kMaxArgs) AfxThrowOleException(DISP_E_BADPARAMCOUNT);

  // Must outlive the call: the variants in args point to strings and temporaries stored in the
  // frame, whose destructor frees the strings on return or throw.
  afx_dispatch::ArgFrame<kMaxArgs> frame;
  VARIANTARG args[kMaxArgs];
  if (count > 0) {
    va_list list;
    // The copy gives a true va_list object whose address can be passed on, which a va_list
    // parameter may not be where the type is an array. It also leaves the caller's list unread.
    va_copy(list, argList);
    const HRESULT built = frame.AllFromList(pbParamInfo, count, args, &list);
    va_end(list);
    if (built != S_OK) ThrowFor(built);
  }

  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  // The values are stored in reverse: with three codes, the first lands in args[2] and the last in
  // args[0].
  params.rgvarg = count ? args : nullptr;
  params.cArgs = count;
  if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count > 0) {
    // Automation requires the new value of a property put to be named DISPID_PROPERTYPUT. Named
    // arguments come first in the array, so the name applies to args[0], the last value passed,
    // and any before it remain positional indexes.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  } else {
    params.rgdispidNamedArgs = nullptr;
    params.cNamedArgs = 0;
  }

  Outcome outcome;
  const HRESULT hr = m_lpDispatch->Invoke(dwDispID, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params,
                                          vtRet == VT_EMPTY ? nullptr : &outcome.result,
                                          &outcome.excep, &outcome.argErr);
  // Runs before the status is tested, so the caller's by-reference variables are updated even when
  // the call fails and an exception follows.
  frame.WriteBack();

  if (FAILED(hr)) {
    // Only this status says that the server filled in the exception information. The texts are
    // copied into the thrown object, and the outcome frees the originals during unwinding.
    if (hr == DISP_E_EXCEPTION) ThrowDispatchException(outcome.excep);
    AfxThrowOleException(hr);
  }
  if (vtRet != VT_EMPTY) StoreResult(outcome, vtRet, pvRet);
}
