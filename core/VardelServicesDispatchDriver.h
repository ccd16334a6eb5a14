// The dispatch driver, base class of every wrapper.
#pragma once

#include "core/vardel_api.h"
#include "platform/platform.h"

namespace vardel_core {
struct DispatchShapes;
struct DispatchCall;
}  // namespace vardel_core

/// Base class of every wrapper: one held IDispatch*, calls that never throw
/// because they failed, and the error description of the last failure.
class VARDEL_API VardelServicesDispatchDriver : public COleDispatchDriver {
 public:
  /// A driver with no object attached: every call fails with E_POINTER.
  VardelServicesDispatchDriver();
  /// A driver of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the driver; zero: the driver adds a reference of its own. Either way
  /// it releases once.
  VardelServicesDispatchDriver(IDispatch* pDispatch, BOOL bHandOver);
  /// A driver of other's object, with a reference of its own, and a copy of
  /// other's error description.
  VardelServicesDispatchDriver(const VardelServicesDispatchDriver& other);
  /// Releases the held object's reference.
  ~VardelServicesDispatchDriver();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  VardelServicesDispatchDriver& operator=(const VardelServicesDispatchDriver& other);

  /// Holds pDispatch instead of the object held so far, which is released.
  /// bHandOver as for the constructor; the reference is added before the old
  /// object goes, so attaching the held object again keeps it alive.
  void AttachDispatch(IDispatch* pDispatch, BOOL bHandOver);
  /// Hands the held interface and its reference to *ppDispatch; the driver is
  /// empty afterwards. A null ppDispatch leaves the driver as it was.
  void DetachDispatch(IDispatch** ppDispatch);
  /// The held interface, without a reference for the caller; null when none.
  IDispatch* GetDispatch();
  /// Releases the held object; the driver is empty afterwards. The base
  /// class's release, declared here because the export table has it.
  void ReleaseDispatch();

  /// The description of the last failure. A call empties it when it starts
  /// (once its pointer arguments have passed) and sets it when it fails.
  const CString& GetErrorDescription();
  /// Does nothing: calls are late-bound by DISPID. The export table has it.
  void LoadTypeInfo();
  /// Sets the description of a null pointer argument; answers E_POINTER.
  long ReportBadPointerError();
  /// Sets the description of a call without an attached object; answers
  /// E_POINTER.
  long ReportNullDispatchError();

  /// One automation call; every outcome becomes a status code and the error
  /// description. dispid and wFlags (DISPATCH_METHOD, DISPATCH_PROPERTYGET,
  /// DISPATCH_PROPERTYPUT) name the call; the result, of type vtRet (VT_EMPTY:
  /// none), goes to pvRet; the arguments follow the VTS_ codes of
  /// pbParamInfo (null: none).
  long InvokeHelperHR(long dispid, unsigned short wFlags, unsigned short vtRet, void* pvRet,
                      const BYTE* pbParamInfo, ...);
  /// The same call when the arguments' types are known where it is made (every
  /// call with arguments chooses this form): the call frame is built from them
  /// directly instead of from a va_list. Same refusals, call and outcome.
  template <class A, class... Rest>
  VARDEL_LOCAL_INLINE long InvokeHelperHR(long dispid, unsigned short wFlags, unsigned short vtRet,
                                          void* pvRet, const BYTE* pbParamInfo, const A& first,
                                          const Rest&... rest);

  /// @name Typed property accessors
  /// A property get or put of the property dispid. The setters are exported
  /// and yet inlined by every caller, the library's own members too; their
  /// parameter arrays are exported data, emitted even where every read is
  /// folded.
  ///@{

  /// Property get of a VT_I4 property; plain property shape.
  long GetLong(long dispid, long* pValue);
  /// Property put of a VT_I4 value; no result.
  VARDEL_ALWAYS_INLINE long SetLong(long dispid, long value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_I4;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  /// Property get of a VT_I2 property; plain property shape.
  long GetShort(long dispid, short* pValue);
  /// Property put of a VT_I2 value; no result.
  VARDEL_ALWAYS_INLINE long SetShort(long dispid, short value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_I2;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  /// Property get of a VT_BOOL property; plain property shape.
  long GetBOOL(long dispid, BOOL* pValue);
  /// Property put of a VT_BOOL value; no result.
  VARDEL_ALWAYS_INLINE long SetBOOL(long dispid, BOOL value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_BOOL;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  /// Property get of a VT_BSTR property; string object shape.
  long GetString(long dispid, CString* pValue);
  /// Property put of a VT_BSTR value; no result.
  VARDEL_ALWAYS_INLINE long SetString(long dispid, LPCWSTR value) {
    static const BYTE parms[] VARDEL_EMITTED = VTS_BSTR;
    return InvokeHelperHR(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, value);
  }
  /// Property get of a VT_BSTR property; raw string shape.
  long GetBSTR(long dispid, BSTR* pValue);
  /// Property get of a VT_DISPATCH property; plain property shape, one
  /// reference for the caller.
  long GetDispatch(long dispid, IDispatch** ppValue);
  /// Property get of a VT_UNKNOWN property; plain property shape, one
  /// reference for the caller.
  long GetUnknown(long dispid, IUnknown** ppValue);
  ///@}

 private:
  friend struct vardel_core::DispatchShapes;
  friend struct vardel_core::DispatchCall;

  CString m_strErrorDescription;
};

// The call itself, and the typed InvokeHelperHR.
#include "core/DispatchCall.h"
