// Safe arrays. A descriptor made here sits in one block behind a 16-byte
// prefix: arrays of interfaces keep their interface's IID there
// (FADF_HAVEIID), every other array its element type in the last 4 bytes
// (FADF_HAVEVARTYPE). The descriptor keeps its bounds in reverse order:
// rgsabound[cDims - 1] is dimension 1, the caller's first. Element indices
// run in dimension order (rgIndices[0] is dimension 1), and the first index
// varies fastest in memory.
#include <cstdint>
#include <cstring>

#include "platform/alloc_control.h"
#include "platform/ole/internal.h"
#include "platform/ole/oleauto.h"
#include "platform/ole/vartype_names.h"

namespace {

using ole_internal::CopyString;

constexpr std::size_t kPrefixBytes = 16;
constexpr USHORT kNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 0xFFFF;

std::size_t DescriptorBytes(UINT cDims) {
  return offsetof(SAFEARRAY, rgsabound) + static_cast<std::size_t>(cDims) * sizeof(SAFEARRAYBOUND);
}

unsigned char* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<unsigned char*>(psa) - kPrefixBytes;
}

void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
  const uint32_t stored = vt;
  std::memcpy(reinterpret_cast<unsigned char*>(psa) - sizeof stored, &stored, sizeof stored);
}

VARTYPE StoredVartype(const SAFEARRAY* psa) {
  uint32_t stored;
  std::memcpy(&stored, reinterpret_cast<const unsigned char*>(psa) - sizeof stored, sizeof stored);
  return static_cast<VARTYPE>(stored);
}

void StoreIid(SAFEARRAY* psa, REFIID iid) { std::memcpy(BlockOf(psa), &iid, sizeof iid); }

// The flag that says what an array of vt owns; 0 for plain data.
USHORT OwnershipFlagOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// What the elements hold, as far as ownership goes.
enum class Kind { kPlain, kBstr, kUnknown, kDispatch, kVariant };

Kind KindOf(const SAFEARRAY* psa) {
  USHORT features = psa->fFeatures;
  // A descriptor from SafeArrayAllocDescriptorEx names its type only.
  if (!(features & (FADF_BSTR | FADF_DISPATCH | FADF_UNKNOWN | FADF_VARIANT)) &&
      (features & FADF_HAVEVARTYPE))
    features |= OwnershipFlagOf(StoredVartype(psa));
  if (features & FADF_BSTR) return Kind::kBstr;
  if (features & FADF_DISPATCH) return Kind::kDispatch;
  if (features & FADF_UNKNOWN) return Kind::kUnknown;
  if (features & FADF_VARIANT) return Kind::kVariant;
  return Kind::kPlain;
}

// Number of elements; false when it does not fit in a size_t.
bool ElementCount(const SAFEARRAY* psa, std::size_t* count) {
  std::size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const std::size_t c = psa->rgsabound[i].cElements;
    if (c != 0 && n > SIZE_MAX / c) return false;
    n *= c;
  }
  *count = n;
  return true;
}

bool DataBytes(const SAFEARRAY* psa, std::size_t* bytes) {
  std::size_t count = 0;
  if (!ElementCount(psa, &count)) return false;
  if (psa->cbElements != 0 && count > SIZE_MAX / psa->cbElements) return false;
  *bytes = count * psa->cbElements;
  return true;
}

// Offset in elements of the element at rgIndices.
HRESULT ElementOffset(const SAFEARRAY* psa, const LONG* rgIndices, std::size_t* offset) {
  std::size_t at = 0;
  std::size_t stride = 1;
  for (USHORT k = 0; k < psa->cDims; ++k) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - k];
    const int64_t relative = static_cast<int64_t>(rgIndices[k]) - b.lLbound;
    if (relative < 0 || relative >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    at += static_cast<std::size_t>(relative) * stride;
    stride *= b.cElements;
  }
  *offset = at;
  return S_OK;
}

// Frees what the elements own and zeroes them; plain elements own nothing
// and are left as they are.
void ReleaseElements(SAFEARRAY* psa) {
  const Kind kind = KindOf(psa);
  if (kind == Kind::kPlain) return;
  std::size_t count = 0;
  if (!ElementCount(psa, &count)) return;
  auto* data = static_cast<unsigned char*>(psa->pvData);
  for (std::size_t i = 0; i < count; ++i) {
    void* element = data + i * psa->cbElements;
    switch (kind) {
      case Kind::kBstr: SysFreeString(*static_cast<BSTR*>(element)); break;
      case Kind::kUnknown:
        if (IUnknown* p = *static_cast<IUnknown**>(element)) p->Release();
        break;
      case Kind::kDispatch:
        if (IDispatch* p = *static_cast<IDispatch**>(element)) p->Release();
        break;
      case Kind::kVariant:
        // An element that cannot be cleared (a locked array) is abandoned.
        VariantClear(static_cast<VARIANT*>(element));
        break;
      case Kind::kPlain: break;
    }
  }
  std::size_t bytes = 0;
  if (DataBytes(psa, &bytes)) std::memset(psa->pvData, 0, bytes);
}

// Copies the elements of src into the zero-filled data of dst, which has the
// same shape. On failure dst's elements hold what was copied so far.
HRESULT CopyElements(const SAFEARRAY* src, SAFEARRAY* dst) {
  std::size_t count = 0;
  if (!ElementCount(src, &count)) return E_OUTOFMEMORY;
  const auto* from = static_cast<const unsigned char*>(src->pvData);
  auto* to = static_cast<unsigned char*>(dst->pvData);
  const Kind kind = KindOf(src);
  if (kind == Kind::kPlain) {
    std::memcpy(to, from, count * src->cbElements);
    return S_OK;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const void* a = from + i * src->cbElements;
    void* b = to + i * src->cbElements;
    switch (kind) {
      case Kind::kBstr: {
        const BSTR s = *static_cast<const BSTR*>(a);
        if (s == nullptr) break;
        const BSTR copy = CopyString(s);
        if (copy == nullptr) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(b) = copy;
        break;
      }
      case Kind::kUnknown: {
        IUnknown* p = *static_cast<IUnknown* const*>(a);
        if (p != nullptr) p->AddRef();
        *static_cast<IUnknown**>(b) = p;
        break;
      }
      case Kind::kDispatch: {
        IDispatch* p = *static_cast<IDispatch* const*>(a);
        if (p != nullptr) p->AddRef();
        *static_cast<IDispatch**>(b) = p;
        break;
      }
      case Kind::kVariant: {
        const HRESULT hr = VariantCopy(static_cast<VARIANT*>(b), static_cast<const VARIANT*>(a));
        if (FAILED(hr)) return hr;
        break;
      }
      case Kind::kPlain: break;
    }
  }
  return S_OK;
}

// Finds the element at rgIndices; the array must have its data.
HRESULT LocateElement(SAFEARRAY* psa, LONG* rgIndices, void** element) {
  if (psa->pvData == nullptr || psa->cDims == 0) return E_INVALIDARG;
  std::size_t offset = 0;
  const HRESULT hr = ElementOffset(psa, rgIndices, &offset);
  if (FAILED(hr)) return hr;
  *element = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_POINTER;
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  const std::size_t bytes = kPrefixBytes + DescriptorBytes(cDims);
  auto* block = static_cast<unsigned char*>(platform_alloc::AllocateSafeArray(bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, bytes);
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefixBytes);
  psa->cDims = static_cast<USHORT>(cDims);
  *ppsaOut = psa;
  return S_OK;
}

// Names the type only: the flags of what the elements own come with
// SafeArrayCreate. A type arrays cannot hold gets elements of size 0.
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  SAFEARRAY* psa = nullptr;
  const HRESULT hr = SafeArrayAllocDescriptor(cDims, &psa);
  if (FAILED(hr)) return hr;
  psa->cbElements = platform_ole::VarTypeElementSize(vt);
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    psa->fFeatures = FADF_HAVEIID;
    StoreIid(psa, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
  } else {
    psa->fFeatures = FADF_HAVEVARTYPE;
    StoreVartype(psa, vt);
  }
  *ppsaOut = psa;
  return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
  if (psa == nullptr || psa->cDims == 0) return E_INVALIDARG;
  // Data already in place would be lost.
  if (psa->pvData != nullptr) return E_UNEXPECTED;
  std::size_t bytes = 0;
  if (!DataBytes(psa, &bytes)) return E_OUTOFMEMORY;
  void* data = platform_alloc::Allocate(bytes);
  if (data == nullptr) return E_OUTOFMEMORY;
  std::memset(data, 0, bytes);
  psa->pvData = data;
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (rgsabound == nullptr || cDims == 0 || cDims > 0xFFFF ||
      platform_ole::VarTypeElementSize(vt) == 0)
    return nullptr;
  for (UINT i = 0; i < cDims; ++i) {
    // Every index, and the upper bound, must be a LONG.
    const int64_t upper = static_cast<int64_t>(rgsabound[i].lLbound) + rgsabound[i].cElements - 1;
    if (upper > INT32_MAX || upper < INT32_MIN) return nullptr;
  }
  SAFEARRAY* psa = nullptr;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  psa->fFeatures |= OwnershipFlagOf(vt);
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  if (FAILED(SafeArrayAllocData(psa))) {
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound;
  bound.cElements = cElements;
  bound.lLbound = lLbound;
  SAFEARRAY* psa = SafeArrayCreate(vt, 1, &bound);
  if (psa != nullptr) psa->fFeatures |= FADF_CREATEVECTOR;
  return psa;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  // A descriptor on the stack, in static storage or inside a structure
  // belongs to its owner.
  if (psa->fFeatures & kNotOwned) return S_OK;
  platform_alloc::FreeSafeArray(BlockOf(psa));
  return S_OK;
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData == nullptr) return S_OK;
  ReleaseElements(psa);
  if (!(psa->fFeatures & kNotOwned)) {
    platform_alloc::Free(psa->pvData);
    psa->pvData = nullptr;
  } else if (psa->fFeatures & FADF_AUTO) {
    // Data on the caller's stack is let go of, not freed.
    psa->pvData = nullptr;
  }
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  const HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;  // no array copies to no array
  if (psa->cDims == 0) return E_INVALIDARG;
  SAFEARRAY* copy = nullptr;
  HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  // The copy's storage is all its own, wherever the original lives, and it
  // was not made as a vector.
  copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(kNotOwned | FADF_CREATEVECTOR));
  copy->cbElements = psa->cbElements;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->fFeatures & FADF_HAVEIID) {
    std::memcpy(BlockOf(copy), reinterpret_cast<unsigned char*>(psa) - kPrefixBytes, kPrefixBytes);
  } else if (psa->fFeatures & FADF_HAVEVARTYPE) {
    StoreVartype(copy, StoredVartype(psa));
  }
  if (psa->pvData != nullptr) {
    hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr)) hr = CopyElements(psa, copy);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa != nullptr ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa != nullptr ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = LocateElement(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  switch (KindOf(psa)) {
    case Kind::kBstr: {
      const BSTR s = *static_cast<BSTR*>(element);
      const BSTR copy = s != nullptr ? CopyString(s) : nullptr;
      if (s != nullptr && copy == nullptr) {
        hr = E_OUTOFMEMORY;
      } else {
        *static_cast<BSTR*>(pv) = copy;
      }
      break;
    }
    case Kind::kUnknown: {
      IUnknown* p = *static_cast<IUnknown**>(element);
      if (p != nullptr) p->AddRef();
      *static_cast<IUnknown**>(pv) = p;
      break;
    }
    case Kind::kDispatch: {
      IDispatch* p = *static_cast<IDispatch**>(element);
      if (p != nullptr) p->AddRef();
      *static_cast<IDispatch**>(pv) = p;
      break;
    }
    case Kind::kVariant: {
      // *pv is an out-parameter: it receives the copy and is not cleared.
      VARIANT copy;
      VariantInit(&copy);
      hr = VariantCopy(&copy, static_cast<VARIANT*>(element));
      if (SUCCEEDED(hr)) std::memcpy(pv, &copy, sizeof copy);
      break;
    }
    case Kind::kPlain: std::memcpy(pv, element, psa->cbElements); break;
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  const Kind kind = KindOf(psa);
  // Strings and interfaces are passed as the pointer itself, which may be null.
  if (pv == nullptr && (kind == Kind::kVariant || kind == Kind::kPlain)) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = LocateElement(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  switch (kind) {
    case Kind::kBstr: {
      // A null string is stored as an empty one.
      const BSTR copy = CopyString(static_cast<BSTR>(pv));
      if (copy == nullptr) {
        hr = E_OUTOFMEMORY;
      } else {
        BSTR* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = copy;
      }
      break;
    }
    case Kind::kUnknown: {
      IUnknown* p = static_cast<IUnknown*>(pv);
      if (p != nullptr) p->AddRef();
      IUnknown** slot = static_cast<IUnknown**>(element);
      IUnknown* old = *slot;
      *slot = p;
      if (old != nullptr) old->Release();
      break;
    }
    case Kind::kDispatch: {
      IDispatch* p = static_cast<IDispatch*>(pv);
      if (p != nullptr) p->AddRef();
      IDispatch** slot = static_cast<IDispatch**>(element);
      IDispatch* old = *slot;
      *slot = p;
      if (old != nullptr) old->Release();
      break;
    }
    case Kind::kVariant: {
      // Copy first so that a failed copy leaves the element as it was.
      VARIANT copy;
      VariantInit(&copy);
      hr = VariantCopy(&copy, static_cast<const VARIANT*>(pv));
      if (SUCCEEDED(hr)) {
        VARIANT* slot = static_cast<VARIANT*>(element);
        hr = VariantClear(slot);
        if (SUCCEEDED(hr)) {
          std::memcpy(static_cast<void*>(slot), &copy, sizeof copy);
        } else {
          VariantClear(&copy);
        }
      }
      break;
    }
    case Kind::kPlain: std::memcpy(element, pv, psa->cbElements); break;
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  // Only a descriptor that names its type can tell it.
  if (psa->fFeatures & FADF_RECORD) {
    *pvt = VT_RECORD;
  } else if (psa->fFeatures & FADF_HAVEIID) {
    *pvt = (psa->fFeatures & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = StoredVartype(psa);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
  if (psa == nullptr || pguid == nullptr || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  std::memcpy(pguid, BlockOf(psa), sizeof(GUID));
  return S_OK;
}

HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid) {
  if (psa == nullptr || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  StoreIid(psa, guid);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

}  // extern "C"
