#include "core/VardelServicesDispatchDriver.h"

#include <cstdarg>

#include "core/DispatchShapes.h"
#include "core/DispatchTexts.h"

using vardel_core::DispatchShapes;

namespace {

// Keeps the inline setters emitted in this module, so that they and their
// parameter-type arrays are exported with the class.
[[maybe_unused]] __attribute__((used)) const struct {
  long (VardelServicesDispatchDriver::*setLong)(long, long);
  long (VardelServicesDispatchDriver::*setShort)(long, short);
  long (VardelServicesDispatchDriver::*setBool)(long, BOOL);
  long (VardelServicesDispatchDriver::*setString)(long, LPCWSTR);
} g_emittedSetters = {&VardelServicesDispatchDriver::SetLong, &VardelServicesDispatchDriver::SetShort,
                      &VardelServicesDispatchDriver::SetBOOL, &VardelServicesDispatchDriver::SetString};

// Releases an exception object of the family when the handler leaves.
struct ExceptionHolder {
  CException* e;
  ~ExceptionHolder() { e->Delete(); }
};

// The status for a server exception whose carried status is not a failure:
// the standard mapping of wCode, or DISP_E_EXCEPTION without one.
HRESULT DispatchExceptionStatus(const COleDispatchException& e) {
  if (e.m_scError < 0) return e.m_scError;
  if (e.m_wCode == 0) return DISP_E_EXCEPTION;
  const uint32_t mapped = 0x80040200u + e.m_wCode;
  return static_cast<HRESULT>(mapped > 0x8004FFFFu ? 0x8004FFFFu : mapped);
}

// Walks the arguments as the codes say; false when a pointer argument that
// must not be null is null.
bool PointerArgumentsValid(const BYTE* codes, va_list args) {
  if (!codes) return true;
  for (; *codes; ++codes) {
    switch (*codes) {
      case 0x02:  // VTS_I2 (promoted to int)
      case 0x0B:  // VTS_BOOL
        (void)va_arg(args, int);
        break;
      case 0x03:  // VTS_I4
        (void)va_arg(args, long);
        break;
      case 0x08:  // VTS_BSTR: a null text travels as a null string
        (void)va_arg(args, LPCWSTR);
        break;
      case 0x0C:  // VTS_VARIANT
      case 0x43:  // VTS_PI4
      case 0x48:  // VTS_PBSTR
      case 0x4B:  // VTS_PBOOL
      case 0x4C:  // VTS_PVARIANT
        if (!va_arg(args, void*)) return false;
        break;
      default:
        return true;  // an unknown code: the platform refuses the call
    }
  }
  return true;
}

}  // namespace

VardelServicesDispatchDriver::VardelServicesDispatchDriver() = default;

VardelServicesDispatchDriver::VardelServicesDispatchDriver(IDispatch* pDispatch, BOOL bHandOver)
    : COleDispatchDriver(pDispatch, TRUE) {
  if (!bHandOver && pDispatch) pDispatch->AddRef();
}

VardelServicesDispatchDriver::VardelServicesDispatchDriver(const VardelServicesDispatchDriver& other)
    : COleDispatchDriver(other), m_strErrorDescription(other.m_strErrorDescription) {}

VardelServicesDispatchDriver::~VardelServicesDispatchDriver() { ReleaseDispatch(); }

VardelServicesDispatchDriver& VardelServicesDispatchDriver::operator=(
    const VardelServicesDispatchDriver& other) {
  COleDispatchDriver::operator=(other);
  m_strErrorDescription = other.m_strErrorDescription;
  return *this;
}

void VardelServicesDispatchDriver::AttachDispatch(IDispatch* pDispatch, BOOL bHandOver) {
  // The reference is added before the old interface goes, so attaching the
  // held interface again keeps it alive.
  if (!bHandOver && pDispatch) pDispatch->AddRef();
  COleDispatchDriver::AttachDispatch(pDispatch, TRUE);
}

void VardelServicesDispatchDriver::DetachDispatch(IDispatch** ppDispatch) {
  if (!ppDispatch) return;
  *ppDispatch = COleDispatchDriver::DetachDispatch();
}

IDispatch* VardelServicesDispatchDriver::GetDispatch() { return m_lpDispatch; }

void VardelServicesDispatchDriver::ReleaseDispatch() { COleDispatchDriver::ReleaseDispatch(); }

const CString& VardelServicesDispatchDriver::GetErrorDescription() { return m_strErrorDescription; }

void VardelServicesDispatchDriver::LoadTypeInfo() {}

long VardelServicesDispatchDriver::ReportBadPointerError() {
  m_strErrorDescription = vardel_core::kInvalidPointerMessage;
  return E_POINTER;
}

long VardelServicesDispatchDriver::ReportNullDispatchError() {
  m_strErrorDescription = vardel_core::kNullDispatchMessage;
  return E_POINTER;
}

long VardelServicesDispatchDriver::InvokeHelperHR(long dispid, unsigned short wFlags,
                                                     unsigned short vtRet, void* pvRet,
                                                     const BYTE* pbParamInfo, ...) {
  if (!m_lpDispatch) return ReportNullDispatchError();
  if (vtRet != VT_EMPTY && !pvRet) return ReportBadPointerError();

  va_list args;
  va_start(args, pbParamInfo);
  const bool pointersValid = PointerArgumentsValid(pbParamInfo, args);
  va_end(args);
  if (!pointersValid) return ReportBadPointerError();

  m_strErrorDescription.Empty();

  va_start(args, pbParamInfo);
  try {
    InvokeHelperV(static_cast<DISPID>(dispid), wFlags, vtRet, pvRet, pbParamInfo, args);
  } catch (COleDispatchException* e) {
    va_end(args);
    ExceptionHolder hold{e};
    m_strErrorDescription = e->m_strDescription;
    return DispatchExceptionStatus(*e);
  } catch (COleException* e) {
    va_end(args);
    ExceptionHolder hold{e};
    m_strErrorDescription = vardel_core::kOleExceptionMessage;
    return e->m_sc;
  } catch (CException* e) {
    va_end(args);
    ExceptionHolder hold{e};
    m_strErrorDescription = vardel_core::kCExceptionMessage;
    return E_UNEXPECTED;
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return S_OK;
}

long VardelServicesDispatchDriver::GetLong(long dispid, long* pValue) {
  return InvokeHelperHR(dispid, DISPATCH_PROPERTYGET, VT_I4, pValue, nullptr);
}

long VardelServicesDispatchDriver::GetShort(long dispid, short* pValue) {
  return InvokeHelperHR(dispid, DISPATCH_PROPERTYGET, VT_I2, pValue, nullptr);
}

long VardelServicesDispatchDriver::GetBOOL(long dispid, BOOL* pValue) {
  return InvokeHelperHR(dispid, DISPATCH_PROPERTYGET, VT_BOOL, pValue, nullptr);
}

long VardelServicesDispatchDriver::GetString(long dispid, CString* pValue) {
  return DispatchShapes::StringObject(*this, dispid, DISPATCH_PROPERTYGET, pValue, nullptr);
}

long VardelServicesDispatchDriver::GetBSTR(long dispid, BSTR* pValue) {
  return DispatchShapes::RawString(*this, dispid, DISPATCH_PROPERTYGET, pValue, nullptr);
}

long VardelServicesDispatchDriver::GetDispatch(long dispid, IDispatch** ppValue) {
  return InvokeHelperHR(dispid, DISPATCH_PROPERTYGET, VT_DISPATCH, ppValue, nullptr);
}

long VardelServicesDispatchDriver::GetUnknown(long dispid, IUnknown** ppValue) {
  return InvokeHelperHR(dispid, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppValue, nullptr);
}
