// The result shapes, reached from a class derived from the driver with
// DISPIDs and codes of its own.
#include <algorithm>
#include <vector>

#include "core/DispatchShapes.h"
#include "core_test_support.h"
#include "ole_counters.h"

namespace core_tests {
namespace {

using Shapes = vardel_core::DispatchShapes;

// A wrapper of our own making, one member per shape.
class ShapeDriver : public VardelServicesDispatchDriver {
 public:
  using VardelServicesDispatchDriver::VardelServicesDispatchDriver;

  // The codes are a string literal, so the array ends with a zero byte that closes the list. It is
  // static and stays valid for the whole call.
  long Raw(long n, BSTR* out) {
    static const BYTE parms[] = VTS_I4;
    return Shapes::RawString(*this, 30, DISPATCH_METHOD, out, parms, n);
  }
  // The `long Get...(BSTR*)` form of the members: no arguments.
  long RawGet(BSTR* out) { return Shapes::Get<VT_BSTR>(*this, 38, out); }
  // A null code list means that the call has no arguments; Array does the same.
  long Object(CString* out) {
    return Shapes::StringObject(*this, 31, DISPATCH_PROPERTYGET, out, nullptr);
  }
  long Array(SAFEARRAY** out) {
    return Shapes::SafeArray(*this, 32, DISPATCH_METHOD, out, nullptr);
  }
  // Only one code is listed for two arrays: the first array comes back through a by-reference
  // VARIANT argument that the shape supplies, and the second is the call's result.
  long Two(SAFEARRAY** first, SAFEARRAY** second) {
    static const BYTE parms[] = VTS_PVARIANT;
    return Shapes::TwoArrays(*this, 33, DISPATCH_METHOD, first, second, parms);
  }
  // The shape gets its array by calling back into Array, so Array's type check and status apply
  // first and the element checks come after them. Numbers is built the same way.
  long Strings(CStringArray* list) {
    return Shapes::StringList(*this, list, [&](SAFEARRAY** a) { return Array(a); });
  }
  long Numbers(CDWordArray* list) {
    return Shapes::NumberList(*this, list, [&](SAFEARRAY** a) { return Array(a); });
  }
  // Unlike Strings and Numbers, which replace the list's contents, this one appends to both lists.
  long Pair(CDWordArray* first, CDWordArray* second) {
    return Shapes::PairedNumberLists(*this, first, second,
                                     [&](SAFEARRAY** a, SAFEARRAY** b) { return Two(a, b); });
  }
  // The raw overload leaves the caller to free the three strings. The CString overload below goes
  // through it.
  long Triple(long n, BSTR* a, BSTR* b, BSTR* c) {
    static const BYTE parms[] = VTS_I4 VTS_PBSTR VTS_PBSTR VTS_PBSTR;
    return InvokeHelperHR(34, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, n, a, b, c);
  }
  long Triple(long n, CString* a, CString* b, CString* c) {
    // The shape owns three temporary BSTRs and passes them as t. The elements' type BSTR* selects
    // the raw overload, so the lambda does not call this member again.
    return Shapes::StringObjects<3>(*this, {a, b, c},
                                    [&](BSTR* t) { return Triple(n, &t[0], &t[1], &t[2]); });
  }
  long Write(VARIANT* value, long n) {
    static const BYTE parms[] = VTS_VARIANT VTS_I4;
    return InvokeHelperHR(35, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, value, n);
  }
  // The shape packs the bytes into a VARIANT array and calls the VARIANT overload with it. A null
  // buffer is accepted only with a count of 0, and a negative count is refused before any call.
  long Write(const BYTE* buffer, long count, long n) {
    return Shapes::ByteBuffer(*this, buffer, count, [&](VARIANT* v) { return Write(v, n); });
  }
  long Remove(VARIANT* key) {
    static const BYTE parms[] = VTS_VARIANT;
    return InvokeHelperHR(36, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, key);
  }
  // The number is wrapped in a VARIANT that lives only for the call. The lambda's VARIANT*
  // parameter picks the overload above.
  long Remove(long key) {
    return Shapes::NumberKey(*this, key, [&](VARIANT* v) { return Remove(v); });
  }
  // This shape takes no driver, as it has no failure of its own to describe. The object is
  // borrowed: the key carries the pointer without an added reference.
  long Remove(IDispatch* key) {
    return Shapes::ObjectKey(key, [&](VARIANT* v) { return Remove(v); });
  }
  // Two codes but one argument: the shape itself appends the by-reference string for VTS_PBSTR and
  // copies it to message only when the call fails.
  long Login(BOOL flag, CString& message) {
    static const BYTE parms[] = VTS_BOOL VTS_PBSTR;
    return Shapes::MessageString(*this, 37, message, parms, flag);
  }
};

// The base class is constructed first, so server exists when driver takes its address. FALSE keeps
// the driver from releasing an object that it does not own.
class ShapeTest : public CoreTest {
 protected:
  ShapeDriver driver{&server, FALSE};
  void TearDown() override {
    // Detaches the driver before the base class tears down; as a member it would otherwise stay
    // attached until the fixture is destroyed, which comes after TearDown.
    driver.ReleaseDispatch();
    CoreTest::TearDown();
  }
};

// The items take consecutive indexes from lbound: three items with lbound 3 sit at 3, 4 and 5. No
// items gives an upper bound one below the lower.
Value StringArray(LONG lbound, std::vector<Value> items) {
  return Value::Array(VT_BSTR, lbound, std::move(items));
}
Value NumberArray(LONG lbound, std::vector<Value> items) {
  return Value::Array(VT_I4, lbound, std::move(items));
}

// Copies the list into a vector, so that a whole list is compared in one expectation and a
// mismatch prints its elements.
std::vector<std::wstring> Items(const CStringArray& list) {
  std::vector<std::wstring> out;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.emplace_back(list[i].GetString());
  return out;
}
std::vector<DWORD> Items(const CDWordArray& list) {
  std::vector<DWORD> out;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
  return out;
}

// --- Raw string -------------------------------------------------------------------

TEST_F(ShapeTest, RawStringHandsTheStringOver) {
  // The string changes owner: the caller gets the server's BSTR and must free it.
  server.Push(Answer::Ok(Value::Str(L"Line 3")));
  BSTR out = nullptr;
  EXPECT_EQ(S_OK, driver.Raw(4, &out));
  EXPECT_STREQ(L"Line 3", out);
  SysFreeString(out);
  const Call& call = server.LastCall();
  EXPECT_EQ(30, call.dispid);
  EXPECT_TRUE(call.hadResult);
  ASSERT_EQ(1u, call.args.size());
  EXPECT_EQ(Value::I4(4), call.args[0].value);
}

// Both faults are present here, no interface and no variable, and both answer E_POINTER. The
// description shows that the variable is checked first.
TEST_F(ShapeTest, RawStringRefusesNullEvenWithoutInterface) {
  ShapeDriver empty;
  EXPECT_EQ(E_POINTER, empty.Raw(1, nullptr));
  EXPECT_EQ(kInvalidPointer, Text(empty.GetErrorDescription()));
}

// The raw string with an argument and without one (which takes its string
// straight from the call's record): the same answers.
struct RawForm {
  // One row per way to reach the raw string. The lambdas capture nothing, so they convert to plain
  // function pointers.
  const char* name;
  long (*call)(ShapeDriver&, BSTR*);
};
const RawForm kRawForms[] = {
    {"with an argument", [](ShapeDriver& d, BSTR* out) { return d.Raw(1, out); }},
    {"without arguments", [](ShapeDriver& d, BSTR* out) { return d.RawGet(out); }},
};

constexpr const wchar_t* kWrongResultText =
    L"DISP_E_TYPEMISMATCH - The server's result had the wrong type for this member";

TEST_F(ShapeTest, RawStringFailureLeavesTheVariable) {
  for (const RawForm& form : kRawForms) {
    SCOPED_TRACE(form.name);
    server.Push(Answer::Fail(E_FAIL));
    // A made-up address shows whether the variable was touched: a shape that cleared or freed it
    // on failure would be caught here. It is never dereferenced.
    BSTR out = reinterpret_cast<BSTR>(0x1234);
    EXPECT_EQ(E_FAIL, form.call(driver, &out));
    EXPECT_EQ(reinterpret_cast<BSTR>(0x1234), out);
    EXPECT_EQ(kOleText, Text(driver.GetErrorDescription()));
  }
}

// Scalars are turned into text, so VT_BOOL true, stored as -1, arrives as "-1". An empty value
// gives an empty string but a null string stays null, which is why the two rows expect different
// pointers. Objects, arrays, VT_NULL and by-reference values are refused and leave the variable
// alone.
TEST_F(ShapeTest, RawStringConvertsScalarsAndRefusesTheRest) {
  FakeServer object;
  LONG target = 5;
  const struct {
    const char* name;
    Value result;
    HRESULT status;
    const wchar_t* text;
  } cases[] = {
      {"string", Value::Str(L"Line 3"), S_OK, L"Line 3"},
      {"number", Value::I4(-42), S_OK, L"-42"},
      {"boolean", Value::Bool(true), S_OK, L"-1"},
      {"empty", Value::Empty(), S_OK, L""},
      {"null string", Value::Str(static_cast<const wchar_t*>(nullptr)), S_OK, nullptr},
      {"object", Value::Dispatch(&object), DISP_E_TYPEMISMATCH, nullptr},
      {"array", StringArray(0, {Value::Str(L"a")}), DISP_E_TYPEMISMATCH, nullptr},
      {"null value", Value::Null(), DISP_E_TYPEMISMATCH, nullptr},
      {"by reference", Value::ByRef(VT_BYREF | VT_I4, &target), DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const RawForm& form : kRawForms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ", " + c.name);
      driver.ReportBadPointerError();  // a success must empty the description
      server.Push(Answer::Ok(c.result));
      // A success must overwrite this marker even when the answer is a null string, and a refusal
      // must keep it.
      BSTR out = reinterpret_cast<BSTR>(0x99);
      EXPECT_EQ(c.status, form.call(driver, &out));
      if (SUCCEEDED(c.status)) {
        if (c.text) {
          EXPECT_STREQ(c.text, out);
        } else {
          EXPECT_EQ(nullptr, out);
        }
        SysFreeString(out);
        EXPECT_EQ(L"", Text(driver.GetErrorDescription()));
      } else {
        EXPECT_EQ(reinterpret_cast<BSTR>(0x99), out);
        EXPECT_EQ(kWrongResultText, Text(driver.GetErrorDescription()));
      }
    }
  }
  // The count is back at 1 after both forms refused the object, so each refused result was
  // released and not just dropped.
  EXPECT_EQ(1, object.RefCount());
}

TEST_F(ShapeTest, RawStringRefusesByReferenceResult) {
  LONG target = 5;
  server.Push(Answer::Ok(Value::ByRef(VT_BYREF | VT_I4, &target)));
  BSTR out = nullptr;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, driver.Raw(1, &out));
  EXPECT_EQ(nullptr, out);
}

// A server may leave texts in the exception information of a successful
// call, and a result in a failed one: the member frees them, once.
TEST_F(ShapeTest, RawStringFreesWhatTheServerLeftBeside) {
  for (const RawForm& form : kRawForms) {
    SCOPED_TRACE(form.name);
    // The handler fills the call's structures directly, since the case needs S_OK together with
    // exception texts. The texts must not reach the caller, who gets only "taken".
    server.SetHandler([](const Call&, const vardel_testing::InvokeParams& p) -> HRESULT {
      p.result->vt = VT_BSTR;
      p.result->bstrVal = SysAllocString(L"taken");
      p.excepInfo->bstrSource = SysAllocString(L"stray source");
      p.excepInfo->bstrDescription = SysAllocString(L"stray description");
      return S_OK;
    });
    BSTR out = nullptr;
    EXPECT_EQ(S_OK, form.call(driver, &out));
    EXPECT_STREQ(L"taken", out);
    SysFreeString(out);

    // Removes the handler so that the pushed answer serves the next call. That answer is the
    // opposite case: a failure that still carries a result string.
    server.SetHandler({});
    server.Push(Answer::Exception(static_cast<SCODE>(0x80042101u), L"refused", 0, L"Src")
                    .ResultOnFailure(Value::Str(L"stray result")));
    out = reinterpret_cast<BSTR>(0x77);
    EXPECT_EQ(static_cast<HRESULT>(0x80042101u), form.call(driver, &out));
    EXPECT_EQ(reinterpret_cast<BSTR>(0x77), out);
    EXPECT_EQ(L"refused", Text(driver.GetErrorDescription()));
  }
}

// --- String object -----------------------------------------------------------------

TEST_F(ShapeTest, StringObjectFillsOnSuccessOnly) {
  // The old text has to survive a failed call, so the shape may assign only after the status is
  // known.
  CString out(L"before");
  server.Push(Answer::Fail(E_FAIL));
  EXPECT_EQ(E_FAIL, driver.Object(&out));
  EXPECT_EQ(L"before", Text(out));
  server.Push(Answer::Ok(Value::Str(L"after")));
  EXPECT_EQ(S_OK, driver.Object(&out));
  EXPECT_EQ(L"after", Text(out));

  // The order is the reverse of the raw string's: with no interface and a null variable, the
  // description names the missing interface.
  ShapeDriver empty;
  EXPECT_EQ(E_POINTER, empty.Object(nullptr));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
}

// --- Safe arrays --------------------------------------------------------------------

TEST_F(ShapeTest, SafeArrayHandsOverArraysAndRefusesOtherTypes) {
  SAFEARRAY* out = nullptr;
  server.Push(Answer::Ok(NumberArray(0, {Value::I4(1)})));
  EXPECT_EQ(S_OK, driver.Array(&out));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(1u, SafeArrayGetDim(out));
  SafeArrayDestroy(out);

  // An empty result counts as success without an array: the marker is replaced by null. A result
  // of another type, in the next step, is an error and leaves the marker.
  out = reinterpret_cast<SAFEARRAY*>(0x77);
  server.Push(Answer::Ok(Value::Empty()));
  EXPECT_EQ(S_OK, driver.Array(&out));
  EXPECT_EQ(nullptr, out);

  out = reinterpret_cast<SAFEARRAY*>(0x77);
  server.Push(Answer::Ok(Value::Str(L"not an array")));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, driver.Array(&out));
  EXPECT_EQ(reinterpret_cast<SAFEARRAY*>(0x77), out);
  EXPECT_EQ(E_POINTER, driver.Array(nullptr));
}

TEST_F(ShapeTest, TwoArraysTakeTheArgumentFirstAndTheResultSecond) {
  // The values tell the sources apart: 1 is written to the argument and must come out first, 2 is
  // the result and must come out second.
  server.Push(Answer::Ok(NumberArray(0, {Value::I4(2)})).Write(0, NumberArray(0, {Value::I4(1)})));
  SAFEARRAY* first = nullptr;
  SAFEARRAY* second = nullptr;
  EXPECT_EQ(S_OK, driver.Two(&first, &second));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  LONG index = 0;
  LONG value = 0;
  SafeArrayGetElement(first, &index, &value);
  EXPECT_EQ(1, value);
  SafeArrayGetElement(second, &index, &value);
  EXPECT_EQ(2, value);
  SafeArrayDestroy(first);
  SafeArrayDestroy(second);

  const Call& call = server.LastCall();
  ASSERT_EQ(1u, call.args.size());
  // The argument goes out as a reference to an empty VARIANT, so the server has nothing to free
  // before it writes.
  EXPECT_EQ(VT_BYREF | VT_VARIANT, call.args[0].vt);
  EXPECT_EQ(Value::Empty(), call.args[0].value);
}

TEST_F(ShapeTest, TwoArraysClearTheArgumentAfterAFailure) {
  // The server fills the argument and then fails. The caller's pointers stay as they were, so
  // nobody outside the shape sees that array and the shape has to free it.
  server.Push(Answer::Fail(E_FAIL).Write(0, NumberArray(0, {Value::I4(1)})));
  SAFEARRAY* first = reinterpret_cast<SAFEARRAY*>(0x1);
  SAFEARRAY* second = reinterpret_cast<SAFEARRAY*>(0x2);
  EXPECT_EQ(E_FAIL, driver.Two(&first, &second));
  EXPECT_EQ(reinterpret_cast<SAFEARRAY*>(0x1), first);
  EXPECT_EQ(reinterpret_cast<SAFEARRAY*>(0x2), second);
  EXPECT_EQ(E_POINTER, driver.Two(&first, nullptr));
  EXPECT_EQ(E_POINTER, driver.Two(nullptr, &second));
}

TEST_F(ShapeTest, TwoArraysRefuseAWrongTypeInEither) {
  // The result alone would be acceptable, but the argument is a string. Neither array is
  // delivered, so a caller never has to free one of the two after a failure.
  server.Push(Answer::Ok(NumberArray(0, {Value::I4(2)})).Write(0, Value::Str(L"x")));
  SAFEARRAY* first = nullptr;
  SAFEARRAY* second = nullptr;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, driver.Two(&first, &second));
  EXPECT_EQ(nullptr, first);
  EXPECT_EQ(nullptr, second);
}

// --- Lists --------------------------------------------------------------------------

TEST_F(ShapeTest, StringListReadsInIndexOrder) {
  // With lower bound 3 the elements at 3, 4 and 5 become list positions 0, 1 and 2. The null
  // string in the middle keeps its place as an empty text.
  CStringArray list;
  list.Add(L"stale");
  server.Push(Answer::Ok(StringArray(
      3, {Value::Str(L"a"), Value::Str(static_cast<const wchar_t*>(nullptr)), Value::Str(L"c")})));
  EXPECT_EQ(S_OK, driver.Strings(&list));
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"", L"c"}), Items(list));
}

TEST_F(ShapeTest, ListsAreEmptiedWhateverTheOutcome) {
  // The rows fail at different stages. A failed call and a non-array stop in Array; an empty
  // result passes Array as null and then fails the bound query with E_INVALIDARG; a wrong element
  // type or a second dimension is refused by the list shape. An array with bounds 1 to 0 is valid
  // and has no elements.
  const struct {
    const char* name;
    Answer answer;
    HRESULT status;
  } cases[] = {
      {"failed call", Answer::Fail(E_FAIL), E_FAIL},
      {"no array", Answer::Ok(Value::Empty()), E_INVALIDARG},
      {"empty array", Answer::Ok(StringArray(1, {})), S_OK},
      {"numbers instead of strings", Answer::Ok(NumberArray(0, {Value::I4(1)})),
       DISP_E_TYPEMISMATCH},
      {"not an array", Answer::Ok(Value::I4(1)), DISP_E_TYPEMISMATCH},
      {"two dimensions", Answer::Ok(Value::Array(VT_BSTR, {{1, 0}, {1, 0}}, {Value::Str(L"x")})),
       DISP_E_TYPEMISMATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CStringArray list;
    list.Add(L"stale");
    server.Push(c.answer);
    EXPECT_EQ(c.status, driver.Strings(&list));
    EXPECT_EQ(0, list.GetSize());
  }
  EXPECT_EQ(E_POINTER, driver.Strings(nullptr));
}

// Elements are taken over bit for bit, so -1 becomes 0xFFFFFFFF. Other widths are refused even
// when the value would fit, as with the I2 holding 1. The 123 added beforehand must be gone in
// each row.
TEST_F(ShapeTest, NumberListAcceptsThirtyTwoBitTypesOnly) {
  const struct {
    const char* name;
    Value array;
    HRESULT status;
    std::vector<DWORD> items;
  } cases[] = {
      {"I4", NumberArray(0, {Value::I4(-1), Value::I4(7)}), S_OK, {0xFFFFFFFFu, 7u}},
      {"UI4", Value::Array(VT_UI4, 5, {Value::UI4(9)}), S_OK, {9u}},
      {"INT", Value::Array(VT_INT, 0, {Value::Int(3)}), S_OK, {3u}},
      {"lower bound 1, upper 0", NumberArray(1, {}), S_OK, {}},
      {"I2", Value::Array(VT_I2, 0, {Value::I2(1)}), DISP_E_TYPEMISMATCH, {}},
      {"R8", Value::Array(VT_R8, 0, {Value::R8(1)}), DISP_E_TYPEMISMATCH, {}},
      {"BSTR", StringArray(0, {Value::Str(L"1")}), DISP_E_TYPEMISMATCH, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDWordArray list;
    list.Add(123);
    server.Push(Answer::Ok(c.array));
    EXPECT_EQ(c.status, driver.Numbers(&list));
    EXPECT_EQ(c.items, Items(list));
  }
}

// The two arrays are treated differently: an unreadable first one is skipped and the call still
// succeeds, while an unreadable second one decides the status.
TEST_F(ShapeTest, PairedListsAppendAndTheFirstFailsQuietly) {
  CDWordArray first;
  CDWordArray second;
  first.Add(100);
  second.Add(200);
  server.Push(Answer::Ok(NumberArray(0, {Value::I4(3), Value::I4(4)}))
                  .Write(0, NumberArray(0, {Value::I4(1), Value::I4(2)})));
  EXPECT_EQ(S_OK, driver.Pair(&first, &second));
  EXPECT_EQ((std::vector<DWORD>{100, 1, 2}), Items(first));
  EXPECT_EQ((std::vector<DWORD>{200, 3, 4}), Items(second));

  // First array unreadable (no array, then wrong type), second fine.
  for (const Value& bad : {Value::Empty(), StringArray(0, {Value::Str(L"x")})}) {
    server.Push(Answer::Ok(NumberArray(0, {Value::I4(5)})).Write(0, bad));
    // Each of the two rounds leaves first as it was and adds a 5 to second, hence the two fives
    // below.
    EXPECT_EQ(S_OK, driver.Pair(&first, &second));
  }
  EXPECT_EQ((std::vector<DWORD>{100, 1, 2}), Items(first));
  EXPECT_EQ((std::vector<DWORD>{200, 3, 4, 5, 5}), Items(second));

  // Second array missing: its bound query's status.
  server.Push(Answer::Ok(Value::Empty()).Write(0, NumberArray(0, {Value::I4(6)})));
  EXPECT_EQ(E_INVALIDARG, driver.Pair(&first, &second));
  // The first list was extended before the second array was looked at, so the 6 stays although the
  // call failed.
  EXPECT_EQ((std::vector<DWORD>{100, 1, 2, 6}), Items(first));
  EXPECT_EQ(E_POINTER, driver.Pair(&first, nullptr));
}

// Fails each allocation after the server's answer in turn: the list keeps a
// prefix of the elements, the status is a failure or the memory exception
// leaves the member, and nothing leaks.
TEST_F(ShapeTest, StringListSurvivesEveryAllocationFailure) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const std::vector<std::wstring> all = {L"one", L"two", L"three"};
  bool reachedTwoElementsFailure = false;
  // Each round makes the nth allocation fail. The loop ends at the first n that is larger than the
  // number of allocations made, where the failure never fires.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    server.SetHandler([&](const Call&, const vardel_testing::InvokeParams& p) {
      HRESULT hr = server.Respond(Answer::Ok(StringArray(0, {Value::Str(L"one"), Value::Str(L"two"),
                                                             Value::Str(L"three")})),
                                  p);
      // Armed only after the answer has been built, so that the count starts with the driver's own
      // allocations and not with the server's.
      platform_alloc::FailNth(n);
      return hr;
    });
    CStringArray list;
    HRESULT hr = S_OK;
    bool threw = false;
    try {
      hr = driver.Strings(&list);
    } catch (CMemoryException* e) {
      threw = true;
      e->Delete();
    }
    // Must be read before the next line disarms the switch: still armed means that the member
    // finished without reaching the nth allocation.
    const bool reached = !platform_alloc::FailureArmed();
    platform_alloc::FailNth(0);
    std::vector<std::wstring> got = Items(list);
    // Also keeps the comparison below within bounds, since it reads as many elements of all as got
    // holds.
    ASSERT_LE(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    if (!reached) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(all, got);
      break;
    }
    EXPECT_TRUE(threw || FAILED(hr));
    // A status of E_OUTOFMEMORY with "one" and "two" already stored means that reading the third
    // element failed. Without this check the loop could pass without ever meeting that case.
    if (!threw && hr == E_OUTOFMEMORY && got.size() == 2) reachedTwoElementsFailure = true;
    // Stops the loop if the failure keeps firing for every n.
    ASSERT_LT(n, 50);
  }
  EXPECT_TRUE(reachedTwoElementsFailure) << "the third element's read never failed";
  server.SetHandler(nullptr);
}

// --- String-object conversion --------------------------------------------------------

TEST_F(ShapeTest, StringObjectsDeliverInOrder) {
  // Argument 0 is the number, so positions 1 and 3 are the first and third strings. The second is
  // never written: its temporary stays null and turns "y" into an empty text.
  server.Push(Answer::Ok().Write(1, Value::Str(L"first")).Write(3, Value::Str(L"third")));
  CString a(L"x"), b(L"y"), c(L"z");
  EXPECT_EQ(S_OK, driver.Triple(9, &a, &b, &c));
  EXPECT_EQ(L"first", Text(a));
  EXPECT_EQ(L"", Text(b));
  EXPECT_EQ(L"third", Text(c));
  const Call& call = server.LastCall();
  ASSERT_EQ(4u, call.args.size());
  EXPECT_EQ(Value::I4(9), call.args[0].value);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(VT_BYREF | VT_BSTR, call.args[i].vt);
    EXPECT_TRUE(call.args[i].value.IsNullString());
  }
}

TEST_F(ShapeTest, StringObjectsRefuseAnyNullAndKeepAllOnFailure) {
  CString a(L"x"), c(L"z");
  ShapeDriver empty;
  // The null sits in the middle, so checking only the first pointer would not be enough.
  EXPECT_EQ(E_POINTER, empty.Triple(1, &a, nullptr, &c));
  EXPECT_EQ(kInvalidPointer, Text(empty.GetErrorDescription()));
  EXPECT_EQ(0u, server.CallCount());

  CString b(L"y");
  // The server writes the first string before it fails. That text stays in the temporary, and none
  // of the CStrings changes.
  server.Push(Answer::Fail(E_FAIL).Write(1, Value::Str(L"written before failing")));
  EXPECT_EQ(E_FAIL, driver.Triple(1, &a, &b, &c));
  EXPECT_EQ(L"x", Text(a));
  EXPECT_EQ(L"y", Text(b));
}

TEST_F(ShapeTest, StringObjectsLetTheMemoryExceptionOutAndFreeTheTemporaries) {
  CString a, b, c;
  server.SetHandler([&](const Call&, const vardel_testing::InvokeParams& p) {
    HRESULT hr =
        server.Respond(Answer::Ok().Write(1, Value::Str(L"aa")).Write(2, Value::Str(L"bb")), p);
    // Counting starts after the answer: the first allocation is the text of a, the second that of
    // b, so the exception leaves while converted and unconverted temporaries both exist.
    platform_alloc::FailNth(2);  // the second string object's text
    return hr;
  });
  EXPECT_THROW(
      {
        try {
          driver.Triple(1, &a, &b, &c);
        } catch (CMemoryException* e) {
          // EXPECT_THROW checks only the type and drops the pointer, so the exception object is
          // deleted here before it is rethrown.
          e->Delete();
          throw;
        }
      },
      CMemoryException*);
  server.SetHandler(nullptr);
}

// --- Byte buffer --------------------------------------------------------------------

TEST_F(ShapeTest, ByteBufferSendsAnArrayOfBytes) {
  const BYTE bytes[] = {0x01, 0xFF, 0x7F};
  EXPECT_EQ(S_OK, driver.Write(bytes, 3, 8));
  const Call& call = server.LastCall();
  EXPECT_EQ(35, call.dispid);
  ASSERT_EQ(2u, call.args.size());
  const Value& array = call.args[0].value;
  EXPECT_EQ(VT_ARRAY, call.args[0].vt);
  ASSERT_EQ(1u, array.bounds.size());
  EXPECT_EQ(0, array.bounds[0].lLbound);
  ASSERT_EQ(3u, array.elements.size());
  EXPECT_EQ(1, array.elements[0].i);
  EXPECT_EQ(-1, array.elements[1].i);  // VT_I1 elements are signed
  EXPECT_EQ(0x7F, array.elements[2].i);
  EXPECT_EQ(Value::I4(8), call.args[1].value);

  // A null buffer is fine when the count is 0: the call is made with an empty array.
  EXPECT_EQ(S_OK, driver.Write(nullptr, 0, 8));
  EXPECT_EQ(0u, server.LastCall().args[0].value.elements.size());
}

TEST_F(ShapeTest, ByteBufferRefusalsMakeNoCall) {
  EXPECT_EQ(E_POINTER, driver.Write(nullptr, 2, 0));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
  const BYTE bytes[] = {1};
  // The buffer is valid here, so the negative count alone causes the refusal.
  EXPECT_EQ(E_INVALIDARG, driver.Write(bytes, -1, 0));
  EXPECT_FALSE(driver.GetErrorDescription().IsEmpty());
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  // The first allocation belongs to building the array, so the failure comes before the server is
  // reached. The call count below covers all three refusals.
  platform_alloc::FailNth(1);
  EXPECT_EQ(E_OUTOFMEMORY, driver.Write(bytes, 1, 0));
  EXPECT_EQ(0u, server.CallCount());
}

// --- Variant key --------------------------------------------------------------------

TEST_F(ShapeTest, KeysTravelAsVariantsWithoutReferences) {
  FakeServer key;
  EXPECT_EQ(S_OK, driver.Remove(7L));
  EXPECT_EQ(Value::I4(7), server.LastCall().args.at(0).value);
  EXPECT_EQ(VT_I4, server.LastCall().args.at(0).vt);

  EXPECT_EQ(S_OK, driver.Remove(static_cast<IDispatch*>(&key)));
  EXPECT_EQ(Value::Dispatch(&key), server.LastCall().args.at(0).value);
  // The count is unchanged and AddRef was never called, so the key lent its pointer and the driver
  // did not release it either.
  EXPECT_EQ(1, key.RefCount());
  EXPECT_EQ(0, key.AddRefCount());

  // The cast selects the overload, because a bare nullptr would fit both VARIANT* and IDispatch*.
  // A null object is not refused but sent as a null VT_DISPATCH.
  EXPECT_EQ(S_OK, driver.Remove(static_cast<IDispatch*>(nullptr)));
  EXPECT_EQ(Value::Dispatch(nullptr), server.LastCall().args.at(0).value);
}

// --- Message string -------------------------------------------------------------------

TEST_F(ShapeTest, MessageStringIsWrittenOnFailureOnly) {
  // On success the server's "welcome" is dropped. The argument goes out as an empty string that is
  // not null, so a server can read it before writing.
  CString message(L"untouched");
  server.Push(Answer::Ok().Write(1, Value::Str(L"welcome")));
  EXPECT_EQ(S_OK, driver.Login(TRUE, message));
  EXPECT_EQ(L"untouched", Text(message));
  const Call& call = server.LastCall();
  ASSERT_EQ(2u, call.args.size());
  EXPECT_EQ(Value::Bool(true), call.args[0].value);
  EXPECT_EQ(VT_BYREF | VT_BSTR, call.args[1].vt);
  EXPECT_EQ(Value::Str(L""), call.args[1].value);
  EXPECT_FALSE(call.args[1].value.IsNullString());

  // Two texts come back: the exception's "denied" and the argument's "wrong password". The message
  // takes the argument.
  server.Push(Answer::Exception(static_cast<SCODE>(0x80042100u), L"denied")
                  .Write(1, Value::Str(L"wrong password")));
  EXPECT_EQ(static_cast<HRESULT>(0x80042100u), driver.Login(FALSE, message));
  EXPECT_EQ(L"wrong password", Text(message));

  // Without an interface no server writes the string, but the status is still a failure, so the
  // initial empty string replaces "wrong password".
  ShapeDriver empty;
  EXPECT_EQ(E_POINTER, empty.Login(TRUE, message));
  EXPECT_EQ(L"", Text(message));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
}

TEST_F(ShapeTest, MessageStringAllocationFailureThrowsBeforeAnything) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  CString message(L"untouched");
  // Leaves a known description behind; finding it unchanged at the end shows that the exception
  // left before the member touched the error state.
  driver.ReportBadPointerError();
  // The first allocation is the empty string sent as the argument. It fails before the call, so it
  // surfaces as an exception, not as a status.
  platform_alloc::FailNth(1);
  bool threw = false;
  try {
    driver.Login(TRUE, message);
  } catch (CMemoryException* e) {
    threw = true;
    e->Delete();
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(0u, server.CallCount());
  EXPECT_EQ(L"untouched", Text(message));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
}

}  // namespace
}  // namespace core_tests
