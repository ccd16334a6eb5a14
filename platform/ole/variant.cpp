// Variant lifetime: initialisation, clearing, deep and indirect copies.
#include <cstring>

#include "platform/ole/internal.h"
#include "platform/ole/oleauto.h"

// The helpers shared with the type conversions in changetype.cpp are
// declared in internal.h.
namespace ole_internal {

namespace {

// Types a variant may hold by value. Records are left out: this layer has no
// record interface to copy or clear them with.
bool IsByValueType(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

}  // namespace

bool IsValidVariantType(VARTYPE vt) {
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & (VT_ARRAY | VT_BYREF)) {
    // Arrays and references never carry "no value"; they may carry variants.
    if (base == VT_EMPTY || base == VT_NULL) return false;
    return base == VT_VARIANT || IsByValueType(base);
  }
  return IsByValueType(base);
}

HRESULT Dereference(const VARIANT* src, VARIANT* view) {
  const VARIANT* cur = src;
  if (cur->vt == (VT_BYREF | VT_VARIANT)) {
    if (cur->pvarVal == nullptr) return E_INVALIDARG;
    cur = cur->pvarVal;
    if (!IsValidVariantType(cur->vt)) return DISP_E_BADVARTYPE;
    // One variant may refer to another, but no further.
    if (cur->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
  }
  if (!(cur->vt & VT_BYREF)) {
    std::memcpy(static_cast<void*>(view), cur, sizeof(VARIANT));
    return S_OK;
  }
  if (cur->byref == nullptr) return E_INVALIDARG;
  std::memset(static_cast<void*>(view), 0, sizeof(VARIANT));
  const VARTYPE type = cur->vt & ~VT_BYREF;
  if (type & VT_ARRAY) {
    view->parray = *cur->pparray;
  } else {
    switch (type) {
      case VT_I1:
      case VT_UI1: view->bVal = *cur->pbVal; break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: std::memcpy(&view->iVal, cur->byref, sizeof(SHORT)); break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_R4:
      case VT_ERROR: std::memcpy(&view->lVal, cur->byref, sizeof(LONG)); break;
      case VT_R8:
      case VT_CY:
      case VT_DATE:
      case VT_I8:
      case VT_UI8: std::memcpy(&view->llVal, cur->byref, sizeof(LONGLONG)); break;
      case VT_BSTR:
      case VT_DISPATCH:
      case VT_UNKNOWN: std::memcpy(&view->byref, cur->byref, sizeof(void*)); break;
      case VT_DECIMAL:
        // The decimal fills the whole variant; its reserved word is the vt.
        std::memcpy(&view->decVal, cur->byref, sizeof(DECIMAL));
        break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  view->vt = type;
  return S_OK;
}

HRESULT CopyInto(VARIANT* out, const VARIANT* in) {
  std::memcpy(static_cast<void*>(out), in, sizeof(VARIANT));
  if (in->vt & VT_BYREF) return S_OK;
  if (in->vt & VT_ARRAY) {
    out->parray = nullptr;
    const HRESULT hr = SafeArrayCopy(in->parray, &out->parray);
    if (FAILED(hr)) {
      out->vt = VT_EMPTY;
      return hr;
    }
    return S_OK;
  }
  switch (in->vt) {
    case VT_BSTR:
      out->bstrVal = CopyString(in->bstrVal);  // a null one as an empty one
      if (out->bstrVal == nullptr) {
        out->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
      if (in->punkVal != nullptr) in->punkVal->AddRef();
      break;
    case VT_DISPATCH:
      if (in->pdispVal != nullptr) in->pdispVal->AddRef();
      break;
    default: break;
  }
  return S_OK;
}

}  // namespace ole_internal

using ole_internal::CopyInto;
using ole_internal::IsValidVariantType;

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg != nullptr) pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  // The usual contents first: nothing owned, or one string or interface.
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_BOOL: pvarg->vt = VT_EMPTY; return S_OK;
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      pvarg->vt = VT_EMPTY;
      return S_OK;
    case VT_VARIANT:
      // Holds nothing by value.
      pvarg->vt = VT_EMPTY;
      return S_OK;
    default: break;
  }
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      // A locked array is left alive for whoever holds the lock; the variant
      // lets go of it all the same.
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) {
        pvarg->vt = VT_EMPTY;
        return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    } else if (vt == VT_DISPATCH) {
      if (pvarg->pdispVal != nullptr) pvarg->pdispVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  // Copy first, so that a source owned by the destination survives the
  // destination being cleared.
  VARIANT copy;
  const HRESULT copied = CopyInto(&copy, pvargSrc);
  const HRESULT cleared = VariantClear(pvargDest);
  if (FAILED(cleared)) {
    VariantClear(&copy);
    return cleared;
  }
  if (FAILED(copied)) return copied;
  std::memcpy(static_cast<void*>(pvargDest), &copy, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARIANT view;
  HRESULT hr = ole_internal::Dereference(pvargSrc, &view);
  if (FAILED(hr)) {
    // A reference to a variant that refers on is found out only after the
    // destination has been cleared.
    if (hr == E_INVALIDARG && pvargSrc->vt == (VT_BYREF | VT_VARIANT) &&
        pvargSrc->pvarVal != nullptr && pvarDest != pvargSrc)
      VariantClear(pvarDest);
    return hr;
  }
  VARIANT copy;
  const HRESULT copied = CopyInto(&copy, &view);
  // The source is a reference, so clearing the destination frees nothing the
  // copy still needs, even when both are the same variant.
  const HRESULT cleared = VariantClear(pvarDest);
  if (FAILED(cleared)) {
    VariantClear(&copy);
    return cleared;
  }
  if (FAILED(copied)) return copied;
  std::memcpy(static_cast<void*>(pvarDest), &copy, sizeof(VARIANT));
  return S_OK;
}

}  // extern "C"
