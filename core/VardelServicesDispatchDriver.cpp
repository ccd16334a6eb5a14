#include "core/VardelServicesDispatchDriver.h"

#include <climits>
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
  // Taking a setter's address forces an out-of-line copy even where calls are inlined. The
  // initializers follow the order of these members.
  long (VardelServicesDispatchDriver::*setLong)(long, long);
  long (VardelServicesDispatchDriver::*setShort)(long, short);
  long (VardelServicesDispatchDriver::*setBool)(long, BOOL);
  long (VardelServicesDispatchDriver::*setString)(long, LPCWSTR);
} g_emittedSetters = {
    &VardelServicesDispatchDriver::SetLong, &VardelServicesDispatchDriver::SetShort,
    &VardelServicesDispatchDriver::SetBOOL, &VardelServicesDispatchDriver::SetString};

// The va_list arguments, for the pre-call check: each read as its code says.
class ListArguments {
 public:
  explicit ListArguments(va_list args) { va_copy(list_, args); }
  ListArguments(const ListArguments&) = delete;
  ListArguments& operator=(const ListArguments&) = delete;
  ~ListArguments() { va_end(list_); }

  // Moves past one argument. The type read must match what the caller passed, since a wrong one
  // would misplace the arguments after it.
  void Skip(BYTE code) {
    switch (code) {
      case afx_vts::kI2:  // promoted to int
      case afx_vts::kBool: (void)va_arg(list_, int); break;
      case afx_vts::kI4: (void)va_arg(list_, long); break;
      default:  // VTS_BSTR: a null text travels as a null string
        (void)va_arg(list_, LPCWSTR);
        break;
    }
  }
  // Consumes the argument it tests, so an argument takes either this or Skip, not both.
  bool IsNull(UINT) { return va_arg(list_, void*) == nullptr; }

 private:
  va_list list_;
};

}  // namespace

namespace vardel_core {

long DispatchCall::Run(Driver& d, long dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                       const BYTE* codes, UINT count, va_list args) {
  return vtRet == VT_EMPTY ? RunWith<false>(d, dispid, flags, vtRet, nullptr, codes, count, args)
                           : RunWith<true>(d, dispid, flags, vtRet, pvRet, codes, count, args);
}

template <bool kWithResult>
long DispatchCall::RunWith(Driver& d, long dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                           const BYTE* codes, UINT count, va_list args) {
  using namespace call_detail;
  PendingCall<kWithResult> call(d);
  try {
    CallFrame<kMaxArgs> frame;
    VARIANTARG slots[kMaxArgs];
    va_list list;
    va_copy(list, args);
    const HRESULT refused = frame.AllFromList(codes, count, slots, &list);
    va_end(list);
    if (refused != S_OK) return BuildFailure(d, refused);
    return Send(call, dispid, flags, vtRet, pvRet, frame, slots, count);
  } catch (...) {
    return Abandoned(call);
  }
}

}  // namespace vardel_core

VardelServicesDispatchDriver::VardelServicesDispatchDriver() = default;

// With a caller's count of 1, a zero bHandOver raises it to 2 and the driver's release leaves 1; a
// nonzero one leaves it at 1 and the release ends it.
VardelServicesDispatchDriver::VardelServicesDispatchDriver(IDispatch* pDispatch, BOOL bHandOver)
    : COleDispatchDriver(pDispatch, TRUE) {
  if (!bHandOver && pDispatch) pDispatch->AddRef();
}

VardelServicesDispatchDriver::VardelServicesDispatchDriver(const VardelServicesDispatchDriver&) =
    default;

VardelServicesDispatchDriver::~VardelServicesDispatchDriver() { ReleaseDispatch(); }

VardelServicesDispatchDriver& VardelServicesDispatchDriver::operator=(
    const VardelServicesDispatchDriver&) = default;

void VardelServicesDispatchDriver::AttachDispatch(IDispatch* pDispatch, BOOL bHandOver) {
  // The reference is added before the old interface goes, so attaching the
  // held interface again keeps it alive.
  if (!bHandOver && pDispatch) pDispatch->AddRef();
  COleDispatchDriver::AttachDispatch(pDispatch, TRUE);
}

// Overwrites *ppDispatch without releasing what it held; an empty driver writes null.
void VardelServicesDispatchDriver::DetachDispatch(IDispatch** ppDispatch) {
  if (!ppDispatch) return;
  *ppDispatch = COleDispatchDriver::DetachDispatch();
}

// No reference is added, so the pointer is borrowed from the driver.
IDispatch* VardelServicesDispatchDriver::GetDispatch() { return m_lpDispatch; }

void VardelServicesDispatchDriver::ReleaseDispatch() { COleDispatchDriver::ReleaseDispatch(); }

const CString& VardelServicesDispatchDriver::GetErrorDescription() { return m_strErrorDescription; }

void VardelServicesDispatchDriver::LoadTypeInfo() {}

long VardelServicesDispatchDriver::ReportBadPointerError() {
  DispatchShapes::Describe(*this, vardel_core::kInvalidPointerMessage);
  return E_POINTER;
}

// Returns the same status as ReportBadPointerError; only the description tells the two apart.
long VardelServicesDispatchDriver::ReportNullDispatchError() {
  DispatchShapes::Describe(*this, vardel_core::kNullDispatchMessage);
  return E_POINTER;
}

long VardelServicesDispatchDriver::InvokeHelperHR(long dispid, unsigned short wFlags,
                                                  unsigned short vtRet, void* pvRet,
                                                  const BYTE* pbParamInfo, ...) {
  va_list args;
  va_start(args, pbParamInfo);
  UINT count = 0;
  long status;
  VardelServicesDispatchDriver* driver = this;
  bool refused;
  {
    ListArguments list(args);
    refused =
        DispatchCall::Refused(driver, vtRet, pvRet, pbParamInfo, UINT_MAX, list, &count, &status);
  }
  if (refused) {
    va_end(args);
    return status;
  }
  try {
    status = DispatchCall::Run(*driver, dispid, wFlags, vtRet, pvRet, pbParamInfo, count, args);
  } catch (...) {
    va_end(args);
    throw;  // not of the family: Run has settled the others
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

// Unlike GetString, this asks for a variant and converts scalars itself: a VT_I4 of 42 arrives as
// "42", while an object or array gives DISP_E_TYPEMISMATCH. On failure *pValue is not written.
long VardelServicesDispatchDriver::GetBSTR(long dispid, BSTR* pValue) {
  return DispatchShapes::Get<VT_BSTR>(*this, dispid, pValue);
}

// Reads a property of the server, unlike the overload without arguments, which returns the held
// interface.
long VardelServicesDispatchDriver::GetDispatch(long dispid, IDispatch** ppValue) {
  return DispatchShapes::Get<VT_DISPATCH>(*this, dispid, ppValue);
}

long VardelServicesDispatchDriver::GetUnknown(long dispid, IUnknown** ppValue) {
  return DispatchShapes::Get<VT_UNKNOWN>(*this, dispid, ppValue);
}
