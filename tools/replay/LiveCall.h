// A recorded call made again on a live object (internal to the replay
// library): the arguments built from the recorded values, by-reference ones
// in storage of the call's own, objects given by the caller's map.
#pragma once

#include <functional>
#include <vector>

#include "platform/ole/scoped.h"
#include "tools/record/Recording.h"

namespace vardel_replay {

// Frees what a variant holds, an array variant of VT_ARRAY alone too (the
// wrappers' byte buffer), which VariantClear leaves as it is.
void ClearValue(VARIANT* v);

class LiveCall {
 public:
  using ObjectFor = std::function<IUnknown*(long number, VARTYPE vt)>;

  // Builds the arguments; Built() tells whether every one could be (an
  // object the map does not know cannot). Throws std::bad_alloc.
  LiveCall(const vardel_record::Call& recorded, const ObjectFor& object);
  ~LiveCall();
  LiveCall(const LiveCall&) = delete;
  LiveCall& operator=(const LiveCall&) = delete;

  HRESULT Built() const { return built_; }
  // Invokes the recorded member on target; the status.
  HRESULT Invoke(IDispatch* target);

  // After Invoke: the result, the exception, and argument k (the caller's
  // order) as the callee left it (a by-reference argument points to the
  // call's storage).
  const VARIANT& Result() const { return *result_.Get(); }
  const EXCEPINFO& Exception() const { return excep_; }
  const VARIANT& Arg(std::size_t k) const { return args_[args_.size() - 1 - k]; }

 private:
  const vardel_record::Call& call_;
  HRESULT built_ = S_OK;
  std::vector<VARIANT> args_;     // rgvarg: the last argument first
  std::vector<VARIANT> storage_;  // what by-reference arguments point to, one per argument
  std::vector<DISPID> named_;
  platform_ole::ScopedVariant result_;
  EXCEPINFO excep_;
};

}  // namespace vardel_replay
