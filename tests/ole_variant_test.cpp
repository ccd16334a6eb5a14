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

namespace {

// An object that counts its references and the calls it receives. It lives
// on the stack; Release never deletes it.
class CountingObject final : public IDispatch {
 public:
  explicit CountingObject(bool is_dispatch = true) : is_dispatch_(is_dispatch) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (riid == IID_IUnknown || (is_dispatch_ && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ++invokes;
    return E_NOTIMPL;
  }

  ULONG refs = 1;
  int queries = 0;
  int invokes = 0;

 private:
  bool is_dispatch_;
};

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bstrs_ = platform_alloc::LiveBstrs();
    arrays_ = platform_alloc::LiveSafeArrays();
  }
  void TearDown() override {
    platform_alloc::FailNth(0);
    EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_) << "strings leaked";
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), arrays_) << "arrays leaked";
  }
  long bstrs_ = 0;
  long arrays_ = 0;
};

VARIANT MakeI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT MakeBstr(const wchar_t* text) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(text);
  return r;
}

std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// ---------------------------------------------------------------------------
// VariantClear
// ---------------------------------------------------------------------------

TEST_F(VariantTest, ClearFreesWhatTheVariantOwns) {
  VARIANT s = MakeBstr(L"text");
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_ + 1);
  EXPECT_EQ(VariantClear(&s), S_OK);
  EXPECT_EQ(s.vt, VT_EMPTY);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_);

  CountingObject object;
  object.AddRef();
  VARIANT d;
  d.vt = VT_DISPATCH;
  d.pdispVal = &object;
  EXPECT_EQ(VariantClear(&d), S_OK);
  EXPECT_EQ(object.refs, 1u);

  object.AddRef();
  VARIANT u;
  u.vt = VT_UNKNOWN;
  u.punkVal = &object;
  EXPECT_EQ(VariantClear(&u), S_OK);
  EXPECT_EQ(object.refs, 1u);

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

TEST_F(VariantTest, ClearRefusesInvalidTypesAndLeavesThem) {
  const VARTYPE invalid[] = {15,
                             VT_VARIANT,
                             VT_VOID,
                             VT_RECORD,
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
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST_F(VariantTest, ClearOfLockedArrayFailsAndKeepsTheArray) {
  VARIANT a;
  a.vt = VT_ARRAY | VT_I4;
  a.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_EQ(SafeArrayLock(a.parray), S_OK);
  EXPECT_EQ(VariantClear(&a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(a.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayUnlock(a.parray), S_OK);
  EXPECT_EQ(VariantClear(&a), S_OK);
}

// ---------------------------------------------------------------------------
// VariantCopy and VariantCopyInd
// ---------------------------------------------------------------------------

TEST_F(VariantTest, CopyOfStringIsDeepAndKeepsByteLength) {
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
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_ + 2);
  VariantClear(&src);
  VariantClear(&dst);
}

TEST_F(VariantTest, CopyAddRefsInterfacesAndCopiesArrays) {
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

TEST_F(VariantTest, CopyOntoItselfChangesNothing) {
  VARIANT v = MakeBstr(L"same");
  const BSTR before = v.bstrVal;
  EXPECT_EQ(VariantCopy(&v, &v), S_OK);
  EXPECT_EQ(v.bstrVal, before);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_ + 1);
  VariantClear(&v);
}

TEST_F(VariantTest, CopyFailingForMemoryLeavesDestinationEmpty) {
  VARIANT src = MakeBstr(L"source");
  VARIANT dst = MakeBstr(L"destination");
  platform_alloc::FailNth(1);
  EXPECT_EQ(VariantCopy(&dst, &src), E_OUTOFMEMORY);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_ + 1);  // only the source is left
  VariantClear(&src);
}

TEST_F(VariantTest, CopyChecksItsArguments) {
  VARIANT bad;
  bad.vt = 15;
  VARIANT dst = MakeI4(3);
  EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 3);
  EXPECT_EQ(VariantCopy(nullptr, &dst), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&dst, nullptr), E_INVALIDARG);
}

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

TEST_F(VariantTest, CopyIndRefusesBrokenReferences) {
  VARIANT null_ref;
  null_ref.vt = VT_BYREF | VT_I4;
  null_ref.plVal = nullptr;
  VARIANT dst = MakeI4(1);
  EXPECT_EQ(VariantCopyInd(&dst, &null_ref), E_INVALIDARG);
  EXPECT_EQ(dst.vt, VT_I4);

  VARIANT innermost = MakeI4(2);
  VARIANT middle;
  middle.vt = VT_BYREF | VT_VARIANT;
  middle.pvarVal = &innermost;
  VARIANT outer;
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &middle;
  EXPECT_EQ(VariantCopyInd(&dst, &outer), E_INVALIDARG);
  EXPECT_EQ(dst.lVal, 1);
}

// ---------------------------------------------------------------------------
// VariantChangeType: a table of value conversions
// ---------------------------------------------------------------------------

// A value to put in a variant, or to expect in one. Strings are allocated
// when the variant is made.
struct Value {
  VARTYPE vt = VT_EMPTY;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0.0;
  const wchar_t* s = nullptr;
};

Value Empty() { return Value{}; }
Value Null() {
  Value v;
  v.vt = VT_NULL;
  return v;
}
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
Value Bool(bool b) { return Int(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE); }
Value Cy(int64_t units) { return Int(VT_CY, units); }
Value Str(const wchar_t* s) {
  Value v;
  v.vt = VT_BSTR;
  v.s = s;
  return v;
}

VARIANT Make(const Value& value) {
  VARIANT v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  v.vt = value.vt;
  switch (value.vt) {
    case VT_I1:
      v.cVal = static_cast<CHAR>(value.i);
      break;
    case VT_I2:
      v.iVal = static_cast<SHORT>(value.i);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(value.i);
      break;
    case VT_INT:
      v.intVal = static_cast<INT>(value.i);
      break;
    case VT_I8:
      v.llVal = value.i;
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(value.u);
      break;
    case VT_UI2:
      v.uiVal = static_cast<USHORT>(value.u);
      break;
    case VT_UI4:
      v.ulVal = static_cast<ULONG>(value.u);
      break;
    case VT_UINT:
      v.uintVal = static_cast<UINT>(value.u);
      break;
    case VT_UI8:
      v.ullVal = value.u;
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(value.d);
      break;
    case VT_R8:
      v.dblVal = value.d;
      break;
    case VT_DATE:
      v.date = value.d;
      break;
    case VT_BOOL:
      v.boolVal = static_cast<VARIANT_BOOL>(value.i);
      break;
    case VT_ERROR:
      v.scode = static_cast<SCODE>(value.i);
      break;
    case VT_CY:
      v.cyVal.int64 = value.i;
      break;
    case VT_BSTR:
      v.bstrVal = SysAllocString(value.s);
      break;
    default:
      break;
  }
  return v;
}

void ExpectHolds(const VARIANT& got, const Value& want, const std::string& label) {
  ASSERT_EQ(got.vt, want.vt) << label;
  switch (want.vt) {
    case VT_I1:
      EXPECT_EQ(static_cast<signed char>(got.cVal), want.i) << label;
      break;
    case VT_I2:
      EXPECT_EQ(got.iVal, want.i) << label;
      break;
    case VT_I4:
      EXPECT_EQ(got.lVal, want.i) << label;
      break;
    case VT_INT:
      EXPECT_EQ(got.intVal, want.i) << label;
      break;
    case VT_I8:
      EXPECT_EQ(got.llVal, want.i) << label;
      break;
    case VT_UI1:
      EXPECT_EQ(got.bVal, want.u) << label;
      break;
    case VT_UI2:
      EXPECT_EQ(got.uiVal, want.u) << label;
      break;
    case VT_UI4:
      EXPECT_EQ(got.ulVal, want.u) << label;
      break;
    case VT_UINT:
      EXPECT_EQ(got.uintVal, want.u) << label;
      break;
    case VT_UI8:
      EXPECT_EQ(got.ullVal, want.u) << label;
      break;
    case VT_R4:
      EXPECT_EQ(got.fltVal, static_cast<float>(want.d)) << label;
      break;
    case VT_R8:
      EXPECT_EQ(got.dblVal, want.d) << label;
      break;
    case VT_DATE:
      EXPECT_EQ(got.date, want.d) << label;
      break;
    case VT_BOOL:
      EXPECT_EQ(got.boolVal, want.i) << label;
      break;
    case VT_ERROR:
      EXPECT_EQ(got.scode, want.i) << label;
      break;
    case VT_CY:
      EXPECT_EQ(got.cyVal.int64, want.i) << label;
      break;
    case VT_BSTR:
      ASSERT_NE(got.bstrVal, nullptr) << label;
      EXPECT_EQ(Text(got.bstrVal), std::wstring(want.s)) << label;
      break;
    default:
      break;
  }
}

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
  USHORT flags = 0;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void RunConversions(const std::vector<Conversion>& table) {
  for (const Conversion& c : table) {
    const std::string label = Describe(c.from) + " -> vt " + std::to_string(c.to);
    VARIANT src = Make(c.from);
    // The destination starts out holding a value of its own.
    VARIANT dst = MakeI4(0x5EED);
    const HRESULT hr = VariantChangeType(&dst, &src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << label;
    if (SUCCEEDED(hr)) {
      ExpectHolds(dst, c.want, label);
    } else {
      EXPECT_EQ(dst.vt, VT_I4) << label << ": destination must stay untouched";
      EXPECT_EQ(dst.lVal, 0x5EED) << label;
    }
    VariantClear(&dst);
    VariantClear(&src);
  }
}

TEST_F(VariantTest, ChangeTypeBetweenNumbersChecksRange) {
  RunConversions({
      {Int(VT_I4, 255), VT_UI1, S_OK, UInt(VT_UI1, 255)},
      {Int(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, {}},
      {Int(VT_I2, -128), VT_I1, S_OK, Int(VT_I1, -128)},
      {Int(VT_I2, -129), VT_I1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -32768), VT_I2, S_OK, Int(VT_I2, -32768)},
      {Int(VT_I4, 32768), VT_I2, DISP_E_OVERFLOW, {}},
      {UInt(VT_UI4, 0x7FFFFFFF), VT_I4, S_OK, Int(VT_I4, 0x7FFFFFFF)},
      {UInt(VT_UI4, 0x80000000u), VT_I4, DISP_E_OVERFLOW, {}},
      {UInt(VT_UI2, 65535), VT_I2, DISP_E_OVERFLOW, {}},
      {Int(VT_INT, -5), VT_UINT, DISP_E_OVERFLOW, {}},
      {UInt(VT_UINT, 5), VT_INT, S_OK, Int(VT_INT, 5)},
      {Int(VT_I8, INT64_MIN), VT_I4, DISP_E_OVERFLOW, {}},
      {Int(VT_I8, int64_t{1} << 40), VT_R8, S_OK, R8(1099511627776.0)},
      {UInt(VT_UI8, UINT64_MAX), VT_I8, DISP_E_OVERFLOW, {}},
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

TEST_F(VariantTest, ChangeTypeFromRealRoundsHalfToEven) {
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
      {R8(9223372036854774784.0), VT_I8, S_OK, Int(VT_I8, 9223372036854774784)},
      {R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
      {R8(18446744073709549568.0), VT_UI8, S_OK, UInt(VT_UI8, 18446744073709549568u)},
      {R8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
      {R4(1e10f), VT_I4, DISP_E_OVERFLOW, {}},
      {R8(1.23456), VT_CY, S_OK, Cy(12346)},
      {R8(0.1), VT_R4, S_OK, R4(0.1f)},
      {R8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
  });
}

TEST_F(VariantTest, ChangeTypeOfNanAndInfinityIntoIntegersOverflows) {
  for (double d : {kNaN, kInf, -kInf}) {
    for (VARTYPE to :
         {VT_I1, VT_I2, VT_I4, VT_INT, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UINT, VT_UI8, VT_CY}) {
      RunConversions({{R8(d), to, DISP_E_OVERFLOW, {}}});
      RunConversions({{R4(static_cast<float>(d)), to, DISP_E_OVERFLOW, {}}});
    }
  }
  RunConversions({{R8(kInf), VT_R4, DISP_E_OVERFLOW, {}}});
}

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

TEST_F(VariantTest, ChangeTypeFromEmptyAndNull) {
  RunConversions({
      {Empty(), VT_I4, S_OK, Int(VT_I4, 0)},
      {Empty(), VT_UI1, S_OK, UInt(VT_UI1, 0)},
      {Empty(), VT_R8, S_OK, R8(0.0)},
      {Empty(), VT_BOOL, S_OK, Bool(false)},
      {Empty(), VT_BSTR, S_OK, Str(L"")},
      {Empty(), VT_NULL, S_OK, Null()},
      {Null(), VT_NULL, S_OK, Null()},
      {Null(), VT_EMPTY, S_OK, Empty()},
      {Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_I4, 3), VT_EMPTY, S_OK, Empty()},
      {Int(VT_ERROR, 5), VT_ERROR, S_OK, Int(VT_ERROR, 5)},
      {Int(VT_ERROR, 5), VT_I4, DISP_E_TYPEMISMATCH, {}},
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
      {Bool(true), VT_BSTR, S_OK, Str(L"True"), VARIANT_ALPHABOOL},
      {Bool(false), VT_BSTR, S_OK, Str(L"False"), VARIANT_ALPHABOOL},
      {Int(VT_ERROR, 1), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      // Dates are not formatted as text here.
      {Date(1.0), VT_BSTR, E_NOTIMPL, {}},
  });
}

TEST_F(VariantTest, ChangeTypeFromText) {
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
      {Str(L"&H"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&HG1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1,000"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1.5"), VT_R8, S_OK, R8(1.5)},
      {Str(L" -2.25e-1 "), VT_R8, S_OK, R8(-0.225)},
      {Str(L"0.1"), VT_R4, S_OK, R4(0.1f)},
      {Str(L"1e-400"), VT_R8, S_OK, R8(0.0)},
      {Str(L"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
      {Str(L"3.5e38"), VT_R4, DISP_E_OVERFLOW, {}},
      {Str(L"1.23456"), VT_CY, S_OK, Cy(12346)},
      {Str(L"0.00005"), VT_CY, S_OK, Cy(0)},
      {Str(L"0.00015"), VT_CY, S_OK, Cy(2)},
      {Str(L"-922337203685477.5808"), VT_CY, S_OK, Cy(INT64_MIN)},
      {Str(L"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
      {Str(L"True"), VT_BOOL, S_OK, Bool(true)},
      {Str(L" tRuE "), VT_BOOL, S_OK, Bool(true)},
      {Str(L"FALSE"), VT_BOOL, S_OK, Bool(false)},
      {Str(L"0"), VT_BOOL, S_OK, Bool(false)},
      {Str(L"-5.5"), VT_BOOL, S_OK, Bool(true)},
      {Str(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"truex"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {Str(L"text"), VT_BSTR, S_OK, Str(L"text")},
      {Str(L"1"), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
  });
}

TEST_F(VariantTest, ChangeTypeFromNullStringIsLikeEmptyText) {
  VARIANT src;
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  VariantClear(&dst);
}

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

TEST_F(VariantTest, ChangeTypeToDispatchWithoutTheInterfaceMismatches) {
  CountingObject plain(/*is_dispatch=*/false);
  VARIANT src;
  src.vt = VT_UNKNOWN;
  src.punkVal = &plain;
  VARIANT dst = MakeI4(4);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 4);
  EXPECT_EQ(plain.refs, 1u);
}

TEST_F(VariantTest, ChangeTypeOfNullAndEmptyObjects) {
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = nullptr;
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dst.vt, VT_UNKNOWN);
  EXPECT_EQ(dst.punkVal, nullptr);

  VARIANT empty;
  VariantInit(&empty);
  for (VARTYPE to : {VT_DISPATCH, VT_UNKNOWN}) {
    dst.vt = VT_I8;
    dst.llVal = -1;  // every bit of the pointer must be overwritten
    ASSERT_EQ(VariantChangeType(&dst, &empty, 0, to), S_OK);
    EXPECT_EQ(dst.vt, to);
    EXPECT_EQ(dst.punkVal, nullptr);
  }
}

TEST_F(VariantTest, ChangeTypeNeverAsksAnObjectForItsValue) {
  CountingObject object;
  VARIANT src;
  src.vt = VT_DISPATCH;
  src.pdispVal = &object;
  for (VARTYPE to : {VT_I4, VT_BSTR, VT_BOOL, VT_R8, VT_UI1}) {
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, to), DISP_E_TYPEMISMATCH) << to;
    EXPECT_EQ(dst.vt, VT_EMPTY);
  }
  EXPECT_EQ(object.invokes, 0);
  EXPECT_EQ(object.refs, 1u);
}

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
  EXPECT_EQ(platform_alloc::LiveSafeArrays(), arrays_ + 2);
  VariantClear(&dst);

  VARIANT scalar = MakeI4(1);
  EXPECT_EQ(VariantChangeType(&dst, &scalar, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&arr);
}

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

  VARIANT inner;
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  VARIANT vref;
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&dst, &vref, 0, VT_I4), S_OK);
  EXPECT_EQ(dst.lVal, 2);

  VARIANT broken;
  broken.vt = VT_BYREF | VT_I4;
  broken.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&dst, &broken, 0, VT_I4), E_INVALIDARG);
}

TEST_F(VariantTest, ChangeTypeInPlace) {
  VARIANT v = MakeBstr(L" 12 ");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_);  // the text was freed

  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), L"12");
  const BSTR before = v.bstrVal;
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(v.bstrVal, before);

  // A failed in-place conversion keeps the value.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(v.bstrVal, before);
  VariantClear(&v);

  LONG storage = 9;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &storage;
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 9);
  EXPECT_EQ(storage, 9);
}

TEST_F(VariantTest, ChangeTypeReplacesWhatTheDestinationHeld) {
  VARIANT dst = MakeBstr(L"old");
  VARIANT src = MakeI4(5);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(dst.dblVal, 5.0);
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_);
}

TEST_F(VariantTest, ChangeTypeFailingForMemoryLeavesDestination) {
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
  EXPECT_EQ(VariantChangeType(nullptr, &src, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&dst, nullptr, 0, VT_I2), E_INVALIDARG);
  for (VARTYPE vt : {VARTYPE{15}, VARTYPE{VT_VARIANT}, VARTYPE{VT_VECTOR | VT_I4}, VARTYPE{0xFFFF},
                     VARTYPE{VT_ARRAY | VT_EMPTY}}) {
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, vt), DISP_E_BADVARTYPE) << vt;
  }
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BYREF | VT_I4), DISP_E_TYPEMISMATCH);
  VARIANT bad;
  bad.vt = 15;
  EXPECT_EQ(VariantChangeType(&dst, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  // The extended form converts the same way in every locale.
  VARIANT text = MakeBstr(L"1.5");
  ASSERT_EQ(VariantChangeTypeEx(&dst, &text, 0x0407, 0, VT_R8), S_OK);
  EXPECT_EQ(dst.dblVal, 1.5);
  VariantClear(&text);
}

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
