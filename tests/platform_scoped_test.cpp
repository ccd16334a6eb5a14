// The platform's owners of automation data: a move hands the content over
// and leaves the source empty, an assignment frees what was held before, and
// a ComRef holds exactly one reference for as long as it holds the object.
#include <gtest/gtest.h>

#include <utility>

#include "ole_counters.h"
#include "platform/alloc_control.h"
#include "platform/ole/scoped.h"
#include "testing/fake_server.h"

namespace {

using platform_ole::ComRef;
using platform_ole::ScopedBstr;
using platform_ole::ScopedSafeArray;
using platform_ole::ScopedVariant;

TEST(PlatformScoped, StringsMoveAndAnAssignmentFreesTheOldOne) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const long before = platform_alloc::LiveBstrs();
  {
    ScopedBstr first(SysAllocString(L"first"));
    ScopedBstr moved(std::move(first));
    EXPECT_EQ(nullptr, first.Get());
    EXPECT_STREQ(L"first", moved.Get());
    ScopedBstr second(SysAllocString(L"second"));
    moved = std::move(second);
    EXPECT_EQ(before + 1, platform_alloc::LiveBstrs());
    EXPECT_STREQ(L"second", moved.Get());
    BSTR handed = moved.Detach();
    EXPECT_EQ(nullptr, moved.Get());
    SysFreeString(handed);
  }
  EXPECT_EQ(before, platform_alloc::LiveBstrs());
}

TEST(PlatformScoped, VariantsAndArraysMoveAndAnAssignmentFreesTheOldOne) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const long strings = platform_alloc::LiveBstrs();
  const long arrays = platform_alloc::LiveSafeArrays();
  {
    ScopedVariant text;
    text->vt = VT_BSTR;
    text->bstrVal = SysAllocString(L"held");
    ScopedVariant moved(std::move(text));
    EXPECT_EQ(VT_EMPTY, text->vt);
    EXPECT_EQ(VT_BSTR, moved->vt);
    ScopedVariant number;
    number->vt = VT_I4;
    number->lVal = 7;
    moved = std::move(number);
    EXPECT_EQ(strings, platform_alloc::LiveBstrs());
    EXPECT_EQ(7, moved->lVal);

    ScopedSafeArray array(SafeArrayCreateVector(VT_I4, 0, 2));
    ScopedSafeArray other(std::move(array));
    EXPECT_FALSE(array);
    other = ScopedSafeArray(SafeArrayCreateVector(VT_I4, 0, 3));
    EXPECT_EQ(arrays + 1, platform_alloc::LiveSafeArrays());
  }
  EXPECT_EQ(strings, platform_alloc::LiveBstrs());
  EXPECT_EQ(arrays, platform_alloc::LiveSafeArrays());
}

TEST(PlatformScoped, AComRefHoldsOneReferenceWhereverItGoes) {
  vardel_testing::FakeServer server;  // its count starts at the creator's 1
  {
    ComRef<IDispatch> adopted = ComRef<IDispatch>::Adopt(&server);
    EXPECT_EQ(1, server.RefCount());
    ComRef<IDispatch> shared = ComRef<IDispatch>::Share(&server);
    EXPECT_EQ(2, server.RefCount());
    ComRef<IDispatch> copy(shared);
    EXPECT_EQ(3, server.RefCount());
    ComRef<IDispatch> moved(std::move(copy));
    EXPECT_FALSE(copy);
    EXPECT_EQ(3, server.RefCount());
    copy = moved;
    EXPECT_EQ(4, server.RefCount());
    copy = std::move(moved);  // drops the reference copy held
    EXPECT_EQ(3, server.RefCount());
    *shared.Out() = nullptr;  // an out argument: the old reference goes first
    EXPECT_EQ(2, server.RefCount());
    IDispatch* handed = copy.Detach();
    EXPECT_EQ(2, server.RefCount());
    handed->Release();
    EXPECT_EQ(1, server.RefCount());
    server.AddRef();  // the creator's reference, which `adopted` gives back
  }
  EXPECT_EQ(1, server.RefCount());
}

}  // namespace
