// The measured operations. Every call comes twice: through a wrapper member,
// and as its hand-written twin, which builds the same DISPPARAMS on the stack,
// calls IDispatch::Invoke on the same server and converts the result by hand.
// Each operation answers whether the call succeeded with the expected value
// (a check of a few instructions, the same on both sides).
#pragma once

#include "VardelServicesWrappersV07.h"
#include "bench/null_server.h"

namespace vardel_bench {

// Everything a call needs: the server and a wrapper of each kind on it.
struct Fixture {
  NullServer server;
  IDispDataItem item{&server, FALSE};
  IDispDataServer items{&server, FALSE};
  IDispBus bus{&server, FALSE};
  // The lists that the list operations fill (fresh ones, made and destroyed
  // by the caller), and the number of elements they expect.
  CStringArray* strings = nullptr;
  CDWordArray* numbers = nullptr;
  INT_PTR expected = 0;
};

using Operation = bool (*)(Fixture&);

// --- Calls through the wrappers (cases.cpp) -------------------------------------
bool WrapperGetLong(Fixture& f);
bool WrapperAdd(Fixture& f);
bool WrapperPutString(Fixture& f);
bool WrapperGetRawString(Fixture& f);
bool WrapperGetStringObject(Fixture& f);
bool WrapperStringList(Fixture& f);
bool WrapperNumberList(Fixture& f);

// --- The hand-written twins (hand_calls.cpp) ------------------------------------
bool HandGetLong(Fixture& f);
bool HandAdd(Fixture& f);
bool HandPutString(Fixture& f);
bool HandGetRawString(Fixture& f);
bool HandGetStringObject(Fixture& f);
bool HandStringList(Fixture& f);
bool HandNumberList(Fixture& f);

// The texts the calls send.
constexpr const wchar_t* kItemName = L"Tank2.Level";
constexpr const wchar_t* kNewComment = L"Checked by shift B";
constexpr const wchar_t* kBusAddress = L"1/0";

}  // namespace vardel_bench
