// The library's late-bound call. InvokeHelperHR and the property getters
// build the call frame on the stack and call IDispatch::Invoke themselves,
// with the class library's calling convention: arguments reversed, the put's
// named argument, strings made for the call and freed after it, the result
// converted into the caller's type. Every outcome but success is settled out
// of line, with the status and the description that the dispatch driver's
// exceptions give. The frame, the outcome and the server's exception are the
// platform's own pieces (platform/afx/dispatch_frame.h), which its
// InvokeHelperV uses too. Why the path is shaped so: bench/README.md.
//
// Header-only, but for the va_list call that only the driver's source makes:
// the driver's inline members, and code deriving its own wrappers, use it
// from outside the library too.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/DispatchTexts.h"
#include "core/ScopedTypes.h"
#include "core/VardelServicesDispatchDriver.h"
#include "platform/afx/dispatch_frame.h"

namespace vardel_core {

// What Invoke leaves to the caller (the platform's record, shared with its
// own call): with a result variant, or only the exception information.
using CallOutcome = afx_dispatch::OutcomeRecord<true>;
template <bool kWithResult>
using ReleasedOnExit = afx_dispatch::ReleasedOnExit<kWithResult>;

// One call in flight: what Invoke fills in, and beside it the driver, which
// the code that settles the call reads from here (where the result goes is
// passed along instead: the member keeps it in a register across Invoke,
// which costs no more than a store and a load). It owns nothing itself: the common outcome leaves
// nothing in it (the result taken, no texts), and every other way out releases it (ReleasedOnExit).
// Why it is shaped so: bench/README.md.
template <bool kWithResult>
struct PendingCall {
  explicit PendingCall(VardelServicesDispatchDriver& d) : driver(&d) { outcome.Start(); }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // Whether a call that answered hr went through and left no exception
  // texts.
  bool Through(HRESULT hr) const { return SUCCEEDED(hr) && !outcome.HasTexts(); }

  VardelServicesDispatchDriver* driver;
  afx_dispatch::OutcomeRecord<kWithResult> outcome;
};

namespace call_detail {

using afx_dispatch::IsSupportedResult;
using afx_dispatch::kMaxArgs;
using afx_dispatch::kNoMemory;

template <UINT kCapacity>
using CallFrame = afx_dispatch::ArgFrame<kCapacity>;

// One step of the walk over the arguments before a call, which tests the
// arguments that must not be null in code order up to the codes' end or an
// unknown code: false when the walk ends at argument i, with *null set when
// that is a null pointer where its code wants one. `args` answers IsNull(i)
// for the argument of a pointer code and Skip(code) for any other.
template <class Args>
VARDEL_ALWAYS_INLINE bool WalkOn(const BYTE* codes, UINT i, Args& args, bool* null) {
  const BYTE code = codes[i];
  if (code == 0 || !afx_vts::IsKnown(code)) return false;
  if (!afx_vts::IsPointer(code)) {
    args.Skip(code);
    return true;
  }
  *null = args.IsNull(i);
  return !*null;
}

// Whether every argument that must not be null is there: the walk over an
// argument list, as long as the codes go.
template <class Args>
bool PointersPresent(const BYTE* codes, Args& args) {
  bool null = false;
  for (UINT i = 0; WalkOn(codes, i, args, &null); ++i) {
  }
  return !null;
}

// A typed argument as the walk reads it: null only when it is a null
// pointer.
template <class A>
constexpr bool IsNullPointer(const A& arg) {
  if constexpr (std::is_pointer<A>::value)
    return arg == nullptr;
  else
    return std::is_null_pointer<A>::value;
}

// The typed arguments, whose walk ends with the last of them; unrolled, it
// folds to the tests their types need.
template <UINT kCount>
struct TypedArguments {
  bool nulls[kCount > 0 ? kCount : 1];
  void Skip(BYTE) {}
  bool IsNull(UINT i) const { return nulls[i]; }
};

template <UINT kCount, std::size_t... I>
VARDEL_ALWAYS_INLINE bool PointersPresent(const BYTE* codes, TypedArguments<kCount>& args,
                                          std::index_sequence<I...>) {
  bool walking = true;
  bool null = false;
  ((walking = walking && WalkOn(codes, static_cast<UINT>(I), args, &null)), ...);
  return !null;
}

template <UINT kCount>
VARDEL_ALWAYS_INLINE bool PointersPresent(const BYTE* codes, TypedArguments<kCount>& args) {
  return PointersPresent(codes, args, std::make_index_sequence<kCount>());
}

// Scalar types that convert to a string without calling the server again.
inline bool IsStringConvertible(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
    case VT_BOOL: return true;
    default: return false;
  }
}

// The status for a server exception: its own when it is a failure, else the
// standard mapping of wCode, or DISP_E_EXCEPTION without one.
inline HRESULT DispatchExceptionStatus(SCODE scode, WORD wCode) {
  if (scode < 0) return scode;
  if (wCode == 0) return DISP_E_EXCEPTION;
  const uint32_t mapped = 0x80040200u + wCode;
  return static_cast<HRESULT>(mapped > 0x8004FFFFu ? 0x8004FFFFu : mapped);
}

// Releases an exception object of the family when the handler leaves.
struct ExceptionHolder {
  CException* e;
  ~ExceptionHolder() { e->Delete(); }
};

// Whether the argument of a code is a string made for the call: the only
// argument whose building allocates.
template <class A>
constexpr bool Allocates(BYTE code) {
  return code == afx_vts::kBstr && std::is_convertible<const A&, LPCWSTR>::value;
}

// The argument of one code from a typed value. A value whose type does not
// fit the code is refused like an unknown code.
template <UINT kCapacity, class A>
VARDEL_ALWAYS_INLINE HRESULT Build(CallFrame<kCapacity>& frame, BYTE code, VARIANTARG& slot,
                                   const A& arg) {
  using T = std::decay_t<A>;
  constexpr bool kNumber = std::is_integral<T>::value || std::is_enum<T>::value;
  switch (code) {
    case afx_vts::kI2:
      if constexpr (kNumber) return frame.I2(slot, static_cast<int>(arg));
      break;
    case afx_vts::kI4:
      if constexpr (kNumber) return frame.I4(slot, static_cast<long>(arg));
      break;
    case afx_vts::kBstr:
      if constexpr (std::is_convertible<const A&, LPCWSTR>::value) return frame.Bstr(slot, arg);
      break;
    case afx_vts::kBool:
      if constexpr (kNumber) return frame.Bool(slot, static_cast<BOOL>(arg));
      break;
    case afx_vts::kVariant:
      if constexpr (std::is_convertible<const A&, const VARIANT*>::value)
        return frame.Variant(slot, arg);
      break;
    case afx_vts::kPI4:
      if constexpr (std::is_convertible<const A&, long*>::value) return frame.LongRef(slot, arg);
      break;
    case afx_vts::kPBstr:
      if constexpr (std::is_convertible<const A&, BSTR*>::value) return frame.BstrRef(slot, arg);
      break;
    case afx_vts::kPBool:
      if constexpr (std::is_convertible<const A&, BOOL*>::value) return frame.BoolRef(slot, arg);
      break;
    case afx_vts::kPVariant:
      if constexpr (std::is_convertible<const A&, VARIANT*>::value)
        return frame.VariantRef(slot, arg);
      break;
    default: break;
  }
  return DISP_E_BADVARTYPE;
}

}  // namespace call_detail

struct DispatchCall {
  using Driver = VardelServicesDispatchDriver;

  // Sets the error description. When the text cannot be allocated the
  // description is left empty instead: the status still tells the failure,
  // and no member throws because its description did not fit in memory.
  static void Describe(Driver& d, LPCWSTR text) {
    try {
      d.m_strErrorDescription = text;
    } catch (CMemoryException* e) {
      e->Delete();
      d.m_strErrorDescription.Empty();  // not the text of an earlier failure
    }
  }

  // Empties the description at the start of a call, and answers the driver
  // to go on with (the same one; see bench/README.md). Descriptions are only
  // ever assigned from text, so an empty one starts with the terminator.
  static Driver& ClearDescription(Driver& d) {
    if (VARDEL_LIKELY(d.m_strErrorDescription.GetString()[0] == 0)) return d;
    return EmptyDescription(d);
  }

  // The string of a call's result, which passes to *out: a string as it is,
  // a scalar converted first; anything else is the wrong type. The variant
  // is left empty when its string has passed.
  static long TakeRawString(Driver& d, VARIANT& v, BSTR* out) {
    if (v.vt != VT_BSTR) {
      if (!call_detail::IsStringConvertible(v.vt)) return WrongResult(d, DISP_E_TYPEMISMATCH);
      const HRESULT converted = VariantChangeType(&v, &v, 0, VT_BSTR);
      if (FAILED(converted)) return WrongResult(d, converted);
    }
    *out = v.bstrVal;
    v.vt = VT_EMPTY;
    return S_OK;
  }

  // The refusals of InvokeHelperHR, both forms, in this order: no object, no
  // place for the result, a null pointer argument (as PointersPresent reads
  // `args`), an unsupported result type, more codes than the `given`
  // arguments (UINT_MAX for a va_list, which does not say) or than a call
  // takes. True with the member's status in *status when refused; false
  // with the number of codes in *count when the call may go ahead. The
  // description is cleared once the pointers have passed, and *d is then the
  // driver to go on with (see ClearDescription).
  template <class Args>
  VARDEL_ALWAYS_INLINE static bool Refused(Driver*& d, VARTYPE vtRet, void* pvRet,
                                           const BYTE* codes, UINT given, Args& args, UINT* count,
                                           long* status);

  // The call of InvokeHelperHR once Refused has passed it, with the `count`
  // arguments read from the va_list as the codes say (the driver's source).
  static long Run(Driver& d, long dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* codes,
                  UINT count, va_list args);
  template <bool kWithResult>
  static long RunWith(Driver& d, long dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                      const BYTE* codes, UINT count, va_list args);

  // The whole of InvokeHelperHR, refusals included, with typed arguments.
  template <class... Args>
  VARDEL_ALWAYS_INLINE static long WithArguments(Driver& d, long dispid, WORD flags, VARTYPE vtRet,
                                                 void* pvRet, const BYTE* codes,
                                                 const Args&... args);

  // A call without arguments whose result of type kVt goes to *out (a long
  // for VT_I4, a short for VT_I2, a BOOL for VT_BOOL, a CString for VT_BSTR,
  // an interface pointer, or a whole VARIANT for VT_VARIANT).
  template <VARTYPE kVt, class T>
  VARDEL_ALWAYS_INLINE static long WithoutArguments(Driver& d, long dispid, WORD flags, T* out);

  // The status and description of an exception caught from a call; rethrows
  // what is not of the class library's family.
  VARDEL_COLD static long Caught(Driver& d) {
    using call_detail::ExceptionHolder;
    try {
      throw;
    } catch (COleDispatchException* e) {
      ExceptionHolder hold{e};
      Describe(d, e->m_strDescription);
      return call_detail::DispatchExceptionStatus(e->m_scError, e->m_wCode);
    } catch (COleException* e) {
      ExceptionHolder hold{e};
      Describe(d, kOleExceptionMessage);
      return e->m_sc;
    } catch (CException* e) {
      ExceptionHolder hold{e};
      Describe(d, kCExceptionMessage);
      return E_UNEXPECTED;
    }
  }

 private:
  VARDEL_COLD static Driver& EmptyDescription(Driver& d) {
    d.m_strErrorDescription.Empty();
    return d;
  }
  VARDEL_COLD static long WrongResult(Driver& d, HRESULT hr) {
    Describe(d, kWrongResultTypeMessage);
    return hr;
  }
  VARDEL_COLD static long OleFailure(Driver& d, HRESULT hr) {
    Describe(d, kOleExceptionMessage);
    return hr;
  }
  VARDEL_COLD static long MemoryFailure(Driver& d) {
    Describe(d, kCExceptionMessage);
    return E_UNEXPECTED;
  }
  static long BuildFailure(Driver& d, HRESULT refused) {
    return refused == call_detail::kNoMemory ? MemoryFailure(d) : OleFailure(d, refused);
  }

  // Settles a failed call: its status and description. A server exception
  // is raised as the family's exception, for the caller's Caught.
  VARDEL_COLD static long Failed(Driver& d, HRESULT hr, EXCEPINFO& info) {
    if (hr != DISP_E_EXCEPTION) return OleFailure(d, hr);
    const HRESULT filled = afx_dispatch::FillDeferred(info);
    if (FAILED(filled)) return OleFailure(d, filled);
    afx_dispatch::ThrowDispatchException(info);
  }

  // Settles every outcome of a call with a result that the fast path does
  // not: a failed call, a result that needs converting, a string result.
  VARDEL_COLD static long Finish(Driver& d, HRESULT hr, CallOutcome& outcome, VARTYPE vtRet,
                                 void* pvRet) {
    if (FAILED(hr)) return Failed(d, hr, outcome.excep);
    VARIANT& v = outcome.result;
    if (vtRet != VT_VARIANT && v.vt != vtRet) {
      const HRESULT converted = VariantChangeType(&v, &v, 0, vtRet);
      if (FAILED(converted)) return OleFailure(d, converted);
    }
    if (vtRet == VT_BSTR) return TakeString(d, v, static_cast<CString*>(pvRet));
    afx_dispatch::TakeAsIs(v, vtRet, pvRet);
    return S_OK;
  }

  // Settles, and releases, a pending call that the fast path does not take:
  // as Finish, or for a raw string as TakeRawString.
  template <class T>
  VARDEL_COLD static long Settle(HRESULT hr, PendingCall<true>& call, VARTYPE vtRet, void* out) {
    const ReleasedOnExit<true> release(call.outcome);
    Driver& d = *call.driver;
    if constexpr (std::is_same<T, BSTR>::value) {
      if (FAILED(hr)) return Failed(d, hr, call.outcome.excep);
      return TakeRawString(d, call.outcome.result, static_cast<BSTR*>(out));
    } else {
      return Finish(d, hr, call.outcome, vtRet, out);
    }
  }

  // The same for a call without a result: a failure, or texts to free.
  VARDEL_COLD static long Settle(HRESULT hr, PendingCall<false>& call) {
    const ReleasedOnExit<false> release(call.outcome);
    if (FAILED(hr)) return Failed(*call.driver, hr, call.outcome.excep);
    return S_OK;
  }

  // The status of an exception caught during a pending call (Caught); the
  // call is released on the way out.
  template <bool kWithResult>
  VARDEL_COLD static long Abandoned(PendingCall<kWithResult>& call) {
    const ReleasedOnExit<kWithResult> release(call.outcome);
    return Caught(*call.driver);
  }

  // Copies a string result into the caller's string object and frees it.
  static long TakeString(Driver& d, VARIANT& result, CString* out) {
    const ScopedBstr text(result.bstrVal);
    result.vt = VT_EMPTY;
    try {
      *out = text.Get();
    } catch (CMemoryException* e) {
      e->Delete();
      return MemoryFailure(d);
    }
    return S_OK;
  }

  // Invoke with the frame's arguments, then the result.
  template <bool kWithResult, UINT kCapacity>
  VARDEL_ALWAYS_INLINE static long Send(PendingCall<kWithResult>& call, long dispid, WORD flags,
                                        VARTYPE vtRet, void* pvRet,
                                        call_detail::CallFrame<kCapacity>& frame, VARIANTARG* args,
                                        UINT count);

  // WithArguments once Refused has passed it, for a call with a result or
  // without one.
  template <bool kWithResult, class... Args>
  VARDEL_ALWAYS_INLINE static long Typed(Driver& d, long dispid, WORD flags, VARTYPE vtRet,
                                         void* pvRet, const BYTE* codes, UINT count,
                                         const Args&... args);

  // The arguments in two passes, with the outcome of one pass in code
  // order: first every argument that allocates nothing (numbers, flags,
  // pointers, and the refusal of a code that does not fit), up to the first
  // refused one; then the strings before that one, in order. A number then
  // needs no saved register across the string's allocation, and the first
  // refusal in code order is still the one answered, with the same strings
  // made before it.
  template <class... Args, std::size_t... I>
  VARDEL_ALWAYS_INLINE static HRESULT BuildAll(call_detail::CallFrame<sizeof...(Args)>& frame,
                                               VARIANTARG* slots, const BYTE* codes, UINT count,
                                               std::index_sequence<I...> order,
                                               const Args&... args) {
    using call_detail::Allocates;
    using call_detail::Build;
    HRESULT refused = S_OK;
    UINT end = count;
    ((refused == S_OK && I < count && !Allocates<Args>(codes[I])
          ? (refused = Build(frame, codes[I], slots[count - 1 - I], args),
             end = refused == S_OK ? end : static_cast<UINT>(I))
          : end),
     ...);
    if (VARDEL_LIKELY(refused == S_OK))
      return BuildStrings(frame, slots, codes, count, count, order, args...);
    const HRESULT made = BuildStrings(frame, slots, codes, count, end, order, args...);
    return made != S_OK ? made : refused;
  }

  // The strings among the arguments before `end`, in code order.
  template <class... Args, std::size_t... I>
  VARDEL_ALWAYS_INLINE static HRESULT BuildStrings(call_detail::CallFrame<sizeof...(Args)>& frame,
                                                   VARIANTARG* slots, const BYTE* codes, UINT count,
                                                   UINT end, std::index_sequence<I...>,
                                                   const Args&... args) {
    HRESULT made = S_OK;
    ((made = (made == S_OK && I < end && call_detail::Allocates<Args>(codes[I]))
                 ? call_detail::Build(frame, codes[I], slots[count - 1 - I], args)
                 : made),
     ...);
    return made;
  }
};

// --- Definitions ---------------------------------------------------------------

template <bool kWithResult, UINT kCapacity>
VARDEL_ALWAYS_INLINE long DispatchCall::Send(PendingCall<kWithResult>& call, long dispid,
                                             WORD flags, VARTYPE vtRet, void* pvRet,
                                             call_detail::CallFrame<kCapacity>& frame,
                                             VARIANTARG* args, UINT count) {
  DISPID putId = DISPID_PROPERTYPUT;
  const bool named = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && count > 0;
  DISPPARAMS params;
  params.rgvarg = count ? args : nullptr;
  params.rgdispidNamedArgs = named ? &putId : nullptr;
  // The two counts, which sit side by side, in one store.
  const UINT counts[2] = {count, named ? 1u : 0u};
  static_assert(offsetof(DISPPARAMS, cNamedArgs) == offsetof(DISPPARAMS, cArgs) + sizeof(UINT),
                "the counts sit side by side");
  std::memcpy(&params.cArgs, counts, sizeof counts);
  afx_dispatch::OutcomeRecord<kWithResult>& outcome = call.outcome;
  VARIANT* result = nullptr;
  if constexpr (kWithResult) result = &outcome.result;
  const HRESULT hr =
      call.driver->m_lpDispatch->Invoke(static_cast<DISPID>(dispid), IID_NULL, LOCALE_USER_DEFAULT,
                                        flags, &params, result, &outcome.excep, &outcome.argErr);
  frame.WriteBack();
  // The common outcome frees the strings itself, and leaves nothing in the
  // record: the result passes as it is.
  if constexpr (kWithResult) {
    if (VARDEL_LIKELY(call.Through(hr) && afx_dispatch::IsAsIs(outcome.result.vt, vtRet))) {
      frame.FreeStrings();
      afx_dispatch::StoreAsIs(outcome.result, vtRet, pvRet);
      return S_OK;
    }
    return Settle<void>(hr, call, vtRet, pvRet);
  } else {
    if (VARDEL_LIKELY(call.Through(hr))) {
      frame.FreeStrings();
      return S_OK;
    }
    return Settle(hr, call);
  }
}

template <class Args>
VARDEL_ALWAYS_INLINE bool DispatchCall::Refused(Driver*& d, VARTYPE vtRet, void* pvRet,
                                                const BYTE* codes, UINT given, Args& args,
                                                UINT* count, long* status) {
  using namespace call_detail;
  if (!d->m_lpDispatch) {
    *status = d->ReportNullDispatchError();
    return true;
  }
  if ((vtRet != VT_EMPTY && !pvRet) || (codes && !PointersPresent(codes, args))) {
    *status = d->ReportBadPointerError();
    return true;
  }
  d = &ClearDescription(*d);
  *count = codes ? static_cast<UINT>(std::strlen(reinterpret_cast<const char*>(codes))) : 0;
  if (!IsSupportedResult(vtRet)) {
    *status = OleFailure(*d, DISP_E_BADVARTYPE);
    return true;
  }
  if (*count > kMaxArgs || *count > given) {
    *status = OleFailure(*d, DISP_E_BADPARAMCOUNT);
    return true;
  }
  return false;
}

template <class... Args>
VARDEL_ALWAYS_INLINE long DispatchCall::WithArguments(Driver& d, long dispid, WORD flags,
                                                      VARTYPE vtRet, void* pvRet, const BYTE* codes,
                                                      const Args&... args) {
  using namespace call_detail;
  constexpr UINT kCount = sizeof...(Args);
  TypedArguments<kCount> typed{{IsNullPointer(args)...}};
  Driver* driver = &d;
  UINT count = 0;
  long status;
  if (Refused(driver, vtRet, pvRet, codes, kCount, typed, &count, &status)) return status;
  if (vtRet == VT_EMPTY)
    return Typed<false>(*driver, dispid, flags, vtRet, nullptr, codes, count, args...);
  return Typed<true>(*driver, dispid, flags, vtRet, pvRet, codes, count, args...);
}

template <bool kWithResult, class... Args>
VARDEL_ALWAYS_INLINE long DispatchCall::Typed(Driver& d, long dispid, WORD flags, VARTYPE vtRet,
                                              void* pvRet, const BYTE* codes, UINT count,
                                              const Args&... args) {
  using namespace call_detail;
  constexpr UINT kCount = sizeof...(Args);
  PendingCall<kWithResult> call(d);
  try {
    CallFrame<kCount> frame;
    VARIANTARG slots[CallFrame<kCount>::kSize];
    const HRESULT refused =
        BuildAll(frame, slots, codes, count, std::index_sequence_for<Args...>(), args...);
    if (refused != S_OK) return BuildFailure(*call.driver, refused);
    return Send(call, dispid, flags, vtRet, pvRet, frame, slots, count);
  } catch (...) {
    return Abandoned(call);
  }
}

template <VARTYPE kVt, class T>
VARDEL_ALWAYS_INLINE long DispatchCall::WithoutArguments(Driver& driver, long dispid, WORD flags,
                                                         T* out) {
  if (!driver.m_lpDispatch) return driver.ReportNullDispatchError();
  if (!out) return driver.ReportBadPointerError();
  // The driver itself, not the one ClearDescription answers: without
  // arguments the compiler keeps it where it arrived.
  ClearDescription(driver);
  Driver& d = driver;
  PendingCall<true> call(d);
  DISPPARAMS params;  // no arguments
  std::memset(&params, 0, sizeof params);
  try {
    const HRESULT hr = d.m_lpDispatch->Invoke(
        static_cast<DISPID>(dispid), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
        &call.outcome.result, &call.outcome.excep, &call.outcome.argErr);
    // A string passes as it is to a raw string and is copied into a string
    // object; any other result that IsAsIs allows passes as it is.
    const VARIANT& result = call.outcome.result;
    if constexpr (kVt == VT_BSTR) {
      if (VARDEL_LIKELY(call.Through(hr) && result.vt == VT_BSTR)) {
        if constexpr (std::is_same<T, BSTR>::value) {
          *out = result.bstrVal;
          return S_OK;
        } else {
          return TakeString(*call.driver, call.outcome.result, out);
        }
      }
    } else if (VARDEL_LIKELY(call.Through(hr) && afx_dispatch::IsAsIs(result.vt, kVt))) {
      afx_dispatch::StoreAsIs(result, kVt, out);
      return S_OK;
    }
    return Settle<T>(hr, call, kVt, out);
  } catch (...) {
    return Abandoned(call);
  }
}

}  // namespace vardel_core

// The typed form of InvokeHelperHR, declared with the driver.
template <class A, class... Rest>
inline long VardelServicesDispatchDriver::InvokeHelperHR(long dispid, unsigned short wFlags,
                                                         unsigned short vtRet, void* pvRet,
                                                         const BYTE* pbParamInfo, const A& first,
                                                         const Rest&... rest) {
  return vardel_core::DispatchCall::WithArguments(*this, dispid, wFlags, vtRet, pvRet, pbParamInfo,
                                                  first, rest...);
}
