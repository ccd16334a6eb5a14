// Nothing leaks: the platform's live counts of automation strings and safe
// arrays are the same before and after the call, also when one of the call's
// allocations fails.
#include <gtest/gtest.h>

#include "VardelServicesWrappersV07.h"
#include "platform/test_hooks.h"
#include "testing/fake_server.h"

using namespace vardel_testing;

TEST(DataItem, WritesBytesWithoutLeaking) {
  FakeServer server;
  IDispDataItem item(&server, FALSE);
  const BYTE bytes[] = {0x01, 0xFF};

  const long bstrs = platform_alloc::LiveBstrs();
  const long arrays = platform_alloc::LiveSafeArrays();
  EXPECT_EQ(item.WriteRawValue(bytes, 2, 0), S_OK);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs);
  EXPECT_EQ(platform_alloc::LiveSafeArrays(), arrays);

  // The byte buffer arrives as an array with no element type, its elements
  // recorded as I1: 0xFF is I1(-1).
  Value sent = Value::Array(VT_I1, 0, {Value::I1(1), Value::I1(-1)});
  sent.vt = VT_ARRAY;
  EXPECT_EQ(server.LastCall().args[0].vt, VT_ARRAY);
  EXPECT_EQ(server.LastCall().args[0].value, sent);

  // Each allocation in turn fails, until the call goes through.
  long status = E_OUTOFMEMORY;
  for (long n = 1; status == E_OUTOFMEMORY && n < 100; ++n) {
    platform_alloc::FailNth(n);
    status = item.WriteRawValue(bytes, 2, 0);
    platform_alloc::FailNth(0);
    EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs);
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), arrays);
  }
  EXPECT_EQ(status, S_OK);
}
