// Shared fixture of the core tests: a fake server, and the live counters
// checked at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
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
constexpr const wchar_t* kOleText = L"E_UNEXPECTED - Unexpected COleException thrown in a Dispatch call";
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

}  // namespace core_tests
