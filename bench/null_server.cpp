/*
 * Answers IDispatch calls with fixed values picked by DISPID, without looking at the arguments.
 * List answers come from a single slot: SetNextArray fills it, and the next list call in Invoke
 * empties it into the result. The state is in plain members without locking, so one server belongs
 * to one thread at a time.
 */
#include "bench/null_server.h"

#include "bench/heap_count.h"

namespace vardel_bench {

NullServer::NullServer() = default;

NullServer::~NullServer() {
  if (next_) SafeArrayDestroy(next_);
}

HRESULT NullServer::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppvObject = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG NullServer::AddRef() { return ++refs_; }

// The object lives on the benchmark's stack: the count only has to balance.
ULONG NullServer::Release() { return --refs_; }

HRESULT NullServer::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT NullServer::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT NullServer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// An array still waiting is destroyed first; null just empties the slot.
void NullServer::SetNextArray(SAFEARRAY* array) {
  if (next_) SafeArrayDestroy(next_);
  next_ = array;
}

// The result is overwritten without being cleared, so it must hold nothing that needs freeing.
HRESULT NullServer::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS*,
                           VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  switch (dispIdMember) {
    case kCookieId:
      if (!pVarResult) return E_INVALIDARG;
      pVarResult->vt = VT_I4;
      pVarResult->lVal = kCookieValue;
      return S_OK;
    case kCommentId: {
      // Tested before the result pointer, because a put passes null there. The new text is
      // dropped, and later gets still answer kCommentText.
      if (wFlags & DISPATCH_PROPERTYPUT) return S_OK;
      if (!pVarResult) return E_INVALIDARG;
      const long before = counting_ ? HeapAllocations() : 0;
      pVarResult->vt = VT_BSTR;
      pVarResult->bstrVal = SysAllocString(kCommentText);
      if (counting_) ownAllocations_ += HeapAllocations() - before;
      return pVarResult->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case kAddId:
      if (!pVarResult) return E_INVALIDARG;
      pVarResult->vt = VT_DISPATCH;
      pVarResult->pdispVal = this;
      AddRef();
      return S_OK;
    case kAddressesId:
    case kBusSizesId: {
      if (!pVarResult) return E_INVALIDARG;
      VARTYPE vt = VT_EMPTY;
      // With nothing queued the call still succeeds, but with an empty result.
      if (!next_ || FAILED(SafeArrayGetVartype(next_, &vt))) {
        pVarResult->vt = VT_EMPTY;
        return S_OK;
      }
      // The element type comes from the array, not from the DISPID.
      pVarResult->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
      pVarResult->parray = next_;
      // Ownership has moved to the result; a pointer kept here would be destroyed twice.
      next_ = nullptr;
      return S_OK;
    }
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace vardel_bench
