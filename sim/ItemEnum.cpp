// The enumerator of a data server's items (_NewEnum): the items as they
// were when it was made, as VT_DISPATCH.
#include <algorithm>
#include <new>
#include <utility>

#include "sim/DataServer.h"

namespace vardel_sim {
namespace {

// Walks a fixed list of item records and hands each out as an item object in a VT_DISPATCH
// variant. The list belongs to the enumerator, so items added to the data server later do not
// appear in it. Next asks the server for an item object only on reaching its record; Skip and
// Reset just move the position, and Clone copies list and position. keep_ holds the data server so
// that the plain server_ pointer stays valid.
class ItemEnum : public RefCounted<IEnumVARIANT> {
 public:
  ItemEnum(ItemHost* server, std::vector<RecordPtr> items, size_t pos)
      : keep_(ComRef<IDispatch>::Share(server->Dispatch())),
        server_(server),
        items_(std::move(items)),
        pos_(pos) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
      *ppv = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (celt == 0) return S_OK;
    if (!rgVar) return E_POINTER;
    // Without a count, the caller of a larger request could not tell how many slots were filled.
    if (celt > 1 && !fetched) return E_INVALIDARG;
    ULONG got = 0;
    try {
      while (got < celt && pos_ < items_.size()) {
        IDispatch* item = server_->ViewOf(items_[pos_]);
        VariantInit(&rgVar[got]);
        rgVar[got].vt = VT_DISPATCH;
        // ViewOf's reference passes to the variant, so no AddRef here.
        rgVar[got].pdispVal = item;
        ++got;
        ++pos_;
      }
    } catch (const std::bad_alloc&) {
      // Releases the item objects already handed over, since a failed call reports none.
      for (ULONG k = 0; k < got; ++k) VariantClear(&rgVar[k]);
      return E_OUTOFMEMORY;
    }
    if (fetched) *fetched = got;
    return got == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    const size_t left = items_.size() - pos_;
    // Stops at the end: with 3 left, Skip(5) moves 3 and returns S_FALSE.
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** pp) override {
    if (!pp) return E_POINTER;
    *pp = new ItemEnum(server_, items_, pos_);
    return S_OK;
  }

 private:
  ComRef<IDispatch> keep_;  // the data server, alive while its enumerator is
  ItemHost* server_;
  std::vector<RecordPtr> items_;
  size_t pos_;
};

}  // namespace

IEnumVARIANT* NewItemEnum(ItemHost* server, std::vector<RecordPtr> items, size_t pos) {
  return new ItemEnum(server, std::move(items), pos);
}

}  // namespace vardel_sim
