// CString, CStringArray and CDWordArray of the class-library layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/alloc_control.h"
#include "platform/platform.h"
#include "ole_counters.h"

namespace {

// Checks the wide string class and the two growable arrays by their contents and by the number of
// allocations they make, using the platform gate both to count requests and to make a chosen one
// fail. Contents() copies an array into a standard vector, so a whole list is compared at once
// with a model the test keeps beside it. Failure tests arm the gate with FailNth, run one
// operation through MemoryExceptionFrom or ExpectMemoryException, and disarm before going on. The
// fixture's TearDown disarms once more and wants no live BSTR or exception object, so a caught
// exception has to be deleted.
static_assert(sizeof(DWORD) == 4, "list elements are 32 bits on every target");
static_assert(std::is_same<decltype(std::declval<CDWordArray&>().GetAt(0)), DWORD>::value,
              "CDWordArray hands out DWORDs");

// Runs f and hands back the memory exception it raised (null when none).
// The caller deletes what it gets.
CMemoryException* MemoryExceptionFrom(const std::function<void()>& f) {
  // Memory exceptions travel as pointers, so the handler catches the pointer type. Anything else
  // that f throws passes through to the test framework.
  try {
    f();
  } catch (CMemoryException* e) {
    return e;
  }
  return nullptr;
}

// Checks that f raised the memory exception and releases it.
void ExpectMemoryException(const std::function<void()>& f) {
  CMemoryException* e = MemoryExceptionFrom(f);
  // A fatal assertion leaves this helper, not the calling test: Delete is skipped for the null
  // pointer and the test goes on with its next statement.
  ASSERT_NE(e, nullptr) << "no memory exception";
  e->Delete();
}

// Allocations made through the platform gate while f runs.
long AllocationsDuring(const std::function<void()>& f) {
  // The counter is a running total, so the difference is what counts. Arrays that f creates and
  // destroys itself are included.
  const long before = platform_alloc::AllocationCount();
  f();
  return platform_alloc::AllocationCount() - before;
}

// Appending this many elements must cost no more allocations than a
// geometric growth would: about log2(n), with room for a different factor.
constexpr int kManyElements = 100000;
// Doubling from one element reaches 100000 in 17 steps and a factor of 1.5 in about 29, both under
// 40. Growing by a fixed 1000 elements would take 100 blocks and fail.
constexpr long kMaxGrowthAllocations = 40;

class AfxStringTest : public ::testing::Test {
 protected:
  // Disarming comes first, so a test that returned early on a fatal assertion cannot leave a
  // failure pending for the next one. The test body's locals are already destroyed here, so
  // anything still counted has leaked.
  void TearDown() override {
    platform_alloc::FailNth(0);
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
    EXPECT_EQ(AfxLiveExceptionCount(), 0);
  }
};

using AfxArrayTest = AfxStringTest;

// --- CString ------------------------------------------------------------------

TEST_F(AfxStringTest, NullAndEmptyTextGiveTheEmptyString) {
  const CString byDefault;
  const CString fromNull(static_cast<LPCWSTR>(nullptr));
  const CString fromEmpty(L"");
  // The list holds addresses, so the three objects themselves are checked and not copies made from
  // them.
  for (const CString* s : {&byDefault, &fromNull, &fromEmpty}) {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->GetLength(), 0);
    ASSERT_NE(s->GetString(), nullptr);
    EXPECT_EQ(s->GetString()[0], L'\0');
    EXPECT_TRUE(*s == L"");
    // Null text compares equal to the empty string, matching what construction and assignment from
    // null produce.
    EXPECT_TRUE(*s == static_cast<LPCWSTR>(nullptr));
  }

  CString s(L"text");
  // Null assigned over existing text has to clear it; keeping "text" would be the easy mistake.
  s = static_cast<LPCWSTR>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  s = L"text";
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(static_cast<LPCWSTR>(s), L"");
}

TEST_F(AfxStringTest, AssignmentFromTextStopsAtTheFirstZero) {
  CString s;
  // Only a pointer reaches the operator, so the length has to come from the first zero: 2,
  // although the literal holds five characters before its own terminator.
  s = L"ab\0cd";
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_TRUE(s == L"ab");
}

TEST_F(AfxStringTest, CopiesAreIndependentAndMovesEmptyTheSource) {
  CString original(L"alpha");
  CString copy(original);
  // Appending to the copy must leave the original alone, whether or not the two ever shared a
  // block.
  copy += L"-beta";
  EXPECT_TRUE(original == L"alpha");
  EXPECT_TRUE(copy == L"alpha-beta");

  CString assigned;
  assigned = original;
  original = L"changed";
  EXPECT_TRUE(assigned == L"alpha");

  CString moved(std::move(copy));
  EXPECT_TRUE(moved == L"alpha-beta");
  EXPECT_TRUE(copy.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  copy = L"usable again";
  EXPECT_TRUE(copy == L"usable again");

  CString target(L"old");
  // The target already owns text here, so the move has to replace "old" as well as take over the
  // new text.
  target = std::move(moved);
  EXPECT_TRUE(target == L"alpha-beta");
  EXPECT_TRUE(moved.IsEmpty());  // NOLINT(bugprone-use-after-move)

  // Self-assignment, by copy and then by move, has to keep the text. Releasing or emptying the
  // target before reading the source would lose it.
  CString& alias = target;
  target = alias;
  EXPECT_TRUE(target == L"alpha-beta");
  target = std::move(alias);
  EXPECT_TRUE(target == L"alpha-beta");
}

TEST_F(AfxStringTest, AssignmentAndAppendFromOwnText) {
  CString s(L"abcdef");
  // The source pointer lies inside the block being assigned to, so that block must stay readable
  // until the four characters are copied; source and target overlap if it is reused.
  s = s.GetString() + 2;  // a suffix of its own buffer
  EXPECT_TRUE(s == L"cdef");
  s = s.GetString();
  EXPECT_TRUE(s == L"cdef");

  // Appending itself, once into spare capacity and once forcing a new block.
  CString t(L"xy");
  t += t;
  EXPECT_TRUE(t == L"xyxy");
  // The argument is "yxy", the tail of "xyxy", giving seven characters. If the append needs a
  // larger block, the old one may be released only after the tail has been copied.
  t += t.GetString() + 1;
  EXPECT_TRUE(t == L"xyxyyxy");
  CString u(L"ab");
  u = L"a";  // keeps a block larger than its text
  // Here 1 + 1 characters fit the block that held "ab". The first character written replaces the
  // source's terminator, so a copy that ran until it met a zero would chase its own output; the
  // length has to be taken beforehand.
  u += u;
  EXPECT_TRUE(u == L"aa");
}

TEST_F(AfxStringTest, AppendBuildsTheTextWithGeometricGrowth) {
  CString s;
  s += CString(L"one");
  s += L"-";
  // Null and empty text add nothing: 3 + 1 + 0 + 0 + 1 gives the length of 5 checked below.
  s += static_cast<LPCWSTR>(nullptr);
  s += L"";
  s += L't';
  EXPECT_TRUE(s == L"one-t");
  EXPECT_EQ(s.GetLength(), 5);

  std::wstring expected(s.GetString());
  CString grown(s);
  // From five characters, doubling passes the final 10005 after 11 steps (5 * 2048 = 10240). A new
  // block for each character would make about 10000 requests.
  const long allocations = AllocationsDuring([&] {
    for (int i = 0; i < 10000; ++i) grown += static_cast<wchar_t>(L'a' + i % 26);
  });
  for (int i = 0; i < 10000; ++i) expected += static_cast<wchar_t>(L'a' + i % 26);
  EXPECT_EQ(grown.GetLength(), static_cast<int>(expected.size()));
  EXPECT_TRUE(grown == expected.c_str());
  EXPECT_LE(allocations, kMaxGrowthAllocations);
}

// One pair of texts and whether they are equal. The test derives the expected result of != from
// the same flag.
struct ComparisonCase {
  const wchar_t* a;
  const wchar_t* b;
  bool equal;
};

TEST_F(AfxStringTest, ComparisonsAgainstStringsAndText) {
  const ComparisonCase cases[] = {
      {L"abc", L"abc", true},  {L"abc", L"abd", false},
      {L"ab", L"abc", false},  {L"abc", L"ab", false},
      {L"", L"", true},        {L"", L"a", false},
      {L"ABC", L"abc", false}, {L"\x00e9t\x00e9", L"\x00e9t\x00e9", true},
  };
  for (const ComparisonCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
    const CString a(c.a);
    const CString b(c.b);
    // Each pair runs through string with string, string with text and text with string, since
    // these are separate operators. The pairs "ab" and "abc" in both orders catch a comparison
    // that stops at the shorter text, and "ABC" with "abc" fixes that case matters.
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    EXPECT_EQ(a == c.b, c.equal);
    EXPECT_EQ(a != c.b, !c.equal);
    EXPECT_EQ(c.a == b, c.equal);
    EXPECT_EQ(c.a != b, !c.equal);
  }
}

TEST_F(AfxStringTest, AllocSysStringCopiesTheWholeText) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  // The last entry is built with an explicit length and has a zero in the middle; a copy that
  // stopped at the zero would report length 1 instead of 3.
  const CString cases[] = {CString(L"hello"), CString(), CString(L"a\0b", 3)};
  for (const CString& s : cases) {
    BSTR b = s.AllocSysString();
    ASSERT_NE(b, nullptr);  // even the empty text gives a string
    // One per round, because the string of the previous round was freed at the end of the loop
    // body.
    EXPECT_EQ(platform_alloc::LiveBstrs(), 1);
    ASSERT_EQ(SysStringLen(b), static_cast<UINT>(s.GetLength()));
    EXPECT_EQ(std::wstring(b, SysStringLen(b)), std::wstring(s.GetString(), s.GetLength()));
    EXPECT_EQ(b[SysStringLen(b)], L'\0');
    // The result must be a block of its own: the caller frees it while s keeps its text.
    EXPECT_NE(static_cast<LPCWSTR>(b), s.GetString());
    SysFreeString(b);
  }
}

struct FailingStringOperation {
  const char* name;
  // `source` is a long string made before the gate is armed, so that only
  // the operation's own allocation can fail.
  std::function<void(CString& s, const CString& source)> run;
};

// Every operation that needs a new block raises the memory exception when it
// cannot get one, and the string keeps its text.
TEST_F(AfxStringTest, AllocationFailureRaisesAndLeavesTheStringUnchanged) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  // The copy entries also rule out shared blocks: a copy that merely counted references would
  // allocate nothing, and no exception would come.
  const FailingStringOperation operations[] = {
      {"assign longer text", [](CString& s, const CString& src) { s = src.GetString(); }},
      {"assign longer string", [](CString& s, const CString& src) { s = src; }},
      {"append text", [](CString& s, const CString& src) { s += src.GetString(); }},
      {"append string", [](CString& s, const CString& src) { s += src; }},
      {"append characters",
       [](CString& s, const CString&) {
         // The exception ends this loop. Because the text must still be exactly "keep", the first
         // append already has to need a block; a spare character after construction would leave
         // "keep!" behind.
         for (int i = 0; i < 100; ++i) s += L'!';
       }},
      {"copy", [](CString& s, const CString&) { CString copy(s); }},
      {"alloc sys string", [](CString& s, const CString&) { SysFreeString(s.AllocSysString()); }},
  };
  // 64 characters against the 4 of "keep", so assigning or appending this cannot fit the block s
  // already has.
  const CString source(std::wstring(64, L'z').c_str());
  for (const FailingStringOperation& op : operations) {
    SCOPED_TRACE(op.name);
    CString s(L"keep");
    ExpectMemoryException([&] {
      // Armed after s and the callable exist, so the next request through the gate is the
      // operation's own.
      platform_alloc::FailNth(1);
      op.run(s, source);
    });
    platform_alloc::FailNth(0);
    EXPECT_TRUE(s == L"keep");
    EXPECT_EQ(s.GetLength(), 4);
  }
}

// --- CStringArray -------------------------------------------------------------

std::vector<std::wstring> Contents(const CStringArray& a) {
  std::vector<std::wstring> out;
  // Each text is read up to its first zero, which is enough for the strings these tests store.
  for (INT_PTR i = 0; i < a.GetSize(); ++i) out.emplace_back(a.GetAt(i).GetString());
  return out;
}

std::vector<DWORD> Contents(const CDWordArray& a) {
  std::vector<DWORD> out;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) out.push_back(a.GetAt(i));
  return out;
}

using Strings = std::vector<std::wstring>;
using Words = std::vector<DWORD>;

TEST_F(AfxArrayTest, StringArrayAddReturnsTheIndex) {
  CStringArray a;
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Add(L"zero"), 0);
  EXPECT_EQ(a.Add(CString(L"one")), 1);
  // Null text still adds an element, an empty one, and takes the next index.
  EXPECT_EQ(a.Add(static_cast<LPCWSTR>(nullptr)), 2);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a.GetUpperBound(), 2);
  EXPECT_EQ(Contents(a), (Strings{L"zero", L"one", L""}));
  a[1] = L"ONE";
  a.SetAt(2, L"two");
  EXPECT_TRUE(a[1] == L"ONE");
  EXPECT_EQ(Contents(a), (Strings{L"zero", L"ONE", L"two"}));
}

// An element of the list itself is a valid argument even when the call moves
// the list to a larger block.
TEST_F(AfxArrayTest, StringArrayTakesItsOwnElementsAcrossGrowth) {
  CStringArray a;
  Strings expected;
  // Three appends per round, two of them copies of elements already in the
  // list, so that copies land on every growth boundary.
  for (int i = 0; i < 60; ++i) {
    const std::wstring text = L"e" + std::to_wstring(i);
    a.Add(text.c_str());
    expected.push_back(text);
    // The argument refers to an element inside the list. At this point the list holds 3 * i + 1
    // elements, so index i exists; if Add moves the block, the text must be copied before the old
    // element goes.
    a.Add(a[i]);
    expected.push_back(expected[i]);
    a.Add(a[a.GetUpperBound()]);
    expected.push_back(expected.back());
  }
  ASSERT_EQ(Contents(a), expected);
  // Far enough beyond the end that the list must move.
  const INT_PTR beyond = a.GetSize() * 4;
  // After 60 rounds the list has 180 elements, so this writes index 720 and the size becomes 721,
  // with empty strings at 180 to 719. The model is extended the same way.
  a.SetAtGrow(beyond, a[1]);
  expected.resize(static_cast<size_t>(beyond));
  expected.push_back(expected[1]);
  EXPECT_EQ(Contents(a), expected);
}

TEST_F(AfxArrayTest, StringArraySetSizeGrowsWithEmptyAndShrinksForGood) {
  CStringArray a;
  for (const wchar_t* s : {L"a", L"b", L"c", L"d", L"e"}) a.Add(s);
  // Shrinking discards "c", "d" and "e": growing back to four must show empty strings, not the old
  // texts.
  a.SetSize(2);
  EXPECT_EQ(Contents(a), (Strings{L"a", L"b"}));
  a.SetSize(4);
  EXPECT_EQ(Contents(a), (Strings{L"a", L"b", L"", L""}));
  // A negative size is accepted and empties the list.
  a.SetSize(-1);
  EXPECT_EQ(a.GetSize(), 0);
}

TEST_F(AfxArrayTest, StringArraySetAtGrowFillsTheGap) {
  CStringArray a;
  a.SetAtGrow(3, L"three");
  EXPECT_EQ(Contents(a), (Strings{L"", L"", L"", L"three"}));
  // An index within the list replaces that element and leaves the size at four.
  a.SetAtGrow(1, CString(L"one"));
  EXPECT_EQ(Contents(a), (Strings{L"", L"one", L"", L"three"}));
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.Add(L"again"), 0);
  EXPECT_EQ(Contents(a), (Strings{L"again"}));
}

TEST_F(AfxArrayTest, DWordArrayHoldsThirtyTwoBitElements) {
  CDWordArray a;
  EXPECT_EQ(a.Add(0u), 0);
  EXPECT_EQ(a.Add(0xFFFFFFFFu), 1);
  EXPECT_EQ(a.Add(0x80000000u), 2);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(Contents(a), (Words{0u, 0xFFFFFFFFu, 0x80000000u}));
  // The elements are packed 32-bit values.
  const DWORD* data = a.GetData();
  // Two elements of four bytes give 8; a 64-bit element type would give 16.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&data[2]) -
                reinterpret_cast<const unsigned char*>(&data[0]),
            8);
  a[0] = 7u;
  a.SetAt(1, 8u);
  EXPECT_EQ(Contents(a), (Words{7u, 8u, 0x80000000u}));
}

TEST_F(AfxArrayTest, DWordArraySetSizeAndSetAtGrowZeroNewElements) {
  CDWordArray a;
  for (DWORD v : {1u, 2u, 3u, 4u}) a.Add(v);
  a.SetSize(1);
  a.SetSize(3);  // the old values must not come back
  EXPECT_EQ(Contents(a), (Words{1u, 0u, 0u}));
  a.SetSize(1);
  // With one element present, indexes 1 and 2 are the gap and must read zero even though 2 and 3
  // were stored there before.
  a.SetAtGrow(3, 9u);
  EXPECT_EQ(Contents(a), (Words{1u, 0u, 0u, 9u}));
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Add(5u), 0);
  EXPECT_EQ(Contents(a), (Words{5u}));
}

// A way of filling an array that must stay within the growth bound. The array lives inside the
// callable, so every block it takes falls within the measured run.
struct GrowthCase {
  const char* name;
  std::function<void()> appendMany;
};

TEST_F(AfxArrayTest, AppendingGrowsGeometrically) {
  const GrowthCase cases[] = {
      {"CStringArray::Add",
       [] {
         CStringArray a;
         for (int i = 0; i < kManyElements; ++i) a.Add(L"");  // empty: no string block
         ASSERT_EQ(a.GetSize(), kManyElements);
       }},
      {"CStringArray::SetAtGrow",
       [] {
         CStringArray a;
         for (int i = 0; i < kManyElements; ++i) a.SetAtGrow(i, L"");
         ASSERT_EQ(a.GetSize(), kManyElements);
       }},
      {"CStringArray with growBy 1",
       [] {
         CStringArray a;
         // A growth step of 1 taken literally would mean a new block for every element. The bound
         // requires geometric growth in spite of it.
         a.SetSize(0, 1);
         for (int i = 0; i < kManyElements; ++i) a.Add(L"");
       }},
      {"CDWordArray::Add",
       [] {
         CDWordArray a;
         for (int i = 0; i < kManyElements; ++i) a.Add(static_cast<DWORD>(i));
         ASSERT_EQ(a.GetSize(), kManyElements);
         EXPECT_EQ(a[kManyElements - 1], static_cast<DWORD>(kManyElements - 1));
       }},
      {"CDWordArray::SetAtGrow",
       [] {
         CDWordArray a;
         for (int i = 0; i < kManyElements; ++i) a.SetAtGrow(i, static_cast<DWORD>(i));
         ASSERT_EQ(a.GetSize(), kManyElements);
       }},
      {"CDWordArray with growBy 1",
       [] {
         CDWordArray a;
         a.SetSize(0, 1);
         for (int i = 0; i < kManyElements; ++i) a.Add(static_cast<DWORD>(i));
       }},
      {"CDWordArray::SetSize one by one",
       [] {
         CDWordArray a;
         // Growing through SetSize has to reserve spare room too, not just the size asked for.
         for (int i = 1; i <= kManyElements; ++i) a.SetSize(i);
       }},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(AllocationsDuring(c.appendMany), kMaxGrowthAllocations);
  }
}

// Adds elements one by one with the growth allocation armed to fail, until a
// growth fails; the list must then be exactly what it was before that call.
TEST_F(AfxArrayTest, StringArrayGrowthFailureKeepsTheList) {
  CStringArray a;
  Strings expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back(L"s" + std::to_wstring(i));
    a.Add(expected.back().c_str());
  }
  bool failed = false;
  // The list may have spare room after five elements, so several appends can succeed before one
  // must grow; 200 is merely the limit for giving up.
  for (int i = 5; i < 200 && !failed; ++i) {
    const std::wstring text = L"s" + std::to_wstring(i);
    // First allocation: the element's own string; second: the growth.
    CMemoryException* e = MemoryExceptionFrom([&] {
      platform_alloc::FailNth(2);
      a.Add(text.c_str());
    });
    // An append that needed no growth leaves the failure pending, and it would otherwise hit a
    // later allocation.
    platform_alloc::FailNth(0);
    if (e) {
      e->Delete();
      failed = true;
    } else {
      expected.push_back(text);
    }
    // Covers both outcomes: after a success the model has the new text, after a failure it does
    // not, so a half-added element would show.
    ASSERT_EQ(Contents(a), expected);
  }
  ASSERT_TRUE(failed) << "the list never grew";

  ExpectMemoryException([&] {
    platform_alloc::FailNth(1);
    a.SetSize(10000);
  });
  ExpectMemoryException([&] {
    platform_alloc::FailNth(1);
    // The empty text takes no string block, so the first request is the growth itself.
    a.SetAtGrow(10000, L"");
  });
  platform_alloc::FailNth(0);
  EXPECT_EQ(Contents(a), expected);
  // A list that went through three failed calls must still accept elements.
  a.Add(L"after");
  expected.push_back(L"after");
  EXPECT_EQ(Contents(a), expected);
}

TEST_F(AfxArrayTest, DWordArrayGrowthFailureKeepsTheList) {
  CDWordArray a;
  Words expected;
  for (DWORD i = 0; i < 5; ++i) {
    a.Add(i);
    expected.push_back(i);
  }
  bool failed = false;
  for (DWORD i = 5; i < 200 && !failed; ++i) {
    // Appending allocates nothing but the growth.
    CMemoryException* e = MemoryExceptionFrom([&] {
      platform_alloc::FailNth(1);
      a.Add(i);
    });
    platform_alloc::FailNth(0);
    if (e) {
      e->Delete();
      failed = true;
    } else {
      expected.push_back(i);
    }
    // A failed Add leaves i out of the model, so neither the size nor any earlier value may have
    // changed.
    ASSERT_EQ(Contents(a), expected);
  }
  ASSERT_TRUE(failed) << "the list never grew";

  ExpectMemoryException([&] {
    platform_alloc::FailNth(1);
    a.SetSize(10000);
  });
  ExpectMemoryException([&] {
    platform_alloc::FailNth(1);
    // The list is far shorter than 10000, so both this call and the SetSize above must ask for a
    // block, and neither may change the size before getting it.
    a.SetAtGrow(10000, 1u);
  });
  platform_alloc::FailNth(0);
  EXPECT_EQ(Contents(a), expected);
}

}  // namespace
