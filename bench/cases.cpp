// The operations through the wrapper members.
#include "bench/cases.h"

namespace vardel_bench {

__attribute__((noinline)) bool WrapperGetLong(Fixture& f) {
  long value = 0;
  const long hr = f.item.GetCookie(&value);
  return hr == S_OK && value == kCookieValue;
}

// The server answers Add with its own address and one more reference. That reference is given back
// here, and the pointer is afterwards only compared, not followed.
__attribute__((noinline)) bool WrapperAdd(Fixture& f) {
  IDispatch* added = nullptr;
  const long hr = f.items.Add(1, kItemName, 0, &added);
  if (added) added->Release();
  return hr == S_OK && added == &f.server;
}

__attribute__((noinline)) bool WrapperPutString(Fixture& f) {
  return f.item.SetComment(kNewComment) == S_OK;
}

// The first character is compared before the string is freed; SysFreeString accepts the null left
// by a failed call.
__attribute__((noinline)) bool WrapperGetRawString(Fixture& f) {
  BSTR text = nullptr;
  const long hr = f.item.GetComment(&text);
  const bool ok = hr == S_OK && text && text[0] == kCommentText[0];
  SysFreeString(text);
  return ok;
}

__attribute__((noinline)) bool WrapperGetStringObject(Fixture& f) {
  CString text;
  const long hr = f.item.GetComment(&text);
  return hr == S_OK && text.GetString()[0] == kCommentText[0];
}

// Needs f.strings set and an array queued with SetNextArray before each call, because the server
// gives a queued array out only once.
__attribute__((noinline)) bool WrapperStringList(Fixture& f) {
  const long hr = f.bus.EnumerateAvailableAddresses(kBusAddress, 0, 0, f.strings);
  return hr == S_OK && f.strings->GetSize() == f.expected;
}

__attribute__((noinline)) bool WrapperNumberList(Fixture& f) {
  const long hr = f.bus.EnumerateValidBusSizes(f.numbers);
  return hr == S_OK && f.numbers->GetSize() == f.expected;
}

}  // namespace vardel_bench
