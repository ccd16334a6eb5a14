// Where the platform layer's live counts of automation strings and safe
// arrays, and its allocation switch for them, are available: only where the
// OLE part is the layer's own. On Windows the system's OLE Automation makes
// those objects and keeps no such account.
#pragma once

#include <gtest/gtest.h>

namespace vardel_test_support {

constexpr bool kOleCountersAvailable =
#if defined(_WIN32)
    false;
#else
    true;
#endif

}  // namespace vardel_test_support

// Skips the rest of the current test where the counts are not available.
#define VARDEL_SKIP_WITHOUT_OLE_COUNTERS()                                          \
  do {                                                                              \
    if (!vardel_test_support::kOleCountersAvailable)                                \
      GTEST_SKIP() << "the system's OLE Automation keeps no count of its objects"; \
  } while (0)
