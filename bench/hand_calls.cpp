// The hand-written twins: what a careful caller writes when it builds the
// call itself. Each gives the same guarantees as its wrapper member: the
// standard frame (IID_NULL, the user's locale, EXCEPINFO and argument-error
// out-parameters), its exception strings freed on failure, the result
// converted only when the server answered another type, every temporary
// freed.
#include <algorithm>
#include <cstring>

#include "bench/cases.h"

namespace vardel_bench {
namespace {

void FreeExcepInfo(EXCEPINFO& excep) {
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
}

// One Invoke with the out-parameters every call passes.
HRESULT Call(IDispatch* dispatch, DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) {
  EXCEPINFO excep;
  std::memset(&excep, 0, sizeof excep);
  UINT argErr = 0;
  const HRESULT hr =
      dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argErr);
  if (FAILED(hr)) FreeExcepInfo(excep);
  return hr;
}

// Brings the result to type vt; on failure the result is cleared.
HRESULT Expect(VARIANT& result, VARTYPE vt) {
  if (result.vt == vt) return S_OK;
  const HRESULT hr = VariantChangeType(&result, &result, 0, vt);
  if (FAILED(hr)) VariantClear(&result);
  return hr;
}

// The array of a list result; null when the answer holds none of type vt.
SAFEARRAY* TakeArray(VARIANT& result, VARTYPE vt) {
  if (result.vt != (VT_ARRAY | vt)) {
    VariantClear(&result);
    return nullptr;
  }
  return result.parray;
}

}  // namespace

__attribute__((noinline)) bool HandGetLong(Fixture& f) {
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Call(&f.server, kCookieId, DISPATCH_PROPERTYGET, params, &result);
  long value = 0;
  if (SUCCEEDED(hr)) hr = Expect(result, VT_I4);
  if (SUCCEEDED(hr)) value = result.lVal;
  return hr == S_OK && value == kCookieValue;
}

__attribute__((noinline)) bool HandAdd(Fixture& f) {
  VARIANTARG args[3];
  args[2].vt = VT_I4;
  args[2].lVal = 1;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(kItemName);
  if (!args[1].bstrVal) return false;
  args[0].vt = VT_I4;
  args[0].lVal = 0;
  DISPPARAMS params = {args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Call(&f.server, kAddId, DISPATCH_METHOD, params, &result);
  SysFreeString(args[1].bstrVal);
  IDispatch* added = nullptr;
  if (SUCCEEDED(hr)) hr = Expect(result, VT_DISPATCH);
  if (SUCCEEDED(hr)) added = result.pdispVal;
  if (added) added->Release();
  return hr == S_OK && added == &f.server;
}

__attribute__((noinline)) bool HandPutString(Fixture& f) {
  VARIANTARG arg;
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(kNewComment);
  if (!arg.bstrVal) return false;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&arg, &named, 1, 1};
  const HRESULT hr = Call(&f.server, kCommentId, DISPATCH_PROPERTYPUT, params, nullptr);
  SysFreeString(arg.bstrVal);
  return hr == S_OK;
}

__attribute__((noinline)) bool HandGetRawString(Fixture& f) {
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Call(&f.server, kCommentId, DISPATCH_PROPERTYGET, params, &result);
  if (SUCCEEDED(hr)) hr = Expect(result, VT_BSTR);
  BSTR text = SUCCEEDED(hr) ? result.bstrVal : nullptr;  // handed over to the caller
  const bool ok = hr == S_OK && text && text[0] == kCommentText[0];
  SysFreeString(text);
  return ok;
}

__attribute__((noinline)) bool HandGetStringObject(Fixture& f) {
  CString text;
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Call(&f.server, kCommentId, DISPATCH_PROPERTYGET, params, &result);
  if (SUCCEEDED(hr)) hr = Expect(result, VT_BSTR);
  if (SUCCEEDED(hr)) {
    text = result.bstrVal;
    SysFreeString(result.bstrVal);
  }
  return hr == S_OK && text.GetString()[0] == kCommentText[0];
}

// The plain loops: the array's data read in place into a list sized once,
// the fastest way to build the list by hand (an Add per element is slower).
__attribute__((noinline)) bool HandStringList(Fixture& f) {
  CStringArray& list = *f.strings;
  list.RemoveAll();
  VARIANTARG args[3];
  args[2].vt = VT_BSTR;
  args[2].bstrVal = SysAllocString(kBusAddress);
  if (!args[2].bstrVal) return false;
  args[1].vt = VT_I4;
  args[1].lVal = 0;
  args[0].vt = VT_I4;
  args[0].lVal = 0;
  DISPPARAMS params = {args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = Call(&f.server, kAddressesId, DISPATCH_METHOD, params, &result);
  SysFreeString(args[2].bstrVal);
  if (FAILED(hr)) return false;
  SAFEARRAY* array = TakeArray(result, VT_BSTR);
  if (!array) return false;
  BSTR* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
    const ULONG count = array->rgsabound[0].cElements;
    list.SetSize(count);
    CString* out = list.GetData();
    for (ULONG i = 0; i < count; ++i) out[i] = data[i];
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
  return list.GetSize() == f.expected;
}

__attribute__((noinline)) bool HandNumberList(Fixture& f) {
  CDWordArray& list = *f.numbers;
  list.RemoveAll();
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = Call(&f.server, kBusSizesId, DISPATCH_METHOD, params, &result);
  if (FAILED(hr)) return false;
  SAFEARRAY* array = TakeArray(result, VT_I4);
  if (!array) return false;
  DWORD* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
    const ULONG count = array->rgsabound[0].cElements;
    list.SetSize(count);
    std::copy(data, data + count, list.GetData());  // compiles to one memmove
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
  return list.GetSize() == f.expected;
}

}  // namespace vardel_bench
