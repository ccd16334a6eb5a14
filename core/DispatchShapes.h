// The result shapes (DispatchShapes) and the helpers of their definitions.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/DispatchCall.h"
#include "core/DispatchTexts.h"
#include "core/ScopedTypes.h"
#include "core/VardelServicesDispatchDriver.h"

namespace vardel_core {

namespace shapes_detail {

// Which output type holds a property of each result type.
template <VARTYPE kVt, class T>
struct PropertyType : std::false_type {};
template <>
struct PropertyType<VT_I4, long> : std::true_type {};
template <>
struct PropertyType<VT_I2, short> : std::true_type {};
template <>
struct PropertyType<VT_BOOL, BOOL> : std::true_type {};
template <>
struct PropertyType<VT_BSTR, BSTR> : std::true_type {};
template <>
struct PropertyType<VT_BSTR, CString> : std::true_type {};
template <>
struct PropertyType<VT_DISPATCH, IDispatch*> : std::true_type {};
template <>
struct PropertyType<VT_UNKNOWN, IUnknown*> : std::true_type {};

}  // namespace shapes_detail

/// The result shapes: each way in which a member's arguments reach
/// InvokeHelperHR and its results reach the caller, written once. A wrapper
/// member is one call into a shape with its DISPID, kind and codes; the
/// direct call shape is InvokeHelperHR itself.
struct DispatchShapes {
  /// The wrapper whose call a shape makes.
  using Driver = VardelServicesDispatchDriver;

  /// Plain property get: the property's value, of type kVt, goes to *out
  /// (long for VT_I4, short for VT_I2, BOOL for VT_BOOL, IDispatch* or
  /// IUnknown* for objects). A VT_BSTR property goes to a BSTR* as the
  /// raw-string shape does, or to a CString* as the string-object shape does.
  /// Inline, so that a wrapper member's get is one call, the server's.
  template <VARTYPE kVt, class T>
  VARDEL_ALWAYS_INLINE static long Get(Driver& d, long dispid, T* out) {
    static_assert(shapes_detail::PropertyType<kVt, T>::value,
                  "the output does not hold the property's type");
    if constexpr (std::is_same<T, BSTR>::value)
      return RawString(d, dispid, DISPATCH_PROPERTYGET, out, nullptr);
    else if constexpr (std::is_same<T, CString>::value)
      return StringObject(d, dispid, DISPATCH_PROPERTYGET, out, nullptr);
    else
      return DispatchCall::WithoutArguments<kVt>(d, dispid, DISPATCH_PROPERTYGET, out);
  }

  /// Raw-string result: the string of the returned variant passes to *out,
  /// which the caller frees. Refuses a null out first. Without arguments the
  /// string passes straight from the call's own record.
  template <class... Args>
  VARDEL_ALWAYS_INLINE static HRESULT RawString(Driver& d, long dispid, WORD kind, BSTR* out,
                                                const BYTE* parms, Args... args) {
    if (!out) return d.ReportBadPointerError();
    if constexpr (sizeof...(Args) == 0) {
      if (!parms || !*parms) return DispatchCall::WithoutArguments<VT_BSTR>(d, dispid, kind, out);
    }
    ScopedVariant result;
    const HRESULT hr = d.InvokeHelperHR(dispid, kind, VT_VARIANT, result.Get(), parms, args...);
    if (FAILED(hr)) return hr;
    return TakeString(d, hr, result, out);
  }

  /// String-object result: the returned text is assigned to *out.
  template <class... Args>
  VARDEL_ALWAYS_INLINE static HRESULT StringObject(Driver& d, long dispid, WORD kind, CString* out,
                                                   const BYTE* parms, Args... args) {
    return Call<VT_BSTR>(d, dispid, kind, out, parms, args...);
  }

  /// Safe-array result: the array of the returned variant passes to *out,
  /// which the caller destroys.
  template <class... Args>
  static HRESULT SafeArray(Driver& d, long dispid, WORD kind, SAFEARRAY** out, const BYTE* parms,
                           Args... args) {
    if (!out) return d.ReportBadPointerError();
    ScopedVariant result;
    const HRESULT hr = d.InvokeHelperHR(dispid, kind, VT_VARIANT, result.Get(), parms, args...);
    if (FAILED(hr)) return hr;
    return TakeArray(d, hr, result, out);
  }

  /// Two-array form: the call's one argument is a by-reference variant
  /// (parms is VTS_PVARIANT); its array goes to *first, the result's array to
  /// *second.
  static HRESULT TwoArrays(Driver& d, long dispid, WORD kind, SAFEARRAY** first, SAFEARRAY** second,
                           const BYTE* parms);

  /// String-list result: empties *list, calls the safe-array overload through
  /// raw(SAFEARRAY**) and appends the array's strings in index order.
  template <class RawCall>
  static HRESULT StringList(Driver& d, CStringArray* list, RawCall&& raw) {
    if (!list) return d.ReportBadPointerError();
    list->RemoveAll();
    SAFEARRAY* array = nullptr;
    const HRESULT hr = raw(&array);
    if (FAILED(hr)) return hr;
    return FillStringList(d, array, *list);
  }

  /// Number-list result: as the string list, with 32-bit elements.
  template <class RawCall>
  static HRESULT NumberList(Driver& d, CDWordArray* list, RawCall&& raw) {
    if (!list) return d.ReportBadPointerError();
    list->RemoveAll();
    SAFEARRAY* array = nullptr;
    const HRESULT hr = raw(&array);
    if (FAILED(hr)) return hr;
    return FillNumberList(d, array, *list);
  }

  /// Paired number-list result: calls the two-array overload through
  /// raw(SAFEARRAY**, SAFEARRAY**) and appends to both lists without emptying
  /// them. The first list's reading ends quietly at its first failure; the
  /// status is the second list's.
  template <class RawCall>
  static HRESULT PairedNumberLists(Driver& d, CDWordArray* first, CDWordArray* second,
                                   RawCall&& raw) {
    if (!first || !second) return d.ReportBadPointerError();
    SAFEARRAY* firstArray = nullptr;
    SAFEARRAY* secondArray = nullptr;
    const HRESULT hr = raw(&firstArray, &secondArray);
    if (FAILED(hr)) return hr;
    return FillNumberListPair(d, firstArray, *first, secondArray, *second);
  }

  /// String-object conversion: the raw overload raw(BSTR*) receives N
  /// temporary strings in place of the N string objects; on success each
  /// string object takes its temporary's text, in order. The temporaries are
  /// freed, last one first, on every path.
  template <std::size_t N, class RawCall>
  static HRESULT StringObjects(Driver& d, CString* const (&outs)[N], RawCall&& raw) {
    for (CString* out : outs)
      if (!out) return d.ReportBadPointerError();
    ScopedBstrArray<N> temps;
    const HRESULT hr = raw(temps.Data());
    if (SUCCEEDED(hr))
      for (std::size_t i = 0; i < N; ++i) *outs[i] = temps[i];
    return hr;
  }

  /// Byte-buffer write: the bytes travel as a one-dimensional VT_I1 array in a
  /// variant of type VT_ARRAY, passed to raw(VARIANT*).
  template <class RawCall>
  static HRESULT ByteBuffer(Driver& d, const BYTE* buffer, long count, RawCall&& raw) {
    ScopedSafeArray array;
    VARIANT value;
    const HRESULT hr = PrepareByteBuffer(d, buffer, count, array, value);
    if (FAILED(hr)) return hr;
    return raw(&value);
  }

  /// Number key: the number as a VT_I4 variant, passed to raw(VARIANT*); a
  /// number beyond 32 bits is refused with DISP_E_OVERFLOW.
  template <class RawCall>
  static HRESULT NumberKey(Driver& d, long key, RawCall&& raw) {
    VARIANT value;
    const HRESULT hr = PrepareNumberKey(d, key, value);
    if (FAILED(hr)) return hr;
    return raw(&value);
  }
  /// Object key: the object as a VT_DISPATCH variant without a reference
  /// taken, passed to raw(VARIANT*).
  template <class RawCall>
  static HRESULT ObjectKey(IDispatch* key, RawCall&& raw) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = key;
    return raw(&value);
  }

  /// Message string: a method whose last argument is a by-reference string
  /// that starts empty; on failure its text goes to message.
  template <class... Args>
  static HRESULT MessageString(Driver& d, long dispid, CString& message, const BYTE* parms,
                               Args... args) {
    ScopedBstr text(AllocEmptyString());
    const HRESULT hr =
        d.InvokeHelperHR(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, args..., text.Out());
    if (FAILED(hr)) message = text.Get();
    return hr;
  }

  /// Sets the error description. When the text cannot be allocated the
  /// description is left empty instead: the status still tells the failure,
  /// and no member throws because its description did not fit in memory.
  static void Describe(Driver& d, LPCWSTR text);

 private:
  // InvokeHelperHR, or its typed form when the call has no arguments.
  template <VARTYPE kVt, class T, class... Args>
  VARDEL_ALWAYS_INLINE static HRESULT Call(Driver& d, long dispid, WORD kind, T* out,
                                           const BYTE* parms, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
      if (!parms || !*parms) return DispatchCall::WithoutArguments<kVt>(d, dispid, kind, out);
    }
    return d.InvokeHelperHR(dispid, kind, kVt, out, parms, args...);
  }

  static HRESULT TakeString(Driver& d, HRESULT hr, ScopedVariant& result, BSTR* out);
  static HRESULT TakeArray(Driver& d, HRESULT hr, ScopedVariant& result, SAFEARRAY** out);
  static HRESULT FillStringList(Driver& d, SAFEARRAY* array, CStringArray& list);
  static HRESULT FillNumberList(Driver& d, SAFEARRAY* array, CDWordArray& list);
  static HRESULT FillNumberListPair(Driver& d, SAFEARRAY* firstArray, CDWordArray& first,
                                    SAFEARRAY* secondArray, CDWordArray& second);
  static HRESULT PrepareByteBuffer(Driver& d, const BYTE* buffer, long count,
                                   ScopedSafeArray& array, VARIANT& value);
  static HRESULT PrepareNumberKey(Driver& d, long key, VARIANT& value);
  static BSTR AllocEmptyString();
  static HRESULT Fail(Driver& d, HRESULT hr, const wchar_t* description);
};

// --- Definitions ---------------------------------------------------------------

namespace shapes_detail {

// A variant that holds an array (not by reference), or nothing.
inline bool IsArrayOrEmpty(const VARIANT& v) {
  return v.vt == VT_EMPTY || ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF));
}

inline bool IsOneDimensional(SAFEARRAY* array, UINT elementSize) {
  return SafeArrayGetDim(array) == 1 && SafeArrayGetElemsize(array) == elementSize;
}

inline bool IsStringArray(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  return IsOneDimensional(array, sizeof(BSTR)) && SUCCEEDED(SafeArrayGetVartype(array, &vt)) &&
         vt == VT_BSTR;
}

inline bool IsNumberArray(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  if (!IsOneDimensional(array, sizeof(DWORD)) || FAILED(SafeArrayGetVartype(array, &vt)))
    return false;
  return vt == VT_I4 || vt == VT_UI4 || vt == VT_INT || vt == VT_UINT;
}

// Bounds of dimension 1: the status of the first query that fails.
inline HRESULT QueryBounds(SAFEARRAY* array, LONG& lower, LONG& upper) {
  HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
  return hr;
}

// The data of a one-dimensional array, locked for one read of all its
// elements. The status is what reading its first element would answer: an
// array without data is refused before the lock is tried.
class LockedData {
 public:
  explicit LockedData(SAFEARRAY* array) : m_array(array) {
    m_status = array->pvData ? SafeArrayAccessData(array, &m_data) : E_INVALIDARG;
  }
  ~LockedData() {
    if (SUCCEEDED(m_status)) SafeArrayUnaccessData(m_array);
  }
  LockedData(const LockedData&) = delete;
  LockedData& operator=(const LockedData&) = delete;

  HRESULT Status() const { return m_status; }
  void* Get() const { return m_data; }

 private:
  SAFEARRAY* m_array;
  void* m_data = nullptr;
  HRESULT m_status;
};

// Number of elements from lower to upper, 0 when upper is below lower.
inline INT_PTR ElementCount(LONG lower, LONG upper) {
  return upper < lower ? 0 : static_cast<INT_PTR>(upper) - lower + 1;
}

// Appends the 32-bit elements; the status of the bound query, or of reading
// the data. The list grows once, by all the elements.
inline HRESULT AppendNumbers(SAFEARRAY* array, CDWordArray& list) {
  LONG lower = 0;
  LONG upper = 0;
  const HRESULT hr = QueryBounds(array, lower, upper);
  const INT_PTR count = ElementCount(lower, upper);
  if (FAILED(hr) || count == 0) return hr;
  LockedData data(array);
  if (FAILED(data.Status())) return data.Status();
  const INT_PTR first = list.GetSize();
  list.SetSize(first + count);
  std::memcpy(list.GetData() + first, data.Get(), static_cast<size_t>(count) * sizeof(DWORD));
  return S_OK;
}

}  // namespace shapes_detail

inline void DispatchShapes::Describe(Driver& d, LPCWSTR text) { DispatchCall::Describe(d, text); }

inline HRESULT DispatchShapes::Fail(Driver& d, HRESULT hr, const wchar_t* description) {
  Describe(d, description);
  return hr;
}

inline HRESULT DispatchShapes::TakeString(Driver& d, HRESULT hr, ScopedVariant& result, BSTR* out) {
  const HRESULT taken = DispatchCall::TakeRawString(d, *result, out);
  return FAILED(taken) ? taken : hr;
}

inline HRESULT DispatchShapes::TakeArray(Driver& d, HRESULT hr, ScopedVariant& result,
                                         SAFEARRAY** out) {
  VARIANT& v = *result;
  if (!shapes_detail::IsArrayOrEmpty(v))
    return Fail(d, DISP_E_TYPEMISMATCH, kWrongResultTypeMessage);
  *out = v.vt == VT_EMPTY ? nullptr : v.parray;
  result.Release();
  return hr;
}

inline HRESULT DispatchShapes::TwoArrays(Driver& d, long dispid, WORD kind, SAFEARRAY** first,
                                         SAFEARRAY** second, const BYTE* parms) {
  if (!first || !second) return d.ReportBadPointerError();
  ScopedVariant result;
  ScopedVariant argument;  // a server may fill it even when the call fails
  const HRESULT hr =
      d.InvokeHelperHR(dispid, kind, VT_VARIANT, result.Get(), parms, argument.Get());
  if (FAILED(hr)) return hr;
  if (!shapes_detail::IsArrayOrEmpty(*argument) || !shapes_detail::IsArrayOrEmpty(*result))
    return Fail(d, DISP_E_TYPEMISMATCH, kWrongResultTypeMessage);
  *first = argument->vt == VT_EMPTY ? nullptr : argument->parray;
  *second = result->vt == VT_EMPTY ? nullptr : result->parray;
  argument.Release();
  result.Release();
  return hr;
}

inline HRESULT DispatchShapes::FillStringList(Driver& d, SAFEARRAY* array, CStringArray& list) {
  ScopedSafeArray owner(array);
  if (array && !shapes_detail::IsStringArray(array))
    return Fail(d, DISP_E_TYPEMISMATCH, kWrongArrayTypeMessage);
  LONG lower = 0;
  LONG upper = 0;
  const HRESULT hr = shapes_detail::QueryBounds(array, lower, upper);
  const INT_PTR count = shapes_detail::ElementCount(lower, upper);
  if (FAILED(hr) || count == 0) return hr;
  // The strings are copied straight from the array's data into the list,
  // which grows once; its growth may raise the memory exception. A string
  // that cannot be copied ends the list there, as a failed element read.
  shapes_detail::LockedData data(array);
  if (FAILED(data.Status())) return data.Status();
  const BSTR* strings = static_cast<const BSTR*>(data.Get());
  const INT_PTR first = list.GetSize();
  list.SetSize(first + count);
  CString* out = list.GetData() + first;
  for (INT_PTR i = 0; i < count; ++i) {
    try {
      out[i] = strings[i];
    } catch (CMemoryException* e) {
      e->Delete();
      list.SetSize(first + i);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

inline HRESULT DispatchShapes::FillNumberList(Driver& d, SAFEARRAY* array, CDWordArray& list) {
  ScopedSafeArray owner(array);
  if (array && !shapes_detail::IsNumberArray(array))
    return Fail(d, DISP_E_TYPEMISMATCH, kWrongArrayTypeMessage);
  return shapes_detail::AppendNumbers(array, list);
}

inline HRESULT DispatchShapes::FillNumberListPair(Driver& d, SAFEARRAY* firstArray,
                                                  CDWordArray& first, SAFEARRAY* secondArray,
                                                  CDWordArray& second) {
  ScopedSafeArray secondOwner(secondArray);
  {
    // The first list only ends early on any failure of its own.
    ScopedSafeArray firstOwner(firstArray);
    if (firstArray && shapes_detail::IsNumberArray(firstArray))
      (void)shapes_detail::AppendNumbers(firstArray, first);
  }
  if (secondArray && !shapes_detail::IsNumberArray(secondArray))
    return Fail(d, DISP_E_TYPEMISMATCH, kWrongArrayTypeMessage);
  return shapes_detail::AppendNumbers(secondArray, second);
}

inline HRESULT DispatchShapes::PrepareByteBuffer(Driver& d, const BYTE* buffer, long count,
                                                 ScopedSafeArray& array, VARIANT& value) {
  if (!buffer && count > 0) return d.ReportBadPointerError();
  if (count < 0 || count > INT32_MAX) return Fail(d, E_INVALIDARG, kBadCountMessage);
  SAFEARRAYBOUND bound;
  bound.cElements = static_cast<ULONG>(count);
  bound.lLbound = 0;
  *array.Out() = SafeArrayCreate(VT_I1, 1, &bound);
  if (!array) return Fail(d, E_OUTOFMEMORY, kArrayNotCreatedMessage);
  if (count > 0) {
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array.Get(), &data))) {
      std::memcpy(data, buffer, static_cast<size_t>(count));
      SafeArrayUnaccessData(array.Get());
    }
  }
  VariantInit(&value);
  value.vt = VT_ARRAY;  // the array flag alone, as the server expects
  value.parray = array.Get();
  return S_OK;
}

inline HRESULT DispatchShapes::PrepareNumberKey(Driver& d, long key, VARIANT& value) {
  if (!afx_dispatch::FitsInt32(key)) return Fail(d, DISP_E_OVERFLOW, kKeyOverflowMessage);
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = static_cast<LONG>(key);
  return S_OK;
}

inline BSTR DispatchShapes::AllocEmptyString() {
  BSTR text = SysAllocString(L"");
  if (!text) AfxThrowMemoryException();
  return text;
}

}  // namespace vardel_core
