// The pieces of the class library's late-bound call, shared by
// COleDispatchDriver::InvokeHelperV and by code that makes the same Invoke
// itself: the argument frame (the strings made for the call and the
// by-reference temporaries), the argument of each parameter code, what
// Invoke leaves to the caller, a result of the caller's type taken as it is,
// a server exception's deferred information, and that exception raised as
// the family's exception. Builders answer a status instead of throwing, so
// that a caller that reports statuses needs no exception on the way.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "platform/afx/afx.h"
#include "platform/attributes.h"

namespace afx_dispatch {

// Arguments live on the stack, up to this many.
constexpr UINT kMaxArgs = 16;

// Why an argument could not be built when its string could not be made:
// the caller raises the memory exception for it.
constexpr HRESULT kNoMemory = E_OUTOFMEMORY;

inline bool IsSupportedResult(VARTYPE vt) {
  constexpr unsigned kSupported = 1u << VT_EMPTY | 1u << VT_I2 | 1u << VT_I4 | 1u << VT_BSTR |
                                  1u << VT_DISPATCH | 1u << VT_BOOL | 1u << VT_VARIANT |
                                  1u << VT_UNKNOWN;
  return vt < 32 && ((kSupported >> vt) & 1u) != 0;
}

inline bool FitsInt32(long value) { return static_cast<int32_t>(value) == value; }

// What Invoke leaves to the caller: the result variant, when the call has
// one, and the exception information. The record owns nothing by itself:
// Outcome owns one, and code that keeps a bare record (so that it stays
// trivial on its common path) gives it to a ReleasedOnExit wherever
// something may be left in it. A call without a result never hands the
// variant to the server, and never tests it.
template <bool kWithResult>
struct OutcomeRecord {
  VARIANT result;
  EXCEPINFO excep;
  UINT argErr;

  // Ready for Invoke: no result, no texts.
  void Start() {
    // The type and the reserved words in one store.
    if constexpr (kWithResult) std::memset(&result, 0, offsetof(VARIANT, lVal));
    std::memset(&excep, 0, sizeof excep);
    argErr = static_cast<UINT>(-1);
  }

  // Whether the server left any text in the exception information.
  bool HasTexts() const {
    return (reinterpret_cast<uintptr_t>(excep.bstrSource) |
            reinterpret_cast<uintptr_t>(excep.bstrDescription) |
            reinterpret_cast<uintptr_t>(excep.bstrHelpFile)) != 0;
  }

  // Frees what the record holds and leaves it empty, so that releasing it
  // again frees nothing.
  void Release() {
    if constexpr (kWithResult) {
      if (result.vt != VT_EMPTY) ClearResult();
    }
    // A server may fill the texts in whatever it answers; they are ours.
    if (HasTexts()) FreeTexts();
  }

 private:
  VARDEL_COLD void ClearResult() {
    VariantClear(&result);
    result.vt = VT_EMPTY;
  }
  VARDEL_COLD void FreeTexts() {
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    excep.bstrSource = excep.bstrDescription = excep.bstrHelpFile = nullptr;
  }
};

// Releases a record when the scope that holds it leaves, on every path.
template <bool kWithResult>
class ReleasedOnExit {
 public:
  explicit ReleasedOnExit(OutcomeRecord<kWithResult>& record) : m_record(record) {}
  ReleasedOnExit(const ReleasedOnExit&) = delete;
  ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;
  ~ReleasedOnExit() { m_record.Release(); }

 private:
  OutcomeRecord<kWithResult>& m_record;
};

// A record that owns what it holds: started when made, released when gone.
template <bool kWithResult>
struct Outcome : OutcomeRecord<kWithResult> {
  Outcome() { this->Start(); }
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  ~Outcome() { this->Release(); }
};

// What the argument variants need besides themselves: the strings made for
// the call, freed on every path out, and the by-reference temporaries. The
// variants live apart, so that the server, which sees them, sees nothing of
// this.
// Sets an argument's type and, in the same store, clears the reserved word
// after it.
inline void SetType(VARIANTARG& slot, VARTYPE vt) {
  const WORD words[2] = {vt, 0};
  std::memcpy(static_cast<void*>(&slot), words, sizeof words);
}

template <UINT kCapacity>
struct ArgFrame {
  static constexpr UINT kSize = kCapacity > 0 ? kCapacity : 1;
  BSTR strings[kSize];
  LONG longTemps[kSize];
  long* longTargets[kSize];
  VARIANT_BOOL boolTemps[kSize];
  BOOL* boolTargets[kSize];
  UINT stringCount = 0;
  UINT longCount = 0;
  UINT boolCount = 0;

  ArgFrame() = default;
  ArgFrame(const ArgFrame&) = delete;
  ArgFrame& operator=(const ArgFrame&) = delete;
  VARDEL_ALWAYS_INLINE ~ArgFrame() { FreeStrings(); }

  // Frees the strings made for the call, once it is over. Only the first
  // stringCount entries were ever set; g++ cannot see that through the
  // inlined call path on some targets (MinGW) and warns of the others, so
  // the warning is off here rather than a store added to every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  VARDEL_ALWAYS_INLINE void FreeStrings() {
    for (UINT i = 0; i < stringCount; ++i) SysFreeString(strings[i]);
    stringCount = 0;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Copies the by-reference temporaries back into the caller's variables.
  void WriteBack() {
    if ((longCount | boolCount) == 0) return;
    for (UINT i = 0; i < longCount; ++i) *longTargets[i] = longTemps[i];
    for (UINT i = 0; i < boolCount; ++i) *boolTargets[i] = boolTemps[i] ? TRUE : FALSE;
  }

  // The argument variant for one code, from a value of the code's type; a
  // failing status when it cannot be built.
  HRESULT I2(VARIANTARG& slot, int value) {
    SetType(slot, VT_I2);
    slot.iVal = static_cast<SHORT>(value);
    return S_OK;
  }
  HRESULT I4(VARIANTARG& slot, long value) {
    if (!FitsInt32(value)) return DISP_E_OVERFLOW;
    SetType(slot, VT_I4);
    slot.lVal = static_cast<LONG>(value);
    return S_OK;
  }
  HRESULT Bstr(VARIANTARG& slot, LPCWSTR text) {
    BSTR string = nullptr;
    if (text) {  // null text, null string
      string = SysAllocString(text);
      if (!string) return kNoMemory;
    }
    // Every string argument takes its place, a null one too (freeing it
    // frees nothing): the count then follows from the codes alone.
    strings[stringCount++] = string;
    SetType(slot, VT_BSTR);
    slot.bstrVal = string;
    return S_OK;
  }
  HRESULT Bool(VARIANTARG& slot, BOOL value) {
    SetType(slot, VT_BOOL);
    slot.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Variant(VARIANTARG& slot, const VARIANT* value) {  // by value, shallow
    if (!value) return E_POINTER;
    std::memcpy(static_cast<void*>(&slot), value, sizeof slot);
    return S_OK;
  }
  HRESULT LongRef(VARIANTARG& slot, long* target) {
    if (!target) return E_POINTER;
    SetType(slot, VT_BYREF | VT_I4);
    if (sizeof(long) == sizeof(LONG)) {
      slot.plVal = reinterpret_cast<LONG*>(target);  // the caller's variable itself
      return S_OK;
    }
    if (!FitsInt32(*target)) return DISP_E_OVERFLOW;
    const UINT k = longCount++;
    longTemps[k] = static_cast<LONG>(*target);
    longTargets[k] = target;
    slot.plVal = &longTemps[k];
    return S_OK;
  }
  HRESULT BstrRef(VARIANTARG& slot, BSTR* target) {
    if (!target) return E_POINTER;
    SetType(slot, VT_BYREF | VT_BSTR);
    slot.pbstrVal = target;
    return S_OK;
  }
  HRESULT BoolRef(VARIANTARG& slot, BOOL* target) {  // through a 16-bit temporary
    if (!target) return E_POINTER;
    const UINT k = boolCount++;
    boolTemps[k] = *target ? VARIANT_TRUE : VARIANT_FALSE;
    boolTargets[k] = target;
    SetType(slot, VT_BYREF | VT_BOOL);
    slot.pboolVal = &boolTemps[k];
    return S_OK;
  }
  HRESULT VariantRef(VARIANTARG& slot, VARIANT* target) {
    if (!target) return E_POINTER;
    SetType(slot, VT_BYREF | VT_VARIANT);
    slot.pvarVal = target;
    return S_OK;
  }

  // The argument of one code, its value read from the argument list.
  HRESULT FromList(BYTE code, VARIANTARG& slot, va_list* args) {
    switch (code) {
      case afx_vts::kI2:  // promoted to int
        return I2(slot, va_arg(*args, int));
      case afx_vts::kI4: return I4(slot, va_arg(*args, long));
      case afx_vts::kBstr: return Bstr(slot, va_arg(*args, LPCWSTR));
      case afx_vts::kBool: return Bool(slot, va_arg(*args, BOOL));
      case afx_vts::kVariant: return Variant(slot, va_arg(*args, const VARIANT*));
      case afx_vts::kPI4: return LongRef(slot, va_arg(*args, long*));
      case afx_vts::kPBstr: return BstrRef(slot, va_arg(*args, BSTR*));
      case afx_vts::kPBool: return BoolRef(slot, va_arg(*args, BOOL*));
      case afx_vts::kPVariant: return VariantRef(slot, va_arg(*args, VARIANT*));
      default: return DISP_E_BADVARTYPE;
    }
  }

  // The arguments of all `count` codes into `slots`, reversed as Invoke
  // wants them; the first failing status, with the arguments before it built.
  HRESULT AllFromList(const BYTE* codes, UINT count, VARIANTARG* slots, va_list* args) {
    for (UINT i = 0; i < count; ++i) {
      const HRESULT hr = FromList(codes[i], slots[count - 1 - i], args);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }
};

// Whether a result of type vt can be stored as it is for a caller that
// wants vtRet: it already has the caller's type and needs no memory (a
// number, a flag, an interface), or the caller takes a whole VARIANT. A
// string, or a result that must be converted first, cannot.
inline bool IsAsIs(VARTYPE vt, VARTYPE vtRet) {
  switch (vtRet) {
    case VT_I4:
    case VT_I2:
    case VT_BOOL:
    case VT_DISPATCH:
    case VT_UNKNOWN: return vt == vtRet;
    case VT_VARIANT: return true;
    default: return false;
  }
}

// Stores a result that IsAsIs allows in the caller's type. What the result
// holds passes to the caller; the variant itself is left as it was.
inline void StoreAsIs(const VARIANT& result, VARTYPE vtRet, void* pvRet) {
  switch (vtRet) {
    case VT_I4: *static_cast<long*>(pvRet) = result.lVal; break;
    case VT_I2: *static_cast<short*>(pvRet) = result.iVal; break;
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal ? TRUE : FALSE; break;
    case VT_DISPATCH: *static_cast<LPDISPATCH*>(pvRet) = result.pdispVal; break;
    case VT_UNKNOWN: *static_cast<LPUNKNOWN*>(pvRet) = result.punkVal; break;
    case VT_VARIANT:
      // The location is overwritten, not cleared: the caller owns it now.
      std::memcpy(pvRet, &result, sizeof result);
      break;
    default: break;
  }
}

// Stores a result that IsAsIs allows and gives it up; false, with the
// result untouched, for any other.
inline bool TakeAsIs(VARIANT& result, VARTYPE vtRet, void* pvRet) {
  if (!IsAsIs(result.vt, vtRet)) return false;
  StoreAsIs(result, vtRet, pvRet);
  result.vt = VT_EMPTY;
  return true;
}

// Fills in a server exception's deferred information, if it has any. Without
// it the exception would carry no status at all and read as success: a
// failing status here says why the information is missing instead.
inline HRESULT FillDeferred(EXCEPINFO& info) {
  if (!info.pfnDeferredFillIn) return S_OK;
  const HRESULT filled = info.pfnDeferredFillIn(&info);
  return FAILED(filled) ? filled : S_OK;
}

// Raises the server's exception as the family's dispatch exception, with
// copies of its texts (its deferred information already filled in).
[[noreturn]] VARDEL_COLD inline void ThrowDispatchException(const EXCEPINFO& info) {
  COleDispatchException* e = new COleDispatchException(nullptr, 0, info.wCode);
  try {
    e->m_scError = info.scode;
    e->m_dwHelpContext = info.dwHelpContext;
    e->m_strDescription = info.bstrDescription;
    e->m_strSource = info.bstrSource;
    e->m_strHelpFile = info.bstrHelpFile;
  } catch (...) {
    e->Delete();
    throw;
  }
  throw e;
}

}  // namespace afx_dispatch
