// The simulator when memory runs out: every allocation of a call failing in
// turn ends the call with E_OUTOFMEMORY (or, where the wrapper's own
// allocation failed, the wrapper's E_UNEXPECTED), never with a status that
// blames the caller's arguments, and leaks nothing.
#include <functional>

#include "ole_counters.h"
#include "sim_support.h"

namespace sim_tests {
namespace {

using SimMemoryTest = SimSampleTest;

TEST_F(SimMemoryTest, EveryFailedAllocationEndsInOutOfMemory) {
  // The allocation switch works where the OLE part is the layer's own: on
  // Windows most allocations of a call are the system's.
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  IDispatch* p = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&p));
  IDispDataServer ds(p, TRUE);
  p = nullptr;
  ASSERT_EQ(S_OK, ds.Add(0, L"Line3_Temperature", 0, &p));
  IDispDataItem item(p, TRUE);

  struct Case {
    const char* what;
    std::function<long(VardelServicesDispatchDriver**)> call;
  };
  const Case cases[] = {
      {"root Open",
       [&](VardelServicesDispatchDriver** w) {
         *w = &root;
         IDispatch* d = nullptr;
         const long hr = root.Open(path.c_str(), &d);
         IDispController opened(d, TRUE);
         return hr;
       }},
      {"controller GetName",
       [&](VardelServicesDispatchDriver** w) {
         *w = &c;
         CString name;
         return c.GetName(&name);
       }},
      {"controller SetProperty",
       [&](VardelServicesDispatchDriver** w) {
         *w = &c;
         return c.SetProperty(1, L"Line3_Temperature", L"Comment", L"a new comment");
       }},
      {"data server Add",
       [&](VardelServicesDispatchDriver** w) {
         *w = &ds;
         IDispatch* d = nullptr;
         const long hr = ds.Add(0, L"Line3_Temperature", 0, &d);
         IDispDataItem added(d, TRUE);
         return hr;
       }},
      {"item GetFormattedValueString",
       [&](VardelServicesDispatchDriver** w) {
         *w = &item;
         CString value;
         return item.GetFormattedValueString(0, &value);
       }},
  };
  for (const Case& k : cases) {
    int failures = 0;
    for (long n = 1; n < 200; ++n) {
      VardelServicesDispatchDriver* wrapper = nullptr;
      platform_alloc::FailNth(n);
      const long hr = k.call(&wrapper);
      const bool reached = !platform_alloc::FailureArmed();
      platform_alloc::FailNth(0);
      if (!reached) {
        EXPECT_EQ(S_OK, hr) << k.what << ": " << N(Text(wrapper->GetErrorDescription()));
        break;
      }
      if (hr == S_OK) continue;  // the failed allocation was retried or not needed
      ++failures;
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_UNEXPECTED)
          << k.what << ", allocation " << n << " failing: status 0x" << std::hex
          << (static_cast<unsigned long>(hr) & 0xFFFFFFFFul) << " "
          << N(Text(wrapper->GetErrorDescription()));
    }
    EXPECT_GT(failures, 0) << k.what << ": no allocation failed the call";
  }
}

}  // namespace
}  // namespace sim_tests
