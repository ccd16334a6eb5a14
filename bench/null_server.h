// A server that does nothing but answer: the floor under every measured call.
// It keeps no record of the calls; each member answers with a fixed value, so
// what a benchmark measures is the caller's side of the call.
#pragma once

#include "platform/platform.h"

namespace vardel_bench {

// DISPIDs and answers, the same for the wrapper and its hand-written twin.
constexpr DISPID kCookieId = 9;      // data item: VT_I4 property
constexpr DISPID kCommentId = 8;     // data item: string property (get and put)
constexpr DISPID kAddId = 100;       // data server: Add(I4, BSTR, I4) -> VT_DISPATCH
constexpr DISPID kAddressesId = 34;  // bus: strings array
constexpr DISPID kBusSizesId = 35;   // bus: 32-bit numbers array
constexpr LONG kCookieValue = 4711;
constexpr const wchar_t* kCommentText = L"Conveyor 3 motor speed setpoint";

class NullServer : public IDispatch {
 public:
  NullServer();
  NullServer(const NullServer&) = delete;
  NullServer& operator=(const NullServer&) = delete;
  ~NullServer();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // The array that the next list call hands out (the caller destroys it);
  // the server takes ownership until then.
  void SetNextArray(SAFEARRAY* array);

  // While counting, the server adds up the heap allocations it makes itself
  // (the result strings), so that a benchmark can tell its own from the
  // caller's.
  void SetCounting(bool on) { counting_ = on; }
  long OwnAllocations() const { return ownAllocations_; }

  ULONG RefCount() const { return refs_; }

 private:
  ULONG refs_ = 1;
  SAFEARRAY* next_ = nullptr;
  bool counting_ = false;
  long ownAllocations_ = 0;
};

}  // namespace vardel_bench
