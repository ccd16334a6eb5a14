// Where the platform layer's live counts of automation strings and safe
// arrays, and its allocation switch for them, are available: only where the
// OLE part is the layer's own. On Windows the system's OLE Automation makes
// those objects and keeps no such account.
#pragma once

#include <gtest/gtest.h>

#include "platform/test_hooks.h"

namespace vardel_test_support {

// True where the OLE part is this layer's own, false where the system's
// takes its place. The few expectations where this layer keeps an answer of
// its own (the system's is a crash, a leak or lost data) check it only here.
constexpr bool kOwnOleLayer =
#if defined(_WIN32)
    false;
#else
    true;
#endif

constexpr bool kOleCountersAvailable = kOwnOleLayer;

}  // namespace vardel_test_support

// Skips the rest of the current test where the counts are not available.
#define VARDEL_SKIP_WITHOUT_OLE_COUNTERS()                                         \
  do {                                                                             \
    if (!vardel_test_support::kOleCountersAvailable)                               \
      GTEST_SKIP() << "the system's OLE Automation keeps no count of its objects"; \
  } while (0)

// Expects the live count of strings or arrays to be n where the layer keeps
// the count; checks nothing elsewhere. Takes a message with << like EXPECT_EQ.
#define VARDEL_EXPECT_LIVE_BSTRS(n)                  \
  if (!vardel_test_support::kOleCountersAvailable) { \
  } else                                             \
    EXPECT_EQ(platform_alloc::LiveBstrs(), (n))
#define VARDEL_EXPECT_LIVE_SAFEARRAYS(n)             \
  if (!vardel_test_support::kOleCountersAvailable) { \
  } else                                             \
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), (n))

namespace vardel_test_support {

// Fixture of the OLE tests: no armed allocation failure outlives a test, and
// the strings and arrays live at its start are what is live at its end.
class LiveCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bstrs_ = platform_alloc::LiveBstrs();
    arrays_ = platform_alloc::LiveSafeArrays();
  }
  void TearDown() override {
    platform_alloc::FailNth(0);
    VARDEL_EXPECT_LIVE_BSTRS(bstrs_) << "strings leaked";
    VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_) << "arrays leaked";
  }
  long bstrs_ = 0;
  long arrays_ = 0;
};

}  // namespace vardel_test_support
