// Shared fixture of the core tests: a fake server, and the live counters
// checked at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "platform/test_hooks.h"
#include "testing/fake_server.h"

namespace core_tests {

using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::FakeServer;
using vardel_testing::Value;

constexpr const wchar_t* kNullDispatch =
    L"0x80004003 - Internal coding error - attempt to call Invoke with NULL Dispatch pointer";
constexpr const wchar_t* kInvalidPointer =
    L"0x80004003 - Internal coding error - invalid pointer passed to Dispatch Driver.";
constexpr const wchar_t* kOleText =
    L"E_UNEXPECTED - Unexpected COleException thrown in a Dispatch call";
constexpr const wchar_t* kCExceptionText =
    L"E_UNEXPECTED - Unexpected CException thrown in a Dispatch call";

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bstrs_ = platform_alloc::LiveBstrs();
    arrays_ = platform_alloc::LiveSafeArrays();
    exceptions_ = AfxLiveExceptionCount();
  }
  void TearDown() override {
    platform_alloc::FailNth(0);
    EXPECT_EQ(bstrs_, platform_alloc::LiveBstrs()) << "automation strings leaked";
    EXPECT_EQ(arrays_, platform_alloc::LiveSafeArrays()) << "safe arrays leaked";
    EXPECT_EQ(exceptions_, AfxLiveExceptionCount()) << "exception objects leaked";
    EXPECT_EQ(1, server.RefCount()) << "server references out of balance";
  }

  FakeServer server;

 private:
  long bstrs_ = 0;
  long arrays_ = 0;
  long exceptions_ = 0;
};

inline std::wstring Text(const CString& s) { return std::wstring(s.GetString()); }

// One argument as a member's table row expects the server to receive it.
struct SentArg {
  VARTYPE vt;  // VT_BYREF included
  Value value;
};

// Checks the call a server received against a table row: DISPID, kind,
// whether a result was asked for, the put's one named argument, and the
// arguments in the caller's order.
inline void ExpectRowCall(const Call& call, DISPID dispid, WORD kind, bool result,
                          const std::vector<SentArg>& args) {
  EXPECT_EQ(dispid, call.dispid);
  EXPECT_EQ(kind, call.flags);
  EXPECT_EQ(result, call.hadResult);
  const std::vector<DISPID> named = kind == DISPATCH_PROPERTYPUT
                                        ? std::vector<DISPID>{DISPID_PROPERTYPUT}
                                        : std::vector<DISPID>{};
  EXPECT_EQ(named, call.named);
  ASSERT_EQ(args.size(), call.args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(args[i].vt, call.args[i].vt)
        << "argument " << i << ": " << vardel_testing::TypeName(args[i].vt) << " expected, "
        << vardel_testing::TypeName(call.args[i].vt) << " sent";
    EXPECT_EQ(args[i].value, call.args[i].value) << "argument " << i;
  }
}

// A null pointer that a member refuses without a call.
template <class W>
struct Refusal {
  const char* what;
  bool ownTest;  // refused before the test for an attached object
  std::function<HRESULT(W&)> call;
};

// One server member of wrapper W as a row of its table.
template <class W>
struct MemberRow {
  const char* name;
  DISPID dispid;
  WORD kind;
  bool result;  // a result location is passed
  std::vector<SentArg> args;
  Answer answer;
  // Calls the member with prepared outputs and expects `expected`; after
  // success the outputs hold the answer's values, after a failure what they
  // held before (lists as their shape leaves them).
  std::function<void(W&, HRESULT expected)> drive;
  std::vector<Refusal<W>> refusals;
};

// Rows of the plain property gets: the answer's value after success, the
// caller's value after a failure, and a null pointer refused by the call.
template <class W>
MemberRow<W> LongGet(const char* name, DISPID dispid, long (W::*member)(long*)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {},
          Answer::Ok(Value::I4(-7)),
          [member](W& w, HRESULT expected) {
            long value = 55;
            EXPECT_EQ(expected, (w.*member)(&value));
            EXPECT_EQ(SUCCEEDED(expected) ? -7 : 55, value);
          },
          {{"null long*", false, [member](W& w) { return (w.*member)(nullptr); }}}};
}

template <class W>
MemberRow<W> BoolGet(const char* name, DISPID dispid, long (W::*member)(BOOL*)) {
  return {name,
          dispid,
          DISPATCH_PROPERTYGET,
          true,
          {},
          Answer::Ok(Value::Bool(true)),
          [member](W& w, HRESULT expected) {
            BOOL value = 7;
            EXPECT_EQ(expected, (w.*member)(&value));
            EXPECT_EQ(SUCCEEDED(expected) ? TRUE : 7, value);
          },
          {{"null BOOL*", false, [member](W& w) { return (w.*member)(nullptr); }}}};
}

// Runs one row against server: the call as the row gives it, a server
// failure (rejected, with its text), no attached object, and each of the
// row's null pointers.
template <class W>
void CheckRow(FakeServer& server, const MemberRow<W>& row, HRESULT rejected,
              const wchar_t* rejectedText) {
  SCOPED_TRACE(row.name);
  W wrapper(&server, FALSE);

  // Success: the call as the row gives it.
  server.ClearCalls();
  server.Push(row.answer);
  row.drive(wrapper, S_OK);
  EXPECT_TRUE(wrapper.GetErrorDescription().IsEmpty());
  EXPECT_EQ(0u, server.PendingAnswers());
  ASSERT_EQ(1u, server.CallCount());
  const Call& call = server.LastCall();
  ExpectRowCall(call, row.dispid, row.kind, row.result, row.args);

  // A server failure: its status and text, outputs as they were.
  server.ClearCalls();
  server.Push(Answer::Exception(rejected, rejectedText));
  row.drive(wrapper, rejected);
  EXPECT_EQ(rejectedText, Text(wrapper.GetErrorDescription()));
  EXPECT_EQ(1u, server.CallCount());

  // No attached object.
  W empty;
  row.drive(empty, E_POINTER);
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));

  // Null pointers: refused without a call, the member's own tests even
  // before the test for an attached object.
  server.ClearCalls();
  for (const Refusal<W>& refusal : row.refusals) {
    SCOPED_TRACE(refusal.what);
    EXPECT_EQ(E_POINTER, refusal.call(wrapper));
    EXPECT_EQ(kInvalidPointer, Text(wrapper.GetErrorDescription()));
    W none;
    EXPECT_EQ(E_POINTER, refusal.call(none));
    EXPECT_EQ(refusal.ownTest ? kInvalidPointer : kNullDispatch, Text(none.GetErrorDescription()));
  }
  EXPECT_EQ(0u, server.CallCount());
}

}  // namespace core_tests
