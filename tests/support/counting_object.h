// COM objects for the OLE tests that count their references and the calls
// they receive. They live on the stack; Release never deletes them.
//
// CountingObject answers Invoke with invoke_hr and a copy of value.
#pragma once

#include "platform/platform.h"

namespace vardel_test_support {

class CountingObject final : public IDispatch {
 public:
  // is_dispatch false: the object answers QueryInterface for IUnknown only.
  explicit CountingObject(bool is_dispatch = true) : is_dispatch_(is_dispatch) {
    VariantInit(&value);
  }
  ~CountingObject() { VariantClear(&value); }
  CountingObject(const CountingObject&) = delete;
  CountingObject& operator=(const CountingObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (riid == IID_IUnknown || (is_dispatch_ && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    ++invokes;
    last_dispid = dispid;
    last_lcid = lcid;
    last_flags = flags;
    last_args = params != nullptr ? static_cast<int>(params->cArgs + params->cNamedArgs) : -1;
    if (SUCCEEDED(invoke_hr) && result != nullptr) VariantCopy(result, &value);
    return invoke_hr;
  }

  ULONG refs = 1;
  int queries = 0;
  int invokes = 0;
  HRESULT invoke_hr = E_NOTIMPL;
  VARIANT value;
  DISPID last_dispid = DISPID_UNKNOWN;
  LCID last_lcid = 0;
  WORD last_flags = 0;
  int last_args = -1;

 private:
  bool is_dispatch_;
};

// A class object on the stack that hands out its one product (QueryInterface
// on it), counts its references and records what it was asked.
class CountingFactory final : public IClassFactory {
 public:
  explicit CountingFactory(bool product_is_dispatch = true) : product(product_is_dispatch) {}
  CountingFactory(const CountingFactory&) = delete;
  CountingFactory& operator=(const CountingFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++creates;
    last_outer = outer;
    return product.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  ULONG refs = 1;
  int creates = 0;
  IUnknown* last_outer = nullptr;
  CountingObject product;
};

}  // namespace vardel_test_support
