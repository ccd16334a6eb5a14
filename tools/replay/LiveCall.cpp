// A recorded call made again on a live object.
#include "tools/replay/LiveCall.h"

#include <cstring>

namespace vardel_replay {

void ClearValue(VARIANT* v) {
  if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) {
    if (v->parray) SafeArrayDestroy(v->parray);
    VariantInit(v);
    return;
  }
  VariantClear(v);
}

LiveCall::LiveCall(const vardel_record::Call& recorded, const ObjectFor& object)
    : call_(recorded), args_(recorded.args.size()), storage_(recorded.args.size()) {
  std::memset(&excep_, 0, sizeof excep_);
  for (VARIANT& v : args_) VariantInit(&v);
  for (VARIANT& v : storage_) VariantInit(&v);
  const std::size_t count = recorded.args.size();
  // Named arguments come first in rgvarg, as the caller placed them.
  for (std::size_t k = count; k-- > 0;)
    if (recorded.args[k].name) named_.push_back(*recorded.args[k].name);
  for (std::size_t k = 0; k < count && SUCCEEDED(built_); ++k) {
    const vardel_record::Value& in = recorded.args[k].in;
    VARIANT& slot = args_[count - 1 - k];
    if (!(in.vt & VT_BYREF)) {
      built_ = vardel_record::VariantFromValue(in, &slot, object);
      if (FAILED(built_)) VariantInit(&slot);
      continue;
    }
    const VARTYPE base = static_cast<VARTYPE>(in.vt & ~VT_BYREF);
    slot.vt = in.vt;
    slot.byref = nullptr;
    if (in.nullReference) continue;
    VARIANT& store = storage_[k];
    if (base == VT_VARIANT) {
      if (!in.referent.empty())
        built_ = vardel_record::VariantFromValue(in.referent[0], &store, object);
      slot.pvarVal = &store;
    } else {
      vardel_record::Value content = in;
      content.vt = base;
      built_ = vardel_record::VariantFromValue(content, &store, object);
      slot.byref = &store.llVal;  // every member of the union starts there
    }
    if (FAILED(built_)) VariantInit(&store);
  }
}

LiveCall::~LiveCall() {
  const std::size_t count = args_.size();
  for (std::size_t k = 0; k < count; ++k) {
    VARIANT& slot = args_[count - 1 - k];
    if (!(slot.vt & VT_BYREF)) ClearValue(&slot);
    ClearValue(&storage_[k]);
  }
  SysFreeString(excep_.bstrSource);
  SysFreeString(excep_.bstrDescription);
  SysFreeString(excep_.bstrHelpFile);
}

HRESULT LiveCall::Invoke(IDispatch* target) {
  if (FAILED(built_)) return built_;
  DISPPARAMS params;
  params.rgvarg = args_.empty() ? nullptr : args_.data();
  params.cArgs = static_cast<UINT>(args_.size());
  params.rgdispidNamedArgs = named_.empty() ? nullptr : named_.data();
  params.cNamedArgs = static_cast<UINT>(named_.size());
  UINT argErr = 0;
  HRESULT hr = target->Invoke(call_.dispid, IID_NULL, call_.lcid, call_.flags, &params,
                              call_.hasResult ? result_.Get() : nullptr, &excep_, &argErr);
  if (hr == DISP_E_EXCEPTION && excep_.pfnDeferredFillIn) {
    excep_.pfnDeferredFillIn(&excep_);
    excep_.pfnDeferredFillIn = nullptr;
  }
  return hr;
}

}  // namespace vardel_replay
