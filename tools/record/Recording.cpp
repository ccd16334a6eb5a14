// Values of a recording and the VARIANTs they stand for.
#include "tools/record/Recording.h"

#include <cstring>
#include <utility>

#include "platform/ole/vartype_names.h"
#include "platform/unaligned.h"
#include "tools/record/value_codec.h"

namespace vardel_record {

namespace {

VARTYPE Base(VARTYPE vt) { return codec::BaseType(vt); }

using platform_bytes::Load;
using platform_bytes::Store;

bool SameBits(double a, double b) { return Load<std::uint64_t>(&a) == Load<std::uint64_t>(&b); }

bool SameDecimal(const DECIMAL& a, const DECIMAL& b) {
  return a.scale == b.scale && a.sign == b.sign && a.Hi32 == b.Hi32 && a.Lo64 == b.Lo64;
}

bool SameArray(const Array& a, const Array& b) {
  if (a.element != b.element || a.hasData != b.hasData || a.bounds.size() != b.bounds.size())
    return false;
  for (std::size_t i = 0; i < a.bounds.size(); ++i) {
    if (a.bounds[i].cElements != b.bounds[i].cElements ||
        a.bounds[i].lLbound != b.bounds[i].lLbound)
      return false;
  }
  return a.elements == b.elements;
}

// The element (or referenced value) of type base stored at p, into v.
void LoadStored(VARTYPE base, const void* p, const std::function<long(IUnknown*)>& objectNumber,
                Value* v) {
  auto number = [&](IUnknown* object) { return object ? objectNumber(object) : kNullObject; };
  switch (base) {
    case VT_I1: v->integer = Load<signed char>(p); break;
    case VT_UI1: v->unsignedInteger = Load<BYTE>(p); break;
    case VT_I2: v->integer = Load<SHORT>(p); break;
    case VT_BOOL: v->integer = Load<VARIANT_BOOL>(p); break;
    case VT_UI2: v->unsignedInteger = Load<USHORT>(p); break;
    case VT_I4: v->integer = Load<LONG>(p); break;
    case VT_INT: v->integer = Load<INT>(p); break;
    case VT_ERROR:
    case VT_HRESULT: v->integer = Load<SCODE>(p); break;
    case VT_UI4: v->unsignedInteger = Load<ULONG>(p); break;
    case VT_UINT: v->unsignedInteger = Load<UINT>(p); break;
    case VT_I8: v->integer = Load<LONGLONG>(p); break;
    case VT_UI8: v->unsignedInteger = Load<ULONGLONG>(p); break;
    case VT_CY: v->integer = Load<CY>(p).int64; break;
    case VT_R4: v->real = codec::Widen(Load<FLOAT>(p)); break;
    case VT_R8:
    case VT_DATE: v->real = Load<DOUBLE>(p); break;
    case VT_DECIMAL: v->decimal = Load<DECIMAL>(p); break;
    case VT_BSTR: {
      const BSTR b = Load<BSTR>(p);
      if (b) v->text.emplace(b, SysStringLen(b));
      break;
    }
    case VT_DISPATCH: v->object = number(Load<IDispatch*>(p)); break;
    case VT_UNKNOWN: v->object = number(Load<IUnknown*>(p)); break;
    case VT_VARIANT: v->referent.push_back(ValueFromVariant(Load<VARIANT>(p), objectNumber)); break;
    default: break;  // a type the platform layer does not carry: the type alone
  }
}

std::optional<Array> LoadArray(SAFEARRAY* psa, VARTYPE declared,
                               const std::function<long(IUnknown*)>& objectNumber) {
  if (!psa) return std::nullopt;
  Array a;
  a.element = declared;
  VARTYPE stored = VT_EMPTY;
  if (SUCCEEDED(SafeArrayGetVartype(psa, &stored))) a.element = stored;
  const UINT dims = SafeArrayGetDim(psa);
  std::size_t total = dims ? 1 : 0;
  for (UINT d = 1; d <= dims; ++d) {
    SAFEARRAYBOUND b{0, 0};
    LONG upper = -1;
    SafeArrayGetLBound(psa, d, &b.lLbound);
    SafeArrayGetUBound(psa, d, &upper);
    b.cElements = static_cast<ULONG>(static_cast<std::int64_t>(upper) - b.lLbound + 1);
    a.bounds.push_back(b);
    total *= b.cElements;
  }
  const BYTE* data = static_cast<const BYTE*>(psa->pvData);
  a.hasData = data != nullptr;
  if (!data) return a;
  const ULONG size = SafeArrayGetElemsize(psa);
  a.elements.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const BYTE* at = data + i * size;
    if (a.element == VT_VARIANT) {
      a.elements.push_back(ValueFromVariant(Load<VARIANT>(at), objectNumber));
    } else {
      Value e;
      e.vt = a.element;
      LoadStored(a.element, at, objectNumber, &e);
      a.elements.push_back(std::move(e));
    }
  }
  return a;
}

using ObjectSource = std::function<IUnknown*(long, VARTYPE)>;

HRESULT BuildArray(const Value& value, SAFEARRAY** out, const ObjectSource& object);

// Writes the value of type base into fresh storage at p (which holds
// nothing that needs freeing): a new string, an object with a reference.
HRESULT StoreNew(VARTYPE base, const Value& v, void* p, const ObjectSource& object) {
  switch (base) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_I1: Store(p, static_cast<signed char>(v.integer)); return S_OK;
    case VT_UI1: Store(p, static_cast<BYTE>(v.unsignedInteger)); return S_OK;
    case VT_I2: Store(p, static_cast<SHORT>(v.integer)); return S_OK;
    case VT_BOOL: Store(p, static_cast<VARIANT_BOOL>(v.integer)); return S_OK;
    case VT_UI2: Store(p, static_cast<USHORT>(v.unsignedInteger)); return S_OK;
    case VT_I4: Store(p, static_cast<LONG>(v.integer)); return S_OK;
    case VT_INT: Store(p, static_cast<INT>(v.integer)); return S_OK;
    case VT_ERROR:
    case VT_HRESULT: Store(p, static_cast<SCODE>(v.integer)); return S_OK;
    case VT_UI4: Store(p, static_cast<ULONG>(v.unsignedInteger)); return S_OK;
    case VT_UINT: Store(p, static_cast<UINT>(v.unsignedInteger)); return S_OK;
    case VT_I8: Store(p, static_cast<LONGLONG>(v.integer)); return S_OK;
    case VT_UI8: Store(p, static_cast<ULONGLONG>(v.unsignedInteger)); return S_OK;
    case VT_CY: {
      CY cy;
      cy.int64 = v.integer;
      Store(p, cy);
      return S_OK;
    }
    case VT_R4: Store(p, codec::Narrow(v.real)); return S_OK;
    case VT_R8:
    case VT_DATE: Store(p, static_cast<DOUBLE>(v.real)); return S_OK;
    case VT_DECIMAL: Store(p, v.decimal); return S_OK;
    case VT_BSTR: {
      BSTR b = nullptr;
      if (v.text) {
        b = SysAllocStringLen(v.text->data(), static_cast<UINT>(v.text->size()));
        if (!b) return E_OUTOFMEMORY;
      }
      Store(p, b);
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* o = nullptr;
      if (v.object != kNullObject) {
        o = object ? object(v.object, base) : nullptr;
        if (!o) return E_INVALIDARG;
      }
      if (base == VT_DISPATCH)
        Store(p, static_cast<IDispatch*>(o));
      else
        Store(p, o);
      return S_OK;
    }
    case VT_VARIANT: {
      if (v.referent.size() != 1) return E_INVALIDARG;
      VARIANT inner;
      const HRESULT hr = VariantFromValue(v.referent[0], &inner, object);
      if (FAILED(hr)) return hr;
      Store(p, inner);
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

HRESULT BuildArray(const Value& value, SAFEARRAY** out, const ObjectSource& object) {
  *out = nullptr;
  if (!value.array) return S_OK;
  const Array& a = *value.array;
  if (a.bounds.empty()) return E_INVALIDARG;
  std::size_t total = 1;
  for (const SAFEARRAYBOUND& b : a.bounds) total *= b.cElements;
  if (a.hasData && a.elements.size() != total) return E_INVALIDARG;
  std::vector<SAFEARRAYBOUND> bounds = a.bounds;
  SAFEARRAY* psa = nullptr;
  if (a.hasData) {
    psa = SafeArrayCreate(a.element, static_cast<UINT>(bounds.size()), bounds.data());
    if (!psa) return E_OUTOFMEMORY;
  } else {
    const HRESULT hr =
        SafeArrayAllocDescriptorEx(a.element, static_cast<UINT>(bounds.size()), &psa);
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < bounds.size(); ++i)
      psa->rgsabound[bounds.size() - 1 - i] = bounds[i];
    *out = psa;
    return S_OK;
  }
  BYTE* data = static_cast<BYTE*>(psa->pvData);
  const ULONG size = SafeArrayGetElemsize(psa);
  for (std::size_t i = 0; i < total; ++i) {
    const Value& e = a.elements[i];
    HRESULT hr = S_OK;
    if (a.element == VT_VARIANT) {
      VARIANT v;
      hr = VariantFromValue(e, &v, object);
      if (SUCCEEDED(hr)) Store(data + i * size, v);
    } else {
      hr = StoreNew(a.element, e, data + i * size, object);
    }
    if (FAILED(hr)) {
      SafeArrayDestroy(psa);  // frees the elements stored so far (the rest are zero)
      return hr;
    }
  }
  *out = psa;
  return S_OK;
}

// Frees what storage of type base at p holds (a string, an object's
// reference, a variant's content, an array).
void FreeStored(VARTYPE base, void* p) {
  switch (base) {
    case VT_BSTR: SysFreeString(Load<BSTR>(p)); break;
    case VT_DISPATCH: {
      IDispatch* o = Load<IDispatch*>(p);
      if (o) o->Release();
      break;
    }
    case VT_UNKNOWN: {
      IUnknown* o = Load<IUnknown*>(p);
      if (o) o->Release();
      break;
    }
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(p)); break;
    default: break;
  }
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.vt != b.vt || a.nullReference != b.nullReference || a.redacted != b.redacted) return false;
  if (a.nullReference) return true;
  if (a.vt & VT_ARRAY) {
    if (a.array.has_value() != b.array.has_value()) return false;
    return !a.array || SameArray(*a.array, *b.array);
  }
  switch (Base(a.vt)) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_BOOL:
    case VT_ERROR:
    case VT_HRESULT:
    case VT_CY: return a.integer == b.integer;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT: return a.unsignedInteger == b.unsignedInteger;
    case VT_R4:
    case VT_R8:
    case VT_DATE: return SameBits(a.real, b.real);
    case VT_DECIMAL: return SameDecimal(a.decimal, b.decimal);
    case VT_BSTR: return a.text == b.text;
    case VT_DISPATCH:
    case VT_UNKNOWN: return a.object == b.object;
    case VT_VARIANT: return a.referent == b.referent;
    default: return true;
  }
}

const char* CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::kInvoke: return "invoke";
    case CallKind::kGetIDsOfNames: return "names";
    case CallKind::kNext: return "next";
    case CallKind::kSkip: return "skip";
    case CallKind::kReset: return "reset";
    case CallKind::kClone: return "clone";
  }
  return "invoke";
}

Value ValueFromVariant(const VARIANT& v, const std::function<long(IUnknown*)>& objectNumber) {
  Value out;
  out.vt = v.vt;
  if (!codec::HasPayload(v.vt)) return out;
  if (v.vt & VT_BYREF) {
    if (!v.byref) {
      out.nullReference = true;
      return out;
    }
    if (v.vt & VT_ARRAY) {
      out.array = LoadArray(*v.pparray, Base(v.vt), objectNumber);
      return out;
    }
    LoadStored(Base(v.vt), v.byref, objectNumber, &out);
    return out;
  }
  if (v.vt & VT_ARRAY) {
    out.array = LoadArray(v.parray, Base(v.vt), objectNumber);
    return out;
  }
  if (v.vt == VT_DECIMAL) {
    out.decimal = v.decVal;
    return out;
  }
  if (v.vt == VT_VARIANT) return out;  // no valid content of a variant: the type alone
  LoadStored(Base(v.vt), &v.llVal, objectNumber, &out);
  return out;
}

HRESULT VariantFromValue(const Value& value, VARIANT* out, const ObjectSource& object) {
  VariantInit(out);
  if (value.vt & VT_BYREF) return E_INVALIDARG;
  if (value.vt & VT_ARRAY) {
    SAFEARRAY* psa = nullptr;
    const HRESULT hr = BuildArray(value, &psa, object);
    if (FAILED(hr)) return hr;
    out->parray = psa;
    out->vt = value.vt;
    return S_OK;
  }
  if (value.vt == VT_DECIMAL) {
    out->decVal = value.decimal;
    out->vt = VT_DECIMAL;
    return S_OK;
  }
  if (value.vt == VT_VARIANT || (value.vt & ~VT_TYPEMASK)) return DISP_E_BADVARTYPE;
  const HRESULT hr = StoreNew(value.vt, value, &out->llVal, object);
  if (SUCCEEDED(hr)) out->vt = value.vt;
  return hr;
}

HRESULT StoreByReference(const Value& out, const VARIANT& target, const ObjectSource& object) {
  if (!(out.vt & VT_BYREF) || out.vt != target.vt || !target.byref || out.nullReference)
    return E_INVALIDARG;
  if (out.vt & VT_ARRAY) {
    Value inner = out;
    inner.vt = static_cast<VARTYPE>(out.vt & ~VT_BYREF);
    SAFEARRAY* psa = nullptr;
    const HRESULT hr = BuildArray(inner, &psa, object);
    if (FAILED(hr)) return hr;
    if (*target.pparray) SafeArrayDestroy(*target.pparray);
    *target.pparray = psa;
    return S_OK;
  }
  const VARTYPE base = Base(out.vt);
  // Built aside first, so that a failure leaves the caller's storage as it was.
  VARIANT fresh;
  std::memset(&fresh, 0, sizeof fresh);
  void* storage =
      base == VT_VARIANT ? static_cast<void*>(&fresh) : static_cast<void*>(&fresh.llVal);
  HRESULT hr = S_OK;
  if (base == VT_VARIANT) {
    if (out.referent.size() != 1) return E_INVALIDARG;
    hr = VariantFromValue(out.referent[0], &fresh, object);
  } else {
    hr = StoreNew(base, out, storage, object);
  }
  if (FAILED(hr)) return hr;
  FreeStored(base, target.byref);
  const std::size_t size =
      base == VT_HRESULT ? sizeof(SCODE) : platform_ole::VarTypeElementSize(base);
  std::memcpy(target.byref, storage, size);
  return S_OK;
}

}  // namespace vardel_record
