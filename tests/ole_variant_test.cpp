// Variants: clearing, copying and type conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/alloc_control.h"
#include "platform/platform.h"
#include "counting_object.h"
#include "ole_counters.h"

namespace {

using vardel_test_support::kOwnOleLayer;

using vardel_test_support::CountingObject;

// The live-count checks compare against bstrs_ and arrays_, inherited from LiveCountsTest, rather
// than against zero. A test holding one string it made therefore expects bstrs_ + 1, and bstrs_
// again once that string is freed.
class VariantTest : public vardel_test_support::LiveCountsTest {};

// The result owns no memory, so dropping it without VariantClear leaks nothing. RunConversions
// relies on this when it uses such a variant as a marker in the destination.
VARIANT MakeI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

// The variant owns the new string, so the caller must pass it to VariantClear or to a call that
// replaces its contents. SysAllocString stops at the first NUL. Tests that need an embedded NUL or
// an odd byte count allocate their strings themselves.
VARIANT MakeBstr(const wchar_t* text) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(text);
  return r;
}

// Takes the length from the string's own prefix, so embedded NULs survive. A null BSTR and an
// allocated empty one both give an empty wstring, which is why tests that care about the
// difference check the pointer as well.
std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// ---------------------------------------------------------------------------
// VariantClear
// ---------------------------------------------------------------------------

TEST_F(VariantTest, ClearFreesWhatTheVariantOwns) {
  // The count rises by one with the string and must be back at bstrs_ after the clear. Resetting
  // the tag to VT_EMPTY without freeing the text would fail the second count.
  VARIANT s = MakeBstr(L"text");
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);
  EXPECT_EQ(VariantClear(&s), S_OK);
  EXPECT_EQ(s.vt, VT_EMPTY);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_);

  // The object lives on the stack and starts with one reference of its own. AddRef gives the
  // variant a second one to release, so the count goes 1, 2, 1. Without it, VariantClear would
  // release the reference the test still counts on.
  CountingObject object;
  object.AddRef();
  VARIANT d;
  d.vt = VT_DISPATCH;
  d.pdispVal = &object;
  EXPECT_EQ(VariantClear(&d), S_OK);
  EXPECT_EQ(object.refs, 1u);

  // The same count through punkVal: the release has to happen for a plain IUnknown pointer too,
  // not just for VT_DISPATCH.
  object.AddRef();
  VARIANT u;
  u.vt = VT_UNKNOWN;
  u.punkVal = &object;
  EXPECT_EQ(VariantClear(&u), S_OK);
  EXPECT_EQ(object.refs, 1u);

  // The vector has indices 0 and 1, and index 1 is filled while 0 stays null, so the clear meets
  // both kinds of element. SafeArrayPutElement stores its own copy of the string. The test
  // therefore frees its element at once, and VariantClear has to free the copy along with the
  // array.
  VARIANT a;
  a.vt = VT_ARRAY | VT_BSTR;
  a.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(a.parray, nullptr);
  LONG i = 1;
  BSTR element = SysAllocString(L"element");
  ASSERT_EQ(SafeArrayPutElement(a.parray, &i, element), S_OK);
  SysFreeString(element);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
}

// A VT_BYREF variant borrows its storage. Clearing it resets the tag and leaves the pointee alone:
// the object still has its one reference, and the string can still be read and is freed by the
// test itself.
TEST_F(VariantTest, ClearOfReferenceFreesNothing) {
  BSTR owned = SysAllocString(L"mine");
  CountingObject object;
  IDispatch* pointer = &object;
  VARIANT s;
  s.vt = VT_BYREF | VT_BSTR;
  s.pbstrVal = &owned;
  EXPECT_EQ(VariantClear(&s), S_OK);
  EXPECT_EQ(s.vt, VT_EMPTY);
  VARIANT d;
  d.vt = VT_BYREF | VT_DISPATCH;
  d.ppdispVal = &pointer;
  EXPECT_EQ(VariantClear(&d), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(Text(owned), L"mine");
  SysFreeString(owned);
}

// The type is checked before anything is released, so a refused variant keeps its tag. The 7 in
// lVal is no valid pointer, so a clear that took such a variant for an owner of memory would
// follow a bad address.
TEST_F(VariantTest, ClearRefusesInvalidTypesAndLeavesThem) {
  const VARTYPE invalid[] = {15,
                             VT_VOID,
                             VT_BYREF | VT_EMPTY,
                             VT_BYREF | VT_NULL,
                             VT_ARRAY | VT_EMPTY,
                             VT_VECTOR | VT_I4,
                             VT_RESERVED | VT_I4,
                             0xFFFF,
                             0x0100};
  for (VARTYPE vt : invalid) {
    VARIANT v;
    v.vt = vt;
    v.lVal = 7;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(v.vt, vt);
  }
  if (kOwnOleLayer) {
    // The system's layer clears a record through its record interface,
    // which this layer does not have.
    VARIANT record;
    // VARIANT members are not initialised by the declaration. Zeroing the whole record variant
    // gives its pointers a defined value before the call.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.vt = VT_RECORD;
    EXPECT_EQ(VariantClear(&record), DISP_E_BADVARTYPE);
  }
  // The system's layer goes through a null variant and crashes.
  if (kOwnOleLayer) {
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  }
  // A bare variant type holds nothing to free.
  VARIANT bare;
  // Zeroed for the same reason as the record above: the clear must not meet leftover stack bytes
  // in the payload.
  std::memset(static_cast<void*>(&bare), 0, sizeof bare);
  bare.vt = VT_VARIANT;
  EXPECT_EQ(VariantClear(&bare), S_OK);
  EXPECT_EQ(bare.vt, VT_EMPTY);
}

// The array pointer is saved in locked first, because the clear empties the variant even though it
// fails, and nothing else would lead to the array afterwards. The lock count must still be 1. It
// has to drop to 0 before SafeArrayDestroy, which refuses a locked array.
TEST_F(VariantTest, ClearOfLockedArrayFailsAndLeavesTheArrayToItsLock) {
  VARIANT a;
  a.vt = VT_ARRAY | VT_I4;
  a.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  SAFEARRAY* locked = a.parray;
  ASSERT_EQ(SafeArrayLock(locked), S_OK);
  // The variant is emptied; the array lives on for whoever holds the lock.
  EXPECT_EQ(VariantClear(&a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(locked->cLocks, 1u);
  ASSERT_EQ(SafeArrayUnlock(locked), S_OK);
  EXPECT_EQ(SafeArrayDestroy(locked), S_OK);
}

// ---------------------------------------------------------------------------
// VariantCopy and VariantCopyInd
// ---------------------------------------------------------------------------

TEST_F(VariantTest, CopyOfStringIsDeepAndKeepsByteLength) {
  // Five bytes make two whole wide characters and one spare byte on Windows, so a copy sized by
  // SysStringLen would lose the last byte. Length and contents are therefore compared in bytes,
  // and the differing pointers show that the text was duplicated.
  VARIANT src;
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocStringByteLen("a\0b\0c", 5);  // odd byte count, embedded zero
  VARIANT dst = MakeBstr(L"old");
  EXPECT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dst.bstrVal), 5u);
  EXPECT_EQ(std::memcmp(dst.bstrVal, src.bstrVal, 5), 0);
  // The old destination string was freed; the copy belongs to dst alone.
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 2);
  VariantClear(&src);
  VariantClear(&dst);
}

TEST_F(VariantTest, CopyAddRefsInterfacesAndCopiesArrays) {
  // src borrows the object's first reference and is not cleared. The copy must add one of its own,
  // taking the count from 1 to 2, and clearing dst brings it back to 1.
  CountingObject object;
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = &object;
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.pdispVal, &object);
  EXPECT_EQ(object.refs, 2u);
  VariantClear(&dst);
  EXPECT_EQ(object.refs, 1u);

  // The vector starts at index 3 and has two elements, so its valid indices are 3 and 4. Reading
  // 99 back from the copy at index 4 shows that the lower bound was copied along with the data. A
  // copy rebased to 0 would refuse that index.
  VARIANT arr;
  arr.vt = VT_ARRAY | VT_I4;
  arr.parray = SafeArrayCreateVector(VT_I4, 3, 2);
  LONG index = 4;
  LONG value = 99;
  ASSERT_EQ(SafeArrayPutElement(arr.parray, &index, &value), S_OK);
  EXPECT_EQ(VariantCopy(&dst, &arr), S_OK);
  ASSERT_EQ(dst.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(dst.parray, arr.parray);
  LONG got = 0;
  EXPECT_EQ(SafeArrayGetElement(dst.parray, &index, &got), S_OK);
  EXPECT_EQ(got, 99);
  VariantClear(&arr);
  VariantClear(&dst);
}

// Copying a reference copies the pointer, so both variants refer to storage and neither owns it.
// That is why no VariantClear follows. VariantCopyInd is the call that fetches the value instead.
TEST_F(VariantTest, CopyOfReferenceIsShallow) {
  LONG storage = 5;
  VARIANT src;
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &storage;
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(dst.plVal, &storage);
}

// VariantCopy normally clears its destination before filling it. With the same variant on both
// sides that would free the source's text first, so the call must notice the case and keep the
// very same string pointer.
TEST_F(VariantTest, CopyOntoItselfChangesNothing) {
  VARIANT v = MakeBstr(L"same");
  const BSTR before = v.bstrVal;
  EXPECT_EQ(VariantCopy(&v, &v), S_OK);
  EXPECT_EQ(v.bstrVal, before);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);
  VariantClear(&v);
}

// The failure is armed after both strings exist, so it strikes the allocation of the copy. By then
// the destination has been cleared, and its old text is lost. VariantChangeType behaves
// differently: it keeps the destination when memory runs out.
TEST_F(VariantTest, CopyFailingForMemoryLeavesDestinationEmpty) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  VARIANT src = MakeBstr(L"source");
  VARIANT dst = MakeBstr(L"destination");
  platform_alloc::FailNth(1);
  EXPECT_EQ(VariantCopy(&dst, &src), E_OUTOFMEMORY);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);  // only the source is left
  VariantClear(&src);
}

// The source type is checked before the destination is cleared, so a refused copy leaves the 3 in
// dst. Compare the memory failure above, which is found after the clear.
TEST_F(VariantTest, CopyChecksItsArguments) {
  VARIANT bad;
  bad.vt = 15;
  VARIANT dst = MakeI4(3);
  EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 3);
  if (kOwnOleLayer) {
    // The system's layer goes through a null variant and crashes.
    EXPECT_EQ(VariantCopy(nullptr, &dst), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&dst, nullptr), E_INVALIDARG);
  }
}

// Chain: outer refers to the variant inner, which refers to small, so dst receives a plain VT_I2
// of -3 with no VT_BYREF left. One step through a variant plus one through a typed reference is
// allowed; ClearRefuses-style type checks do not apply to such a chain.
TEST_F(VariantTest, CopyIndDereferences) {
  SHORT small = -3;
  VARIANT inner;
  inner.vt = VT_BYREF | VT_I2;
  inner.piVal = &small;
  VARIANT outer;
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &inner;
  VARIANT dst;
  VariantInit(&dst);
  // A variant reference to a reference is followed through both.
  EXPECT_EQ(VariantCopyInd(&dst, &outer), S_OK);
  EXPECT_EQ(dst.vt, VT_I2);
  EXPECT_EQ(dst.iVal, -3);

  // A string reached through a reference is duplicated, so dst owns its copy and text remains the
  // test's to free.
  BSTR text = SysAllocString(L"deep");
  VARIANT ref;
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  EXPECT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, text);
  EXPECT_EQ(Text(dst.bstrVal), L"deep");
  VariantClear(&dst);

  // In place: the reference is replaced by a copy of its value.
  EXPECT_EQ(VariantCopyInd(&ref, &ref), S_OK);
  // The variant has changed from borrower to owner. Two frees are due from here on: VariantClear
  // for the copy now in ref, and SysFreeString for text, which the call only read.
  ASSERT_EQ(ref.vt, VT_BSTR);
  EXPECT_NE(ref.bstrVal, text);
  EXPECT_EQ(Text(ref.bstrVal), L"deep");
  VariantClear(&ref);
  SysFreeString(text);

  VARIANT by_value = MakeI4(8);
  EXPECT_EQ(VariantCopyInd(&dst, &by_value), S_OK);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 8);
}

// The two failures leave different destinations. A null reference is refused while dst still holds
// its VT_I4, whereas a chain that is too deep is noticed after dst has been emptied.
TEST_F(VariantTest, CopyIndRefusesBrokenReferences) {
  VARIANT dst = MakeI4(1);
  if (kOwnOleLayer) {
    // The system's layer reads through the null reference and crashes.
    VARIANT null_ref;
    null_ref.vt = VT_BYREF | VT_I4;
    null_ref.plVal = nullptr;
    EXPECT_EQ(VariantCopyInd(&dst, &null_ref), E_INVALIDARG);
    EXPECT_EQ(dst.vt, VT_I4);
  }

  // Here outer refers to middle, which again refers to a variant. VariantCopyInd steps through one
  // VT_VARIANT reference and refuses a second, even though innermost holds a perfectly ordinary
  // number.
  VARIANT innermost = MakeI4(2);
  VARIANT middle;
  middle.vt = VT_BYREF | VT_VARIANT;
  middle.pvarVal = &innermost;
  VARIANT outer;
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &middle;
  // Found out after the destination has been cleared.
  EXPECT_EQ(VariantCopyInd(&dst, &outer), E_INVALIDARG);
  EXPECT_EQ(dst.vt, VT_EMPTY);
}

// ---------------------------------------------------------------------------
// VariantChangeType: a table of value conversions
// ---------------------------------------------------------------------------

// A value to put in a variant, or to expect in one. Strings are allocated
// when the variant is made.
struct Value {
  // Selects which member below counts. Make and ExpectHolds switch on it and ignore the other
  // members, so a value stored in the wrong one would be read as zero.
  VARTYPE vt = VT_EMPTY;
  // Signed integers, and also Booleans, error codes and currency, the last as a count of
  // ten-thousandths.
  int64_t i = 0;
  // Unsigned integers, kept apart from i so that the full 64-bit range up to UINT64_MAX fits.
  uint64_t u = 0;
  // Reals and dates. A float is held here exactly, since each float value has an equal double.
  double d = 0.0;
  // Borrowed, not copied; the tables pass string literals, which outlive the rows. Null means
  // there is no text, and Describe uses that to choose what it prints.
  const wchar_t* s = nullptr;
};

// The same value as the {} that failing rows put in the want column, where it is not looked at.
Value Empty() { return Value{}; }
Value Null() {
  Value v;
  v.vt = VT_NULL;
  return v;
}
// Does not check that the number fits the type: Make would cut it to the variant's member. Being
// unchecked also lets a row build a VT_BOOL holding 1 or 2, which Bool cannot express.
Value Int(VARTYPE vt, int64_t i) {
  Value v;
  v.vt = vt;
  v.i = i;
  return v;
}
Value UInt(VARTYPE vt, uint64_t u) {
  Value v;
  v.vt = vt;
  v.u = u;
  return v;
}
// Takes a float so that the literal is rounded to single precision before it is widened. R4(0.1f)
// thus stands for the float nearest 0.1, which differs from the double 0.1.
Value R4(float f) {
  Value v;
  v.vt = VT_R4;
  v.d = f;
  return v;
}
Value R8(double d) {
  Value v;
  v.vt = VT_R8;
  v.d = d;
  return v;
}
Value Date(double d) {
  Value v;
  v.vt = VT_DATE;
  v.d = d;
  return v;
}
// VARIANT_TRUE is -1, not 1, so the C++ truth value cannot be stored directly.
Value Bool(bool b) { return Int(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE); }
Value Cy(int64_t units) { return Int(VT_CY, units); }
Value Str(const wchar_t* s) {
  Value v;
  v.vt = VT_BSTR;
  v.s = s;
  return v;
}

// Zeroes the whole variant first, so bytes outside the chosen member have a defined value.
// VT_EMPTY and VT_NULL carry no payload and take the default branch. A VT_BSTR value is allocated
// here, so the caller must clear the result.
VARIANT Make(const Value& value) {
  VARIANT v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  v.vt = value.vt;
  switch (value.vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(value.i); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value.i); break;
    case VT_I4: v.lVal = static_cast<LONG>(value.i); break;
    case VT_INT: v.intVal = static_cast<INT>(value.i); break;
    case VT_I8: v.llVal = value.i; break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value.u); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value.u); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value.u); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(value.u); break;
    case VT_UI8: v.ullVal = value.u; break;
    case VT_R4: v.fltVal = static_cast<float>(value.d); break;
    case VT_R8: v.dblVal = value.d; break;
    case VT_DATE: v.date = value.d; break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(value.i); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(value.i); break;
    case VT_CY: v.cyVal.int64 = value.i; break;
    case VT_BSTR: v.bstrVal = SysAllocString(value.s); break;
    default: break;
  }
  return v;
}

// The type is asserted first because reading another union member would give a meaningless
// comparison. A failed ASSERT returns from this function alone, so RunConversions goes on to clear
// its variants. Reals are compared exactly, with no tolerance: the expected value must be the very
// number the conversion yields.
void ExpectHolds(const VARIANT& got, const Value& want, const std::string& label) {
  ASSERT_EQ(got.vt, want.vt) << label;
  switch (want.vt) {
    // CHAR may be unsigned on some platforms, where -1 would read as 255. The cast makes the
    // comparison signed everywhere.
    case VT_I1: EXPECT_EQ(static_cast<signed char>(got.cVal), want.i) << label; break;
    case VT_I2: EXPECT_EQ(got.iVal, want.i) << label; break;
    case VT_I4: EXPECT_EQ(got.lVal, want.i) << label; break;
    case VT_INT: EXPECT_EQ(got.intVal, want.i) << label; break;
    case VT_I8: EXPECT_EQ(got.llVal, want.i) << label; break;
    case VT_UI1: EXPECT_EQ(got.bVal, want.u) << label; break;
    case VT_UI2: EXPECT_EQ(got.uiVal, want.u) << label; break;
    case VT_UI4: EXPECT_EQ(got.ulVal, want.u) << label; break;
    case VT_UINT: EXPECT_EQ(got.uintVal, want.u) << label; break;
    case VT_UI8: EXPECT_EQ(got.ullVal, want.u) << label; break;
    case VT_R4: EXPECT_EQ(got.fltVal, static_cast<float>(want.d)) << label; break;
    case VT_R8: EXPECT_EQ(got.dblVal, want.d) << label; break;
    case VT_DATE: EXPECT_EQ(got.date, want.d) << label; break;
    case VT_BOOL: EXPECT_EQ(got.boolVal, want.i) << label; break;
    case VT_ERROR: EXPECT_EQ(got.scode, want.i) << label; break;
    case VT_CY: EXPECT_EQ(got.cyVal.int64, want.i) << label; break;
    case VT_BSTR:
      ASSERT_NE(got.bstrVal, nullptr) << label;
      EXPECT_EQ(Text(got.bstrVal), std::wstring(want.s)) << label;
      break;
    default: break;
  }
}

// Builds the label that identifies a table row when a check fails. Each wide character is narrowed
// on its own, which is enough for the ASCII texts; others, such as the no-break space, may look
// odd in the message without affecting a result.
std::string Describe(const Value& v) {
  std::string s = "vt " + std::to_string(v.vt);
  if (v.s)
    s += " '" + std::string(v.s, v.s + std::wcslen(v.s)) + "'";
  else
    s += " i=" + std::to_string(v.i) + " u=" + std::to_string(v.u) + " d=" + std::to_string(v.d);
  return s;
}

struct Conversion {
  Value from;
  VARTYPE to;
  HRESULT hr;
  Value want;  // when hr is S_OK
  // Handed on to VariantChangeTypeEx. Rows that omit it get 0; the rows expecting "True" and
  // "False" set VARIANT_ALPHABOOL.
  USHORT flags = 0;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const LCID kEnglish = 0x0409;
const double kInf = std::numeric_limits<double>::infinity();

// Runs each row independently: build the source, convert it into a destination that already holds
// a marker number, compare, then clear both. Checks do not abort the loop, so one run reports all
// the failing rows, each with its label.
void RunConversions(const std::vector<Conversion>& table) {
  for (const Conversion& c : table) {
    const std::string label = Describe(c.from) + " -> vt " + std::to_string(c.to);
    VARIANT src = Make(c.from);
    // The destination starts out holding a value of its own.
    VARIANT dst = MakeI4(0x5EED);
    // English, so that text reads the same on the system's layer whatever
    // the user's locale.
    const HRESULT hr = VariantChangeTypeEx(&dst, &src, kEnglish, c.flags, c.to);
    // The branch below follows the status actually returned rather than the expected one, because
    // that decides what dst now holds. On failure the marker must be intact in both type and
    // value.
    EXPECT_EQ(hr, c.hr) << label;
    if (SUCCEEDED(hr)) {
      ExpectHolds(dst, c.want, label);
    } else {
      EXPECT_EQ(dst.vt, VT_I4) << label << ": destination must stay untouched";
      EXPECT_EQ(dst.lVal, 0x5EED) << label;
    }
    // Reached after success and failure alike. It frees the text that Make or the conversion
    // allocated; for numbers it merely resets the tag.
    VariantClear(&dst);
    VariantClear(&src);
  }
}

// Keeping the bits requires equal widths. VT_I2 -1 becomes 65535 as VT_UI2, yet overflows as
// VT_UI4, although that type is wider. Otherwise the value itself must fit: VT_UI4 0xFFFFFFFF goes
// into VT_I8 unchanged.
TEST_F(VariantTest, ChangeTypeBetweenNumbersChecksRange) {
  // Currency scales by 10000, so 7 becomes 70000 units, and on the way back it rounds half to
  // even: 25000 units are 2.5 and give 2, 35000 are 3.5 and give 4. Dates are checked as day
  // numbers: 2958465.5 is noon on the last day and passes, while 2958466 does not.
  RunConversions({
      {Int(VT_I4, 255), VT_UI1, S_OK, UInt(VT_UI1, 255)},
      {Int(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
      {Int(VT_I2, -1), VT_UI4, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -1), VT_UI2, DISP_E_OVERFLOW, {}},
      {Int(VT_I2, -128), VT_I1, S_OK, Int(VT_I1, -128)},
      {Int(VT_I2, -129), VT_I1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -32768), VT_I2, S_OK, Int(VT_I2, -32768)},
      {Int(VT_I4, 32768), VT_I2, DISP_E_OVERFLOW, {}},
      {UInt(VT_UI4, 0x7FFFFFFF), VT_I4, S_OK, Int(VT_I4, 0x7FFFFFFF)},
      {UInt(VT_UINT, 5), VT_INT, S_OK, Int(VT_INT, 5)},
      {UInt(VT_UI4, 0xFFFFFFFFu), VT_I8, S_OK, Int(VT_I8, 0xFFFFFFFFll)},
      {UInt(VT_UI4, 0x10000), VT_I2, DISP_E_OVERFLOW, {}},
      {Int(VT_I8, INT64_MIN), VT_I4, DISP_E_OVERFLOW, {}},
      {Int(VT_I8, int64_t{1} << 40), VT_R8, S_OK, R8(1099511627776.0)},
      // Between signed and unsigned of the same width the bits are kept.
      {Int(VT_I1, -1), VT_UI1, S_OK, UInt(VT_UI1, 255)},
      {UInt(VT_UI1, 128), VT_I1, S_OK, Int(VT_I1, -128)},
      {Int(VT_I2, -1), VT_UI2, S_OK, UInt(VT_UI2, 65535)},
      {UInt(VT_UI2, 65535), VT_I2, S_OK, Int(VT_I2, -1)},
      {Int(VT_I4, -1), VT_UI4, S_OK, UInt(VT_UI4, 4294967295u)},
      {Int(VT_I4, -1), VT_UINT, S_OK, UInt(VT_UINT, 4294967295u)},
      {Int(VT_INT, -5), VT_UINT, S_OK, UInt(VT_UINT, 4294967291u)},
      {UInt(VT_UI4, 0xFFFFFFFFu), VT_I4, S_OK, Int(VT_I4, -1)},
      {UInt(VT_UI4, 0x80000000u), VT_INT, S_OK, Int(VT_INT, INT32_MIN)},
      {Int(VT_I8, -1), VT_UI8, S_OK, UInt(VT_UI8, UINT64_MAX)},
      {UInt(VT_UI8, UINT64_MAX), VT_I8, S_OK, Int(VT_I8, -1)},
      {UInt(VT_UI8, UINT64_MAX), VT_UI8, S_OK, UInt(VT_UI8, UINT64_MAX)},
      {Int(VT_I1, -7), VT_R4, S_OK, R4(-7.0f)},
      {Int(VT_I4, 7), VT_CY, S_OK, Cy(70000)},
      {Cy(25000), VT_I4, S_OK, Int(VT_I4, 2)},  // 2.5 rounds to even
      {Cy(35000), VT_I4, S_OK, Int(VT_I4, 4)},
      {Cy(-15000), VT_I2, S_OK, Int(VT_I2, -2)},
      {Cy(12345), VT_R8, S_OK, R8(1.2345)},
      {Int(VT_I4, 3), VT_DATE, S_OK, Date(3.0)},
      {Date(2.5), VT_I4, S_OK, Int(VT_I4, 2)},
      {R8(2958465.5), VT_DATE, S_OK, Date(2958465.5)},
      {R8(2958466.0), VT_DATE, DISP_E_OVERFLOW, {}},  // past the end of year 9999
      {R8(-657435.0), VT_DATE, DISP_E_OVERFLOW, {}},
  });
}

// Rounding comes before the range check. So 2147483647.4 fits VT_I4, but 2147483647.5 rounds up to
// 2^31 and overflows; -0.4 becomes 0 for VT_UI1, but -0.6 becomes -1 and is refused. At the lower
// end, -2147483648.5 is a tie that rounds to the even -2147483648 and still fits.
TEST_F(VariantTest, ChangeTypeFromRealRoundsHalfToEven) {
  // The currency ties work on scaled units: 0.03125 is 312.5 units and goes to the even 312, while
  // 0.09375 is 937.5 and goes to 938. For VT_UI8 the two large values are the greatest double
  // below 2^64, which converts, and 2^64 itself, which does not.
  RunConversions({
      {R8(2.5), VT_I4, S_OK, Int(VT_I4, 2)},
      {R8(3.5), VT_I4, S_OK, Int(VT_I4, 4)},
      {R8(-2.5), VT_I4, S_OK, Int(VT_I4, -2)},
      {R8(-3.5), VT_I4, S_OK, Int(VT_I4, -4)},
      {R8(0.5), VT_I2, S_OK, Int(VT_I2, 0)},
      {R8(1.5), VT_I2, S_OK, Int(VT_I2, 2)},
      {R8(2.4999), VT_I4, S_OK, Int(VT_I4, 2)},
      {R8(2.5001), VT_I4, S_OK, Int(VT_I4, 3)},
      {R4(2.5f), VT_I2, S_OK, Int(VT_I2, 2)},
      {R8(2147483647.4), VT_I4, S_OK, Int(VT_I4, 2147483647)},
      {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},  // rounds to 2^31
      {R8(-2147483648.5), VT_I4, S_OK, Int(VT_I4, INT32_MIN)},
      {R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(255.4), VT_UI1, S_OK, UInt(VT_UI1, 255)},
      {R8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
      {R8(-0.4), VT_UI1, S_OK, UInt(VT_UI1, 0)},
      {R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
      {R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
      {R8(18446744073709549568.0), VT_UI8, S_OK, UInt(VT_UI8, 18446744073709549568u)},
      {R8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
      {R4(1e10f), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(1.23456), VT_CY, S_OK, Cy(12346)},
      // Currency rounds the exact value of the real: 0.03125 is a tie, the
      // real nearest 0.00005 lies just above one, 922337203685477 loses no
      // digit, and -922337203685477.625 is past the smallest amount.
      {R8(0.03125), VT_CY, S_OK, Cy(312)},
      {R8(-0.03125), VT_CY, S_OK, Cy(-312)},
      {R4(0.09375f), VT_CY, S_OK, Cy(938)},
      {R8(0.00005), VT_CY, S_OK, Cy(1)},
      {R8(922337203685477.0), VT_CY, S_OK, Cy(9223372036854770000)},
      {R8(-922337203685477.0), VT_CY, S_OK, Cy(-9223372036854770000)},
      {R8(-922337203685477.625), VT_CY, DISP_E_OVERFLOW, {}},
      {R8(0.1), VT_R4, S_OK, R4(0.1f)},
      {R8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
  });
  // The system's layer refuses every real of 2^62 and beyond for VT_I8,
  // though it fits; this layer converts it.
  if (kOwnOleLayer)
    RunConversions({
        {R8(9223372036854774784.0), VT_I8, S_OK, Int(VT_I8, 9223372036854774784)},
        {R8(-4611686018427387904.0), VT_I8, S_OK, Int(VT_I8, -4611686018427387904)},
    });
}

// NaN needs a check of its own, since it compares false with both limits: a test for "below the
// minimum or above the maximum" would let it through to the cast.
TEST_F(VariantTest, ChangeTypeOfNanAndInfinityIntoIntegersOverflows) {
  // The system's layer turns NaN into a made-up number with S_OK (all bits
  // set, or the largest value); this layer reports the overflow.
  const std::vector<double> values =
      kOwnOleLayer ? std::vector<double>{kNaN, kInf, -kInf} : std::vector<double>{kInf, -kInf};
  // Tries each value as a double and as a float, against the integer types and currency. Narrowing
  // to float keeps NaN and the infinities what they are, so the same overflow is expected from
  // both.
  for (double d : values) {
    for (VARTYPE to :
         {VT_I1, VT_I2, VT_I4, VT_INT, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UINT, VT_UI8, VT_CY}) {
      RunConversions({{R8(d), to, DISP_E_OVERFLOW, {}}});
      RunConversions({{R4(static_cast<float>(d)), to, DISP_E_OVERFLOW, {}}});
    }
  }
  // Infinity does exist as a float, but the conversion reports an overflow instead of passing it
  // on, just as for 1e300.
  RunConversions({{R8(kInf), VT_R4, DISP_E_OVERFLOW, {}}});
}

// True is -1 and becomes all ones in the target, for example 0xFF in VT_UI1, where a VT_I4 of -1
// would overflow. In the other direction the value is tested against zero without rounding first,
// so 0.1 and the single currency unit Cy(1) are both true.
TEST_F(VariantTest, ChangeTypeWithBooleans) {
  RunConversions({
      {Bool(true), VT_I4, S_OK, Int(VT_I4, -1)},
      {Bool(true), VT_I2, S_OK, Int(VT_I2, -1)},
      {Bool(true), VT_I1, S_OK, Int(VT_I1, -1)},
      {Bool(true), VT_UI1, S_OK, UInt(VT_UI1, 0xFF)},
      {Bool(true), VT_UI2, S_OK, UInt(VT_UI2, 0xFFFF)},
      {Bool(true), VT_UI4, S_OK, UInt(VT_UI4, 0xFFFFFFFF)},
      {Bool(true), VT_UINT, S_OK, UInt(VT_UINT, 0xFFFFFFFF)},
      {Bool(true), VT_R8, S_OK, R8(-1.0)},
      {Bool(false), VT_I4, S_OK, Int(VT_I4, 0)},
      {Bool(false), VT_UI1, S_OK, UInt(VT_UI1, 0)},
      {Int(VT_I4, 2), VT_BOOL, S_OK, Bool(true)},
      {Int(VT_I4, -2), VT_BOOL, S_OK, Bool(true)},
      {UInt(VT_UI1, 0), VT_BOOL, S_OK, Bool(false)},
      {R8(0.0), VT_BOOL, S_OK, Bool(false)},
      {R8(0.1), VT_BOOL, S_OK, Bool(true)},
      {Cy(1), VT_BOOL, S_OK, Bool(true)},
  });
}

// VT_EMPTY acts as zero or as empty text, but not as an object. VT_NULL converts to nothing but
// itself. VT_ERROR likewise stays VT_ERROR and cannot be made from a number. Ordinary values such
// as 3 or "x" may be turned into VT_EMPTY, which VT_NULL and VT_ERROR may not.
TEST_F(VariantTest, ChangeTypeFromEmptyAndNull) {
  RunConversions({
      {Empty(), VT_I4, S_OK, Int(VT_I4, 0)},
      {Empty(), VT_UI1, S_OK, UInt(VT_UI1, 0)},
      {Empty(), VT_R8, S_OK, R8(0.0)},
      {Empty(), VT_BOOL, S_OK, Bool(false)},
      {Empty(), VT_BSTR, S_OK, Str(L"")},
      {Empty(), VT_NULL, S_OK, Null()},
      {Null(), VT_NULL, S_OK, Null()},
      {Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_I4, 3), VT_EMPTY, S_OK, Empty()},
      {Int(VT_ERROR, 5), VT_ERROR, S_OK, Int(VT_ERROR, 5)},
      {Int(VT_ERROR, 5), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_ERROR, 5), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_ERROR, 5), VT_NULL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"x"), VT_EMPTY, S_OK, Empty()},
      {Empty(), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Empty(), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_I4, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
  });
  // An empty variant becomes an allocated zero-length string.
  VARIANT empty;
  VariantInit(&empty);
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &empty, 0, VT_BSTR), S_OK);
  EXPECT_NE(dst.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
  VariantClear(&dst);
}

// Doubles are written with up to 15 significant digits and floats with up to 7. So 16777216 as a
// float, having eight digits before the point, becomes 1.677722E+07, while 100 stays plain.
// Exponents have at least two digits, negative zero loses its sign, and currency drops trailing
// zeros: 15000 units give "1.5". Booleans are written as numbers unless VARIANT_ALPHABOOL asks for
// words.
TEST_F(VariantTest, ChangeTypeToText) {
  RunConversions({
      {Int(VT_I4, -42), VT_BSTR, S_OK, Str(L"-42")},
      {Int(VT_I1, -128), VT_BSTR, S_OK, Str(L"-128")},
      {UInt(VT_UI1, 255), VT_BSTR, S_OK, Str(L"255")},
      {UInt(VT_UI4, 4294967295u), VT_BSTR, S_OK, Str(L"4294967295")},
      {Int(VT_I8, INT64_MIN), VT_BSTR, S_OK, Str(L"-9223372036854775808")},
      {UInt(VT_UI8, UINT64_MAX), VT_BSTR, S_OK, Str(L"18446744073709551615")},
      {R8(1.5), VT_BSTR, S_OK, Str(L"1.5")},
      {R8(-0.25), VT_BSTR, S_OK, Str(L"-0.25")},
      {R8(0.1), VT_BSTR, S_OK, Str(L"0.1")},
      {R8(1.0 / 3.0), VT_BSTR, S_OK, Str(L"0.333333333333333")},
      {R8(123456789012345678.0), VT_BSTR, S_OK, Str(L"1.23456789012346E+17")},
      {R8(1e20), VT_BSTR, S_OK, Str(L"1E+20")},
      {R8(1e-5), VT_BSTR, S_OK, Str(L"1E-05")},
      {R8(-0.0), VT_BSTR, S_OK, Str(L"0")},
      {R8(100.0), VT_BSTR, S_OK, Str(L"100")},
      {R4(0.1f), VT_BSTR, S_OK, Str(L"0.1")},
      {R4(1.0f / 3.0f), VT_BSTR, S_OK, Str(L"0.3333333")},
      {R4(16777216.0f), VT_BSTR, S_OK, Str(L"1.677722E+07")},
      {Cy(12345), VT_BSTR, S_OK, Str(L"1.2345")},
      {Cy(15000), VT_BSTR, S_OK, Str(L"1.5")},
      {Cy(-10000), VT_BSTR, S_OK, Str(L"-1")},
      {Bool(true), VT_BSTR, S_OK, Str(L"-1")},
      {Bool(false), VT_BSTR, S_OK, Str(L"0")},
      // The number a Boolean holds, whatever it is.
      {Int(VT_BOOL, 1), VT_BSTR, S_OK, Str(L"1")},
      {Int(VT_BOOL, 2), VT_BSTR, S_OK, Str(L"2")},
      {Bool(true), VT_BSTR, S_OK, Str(L"True"), VARIANT_ALPHABOOL},
      {Bool(false), VT_BSTR, S_OK, Str(L"False"), VARIANT_ALPHABOOL},
      {Int(VT_ERROR, 1), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
  });
}

// The time is rounded to whole seconds. 0.99999999 of a day rounds up to 24 hours and is written
// as midnight with the day unchanged, while 0.99999 is 86399.1 seconds and gives 11:59:59 PM. For
// -1.5 the whole part names 29 December and the half adds twelve hours to it. Days outside the
// calendar's range answer E_INVALIDARG here, whereas converting such a real to VT_DATE answers
// DISP_E_OVERFLOW.
TEST_F(VariantTest, ChangeTypeOfDateToTextWritesTheDayAndTheTimeOfDay) {
  // Day 0 is 30 December 1899; a midnight has no time, day 0 no date, and
  // the fraction of a day before it counts forwards from its start.
  RunConversions({
      {Date(1.0), VT_BSTR, S_OK, Str(L"12/31/1899")},
      {Date(45000.25), VT_BSTR, S_OK, Str(L"3/15/2023 6:00:00 AM")},
      {Date(2.5), VT_BSTR, S_OK, Str(L"1/1/1900 12:00:00 PM")},
      {Date(0.0), VT_BSTR, S_OK, Str(L"12:00:00 AM")},
      {Date(-1.5), VT_BSTR, S_OK, Str(L"12/29/1899 12:00:00 PM")},
      {Date(36526.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400), VT_BSTR, S_OK,
       Str(L"1/1/2000 1:05:09 PM")},
      {Date(36585.5), VT_BSTR, S_OK, Str(L"2/29/2000 12:00:00 PM")},
      {Date(0.99999999), VT_BSTR, S_OK, Str(L"12:00:00 AM")},
      {Date(2958465.99999), VT_BSTR, S_OK, Str(L"12/31/9999 11:59:59 PM")},
      {Date(-657434.5), VT_BSTR, S_OK, Str(L"1/1/100 12:00:00 PM")},
      {Date(2958466.0), VT_BSTR, E_INVALIDARG, {}},
      {Date(-657435.0), VT_BSTR, E_INVALIDARG, {}},
  });
}

// Two kinds of failure are kept apart. Text that is no number, such as "12abc" or "1e", is a type
// mismatch; a well-formed number that does not fit, such as "256" for VT_UI1, is an overflow. Too
// small is no error: "1e-400" becomes 0. Ties are judged on the digits as written, so "2.5" gives
// 2 and "2.50001" gives 3.
TEST_F(VariantTest, ChangeTypeFromText) {
  // For VT_BOOL the words are matched without regard to case, but surrounding spaces are not
  // skipped as they are for numbers. The forms between # signs match in capitals only. Other text
  // is read as a number and compared with zero, so "-5.5" is true and "yes" is a mismatch.
  RunConversions({
      {Str(L"42"), VT_I4, S_OK, Int(VT_I4, 42)},
      {Str(L"  -42\t "), VT_I4, S_OK, Int(VT_I4, -42)},
      {Str(L"+7"), VT_I2, S_OK, Int(VT_I2, 7)},
      {Str(L"2.5"), VT_I4, S_OK, Int(VT_I4, 2)},
      {Str(L"3.5"), VT_I4, S_OK, Int(VT_I4, 4)},
      {Str(L"-2.5"), VT_I4, S_OK, Int(VT_I4, -2)},
      {Str(L"2.50001"), VT_I4, S_OK, Int(VT_I4, 3)},
      {Str(L"0.5"), VT_I4, S_OK, Int(VT_I4, 0)},
      {Str(L".75"), VT_I4, S_OK, Int(VT_I4, 1)},
      {Str(L"1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
      {Str(L"1.5E2"), VT_UI1, S_OK, UInt(VT_UI1, 150)},
      {Str(L"1500e-1"), VT_I2, S_OK, Int(VT_I2, 150)},
      {Str(L"0.000000000000000000000000000001"), VT_I4, S_OK, Int(VT_I4, 0)},
      {Str(L"-0.4"), VT_UI1, S_OK, UInt(VT_UI1, 0)},
      {Str(L"&HFF"), VT_I4, S_OK, Int(VT_I4, 255)},
      {Str(L"&h10"), VT_UI1, S_OK, UInt(VT_UI1, 16)},
      {Str(L"&O17"), VT_I4, S_OK, Int(VT_I4, 15)},
      {Str(L"-9223372036854775808"), VT_I8, S_OK, Int(VT_I8, INT64_MIN)},
      {Str(L"18446744073709551615"), VT_UI8, S_OK, UInt(VT_UI8, UINT64_MAX)},
      {Str(L"256"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L"-1"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"-9223372036854775809"), VT_I8, DISP_E_OVERFLOW, {}},
      {Str(L"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
      {Str(L"99999999999999999999999"), VT_I8, DISP_E_OVERFLOW, {}},
      {Str(L"1e400"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"&H10000"), VT_UI2, DISP_E_OVERFLOW, {}},
      {Str(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {Str(L"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"."), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1e"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1d2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&H"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&HG1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"\u00A012"), VT_I4, S_OK, Int(VT_I4, 12)},
      {Str(L"1.5"), VT_R8, S_OK, R8(1.5)},
      {Str(L" -2.25e-1 "), VT_R8, S_OK, R8(-0.225)},
      {Str(L"0.1"), VT_R4, S_OK, R4(0.1f)},
      {Str(L"1e-400"), VT_R8, S_OK, R8(0.0)},
      {Str(L"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
      {Str(L"3.5e38"), VT_R4, DISP_E_OVERFLOW, {}},
      {Str(L"1.23456"), VT_CY, S_OK, Cy(12346)},
      {Str(L"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
      {Str(L"True"), VT_BOOL, S_OK, Bool(true)},
      {Str(L"tRuE"), VT_BOOL, S_OK, Bool(true)},
      {Str(L"#TRUE#"), VT_BOOL, S_OK, Bool(true)},
      {Str(L"#FALSE#"), VT_BOOL, S_OK, Bool(false)},
      {Str(L"#True#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L" True"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"True "), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"FALSE"), VT_BOOL, S_OK, Bool(false)},
      {Str(L"0"), VT_BOOL, S_OK, Bool(false)},
      {Str(L"-5.5"), VT_BOOL, S_OK, Bool(true)},
      {Str(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"truex"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"text"), VT_BSTR, S_OK, Str(L"text")},
      {Str(L"1"), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
  });
  // The system's layer overflows for every amount written in hexadecimal;
  // this layer converts it.
  if (kOwnOleLayer) {
    // Hexadecimal FF is the amount 255, which currency stores as 255 times 10000 units.
    RunConversions({{Str(L"&HFF"), VT_CY, S_OK, Cy(2550000)}});
  }
  // The system's layer takes text to currency through a binary double, so
  // the last digit can come out wrong ("0.00015" gives 1) and the smallest
  // amount overflows; this layer reads the digits exactly.
  if (kOwnOleLayer)
    RunConversions({
        {Str(L"0.00005"), VT_CY, S_OK, Cy(0)},
        {Str(L"0.00015"), VT_CY, S_OK, Cy(2)},
        {Str(L"-922337203685477.5808"), VT_CY, S_OK, Cy(INT64_MIN)},
    });
}

// A null string is read as empty text, and copied as an empty string.
TEST_F(VariantTest, ChangeTypeFromTextTakesSignsAndSeparatorsWhereTheyAreWritten) {
  // The markers of a negative number do not multiply: "(12)-" is -12, not 12. A plus may stand
  // before a minus, as in "+-12", but a second minus is refused. The sign is applied before
  // rounding and the range check, so "1.5-" becomes -2, and "12-" for VT_UI1 is an overflow rather
  // than a mismatch.
  RunConversions({
      // Commas group thousands anywhere after the first digit.
      {Str(L"1,000"), VT_I4, S_OK, Int(VT_I4, 1000)},
      {Str(L"1,000,000"), VT_UI4, S_OK, UInt(VT_UI4, 1000000)},
      {Str(L"12,34.5"), VT_R8, S_OK, R8(1234.5)},
      {Str(L"1,"), VT_I2, S_OK, Int(VT_I2, 1)},
      {Str(L"1,000"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L",1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1 000"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      // A sign before or after the number, or parentheses, and no more.
      {Str(L"12-"), VT_I4, S_OK, Int(VT_I4, -12)},
      {Str(L"12 -"), VT_I2, S_OK, Int(VT_I2, -12)},
      {Str(L"12+"), VT_I4, S_OK, Int(VT_I4, 12)},
      {Str(L"- 12"), VT_I4, S_OK, Int(VT_I4, -12)},
      {Str(L"+-12"), VT_I4, S_OK, Int(VT_I4, -12)},
      {Str(L"1.5-"), VT_I4, S_OK, Int(VT_I4, -2)},
      {Str(L"1e2-"), VT_R8, S_OK, R8(-100.0)},
      {Str(L"-12-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"--12"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"(12)"), VT_I4, S_OK, Int(VT_I4, -12)},
      {Str(L" ( 12 ) "), VT_R8, S_OK, R8(-12.0)},
      {Str(L"(12)-"), VT_I4, S_OK, Int(VT_I4, -12)},
      {Str(L"(12"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"12)"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"((12))"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      // A negative number is too small for an unsigned type.
      {Str(L"12-"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L"(12)"), VT_UI4, DISP_E_OVERFLOW, {}},
      // The currency sign before or after the number.
      {Str(L"$12"), VT_I4, S_OK, Int(VT_I4, 12)},
      {Str(L"($12)"), VT_R8, S_OK, R8(-12.0)},
      {Str(L"12$"), VT_I4, S_OK, Int(VT_I4, 12)},
      {Str(L"$$12"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1$2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
  });
}

// Text is read as far as its first NUL, as the system's layer reads it: the
// string's length is not consulted, so "12", a NUL and " 3" is 12.
TEST_F(VariantTest, ChangeTypeFromTextStopsAtAnEmbeddedNul) {
  // Five characters count here: '1', '2', NUL, space and '3'. They are passed with an explicit
  // length, because SysAllocString would stop at the NUL and the string would no longer contain
  // what is being tested.
  static const wchar_t kText[] = L"12\0 3";
  for (VARTYPE vt : {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT,
                     VT_R4, VT_R8, VT_CY, VT_BOOL}) {
    // All variants in the loop are initialised before use, so the clears at its end are valid even
    // when the conversion failed and out was left empty.
    VARIANT in, out;
    VariantInit(&in);
    VariantInit(&out);
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocStringLen(kText, 5);
    ASSERT_NE(nullptr, in.bstrVal);
    const HRESULT hr = VariantChangeType(&out, &in, 0, vt);
    EXPECT_EQ(S_OK, hr) << "type " << vt;
    VARIANT number;
    VariantInit(&number);
    // The numeric types are brought to VT_R8, so one comparison with 12 serves them all. VT_BOOL
    // needs its own branch, since it keeps only the truth of the number and would convert to -1. A
    // failed conversion or a wrong result type is skipped, to avoid reading a member that was not
    // set.
    if (hr != S_OK) {
      // nothing to read
    } else if (vt == VT_BOOL) {
      EXPECT_EQ(VARIANT_TRUE, out.boolVal);
    } else if (out.vt == vt) {
      EXPECT_EQ(S_OK, VariantChangeType(&number, &out, 0, VT_R8)) << "type " << vt;
      EXPECT_EQ(12.0, number.dblVal) << "type " << vt;
    }
    VariantClear(&number);
    VariantClear(&out);
    VariantClear(&in);
  }
  // The words of a Boolean as well.
  VARIANT in, out;
  // Six characters: the word, a NUL and an x. Read to its full length the text would match no
  // Boolean word. The result owns no memory, so clearing in is enough.
  VariantInit(&in);
  VariantInit(&out);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocStringLen(L"True\0x", 6);
  EXPECT_EQ(S_OK, VariantChangeType(&out, &in, 0, VT_BOOL));
  EXPECT_EQ(VARIANT_TRUE, out.boolVal);
  VariantClear(&in);
}

// The digits are taken as a bit pattern of the target's width: &HFF is -1 in VT_I1 but 255 in
// VT_I2. Overflow means bits beyond that width, so &H80000000 fits VT_I4 as its smallest value,
// while decimal "2147483648" does not. Octal follows the same rule: &O177777 is sixteen ones and
// gives -1 in VT_I2. A minus sign changes nothing, so "-&H1" is 1.
TEST_F(VariantTest, ChangeTypeFromHexadecimalWrapsIntoTheWidthOfTheType) {
  RunConversions({
      {Str(L"&HFF"), VT_I1, S_OK, Int(VT_I1, -1)},
      {Str(L"&HFF"), VT_UI1, S_OK, UInt(VT_UI1, 255)},
      {Str(L"&H100"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L"&HFF"), VT_I2, S_OK, Int(VT_I2, 255)},
      {Str(L"&HFFFF"), VT_I2, S_OK, Int(VT_I2, -1)},
      {Str(L"&H8000"), VT_I2, S_OK, Int(VT_I2, -32768)},
      {Str(L"&O177777"), VT_I2, S_OK, Int(VT_I2, -1)},
      {Str(L"&H10000"), VT_I2, DISP_E_OVERFLOW, {}},
      {Str(L"&HFFFFFFFF"), VT_I4, S_OK, Int(VT_I4, -1)},
      {Str(L"&H80000000"), VT_I4, S_OK, Int(VT_I4, INT32_MIN)},
      {Str(L"&HFFFFFFFF"), VT_UI4, S_OK, UInt(VT_UI4, 0xFFFFFFFFu)},
      {Str(L"&H100000000"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"&H100000000"), VT_I8, S_OK, Int(VT_I8, 4294967296)},
      {Str(L"&H8000000000000000"), VT_I8, S_OK, Int(VT_I8, INT64_MIN)},
      // A real takes 32 bits, of which only the sign bit may stand alone.
      {Str(L"&H7FFFFFFF"), VT_R8, S_OK, R8(2147483647.0)},
      {Str(L"&H80000000"), VT_R8, S_OK, R8(-2147483648.0)},
      {Str(L"&HFFFFFFFF"), VT_R8, DISP_E_OVERFLOW, {}},
      {Str(L"&HFFFFFFFF"), VT_R4, DISP_E_OVERFLOW, {}},
      {Str(L"&HFFFFFFFF"), VT_BOOL, DISP_E_OVERFLOW, {}},
      // Signs and parentheses around it are read and ignored.
      {Str(L"-&H1"), VT_I4, S_OK, Int(VT_I4, 1)},
      {Str(L"(&H1)"), VT_I4, S_OK, Int(VT_I4, 1)},
      {Str(L" &HFF "), VT_I4, S_OK, Int(VT_I4, 255)},
      {Str(L"&H 1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
  });
}

// A null BSTR stands for empty text. Copying it must still produce an allocated string of length
// zero, so code that receives the copy gets a real pointer. src owns nothing until the in-place
// conversion at the end.
TEST_F(VariantTest, NullStringIsConvertedAndCopiedAsAnEmptyOne) {
  VARIANT src;
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  ASSERT_NE(dst.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
  VariantClear(&dst);

  // The same through a reference: pbstrVal itself is valid and the string it points to is null.
  // This is not the null reference that VariantCopyInd refuses.
  BSTR none = nullptr;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &none;
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  ASSERT_NE(dst.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
  VariantClear(&dst);
  // As a number it fails just as the text "" does. dst was cleared a line earlier, so VT_EMPTY
  // afterwards shows that the failure wrote nothing.
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  ASSERT_NE(dst.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
  VariantClear(&dst);
  // In place too.
  EXPECT_EQ(VariantChangeType(&src, &src, 0, VT_BSTR), S_OK);
  // The null pointer in src has been replaced by an allocated empty string. src now owns memory
  // and has to be cleared.
  ASSERT_NE(src.bstrVal, nullptr);
  VariantClear(&src);
}

// Between VT_DISPATCH and VT_UNKNOWN the pointer is obtained by asking the object, not by
// relabelling the variant. The reference the query returns becomes the destination's, so the count
// is 2 with dst filled and 3 with back as well. src holds the object's first reference without
// owning it and is not cleared.
TEST_F(VariantTest, ChangeTypeBetweenObjectsQueriesTheInterface) {
  CountingObject object;
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = &object;
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dst.vt, VT_UNKNOWN);
  EXPECT_EQ(dst.punkVal, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.queries, 1);
  EXPECT_EQ(object.refs, 2u);

  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(VariantChangeType(&back, &dst, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(back.pdispVal, &object);
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&back);
  VariantClear(&dst);
  EXPECT_EQ(object.refs, 1u);

  // Same type: a copy that holds its own reference.
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(object.refs, 2u);
  VariantClear(&dst);
  EXPECT_EQ(object.refs, 1u);
}

// The object's own answer, E_NOINTERFACE, is passed through rather than turned into a type
// mismatch. The refused query must neither leave a reference behind nor touch dst.
TEST_F(VariantTest, ChangeTypeToDispatchWithoutTheInterfaceAnswersTheQuery) {
  CountingObject plain(/*is_dispatch=*/false);
  VARIANT src;
  src.vt = VT_UNKNOWN;
  src.punkVal = &plain;
  VARIANT dst = MakeI4(4);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 4);
  EXPECT_EQ(plain.refs, 1u);
}

// Null pointers convert between the two object types without a query, because there is no object
// to ask.
TEST_F(VariantTest, ChangeTypeOfNullObjects) {
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = nullptr;
  VARIANT dst;
  VariantInit(&dst);
  dst.vt = VT_I8;
  dst.llVal = -1;  // every bit of the pointer must be overwritten
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dst.vt, VT_UNKNOWN);
  EXPECT_EQ(dst.punkVal, nullptr);
  // A null object has no value to give: the type itself is at fault.
  for (VARTYPE to : {VT_I4, VT_BSTR, VT_BOOL, VT_R8}) {
    VariantInit(&dst);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, to), DISP_E_BADVARTYPE) << to;
    EXPECT_EQ(dst.vt, VT_EMPTY);
  }
  // The same request gets a different status for a null VT_UNKNOWN than for a null VT_DISPATCH: a
  // mismatch instead of a bad type. Code that compares these statuses depends on the distinction.
  src.vt = VT_UNKNOWN;
  src.punkVal = nullptr;
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(dst.pdispVal, nullptr);
}

// The object answers Invoke with invoke_hr and value, and records how it was called. That lets the
// test check the request itself, including that the caller's locale is passed on, as well as the
// converted result.
TEST_F(VariantTest, ChangeTypeAsksAnObjectForItsValue) {
  CountingObject object;
  object.invoke_hr = S_OK;
  object.value = MakeI4(42);
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = &object;
  VARIANT dst;
  VariantInit(&dst);
  // Its default property, got with no arguments, then converted.
  ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kEnglish, 0, VT_R8), S_OK);
  EXPECT_EQ(dst.dblVal, 42.0);
  EXPECT_EQ(object.last_dispid, DISPID_VALUE);
  EXPECT_EQ(object.last_flags, DISPATCH_PROPERTYGET);
  EXPECT_EQ(object.last_args, 0);
  EXPECT_EQ(object.last_lcid, kEnglish);
  EXPECT_EQ(object.refs, 1u) << "the source keeps its reference";
  ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kEnglish, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(dst.bstrVal), L"42");
  VariantClear(&dst);

  // value owns its string, so it is cleared before a new one is assigned; otherwise the old text
  // would leak. What the object returns then follows the ordinary text rules: "12" becomes 12 and
  // "twelve" is a mismatch.
  VariantClear(&object.value);
  object.value = MakeBstr(L"12");
  ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kEnglish, 0, VT_I2), S_OK);
  EXPECT_EQ(dst.iVal, 12);
  VariantClear(&object.value);
  object.value = MakeBstr(L"twelve");
  EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kEnglish, 0, VT_I2), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.iVal, 12) << "a failed conversion leaves the destination";

  // No value: nothing asked.
  const int asked = object.invokes;
  // Three cases must not call the object: the flag forbids it, VT_EMPTY needs no value, and a
  // VT_UNKNOWN source is not asked for one. The count saved in asked must therefore be unchanged
  // after all three.
  EXPECT_EQ(VariantChangeType(&dst, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_EMPTY), S_OK);
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = &object;
  EXPECT_EQ(VariantChangeType(&dst, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.invokes, asked);

  // In place, the variant lets go of the object it held.
  object.AddRef();
  // held owns the reference added just above. Converting in place replaces the pointer with the
  // number 7, so that reference has to be released and the count returns from 2 to 1. The object
  // must stay alive until its value has been fetched.
  VARIANT held;
  held.vt = VT_DISPATCH;
  held.pdispVal = &object;
  VariantClear(&object.value);
  object.value = MakeI4(7);
  ASSERT_EQ(VariantChangeType(&held, &held, 0, VT_I4), S_OK);
  EXPECT_EQ(held.vt, VT_I4);
  EXPECT_EQ(held.lVal, 7);
  EXPECT_EQ(object.refs, 1u);
}

// Whatever the reason Invoke gives, the caller sees DISP_E_TYPEMISMATCH. The object is asked
// exactly once, with no second attempt, and keeps its single reference, while dst keeps its 3.
TEST_F(VariantTest, ChangeTypeOfAnObjectThatCannotGiveItsValueMismatches) {
  for (HRESULT failure : {E_NOTIMPL, DISP_E_MEMBERNOTFOUND, DISP_E_EXCEPTION}) {
    CountingObject object;
    object.invoke_hr = failure;
    VARIANT src;
    src.vt = VT_DISPATCH;
    src.pdispVal = &object;
    VARIANT dst = MakeI4(3);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH) << failure;
    EXPECT_EQ(dst.lVal, 3);
    EXPECT_EQ(object.invokes, 1);
    EXPECT_EQ(object.refs, 1u);
  }
}

// An array converts to its own exact type and to nothing else: neither to an element, nor to text,
// nor to an array of another element type. The one success is a full copy, so two arrays are alive
// until dst is cleared.
TEST_F(VariantTest, ChangeTypeOfArrays) {
  VARIANT arr;
  arr.vt = VT_ARRAY | VT_I4;
  arr.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_ARRAY | VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  ASSERT_EQ(VariantChangeType(&dst, &arr, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_NE(dst.parray, arr.parray);
  VARDEL_EXPECT_LIVE_SAFEARRAYS(arrays_ + 2);
  VariantClear(&dst);

  // A single value is not wrapped into an array of one element either.
  VARIANT scalar = MakeI4(1);
  EXPECT_EQ(VariantChangeType(&dst, &scalar, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&arr);
}

// References are followed before the conversion, so the result holds a value and no VT_BYREF, even
// when the requested type is the one referred to.
TEST_F(VariantTest, ChangeTypeDereferencesItsSource) {
  LONG storage = 7;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &storage;
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(dst.bstrVal), L"7");
  VariantClear(&dst);

  // Same underlying type: the value, not the reference.
  ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 7);

  // Asking for VT_BSTR from a referenced string yields a new allocation. text is therefore freed
  // separately from the copy in dst.
  BSTR text = SysAllocString(L"12");
  VARIANT sref;
  sref.vt = VT_BYREF | VT_BSTR;
  sref.pbstrVal = &text;
  ASSERT_EQ(VariantChangeType(&dst, &sref, 0, VT_I2), S_OK);
  EXPECT_EQ(dst.iVal, 12);
  ASSERT_EQ(VariantChangeType(&dst, &sref, 0, VT_BSTR), S_OK);
  EXPECT_NE(dst.bstrVal, text);
  EXPECT_EQ(Text(dst.bstrVal), L"12");
  VariantClear(&dst);
  SysFreeString(text);

  // A reference to a variant is followed to the real inside, and the usual rounding applies: 2.5
  // becomes 2.
  VARIANT inner;
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  VARIANT vref;
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&dst, &vref, 0, VT_I4), S_OK);
  EXPECT_EQ(dst.lVal, 2);

  // A null reference is a type mismatch here, whereas VariantCopyInd answers E_INVALIDARG for the
  // same variant.
  VARIANT broken;
  broken.vt = VT_BYREF | VT_I4;
  broken.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&dst, &broken, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

// With one variant as source and destination, the old content must be read before it is freed and
// freed before it is overwritten. The live count shows both halves: no string remains once the
// text has become a number, and one exists after the way back.
TEST_F(VariantTest, ChangeTypeInPlace) {
  VARIANT v = MakeBstr(L" 12 ");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_);  // the text was freed

  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), L"12");
  // Into its own type: the same text (the system's layer makes a new copy).
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), L"12");
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_ + 1);
  // Taken after the same-type conversion, which may or may not have replaced the string, so that
  // the next check compares with the pointer that is current.
  const BSTR before = v.bstrVal;

  // A failed in-place conversion keeps the value.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(v.bstrVal, before);
  VariantClear(&v);

  // In place, the variant stops being a reference and holds the 9 itself. storage is read and not
  // written.
  LONG storage = 9;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &storage;
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 9);
  EXPECT_EQ(storage, 9);
}

// The destination's old string has to be released on success. Neither 5 nor 5.0 owns memory, so
// the live count returns to bstrs_ and no clears are needed.
TEST_F(VariantTest, ChangeTypeReplacesWhatTheDestinationHeld) {
  VARIANT dst = MakeBstr(L"old");
  VARIANT src = MakeI4(5);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(dst.dblVal, 5.0);
  VARDEL_EXPECT_LIVE_BSTRS(bstrs_);
}

// The new text is allocated before the destination is released. When that fails, dst still holds
// the identical string pointer, unlike in VariantCopy, which has emptied its destination by then.
TEST_F(VariantTest, ChangeTypeFailingForMemoryLeavesDestination) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  VARIANT src = MakeI4(5);
  VARIANT dst = MakeBstr(L"keep");
  const BSTR kept = dst.bstrVal;
  platform_alloc::FailNth(1);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), E_OUTOFMEMORY);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(dst.bstrVal, kept);
  VariantClear(&dst);
}

TEST_F(VariantTest, ChangeTypeChecksItsArguments) {
  VARIANT src = MakeI4(1);
  VARIANT dst;
  VariantInit(&dst);
  if (kOwnOleLayer) {
    // The system's layer goes through a null variant and crashes.
    EXPECT_EQ(VariantChangeType(nullptr, &src, 0, VT_I2), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&dst, nullptr, 0, VT_I2), E_INVALIDARG);
  }
  // Types that do not exist, or combinations that are not allowed, answer DISP_E_BADVARTYPE. The
  // loop after this one covers valid types that are no possible target; those answer
  // DISP_E_TYPEMISMATCH.
  for (VARTYPE vt : {VARTYPE{15}, VARTYPE{VT_VECTOR | VT_I4}, VARTYPE{0xFFFF},
                     VARTYPE{VT_ARRAY | VT_EMPTY}, VARTYPE{VT_VOID}}) {
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, vt), DISP_E_BADVARTYPE) << vt;
  }
  // Nothing converts into a bare variant, a record or a reference.
  for (VARTYPE vt : {VARTYPE{VT_VARIANT}, VARTYPE{VT_RECORD}, VARTYPE{VT_BYREF | VT_I4}})
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, vt), DISP_E_TYPEMISMATCH) << vt;
  // An invalid source type is reported the same way as an invalid target. dst has stayed VT_EMPTY
  // through all the refusals so far.
  VARIANT bad;
  bad.vt = 15;
  EXPECT_EQ(VariantChangeType(&dst, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  // The system's layer reads text in the locale given (German groups
  // thousands with '.'); this layer does not know the locales yet and reads
  // every one like English.
  VARIANT text = MakeBstr(L"1.5");
  // Where the German locale is honoured, the point is a thousands separator and drops out, leaving
  // 15. Read the English way it is the decimal point and gives 1.5.
  ASSERT_EQ(VariantChangeTypeEx(&dst, &text, 0x0407, 0, VT_R8), S_OK);
  EXPECT_EQ(dst.dblVal, kOwnOleLayer ? 1.5 : 15.0);
  VariantClear(&text);
}

// The expected identifiers are written out as numbers so that the platform's constants are not
// compared with themselves. IDispatch and IEnumVARIANT differ from each other only in the first
// field, 0x00020400 against 0x00020404. The last check exercises the != operator on GUIDs.
TEST(OleGuids, HaveTheStandardValues) {
  const GUID unknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID dispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID enum_variant = {0x00020404, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID null = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, unknown));
  EXPECT_TRUE(IsEqualIID(IID_IDispatch, dispatch));
  EXPECT_TRUE(IsEqualIID(IID_IEnumVARIANT, enum_variant));
  EXPECT_TRUE(IsEqualIID(IID_NULL, null));
  EXPECT_TRUE(IID_IUnknown != IID_IDispatch);
}

}  // namespace
