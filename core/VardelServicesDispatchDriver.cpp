#include "core/VardelServicesDispatchDriver.h"

#include <cstdarg>

#include "core/DispatchCall.h"
#include "core/DispatchShapes.h"
#include "core/DispatchTexts.h"

using vardel_core::DispatchCall;
using vardel_core::DispatchShapes;

namespace {

// Keeps the inline setters emitted in this module, so that they and their
// parameter-type arrays are exported with the class.
[[maybe_unused]] VARDEL_EMITTED const struct {
  long (VardelServicesDispatchDriver::*setLong)(long, long);
  long (VardelServicesDispatchDriver::*setShort)(long, short);
  long (VardelServicesDispatchDriver::*setBool)(long, BOOL);
  long (VardelServicesDispatchDriver::*setString)(long, LPCWSTR);
} g_emittedSetters = {&VardelServicesDispatchDriver::SetLong, &VardelServicesDispatchDriver::SetShort,
                      &VardelServicesDispatchDriver::SetBOOL, &VardelServicesDispatchDriver::SetString};

// Walks the arguments as the codes say; false when a pointer argument that
// must not be null is null.
bool PointerArgumentsValid(const BYTE* codes, va_list args) {
  if (!codes) return true;
  for (; *codes; ++codes) {
    switch (*codes) {
      case afx_vts::kI2:  // promoted to int
      case afx_vts::kBool:
        (void)va_arg(args, int);
        break;
      case afx_vts::kI4:
        (void)va_arg(args, long);
        break;
      case afx_vts::kBstr:  // a null text travels as a null string
        (void)va_arg(args, LPCWSTR);
        break;
      case afx_vts::kVariant:
      case afx_vts::kPI4:
      case afx_vts::kPBstr:
      case afx_vts::kPBool:
      case afx_vts::kPVariant:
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
  DispatchShapes::Describe(*this, vardel_core::kInvalidPointerMessage);
  return E_POINTER;
}

long VardelServicesDispatchDriver::ReportNullDispatchError() {
  DispatchShapes::Describe(*this, vardel_core::kNullDispatchMessage);
  return E_POINTER;
}

long VardelServicesDispatchDriver::InvokeHelperHR(long dispid, unsigned short wFlags,
                                                     unsigned short vtRet, void* pvRet,
                                                     const BYTE* pbParamInfo, ...) {
  if (!m_lpDispatch) return ReportNullDispatchError();
  if (vtRet != VT_EMPTY && !pvRet) return ReportBadPointerError();

  va_list args;
  if (pbParamInfo) {
    va_start(args, pbParamInfo);
    const bool pointersValid = PointerArgumentsValid(pbParamInfo, args);
    va_end(args);
    if (!pointersValid) return ReportBadPointerError();
  }

  DispatchCall::ClearDescription(*this);

  va_start(args, pbParamInfo);
  long status;
  try {
    status = DispatchCall::Run(*this, dispid, wFlags, vtRet, pvRet, pbParamInfo, args);
  } catch (...) {
    va_end(args);
    return DispatchCall::Caught(*this);  // rethrows what is not of the family
  }
  va_end(args);
  return status;
}

long VardelServicesDispatchDriver::GetLong(long dispid, long* pValue) {
  return DispatchShapes::Get<VT_I4>(*this, dispid, pValue);
}

long VardelServicesDispatchDriver::GetShort(long dispid, short* pValue) {
  return DispatchShapes::Get<VT_I2>(*this, dispid, pValue);
}

long VardelServicesDispatchDriver::GetBOOL(long dispid, BOOL* pValue) {
  return DispatchShapes::Get<VT_BOOL>(*this, dispid, pValue);
}

long VardelServicesDispatchDriver::GetString(long dispid, CString* pValue) {
  return DispatchShapes::Get<VT_BSTR>(*this, dispid, pValue);
}

long VardelServicesDispatchDriver::GetBSTR(long dispid, BSTR* pValue) {
  return DispatchShapes::Get<VT_BSTR>(*this, dispid, pValue);
}

long VardelServicesDispatchDriver::GetDispatch(long dispid, IDispatch** ppValue) {
  return DispatchShapes::Get<VT_DISPATCH>(*this, dispid, ppValue);
}

long VardelServicesDispatchDriver::GetUnknown(long dispid, IUnknown** ppValue) {
  return DispatchShapes::Get<VT_UNKNOWN>(*this, dispid, ppValue);
}
