// The scripted fake server, driven directly through IDispatch::Invoke.
#include "testing/fake_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/alloc_control.h"
#include "ole_counters.h"

namespace vardel_testing {
namespace {

// Arguments of one Invoke, given in the caller's order and laid out in
// rgvarg in reverse, as a caller does. Owns the variants it built.
class Args {
 public:
  // Sizing the vector once, up front, keeps the address stored in rgvarg valid. With three
  // arguments, k = 0 goes to slot 2 and k = 2 to slot 0. EXPECT is used because gtest's fatal
  // ASSERT macros cannot be used in a constructor.
  explicit Args(std::vector<Value> callerOrder, std::vector<DISPID> named = {}) : named_(named) {
    vars_.resize(callerOrder.size());
    for (std::size_t k = 0; k < callerOrder.size(); ++k)
      EXPECT_EQ(MakeVariant(callerOrder[k], &vars_[vars_.size() - 1 - k]), S_OK);
    // Without arguments the pointer is null with a count of 0, which the server must accept; a
    // null pointer with a count above 0 is malformed.
    params_.rgvarg = vars_.empty() ? nullptr : vars_.data();
    params_.cArgs = static_cast<UINT>(vars_.size());
    params_.rgdispidNamedArgs = named_.empty() ? nullptr : named_.data();
    params_.cNamedArgs = static_cast<UINT>(named_.size());
  }
  // VariantClear frees strings, arrays and objects held by value but leaves the target of a
  // by-reference variant alone, so tests free such targets themselves.
  ~Args() {
    for (VARIANT& v : vars_) VariantClear(&v);
  }
  DISPPARAMS* get() { return &params_; }

 private:
  std::vector<VARIANT> vars_;
  std::vector<DISPID> named_;
  // Points into vars_ and named_, so an Args object has to stay where it was built and outlive the
  // Invoke that uses it.
  DISPPARAMS params_{};
};

// Holds the receiver's side of a call: result, exception information and argument-error slot.
// Every test is bracketed by counts of live strings and arrays, so each one also serves as a leak
// check.
class FakeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bstrs_ = platform_alloc::LiveBstrs();
    arrays_ = platform_alloc::LiveSafeArrays();
    VariantInit(&result_);
    // Zeroed string pointers let TearDown free them without asking whether an exception was ever
    // filled in.
    std::memset(&excep_, 0, sizeof excep_);
  }
  void TearDown() override {
    // Disarms a failure that a test left pending, then frees everything the receiver owns. Both
    // must come before the counts are compared, or the receiver's own strings would be reported as
    // leaks.
    platform_alloc::FailNth(0);
    VariantClear(&result_);
    SysFreeString(excep_.bstrSource);
    SysFreeString(excep_.bstrDescription);
    SysFreeString(excep_.bstrHelpFile);
    EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_) << "automation strings leaked";
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), arrays_) << "safe arrays leaked";
  }

  // A method call with a result, exception info and argument-error slots.
  HRESULT Send(DISPID id, Args& args, WORD flags = DISPATCH_METHOD) {
    // A marker value, so a test can tell an index written by the server from a slot that was not
    // touched.
    argErr_ = 12345;
    // The result and the exception strings of an earlier call are not freed here; a test that
    // sends more than once clears them in between.
    return server_.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, args.get(), &result_, &excep_,
                          &argErr_);
  }
  HRESULT Send(DISPID id) {
    Args none({});
    return Send(id, none);
  }

  FakeServer server_;
  VARIANT result_;
  EXCEPINFO excep_;
  UINT argErr_ = 0;
  long bstrs_ = 0;
  long arrays_ = 0;
};

TEST_F(FakeServerTest, RecordsCallInCallerOrderAsDeepCopies) {
  {
    // A null string sits beside a normal one because the recording has to keep null and empty
    // apart, as checked below.
    Args args({Value::I4(1), Value::Str(L"two"), Value::Bool(true), Value::Str(nullptr)});
    // Called directly and not through Send, so that the result and argument-error pointers can be
    // null and the recorded had... flags differ from each other.
    ASSERT_EQ(server_.Invoke(7, IID_NULL, 0x0409, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                             args.get(), nullptr, &excep_, nullptr),
              S_OK);
  }  // the caller's strings are gone; the recording keeps its own copies
  ASSERT_EQ(server_.CallCount(), 1u);
  const Call& c = server_.LastCall();
  EXPECT_EQ(c.dispid, 7);
  EXPECT_EQ(c.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(c.lcid, 0x0409u);
  EXPECT_TRUE(c.riid == IID_NULL);
  EXPECT_FALSE(c.hadResult);
  EXPECT_TRUE(c.hadExcepInfo);
  EXPECT_FALSE(c.hadArgErr);
  EXPECT_TRUE(c.named.empty());
  ASSERT_EQ(c.args.size(), 4u);
  EXPECT_EQ(c.args[0].value, Value::I4(1));
  EXPECT_EQ(c.args[1].value, Value::Str(L"two"));
  EXPECT_EQ(c.args[2].value, Value::Bool(true));
  EXPECT_EQ(c.args[3].value, Value::Str(nullptr));
  EXPECT_NE(c.args[3].value, Value::Str(L""));
  EXPECT_EQ(c.args[1].vt, VT_BSTR);
  // An argument passed by value records no address; by-reference ones record the caller's pointer.
  EXPECT_EQ(c.args[1].byref, nullptr);
}

TEST_F(FakeServerTest, RecordsNamedArgumentsOfPropertyPut) {
  // put Item(5) = "x": rgvarg[0] is the named value, rgvarg[1] the index.
  Args args({Value::I4(5), Value::Str(L"x")}, {DISPID_PROPERTYPUT});
  // Args reverses the order, so the last value given, "x", lands in rgvarg[0], where named
  // arguments have to stand.
  ASSERT_EQ(Send(3, args, DISPATCH_PROPERTYPUT), S_OK);
  const Call& c = server_.LastCall();
  EXPECT_EQ(c.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  // The recording turns the order round again: the index comes first and the put value last.
  ASSERT_EQ(c.args.size(), 2u);
  EXPECT_EQ(c.args[0].value, Value::I4(5));
  EXPECT_EQ(c.args[1].value, Value::Str(L"x"));
}

TEST_F(FakeServerTest, MalformedParametersAreRecordedAndRefusedWithoutUsingTheScript) {
  // This answer must still be queued at the end, which proves that a malformed call uses up no
  // part of the script.
  server_.Push(Answer::Ok(Value::I4(1)));
  EXPECT_EQ(server_.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result_, nullptr, nullptr),
            E_POINTER);
  // Claims two arguments but has no array to hold them.
  DISPPARAMS missing{nullptr, nullptr, 2, 0};
  EXPECT_EQ(server_.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &missing, &result_, nullptr, nullptr),
            E_POINTER);
  VARIANT one;
  VariantInit(&one);
  // Two names for one argument: there cannot be more named arguments than arguments in all.
  DISPID named[2] = {DISPID_PROPERTYPUT, 4};
  DISPPARAMS tooManyNames{&one, named, 1, 2};
  EXPECT_EQ(
      server_.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &tooManyNames, &result_, nullptr, nullptr),
      E_INVALIDARG);
  // Refused calls are recorded like others, together with the status they were given.
  ASSERT_EQ(server_.CallCount(), 3u);
  EXPECT_EQ(server_.Calls()[0].answered, E_POINTER);
  EXPECT_EQ(server_.Calls()[2].answered, E_INVALIDARG);
  EXPECT_EQ(server_.PendingAnswers(), 1u);
  EXPECT_EQ(result_.vt, VT_EMPTY);
}

TEST_F(FakeServerTest, RecordsByReferenceArgumentsWithAddressAndPointedAtValue) {
  LONG l = -7;
  VARIANT_BOOL b = VARIANT_TRUE;
  BSTR s = SysAllocString(L"in");
  VARIANT inner;
  VariantInit(&inner);
  ASSERT_EQ(MakeVariant(Value::Array(VT_I2, 1, {Value::I2(4), Value::I2(5)}), &inner), S_OK);
  {
    // The last argument is a by-reference LONG with a null address. It must be recorded with an
    // empty value and not be read through.
    Args args({Value::ByRef(VT_I4, &l), Value::ByRef(VT_BOOL, &b), Value::ByRef(VT_BSTR, &s),
               Value::ByRef(VT_VARIANT, &inner), Value::ByRef(VT_I4, nullptr)});
    ASSERT_EQ(Send(1, args), S_OK);
  }
  const auto& a = server_.LastCall().args;
  ASSERT_EQ(a.size(), 5u);
  // Each comparison covers the type with its by-reference flag, the address and the value found
  // there at the time of the call.
  EXPECT_EQ(a[0], (RecordedArg{VT_BYREF | VT_I4, &l, Value::I4(-7)}));
  EXPECT_EQ(a[1], (RecordedArg{VT_BYREF | VT_BOOL, &b, Value::Bool(true)}));
  EXPECT_EQ(a[2], (RecordedArg{VT_BYREF | VT_BSTR, &s, Value::Str(L"in")}));
  EXPECT_EQ(a[3], (RecordedArg{VT_BYREF | VT_VARIANT, &inner,
                               Value::Array(VT_I2, 1, {Value::I2(4), Value::I2(5)})}));
  EXPECT_EQ(a[4], (RecordedArg{VT_BYREF | VT_I4, nullptr, Value::Empty()}));
  // Still owned by the test: Args held only the addresses of s and inner, so its destructor freed
  // neither.
  SysFreeString(s);
  VariantClear(&inner);
}

TEST_F(FakeServerTest, WritesByReferenceArgumentsAndFreesWhatTheyHeld) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  SHORT i2 = 1;
  LONG i4 = 2;
  VARIANT_BOOL flag = VARIANT_FALSE;
  BSTR s = SysAllocString(L"old");
  BSTR toNull = SysAllocString(L"gone");
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(MakeVariant(Value::Str(L"old variant"), &v), S_OK);
  // Taken once "old", "gone" and "old variant" exist. If the count was B before them, it is B + 3
  // here and must be B + 2 after the call.
  const long before = platform_alloc::LiveBstrs();
  // Writes happen even when the call fails.
  server_.Push(Answer::Fail(E_FAIL)
                   .Write(0, Value::I2(-300))
                   .Write(1, Value::I4(0x7fffffff))
                   .Write(2, Value::Bool(true))
                   .Write(3, Value::Str(L"new"))
                   .Write(4, Value::Str(nullptr))
                   .Write(5, Value::Array(VT_BSTR, 0, {Value::Str(L"a")})));
  {
    Args args({Value::ByRef(VT_I2, &i2), Value::ByRef(VT_I4, &i4), Value::ByRef(VT_BOOL, &flag),
               Value::ByRef(VT_BSTR, &s), Value::ByRef(VT_BSTR, &toNull),
               Value::ByRef(VT_VARIANT, &v)});
    // Args is gone before the checks, and the written values remain because they live in the
    // test's own variables.
    EXPECT_EQ(Send(1, args), E_FAIL);
  }
  EXPECT_EQ(i2, -300);
  EXPECT_EQ(i4, 0x7fffffff);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(ReadVariant(v), Value::Array(VT_BSTR, 0, {Value::Str(L"a")}));
  EXPECT_EQ(Value::Str(s), Value::Str(L"new"));
  EXPECT_EQ(toNull, nullptr);
  // Old string, nulled string and the variant's string freed; one new string
  // plus the one inside the new array.
  EXPECT_EQ(platform_alloc::LiveBstrs(), before - 3 + 2);
  // The recording shows the values as they arrived.
  EXPECT_EQ(server_.LastCall().args[3].value, Value::Str(L"old"));
  SysFreeString(s);
  VariantClear(&v);
}

TEST_F(FakeServerTest, WriteThatCannotBeAppliedAnswersTypeMismatchWithArgErr) {
  LONG i4 = 2;
  struct Case {
    std::size_t index;
    Value value;
    // Counted in rgvarg order, the reverse of the caller's. With two arguments, caller index 0 is
    // slot 1 and caller index 1 is slot 0.
    UINT argErr;
  };
  const Case cases[] = {
      {0, Value::I4(1), 1},      // argument 0 is not by reference
      {1, Value::Str(L"x"), 0},  // string into a LONG
      {2, Value::I4(1), 12345},  // no such argument: *puArgErr untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    server_.Push(Answer::Ok(Value::Str(L"unused")).Write(c.index, c.value));
    Args args({Value::I4(0), Value::ByRef(VT_I4, &i4)});
    EXPECT_EQ(Send(1, args), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr_, c.argErr);
    // The answer carried a result, but a write that cannot be applied stops it from being stored.
    EXPECT_EQ(result_.vt, VT_EMPTY);
    EXPECT_EQ(i4, 2);
  }
}

TEST_F(FakeServerTest, AnswersResultsOfEveryKind) {
  FakeServer object;
  // Each bound is a count followed by a lower bound, so {2, 1} means two elements starting at 1.
  // Together the two bounds give 2 * 3 = 6 cells.
  SAFEARRAYBOUND grid[2] = {{2, 1}, {3, 0}};  // [1..2][0..2]
  std::vector<Value> cells;
  for (int k = 0; k < 6; ++k) cells.push_back(Value::I4(k * 10));
  const Value cases[] = {
      Value::Empty(),
      Value::I4(-5),
      Value::Bool(false),
      Value::R8(2.5),
      Value::Str(L"text"),
      Value::Str(L""),
      Value::Str(nullptr),
      Value::Str(std::wstring(L"a\0b", 3)),
      Value::Error(DISP_E_PARAMNOTFOUND),
      Value::Dispatch(&object),
      Value::Array(VT_I4, {grid[0], grid[1]}, cells),
      Value::Array(VT_BSTR, 5, {Value::Str(L"x"), Value::Str(nullptr)}),
      Value::Array(VT_VARIANT, 0,
                   {Value::I2(1), Value::Str(L"y"), Value::Array(VT_UI1, 0, {Value::UI1(9)})}),
      Value::Array(VT_I4, 0, {}),
      Value::NullArray(VT_VARIANT),
  };
  for (const Value& expected : cases) {
    SCOPED_TRACE(::testing::PrintToString(expected));
    server_.Push(Answer::Ok(expected));
    ASSERT_EQ(Send(1), S_OK);
    // The type is compared on its own as well, so a difference between arrays, strings and plain
    // values is reported directly.
    EXPECT_EQ(result_.vt, expected.vt);
    EXPECT_EQ(ReadVariant(result_), expected);
    // Frees this round's value before the next answer is stored over it; the object result gives
    // back its reference here.
    VariantClear(&result_);
  }
  // The receiver owned the object reference and released it.
  EXPECT_EQ(object.RefCount(), 1);
  // Just one AddRef, for the result handed out: queueing and comparing the description takes no
  // references.
  EXPECT_EQ(object.AddRefCount(), 1);
}

TEST_F(FakeServerTest, ArraysAreReadInMemoryOrderWithLeftMostBoundsFirst) {
  // Independent of MakeVariant: build with the platform and read back.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};  // first index 1..2, second -1..1
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  // The cells hold i * 10 + j, so each value names its own indexes: 9, 10, 11 for i = 1 and 19,
  // 20, 21 for i = 2. In memory they alternate: 9, 19, 10, 20, 11, 21.
  for (LONG i = 1; i <= 2; ++i) {
    for (LONG j = -1; j <= 1; ++j) {
      LONG idx[2] = {i, j};
      LONG v = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  }
  VARIANT var;
  VariantInit(&var);
  var.vt = VT_ARRAY | VT_I4;
  var.parray = psa;
  // The left-most index varies fastest in memory.
  EXPECT_EQ(ReadVariant(var), Value::Array(VT_I4, {{2, 1}, {3, -1}},
                                           {Value::I4(9), Value::I4(19), Value::I4(10),
                                            Value::I4(20), Value::I4(11), Value::I4(21)}));
  // Destroys the array made above, which the variant has owned since parray was set, before var is
  // used again.
  VariantClear(&var);

  // And MakeVariant lays an array out the same way.
  ASSERT_EQ(MakeVariant(Value::Array(VT_I4, {{2, 1}, {3, -1}},
                                     {Value::I4(9), Value::I4(19), Value::I4(10), Value::I4(20),
                                      Value::I4(11), Value::I4(21)}),
                        &var),
            S_OK);
  // Indexes (2, 0) name the cell 2 * 10 + 0 = 20, the fourth in memory order.
  LONG idx[2] = {2, 0};
  LONG got = 0;
  EXPECT_EQ(SafeArrayGetElement(var.parray, idx, &got), S_OK);
  EXPECT_EQ(got, 20);
  LONG lb = 0;
  // Dimensions are numbered from 1 in this call, so 2 asks for the second bound, which starts at
  // -1.
  EXPECT_EQ(SafeArrayGetLBound(var.parray, 2, &lb), S_OK);
  EXPECT_EQ(lb, -1);
  VariantClear(&var);
}

TEST_F(FakeServerTest, MakeVariantRefusesMalformedDescriptionsWithoutLeaking) {
  const Value cases[] = {
      Value::Array(VT_I4, 0, {Value::I4(1), Value::I2(2)}),         // element type differs
      Value::Array(VT_I4, {{3, 0}}, {Value::I4(1)}),                // count differs
      Value::Array(VT_BSTR, std::vector<SAFEARRAYBOUND>{}, {}),     // no dimension
      Value::Array(VT_RECORD, 0, {}),                               // unsupported element
      Value::Array(VT_BSTR, 0, {Value::Str(L"ok"), Value::I4(1)}),  // fails after a string
  };
  for (const Value& bad : cases) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    VARIANT v;
    // Starts as a type other than VT_EMPTY, so the check after the failure proves that the variant
    // was reset and can be cleared without harm.
    v.vt = VT_I4;
    // Only failure is required, not a certain code. The last row fails after its first string
    // exists, and the fixture's counts would show that string if it were not freed.
    EXPECT_TRUE(FAILED(MakeVariant(bad, &v)));
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

TEST_F(FakeServerTest, NoResultSlotMeansNothingIsStoredAndFailuresStoreNothingUnlessAsked) {
  server_.Push(Answer::Ok(Value::Str(L"dropped")));
  Args none({});
  EXPECT_EQ(server_.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, none.get(), nullptr, nullptr, nullptr),
            S_OK);
  // Without a result slot nobody could free the string, so none may stay alive after the call.
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_);

  // A result given to a failing answer through Result is dropped; ResultOnFailure, used next,
  // stores it in spite of the failure.
  server_.Push(Answer::Fail(DISP_E_MEMBERNOTFOUND).Result(Value::Str(L"ignored")));
  EXPECT_EQ(Send(1), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(result_.vt, VT_EMPTY);

  server_.Push(Answer::Fail(E_FAIL).ResultOnFailure(Value::Str(L"stray")).ArgErr(3));
  EXPECT_EQ(Send(1), E_FAIL);
  EXPECT_EQ(ReadVariant(result_), Value::Str(L"stray"));
  EXPECT_EQ(argErr_, 3u);
}

TEST_F(FakeServerTest, FillsExceptionInfo) {
  server_.Push(Answer::Exception(static_cast<SCODE>(0x80040201u), L"went wrong", 0, L"Source")
                   .HelpFile(L"help.chm", 42));
  EXPECT_EQ(Send(1), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.scode, static_cast<SCODE>(0x80040201u));
  EXPECT_EQ(excep_.wCode, 0);
  // Wrapping both sides in Value compares text and also keeps a null string apart from an empty
  // one.
  EXPECT_EQ(Value::Str(excep_.bstrDescription), Value::Str(L"went wrong"));
  EXPECT_EQ(Value::Str(excep_.bstrSource), Value::Str(L"Source"));
  EXPECT_EQ(Value::Str(excep_.bstrHelpFile), Value::Str(L"help.chm"));
  EXPECT_EQ(excep_.dwHelpContext, 42u);
  EXPECT_EQ(excep_.pfnDeferredFillIn, nullptr);
  EXPECT_EQ(result_.vt, VT_EMPTY);

  // Strings not given stay null; an empty one is a real, empty string.
  ExceptionFill fill;
  fill.wCode = 1001;
  fill.description = std::wstring();
  // Built field by field to set wCode with no scode and to give a description that is empty but
  // present.
  Answer a = Answer::Fail(DISP_E_EXCEPTION);
  a.exception = fill;
  server_.Push(a);
  // The freed pointers stay in excep_ until the next call. The null checks on source and help file
  // therefore also prove that the server writes those fields when it has no string for them.
  SysFreeString(excep_.bstrDescription);
  SysFreeString(excep_.bstrSource);
  SysFreeString(excep_.bstrHelpFile);
  EXPECT_EQ(Send(1), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.wCode, 1001);
  EXPECT_EQ(excep_.scode, 0);
  EXPECT_EQ(excep_.bstrSource, nullptr);
  EXPECT_EQ(excep_.bstrHelpFile, nullptr);
  ASSERT_NE(excep_.bstrDescription, nullptr);
  EXPECT_EQ(SysStringLen(excep_.bstrDescription), 0u);
}

TEST_F(FakeServerTest, DeferredExceptionFillIn) {
  // Deferred answers hand over a callback in place of the strings, so right after the call the
  // description, source and code are still unset.
  server_.Push(Answer::Exception(E_ACCESSDENIED, L"later", 0, L"Src").Deferred());
  EXPECT_EQ(Send(1), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.bstrDescription, nullptr);
  EXPECT_EQ(excep_.bstrSource, nullptr);
  EXPECT_EQ(excep_.scode, 0);
  ASSERT_NE(excep_.pfnDeferredFillIn, nullptr);
  // No string exists until the callback runs, so a receiver that never calls it has nothing to
  // free.
  EXPECT_EQ(platform_alloc::LiveBstrs(), bstrs_);
  EXPECT_EQ(server_.DeferredFillCount(), 0);

  // The receiver passes the same structure back. The callback fills it and clears its own pointer
  // and pvReserved, so it cannot be run twice from this structure.
  EXPECT_EQ(excep_.pfnDeferredFillIn(&excep_), S_OK);
  EXPECT_EQ(server_.DeferredFillCount(), 1);
  EXPECT_EQ(excep_.scode, E_ACCESSDENIED);
  EXPECT_EQ(Value::Str(excep_.bstrDescription), Value::Str(L"later"));
  EXPECT_EQ(Value::Str(excep_.bstrSource), Value::Str(L"Src"));
  EXPECT_EQ(excep_.pfnDeferredFillIn, nullptr);
  EXPECT_EQ(excep_.pvReserved, nullptr);
}

TEST_F(FakeServerTest, EveryAllocationFailureAnswersOutOfMemoryAndLeavesNothing) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  LONG untouched = 1;
  BSTR s = SysAllocString(L"keep");
  // Counts s as well. Replacing s frees one string and makes one, so the figure holds whether or
  // not the write had already happened when the failure came.
  const long baseline = platform_alloc::LiveBstrs();
  const Answer answer = Answer::Exception(E_FAIL, L"desc", 0, L"src")
                            .HelpFile(L"file", 1)
                            .ResultOnFailure(Value::Array(
                                VT_VARIANT, 0, {Value::Str(L"a"), Value::Str(L"b"), Value::I4(1)}))
                            .Write(0, Value::Str(L"written"));
  // Starts as the value the loop continues on, so the first pass runs.
  HRESULT hr = E_OUTOFMEMORY;
  int n = 1;
  for (; hr == E_OUTOFMEMORY && n < 100; ++n) {
    SCOPED_TRACE(n);
    server_.Push(answer);
    Args args({Value::ByRef(VT_BSTR, &s), Value::ByRef(VT_I4, &untouched)});
    // Armed after the answer is queued and the arguments are built, so only allocations made
    // within Invoke are counted.
    platform_alloc::FailNth(n);
    hr = Send(1, args);
    // Has to be read before the reset on the next line, which would make every pass look as if the
    // failure had fired.
    const bool fired = !platform_alloc::FailureArmed();
    platform_alloc::FailNth(0);
    if (hr == E_OUTOFMEMORY) {
      EXPECT_TRUE(fired);
      EXPECT_EQ(result_.vt, VT_EMPTY);
      EXPECT_EQ(excep_.bstrDescription, nullptr);
      // The by-reference string is either the old one or the new one, never lost.
      EXPECT_EQ(platform_alloc::LiveBstrs(), baseline);
    }
  }
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  // n is raised once more after the pass that succeeds, so more than 5 means that at least four
  // allocations were made to fail in turn.
  EXPECT_GT(n, 5);  // the sweep went through every allocation of the answer
  EXPECT_EQ(ReadVariant(result_),
            Value::Array(VT_VARIANT, 0, {Value::Str(L"a"), Value::Str(L"b"), Value::I4(1)}));
  EXPECT_EQ(Value::Str(s), Value::Str(L"written"));
  SysFreeString(s);
}

TEST_F(FakeServerTest, ChoosesQueuedThenPerDispidThenDefault) {
  // The sources are set up from the weakest to the strongest, and the steps below use them in the
  // opposite order, so the choice does not follow the order of registration.
  server_.SetDefault(Answer::Ok(Value::I4(0)));
  server_.On(5, Answer::Ok(Value::I4(50)));
  server_.On(5, DISPATCH_PROPERTYPUT, Answer::Fail(E_ACCESSDENIED));
  server_.Push(Answer::Ok(Value::I4(1)));
  server_.Push(Answer::Ok(Value::I4(2)));
  Args none({});
  struct Step {
    DISPID id;
    WORD flags;
    HRESULT hr;
    Value result;
  };
  // Queued answers are used up one by one, whereas the DISPID answers and the default can be given
  // again and again. DISPID 5 has an entry for any flags and one for property puts, and the more
  // exact one wins.
  const Step steps[] = {
      {5, DISPATCH_METHOD, S_OK, Value::I4(1)},  // queue first, whatever the DISPID
      {9, DISPATCH_METHOD, S_OK, Value::I4(2)},
      {5, DISPATCH_METHOD, S_OK, Value::I4(50)},  // then the DISPID's answer, again
      {5, DISPATCH_PROPERTYGET, S_OK, Value::I4(50)},
      {5, DISPATCH_PROPERTYPUT, E_ACCESSDENIED, Value()},  // exact flags win
      {9, DISPATCH_METHOD, S_OK, Value::I4(0)},            // then the default
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Send(s.id, none, s.flags), s.hr);
    EXPECT_EQ(ReadVariant(result_), s.result);
    VariantClear(&result_);
  }
  EXPECT_EQ(server_.PendingAnswers(), 0u);
  EXPECT_EQ(server_.CallCount(), 6u);
  // Index 4 is the fifth step, the property put; the status is kept with the recorded call.
  EXPECT_EQ(server_.Calls()[4].answered, E_ACCESSDENIED);
}

TEST_F(FakeServerTest, HandlerTakesOverAndCanRespondWithAnAnswer) {
  server_.Push(Answer::Fail(E_FAIL));  // ignored while a handler is set
  // The handler receives the recorded call with arguments in the caller's order, and the raw
  // parameters. Respond applies an answer to those parameters, so a handler need not fill the
  // slots by hand.
  server_.SetHandler([this](const Call& c, const InvokeParams& p) {
    EXPECT_EQ(p.params->cArgs, 2u);
    const long long sum = c.args[0].value.AsInt() + c.args[1].value.AsInt();
    return server_.Respond(Answer::Ok(Value::I4(static_cast<LONG>(sum))), p);
  });
  Args args({Value::I4(40), Value::I4(2)});
  EXPECT_EQ(Send(1, args), S_OK);
  EXPECT_EQ(ReadVariant(result_), Value::I4(42));
  // The queued failure was neither used nor dropped; it answers the next call once the handler is
  // removed.
  EXPECT_EQ(server_.PendingAnswers(), 1u);
  server_.SetHandler(nullptr);
  VariantClear(&result_);
  EXPECT_EQ(Send(1, args), E_FAIL);
  EXPECT_EQ(server_.CallCount(), 2u);
}

TEST_F(FakeServerTest, ReferenceCountingAndInterfaces) {
  EXPECT_EQ(server_.RefCount(), 1);
  // Not null at the start, so the interface query that fails later has to set it to null itself.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(server_.QueryInterface(IID_IDispatch, &p), S_OK);
  EXPECT_EQ(p, static_cast<IDispatch*>(&server_));
  EXPECT_EQ(server_.QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IUnknown*>(&server_));
  // One from construction plus one for each of the two successful queries.
  EXPECT_EQ(server_.RefCount(), 3);
  EXPECT_EQ(server_.QueryInterface(IID_IEnumVARIANT, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(server_.QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  EXPECT_EQ(server_.Release(), 2u);
  EXPECT_EQ(server_.Release(), 1u);
  EXPECT_EQ(server_.Release(), 0u);  // never deletes: the test owns it
  // The returned value stops at 0 while the count itself goes on to -1, so a surplus Release shows
  // only through RefCount.
  EXPECT_EQ(server_.Release(), 0u);
  EXPECT_EQ(server_.RefCount(), -1);  // over-release shows
  // Refused queries are counted too, while AddRef ran only for the two that succeeded.
  EXPECT_EQ(server_.QueryInterfaceCount(), 4);
  EXPECT_EQ(server_.AddRefCount(), 2);
  EXPECT_EQ(server_.ReleaseCount(), 4);
  // Starts at 7 so that the zero must come from the server, which offers no type information.
  UINT count = 7;
  EXPECT_EQ(server_.GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST(FakeServerValueTest, PrintsReadably) {
  // These texts appear in failure messages and traces. An array prints its element count and lower
  // bound, so [2@1] is two elements starting at 1. Quotes are escaped, the character outside ASCII
  // is shown by its code, and Raw prints its type and bits in hexadecimal.
  const std::pair<Value, const char*> cases[] = {
      {Value::I4(-5), "I4(-5)"},
      {Value::Bool(true), "BOOL(true)"},
      {Value::Str(L"a\"b\x263a"), "BSTR(L\"a\\\"b\\x{263a}\")"},
      {Value::Str(nullptr), "BSTR(null)"},
      {Value::Error(DISP_E_PARAMNOTFOUND), "ERROR(0x80020004)"},
      {Value::Array(VT_I2, 1, {Value::I2(1), Value::I2(2)}), "ARRAY|I2[2@1]{I2(1), I2(2)}"},
      {Value::NullArray(VT_BSTR), "ARRAY|BSTR(null)"},
      {Value::ByRef(VT_I4, nullptr), "BYREF|I4@null -> ?"},
      {Value::Raw(0x47, 0x10), "0x47 bits=0x0000000000000010"},
  };
  for (const auto& c : cases) EXPECT_EQ(::testing::PrintToString(c.first), c.second);
}

}  // namespace
}  // namespace vardel_testing
