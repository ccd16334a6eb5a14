// Failures that the allocation-failure table and the fuzz targets found, each
// kept as the smallest case that shows it.
#include <functional>

#include "core_test_support.h"
#include "ole_counters.h"

namespace core_tests {
namespace {

// An error description that cannot be allocated: the member still returns
// its status, throws nothing, and leaves the description empty rather than
// showing the text of an earlier failure.
struct DescriptionCase {
  const char* name;
  HRESULT status;
  bool attached;
  // Scripts the server (if needed), arms the failure at the description and
  // makes the call.
  std::function<long(FakeServer&, IDispBus&)> call;
};

TEST_F(CoreTest, AnErrorDescriptionThatCannotBeStoredLeavesTheStatusAndAnEmptyText) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  constexpr HRESULT kServerStatus = static_cast<HRESULT>(0x80045001u);
  FakeServer object;
  const DescriptionCase cases[] = {
      {"invalid-pointer refusal", E_POINTER, true,
       [](FakeServer&, IDispBus& w) {
         platform_alloc::FailNth(1);
         return w.GetFirstAddress(static_cast<BSTR*>(nullptr));
       }},
      {"null-dispatch refusal", E_POINTER, false,
       [](FakeServer&, IDispBus& w) {
         long size = 0;
         platform_alloc::FailNth(1);
         return w.GetBusSize(&size);
       }},
      {"server exception", kServerStatus, true,
       [&](FakeServer& s, IDispBus& w) {
         s.SetHandler([&s](const Call&, const vardel_testing::InvokeParams& p) {
           const HRESULT hr = s.Respond(Answer::Exception(kServerStatus, L"the server's text"), p);
           platform_alloc::FailNth(2);  // the exception's copy of the text, then the description
           return hr;
         });
         return w.SetBusSize(4);
       }},
      {"platform exception", static_cast<HRESULT>(DISP_E_MEMBERNOTFOUND), true,
       [](FakeServer& s, IDispBus& w) {
         s.SetHandler([&s](const Call&, const vardel_testing::InvokeParams& p) {
           const HRESULT hr = s.Respond(Answer::Fail(DISP_E_MEMBERNOTFOUND), p);
           platform_alloc::FailNth(1);
           return hr;
         });
         return w.SetBusSize(4);
       }},
      {"result of the wrong type", static_cast<HRESULT>(DISP_E_TYPEMISMATCH), true,
       [&](FakeServer& s, IDispBus& w) {
         s.SetHandler([&](const Call&, const vardel_testing::InvokeParams& p) {
           const HRESULT hr = s.Respond(Answer::Ok(Value::Dispatch(&object)), p);
           platform_alloc::FailNth(1);
           return hr;
         });
         BSTR address = nullptr;
         const long status = w.GetFirstAddress(&address);
         EXPECT_EQ(nullptr, address);
         return status;
       }},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    IDispBus wrapper;
    // An earlier failure's text, shorter than the next one, so that the next
    // one needs memory of its own.
    if (c.attached) {
      wrapper.AttachDispatch(&server, FALSE);
      server.Push(Answer::Exception(E_FAIL, L"earlier"));
      wrapper.SetBusSize(1);
    } else {
      wrapper.ReportBadPointerError();
    }
    ASSERT_FALSE(wrapper.GetErrorDescription().IsEmpty());
    long status = S_OK;
    EXPECT_NO_THROW(status = c.call(server, wrapper));
    EXPECT_FALSE(platform_alloc::FailureArmed()) << "the failure did not land on the description";
    platform_alloc::FailNth(0);
    server.SetHandler(nullptr);
    EXPECT_EQ(c.status, status);
    EXPECT_TRUE(wrapper.GetErrorDescription().IsEmpty());
  }
  EXPECT_EQ(1, object.RefCount());
}

}  // namespace
}  // namespace core_tests
