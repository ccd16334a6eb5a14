// Automation strings and the allocation gate behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/alloc_control.h"
#include "platform/platform.h"
#include "ole_counters.h"

namespace {

// Checks how automation strings are laid out, measured, refused and freed, and how the allocation
// gate counts requests and makes one fail on demand. The tests run in BstrTest, which notes the
// number of live strings before a test and expects the same number afterwards, so a test has to
// free whatever it allocated. Tests of refused input compare AllocationCount before and after,
// which shows that the refusal came before any request for memory. Tests of failure arm the gate
// with FailNth just before the call that has to fail.
uint32_t StoredCount(BSTR b) {
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<const char*>(b) - sizeof count, sizeof count);
  return count;
}

class BstrTest : public ::testing::Test {
 protected:
  // The count is a baseline, not assumed to be zero, so live_ + 3 later means three strings made
  // by the test itself.
  void SetUp() override { live_ = platform_alloc::LiveBstrs(); }
  void TearDown() override {
    // The gate is process-wide state. A test that stops early at a fatal assertion could leave it
    // armed, and an allocation in a later test would then fail.
    platform_alloc::FailNth(0);
    VARDEL_EXPECT_LIVE_BSTRS(live_) << "a string was leaked or freed twice";
  }
  long live_ = 0;
};

TEST_F(BstrTest, LayoutHasByteCountBeforeAndZeroAfter) {
  BSTR b = SysAllocString(L"abc");
  ASSERT_NE(b, nullptr);
  VARDEL_EXPECT_LIVE_BSTRS(live_ + 1);
  // The prefix holds bytes, not characters, and leaves out the terminator: 12 for "abc" where
  // OLECHAR has four bytes, 6 where it has two.
  EXPECT_EQ(StoredCount(b), 3 * sizeof(OLECHAR));
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 3 * sizeof(OLECHAR));
  EXPECT_EQ(std::wstring(b, 3), L"abc");
  EXPECT_EQ(b[3], L'\0');
  SysFreeString(b);
}

TEST_F(BstrTest, LengthCountsEmbeddedZeros) {
  BSTR b = SysAllocStringLen(L"a\0b", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[1], L'\0');
  EXPECT_EQ(b[2], L'b');
  EXPECT_EQ(b[3], L'\0');
  // Copying keeps the whole length, not just the text up to the first zero.
  BSTR copy = SysAllocStringLen(b, SysStringLen(b));
  ASSERT_NE(copy, nullptr);
  // Four characters are compared, so the terminator after the three counted ones is covered as
  // well.
  EXPECT_EQ(std::memcmp(copy, b, 4 * sizeof(OLECHAR)), 0);
  SysFreeString(copy);
  SysFreeString(b);
}

TEST_F(BstrTest, LengthWithoutSourceGivesZeroedCharacters) {
  BSTR b = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  // The bound is inclusive because index 4 is the terminator, which the length of 4 does not
  // count.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(b[i], L'\0') << i;
  SysFreeString(b);
}

TEST_F(BstrTest, EmptyStringsAreAllocated) {
  BSTR a = SysAllocString(L"");
  BSTR b = SysAllocStringLen(nullptr, 0);
  BSTR c = SysAllocStringByteLen(nullptr, 0);
  for (BSTR s : {a, b, c}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    EXPECT_EQ(SysStringByteLen(s), 0u);
    EXPECT_EQ(s[0], L'\0');
  }
  VARDEL_EXPECT_LIVE_BSTRS(live_ + 3);
  SysFreeString(a);
  SysFreeString(b);
  SysFreeString(c);
}

TEST_F(BstrTest, NullStringIsNotAllocated) {
  const long before = platform_alloc::AllocationCount();
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(platform_alloc::AllocationCount(), before);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(BstrTest, ByteLengthIsKeptAndTerminated) {
  BSTR b = SysAllocStringByteLen("hello", 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 5u);
  // The division rounds down: 5 bytes are 2 characters with a two-byte OLECHAR and 1 with a
  // four-byte one. Only the byte length gives back the true size.
  EXPECT_EQ(SysStringLen(b), 5u / sizeof(OLECHAR));
  const char* bytes = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  // Zero bytes follow, through the end of a whole terminating character.
  for (std::size_t i = 5; i < 2 * sizeof(OLECHAR) + sizeof(OLECHAR); ++i)
    EXPECT_EQ(bytes[i], '\0') << i;
  SysFreeString(b);

  BSTR zeroed = SysAllocStringByteLen(nullptr, 6);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringByteLen(zeroed), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(reinterpret_cast<const char*>(zeroed)[i], '\0');
  SysFreeString(zeroed);
}

TEST_F(BstrTest, LengthWhoseByteCountOverflowsIsRefused) {
  const long before = platform_alloc::AllocationCount();
  // With a four-byte OLECHAR, 0x40000000 characters need 2^32 bytes, which wraps to 0 in the
  // 32-bit prefix.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(L"x", 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(platform_alloc::AllocationCount(), before);
}

TEST_F(BstrTest, EveryAllocatorAnswersNullWhenMemoryRunsOut) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const std::function<BSTR()> allocators[] = {
      [] { return SysAllocString(L"abc"); },          [] { return SysAllocString(L""); },
      [] { return SysAllocStringLen(L"abc", 2); },    [] { return SysAllocStringLen(nullptr, 0); },
      [] { return SysAllocStringByteLen("abc", 3); },
  };
  for (const auto& allocate : allocators) {
    platform_alloc::FailNth(1);
    EXPECT_EQ(allocate(), nullptr);
    // Firing disarms the gate, so this also proves that the allocator's request went through it.
    EXPECT_FALSE(platform_alloc::FailureArmed());
    VARDEL_EXPECT_LIVE_BSTRS(live_);
    // The gate fired once; the next request succeeds.
    BSTR b = allocate();
    EXPECT_NE(b, nullptr);
    SysFreeString(b);
  }
}

TEST_F(BstrTest, GateFailsOnlyTheNthRequest) {
  const long before = platform_alloc::AllocationCount();
  // Counting starts when the gate is armed: requests one and two pass, the third gets null, and
  // the fourth passes again.
  platform_alloc::FailNth(3);
  EXPECT_TRUE(platform_alloc::FailureArmed());
  void* first = platform_alloc::Allocate(8);
  void* second = platform_alloc::Allocate(0);  // zero bytes is still a block
  EXPECT_TRUE(platform_alloc::FailureArmed());
  void* third = platform_alloc::Allocate(8);
  void* fourth = platform_alloc::Allocate(8);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  EXPECT_FALSE(platform_alloc::FailureArmed());
  // The refused request is counted too: three blocks and one failure make 4.
  EXPECT_EQ(platform_alloc::AllocationCount(), before + 4);
  for (void* p : {first, second, fourth}) platform_alloc::Free(p);
  platform_alloc::Free(nullptr);
}

TEST_F(BstrTest, GateDisarmsOnZero) {
  platform_alloc::FailNth(1);
  platform_alloc::FailNth(0);
  EXPECT_FALSE(platform_alloc::FailureArmed());
  BSTR b = SysAllocString(L"x");
  EXPECT_NE(b, nullptr);
  SysFreeString(b);
}

}  // namespace
