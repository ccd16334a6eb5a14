// Base class of every wrapper: one held IDispatch*, calls that never throw
// because they failed, and the error description of the last failure.
#pragma once

#include "core/vardel_api.h"
#include "platform/platform.h"

namespace vardel_core {
struct DispatchShapes;
struct DispatchCall;
}  // namespace vardel_core

class VARDEL_API VardelServicesDispatchDriver : public COleDispatchDriver {
 public:
  VardelServicesDispatchDriver();
  // bHandOver nonzero: the caller's reference passes to the driver; zero: the
  // driver adds a reference of its own. Either way it releases once.
  VardelServicesDispatchDriver(IDispatch* pDispatch, BOOL bHandOver);
  VardelServicesDispatchDriver(const VardelServicesDispatchDriver& other);
  ~VardelServicesDispatchDriver();
  VardelServicesDispatchDriver& operator=(const VardelServicesDispatchDriver& other);

  void AttachDispatch(IDispatch* pDispatch, BOOL bHandOver);
  // Hands the held interface and its reference to *ppDispatch; the driver is
  // empty afterwards. A null ppDispatch leaves the driver as it was.
  void DetachDispatch(IDispatch** ppDispatch);
  IDispatch* GetDispatch();
  // The base class's release; declared here because the export table has it.
  void ReleaseDispatch();

  const CString& GetErrorDescription();
  // Does nothing: calls are late-bound by DISPID. The export table has it.
  void LoadTypeInfo();
  long ReportBadPointerError();
  long ReportNullDispatchError();

  // One automation call; every outcome becomes a status code and the error
  // description. Arguments follow the codes of pbParamInfo.
  long InvokeHelperHR(long dispid, unsigned short wFlags, unsigned short vtRet, void* pvRet,
                      const BYTE* pbParamInfo, ...);
  // The same call when the arguments' types are known where it is made (every
  // call with arguments chooses this form): the call frame is built from them
  // directly instead of from a va_list. Same refusals, call and outcome.
  template <class A, class... Rest>
  VARDEL_LOCAL_INLINE long InvokeHelperHR(long dispid, unsigned short wFlags, unsigned short vtRet,
                                          void* pvRet, const BYTE* pbParamInfo, const A& first,
                                          const Rest&... rest);

  // Typed property accessors by DISPID. The setters are exported and yet
  // inlined by every caller, the library's own members too; their parameter
  // arrays are exported data, emitted even where every read is folded.
  long GetLong(long dispid, long* pValue);
  VARDEL_ALWAYS_INLINE long SetLong(long dispid, long value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_I4;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  long GetShort(long dispid, short* pValue);
  VARDEL_ALWAYS_INLINE long SetShort(long dispid, short value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_I2;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  long GetBOOL(long dispid, BOOL* pValue);
  VARDEL_ALWAYS_INLINE long SetBOOL(long dispid, BOOL value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_BOOL;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  long GetString(long dispid, CString* pValue);
  VARDEL_ALWAYS_INLINE long SetString(long dispid, LPCWSTR value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_BSTR;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  long GetBSTR(long dispid, BSTR* pValue);
  long GetDispatch(long dispid, IDispatch** ppValue);
  long GetUnknown(long dispid, IUnknown** ppValue);

 private:
  friend struct vardel_core::DispatchShapes;
  friend struct vardel_core::DispatchCall;

  CString m_strErrorDescription;
};

// The call itself, and the typed InvokeHelperHR.
#include "core/DispatchCall.h"
