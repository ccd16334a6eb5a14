// VardelServicesDispatchDriver: the hand-over rule, InvokeHelperHR's tests
// and handlers, and the typed property accessors.
#include <functional>
#include <stdexcept>

#include "core_test_support.h"
#include "ole_counters.h"

namespace core_tests {
namespace {

using DriverTest = CoreTest;

// --- InvokeHelperHR: tests in order, then the call ---------------------------

TEST_F(DriverTest, NullDispatchIsTestedBeforeTheResultLocation) {
  VardelServicesDispatchDriver driver;
  // Two things are wrong at once: no interface is attached and the VT_I4 result has no location.
  // Both give E_POINTER, so only the description shows which test came first.
  EXPECT_EQ(E_POINTER, driver.InvokeHelperHR(5, DISPATCH_PROPERTYGET, VT_I4, nullptr, nullptr));
  EXPECT_EQ(kNullDispatch, Text(driver.GetErrorDescription()));
}

TEST_F(DriverTest, RefusalsComeInOrderAndMakeNoCall) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // The VTS codes are string literals that join into one zero-terminated list with a byte per
  // argument, here 0x03 0x43 0x00.
  static const BYTE parms[] = VTS_I4 VTS_PI4;
  long value = 0;

  // The arguments are good, so the refusal can only come from the missing location for a VT_I4
  // result.
  EXPECT_EQ(E_POINTER,
            driver.InvokeHelperHR(5, DISPATCH_METHOD, VT_I4, nullptr, parms, 1L, &value));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));

  long* missing = nullptr;
  // Now the result location is good and the null by-reference argument is the only fault left.
  EXPECT_EQ(E_POINTER,
            driver.InvokeHelperHR(5, DISPATCH_METHOD, VT_I4, &value, parms, 1L, missing));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
  // The calls are not cleared between the two refusals, so this zero covers both of them.
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(DriverTest, EveryPointerCodeIsTestedAndNullTextIsAllowed) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // By-reference codes are the plain type plus 0x40, such as 0x03 and 0x43. VARIANT is in the
  // table too, because the caller passes its address even though the server gets it by value.
  const struct {
    const char* name;
    BYTE code;
  } codes[] = {
      {"VARIANT", 0x0C}, {"PI4", 0x43}, {"PBSTR", 0x48}, {"PBOOL", 0x4B}, {"PVARIANT", 0x4C}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.name);
    // The first argument is a null text, which must be let through, so the walk has to reach the
    // second code to find the pointer it refuses.
    const BYTE parms[] = {0x08, c.code, 0};
    EXPECT_EQ(E_POINTER,
              driver.InvokeHelperHR(5, DISPATCH_METHOD, VT_EMPTY, nullptr, parms,
                                    static_cast<LPCWSTR>(nullptr), static_cast<void*>(nullptr)));
  }
  EXPECT_EQ(0u, server.CallCount());

  static const BYTE text[] = VTS_BSTR;
  EXPECT_EQ(S_OK, driver.InvokeHelperHR(5, DISPATCH_METHOD, VT_EMPTY, nullptr, text,
                                        static_cast<LPCWSTR>(nullptr)));
  ASSERT_EQ(1u, server.CallCount());
  // Null text is a legal argument: it is sent on as a null string instead of being refused or
  // dropped.
  EXPECT_TRUE(server.LastCall().args.at(0).value.IsNullString());
}

TEST_F(DriverTest, MethodWithoutResultIsCalledWithNullLocation) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // VT_EMPTY asks for no result, which is what makes the null location legal; with VT_I4 the same
  // null is refused. Null codes mean that there are no arguments.
  EXPECT_EQ(S_OK, driver.InvokeHelperHR(140, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  ASSERT_EQ(1u, server.CallCount());
  EXPECT_EQ(140, server.LastCall().dispid);
  EXPECT_EQ(DISPATCH_METHOD, server.LastCall().flags);
  EXPECT_FALSE(server.LastCall().hadResult);
  EXPECT_TRUE(driver.GetErrorDescription().IsEmpty());
}

TEST_F(DriverTest, SuccessEmptiesAndRefusalReplacesTheDescription) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // A pushed answer serves one call only, so the second call below gets the default success.
  server.Push(Answer::Exception(static_cast<SCODE>(0x80042001u), L"not connected"));
  EXPECT_EQ(static_cast<HRESULT>(0x80042001u),
            driver.InvokeHelperHR(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  EXPECT_EQ(L"not connected", Text(driver.GetErrorDescription()));

  EXPECT_EQ(S_OK, driver.InvokeHelperHR(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  EXPECT_TRUE(driver.GetErrorDescription().IsEmpty());

  server.Push(Answer::Exception(static_cast<SCODE>(0x80042001u), L"not connected"));
  driver.InvokeHelperHR(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  // This refusal never reaches the server, yet it must still replace the text. Otherwise the
  // caller would read "not connected" beside an E_POINTER that has nothing to do with it.
  EXPECT_EQ(E_POINTER, driver.InvokeHelperHR(1, DISPATCH_PROPERTYGET, VT_I4, nullptr, nullptr));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
}

// --- Handlers -------------------------------------------------------------------

TEST_F(DriverTest, ServerExceptionStatusAndDescription) {
  // A negative scode is used as it is. Failing that, a nonzero wCode is added to 0x80040200, so 5
  // gives 0x80040205. 0xFFFF would run past the low 16 bits to 0x800501FF and is held at
  // 0x8004FFFF. With neither, or with a positive scode, which is no failure status, the result is
  // DISP_E_EXCEPTION.
  const struct {
    const char* name;
    SCODE scode;
    WORD wCode;
    const wchar_t* description;
    HRESULT expected;
  } cases[] = {
      {"negative scode unchanged", static_cast<SCODE>(0x80042010u), 0, L"tag unknown",
       static_cast<HRESULT>(0x80042010u)},
      {"negative scode wins over wCode", static_cast<SCODE>(0x80042010u), 7, L"x",
       static_cast<HRESULT>(0x80042010u)},
      {"wCode mapped", 0, 5, L"by wCode", static_cast<HRESULT>(0x80040205u)},
      {"wCode mapping capped", 0, 0xFFFF, L"top", static_cast<HRESULT>(0x8004FFFFu)},
      {"neither set", 0, 0, L"plain", DISP_E_EXCEPTION},
      {"positive scode", 1, 0, L"positive", DISP_E_EXCEPTION},
      {"no description", static_cast<SCODE>(0x80042010u), 0, nullptr,
       static_cast<HRESULT>(0x80042010u)},
  };
  VardelServicesDispatchDriver driver(&server, FALSE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Push(Answer::Exception(c.scode, c.description, c.wCode));
    EXPECT_EQ(c.expected, driver.InvokeHelperHR(3, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
    // A null description from the server reads as an empty text.
    EXPECT_EQ(c.description ? c.description : L"", Text(driver.GetErrorDescription()));
  }
}

TEST_F(DriverTest, DeferredExceptionInformationIsFilledIn) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // A deferred answer leaves the exception fields to a callback, which the driver has to run
  // before it reads the scode or the description. The count below shows that it runs once.
  server.Push(Answer::Exception(static_cast<SCODE>(0x80042011u), L"filled late").Deferred());
  EXPECT_EQ(static_cast<HRESULT>(0x80042011u),
            driver.InvokeHelperHR(3, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  EXPECT_EQ(L"filled late", Text(driver.GetErrorDescription()));
  EXPECT_EQ(1, server.DeferredFillCount());
}

TEST_F(DriverTest, OleExceptionReturnsItsOwnStatus) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // The server fails without exception information, so the status comes back unchanged and the
  // text is the general one for OLE errors.
  server.Push(Answer::Fail(DISP_E_MEMBERNOTFOUND));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            driver.InvokeHelperHR(3, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr));
  EXPECT_EQ(kOleText, Text(driver.GetErrorDescription()));

  // A result that cannot be converted carries the conversion's status.
  server.Push(Answer::Ok(Value::Str(L"not a number")));
  // The 99 is a marker: the call itself succeeds, but its text cannot become a VT_I4, and the
  // caller's variable must then stay untouched.
  long value = 99;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, driver.GetLong(3, &value));
  EXPECT_EQ(99, value);
  EXPECT_EQ(kOleText, Text(driver.GetErrorDescription()));
}

TEST_F(DriverTest, MemoryExceptionBecomesUnexpected) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  VardelServicesDispatchDriver driver(&server, FALSE);
  platform_alloc::FailNth(1);  // the argument string
  // The string is made before the call goes out, so the failed allocation leaves the server
  // uncalled. The status is E_UNEXPECTED, not E_OUTOFMEMORY.
  EXPECT_EQ(E_UNEXPECTED, driver.SetString(2, L"text"));
  EXPECT_EQ(kCExceptionText, Text(driver.GetErrorDescription()));
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(DriverTest, ForeignExceptionPassesThroughWithEmptyDescription) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  server.Push(Answer::Fail(E_FAIL));
  // This failure leaves a description behind, so that the empty one at the end proves it was
  // cleared and not merely never set.
  driver.InvokeHelperHR(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  ASSERT_FALSE(driver.GetErrorDescription().IsEmpty());
  // The driver does not turn this exception type into a status; it must reach the caller
  // unchanged.
  server.SetHandler([](const Call&, const vardel_testing::InvokeParams&) -> HRESULT {
    throw std::runtime_error("server bug");
  });
  EXPECT_THROW(driver.InvokeHelperHR(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr),
               std::runtime_error);
  EXPECT_TRUE(driver.GetErrorDescription().IsEmpty());
}

// --- Hand-over rule and reference counts ------------------------------------

TEST_F(DriverTest, HandOverFlagDecidesWhoProvidesTheReference) {
  {
    // FALSE makes the driver add a reference of its own: one for the server object itself and one
    // for the driver.
    VardelServicesDispatchDriver keep(&server, FALSE);
    EXPECT_EQ(2, server.RefCount());
  }
  EXPECT_EQ(1, server.RefCount());

  server.AddRef();  // the reference handed over
  {
    // TRUE takes over the reference added above, so the count stays at 2 and the destructor gives
    // that reference back.
    VardelServicesDispatchDriver take(&server, TRUE);
    EXPECT_EQ(2, server.RefCount());
  }
  EXPECT_EQ(1, server.RefCount());

  {
    // With FALSE the driver would normally add a reference, so a null interface has to be tested
    // for first.
    VardelServicesDispatchDriver none(nullptr, FALSE);
    EXPECT_EQ(nullptr, none.GetDispatch());
  }
}

TEST_F(DriverTest, AttachingTheHeldInterfaceAgainKeepsIt) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // The net effect must be nothing: 3 would be a leaked reference, and 1 would leave the driver
  // holding an interface it has no reference to.
  driver.AttachDispatch(&server, FALSE);
  EXPECT_EQ(&server, driver.GetDispatch());
  EXPECT_EQ(2, server.RefCount());

  FakeServer other;
  driver.AttachDispatch(&other, FALSE);
  EXPECT_EQ(1, server.RefCount());
  EXPECT_EQ(2, other.RefCount());
  // The driver must let go here, because other is declared after it and is destroyed first. The
  // driver's destructor would otherwise release an object that no longer exists.
  driver.ReleaseDispatch();
  EXPECT_EQ(1, other.RefCount());
}

TEST_F(DriverTest, DetachHandsOverAndReleaseIsIdempotent) {
  IDispatch* out = nullptr;
  {
    VardelServicesDispatchDriver driver(&server, FALSE);
    driver.DetachDispatch(&out);
    EXPECT_EQ(&server, out);
    EXPECT_EQ(nullptr, driver.GetDispatch());
  }
  EXPECT_EQ(2, server.RefCount());  // the caller owns the driver's reference now
  // This brings the count back to 1, the starting point for the second half of the test.
  out->Release();

  VardelServicesDispatchDriver driver(&server, FALSE);
  driver.ReleaseDispatch();
  // The second release finds no interface and does nothing; a repeated Release would take the
  // count to 0.
  driver.ReleaseDispatch();
  EXPECT_EQ(1, server.RefCount());
}

TEST_F(DriverTest, DetachWithNullOutLeavesTheDriverAttached) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  // With nowhere to put the pointer, detaching would lose the reference for good, so the driver
  // keeps it and releases it in its destructor.
  driver.DetachDispatch(nullptr);
  EXPECT_EQ(&server, driver.GetDispatch());
  EXPECT_EQ(2, server.RefCount());
}

TEST_F(DriverTest, CopyAndAssignmentTakeReferencesOfTheirOwn) {
  VardelServicesDispatchDriver empty;
  VardelServicesDispatchDriver emptyCopy(empty);
  EXPECT_EQ(nullptr, emptyCopy.GetDispatch());

  {
    VardelServicesDispatchDriver driver(&server, FALSE);
    driver.InvokeHelperHR(1, DISPATCH_PROPERTYGET, VT_I4, nullptr, nullptr);  // sets a description
    // The copy takes over the description as well as the interface, and adds the third reference.
    VardelServicesDispatchDriver copy(driver);
    EXPECT_EQ(&server, copy.GetDispatch());
    EXPECT_EQ(3, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(copy.GetErrorDescription()));

    VardelServicesDispatchDriver assigned;
    assigned = driver;
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(assigned.GetErrorDescription()));
    // Self-assignment must neither drop the held reference nor add one.
    assigned = assigned;
    EXPECT_EQ(4, server.RefCount());
    // Assigning an empty driver gives back the reference held until then, from 4 to 3.
    assigned = empty;
    EXPECT_EQ(3, server.RefCount());
    EXPECT_EQ(nullptr, assigned.GetDispatch());
  }
  EXPECT_EQ(1, server.RefCount());
}

TEST_F(DriverTest, ReportMembersSetTheirTexts) {
  VardelServicesDispatchDriver driver;
  EXPECT_TRUE(driver.GetErrorDescription().IsEmpty());
  EXPECT_EQ(E_POINTER, driver.ReportBadPointerError());
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
  EXPECT_EQ(E_POINTER, driver.ReportNullDispatchError());
  EXPECT_EQ(kNullDispatch, Text(driver.GetErrorDescription()));
  // No interface is attached here; the test asks only that the call returns.
  driver.LoadTypeInfo();
}

// --- Typed property accessors ---------------------------------------------------

TEST_F(DriverTest, SettersSendOneValueAsThePutsNamedArgument) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  const struct {
    const char* name;
    std::function<long()> call;
    // SetBOOL takes a Win32 BOOL, where every nonzero value is true, so 2 must arrive as a plain
    // true.
    Value expected;
  } rows[] = {
      {"SetLong", [&] { return driver.SetLong(11, -70000); }, Value::I4(-70000)},
      {"SetShort", [&] { return driver.SetShort(12, -1); }, Value::I2(-1)},
      {"SetBOOL", [&] { return driver.SetBOOL(13, 2); }, Value::Bool(true)},
      {"SetBOOL false", [&] { return driver.SetBOOL(13, FALSE); }, Value::Bool(false)},
      {"SetString", [&] { return driver.SetString(14, L"abc"); }, Value::Str(L"abc")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    EXPECT_EQ(S_OK, row.call());
    ASSERT_EQ(1u, server.CallCount());
    const Call& call = server.LastCall();
    EXPECT_EQ(DISPATCH_PROPERTYPUT, call.flags);
    EXPECT_FALSE(call.hadResult);
    ASSERT_EQ(1u, call.args.size());
    EXPECT_EQ(row.expected, call.args[0].value);
    // IDispatch requires the new value of a property put to be named DISPID_PROPERTYPUT.
    EXPECT_EQ(std::vector<DISPID>{DISPID_PROPERTYPUT}, call.named);
  }
}

TEST_F(DriverTest, SetLongOutsideThirtyTwoBitsIsRefused) {
  if (sizeof(long) == 4) GTEST_SKIP() << "long is 32 bits here";
  VardelServicesDispatchDriver driver(&server, FALSE);
  // The low 32 bits of 1LL << 40 are all zero, so cutting the number down would silently set the
  // property to 0.
  EXPECT_EQ(DISP_E_OVERFLOW, driver.SetLong(11, static_cast<long>(1LL << 40)));
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(DriverTest, GettersDeliverInTheirTypes) {
  VardelServicesDispatchDriver driver(&server, FALSE);
  FakeServer object;

  long l = 0;
  server.Push(Answer::Ok(Value::I4(-5)));
  EXPECT_EQ(S_OK, driver.GetLong(21, &l));
  EXPECT_EQ(-5, l);

  short s = 0;
  server.Push(Answer::Ok(Value::I2(-2)));
  EXPECT_EQ(S_OK, driver.GetShort(22, &s));
  EXPECT_EQ(-2, s);

  // 7 is neither TRUE nor FALSE, so the check proves a write. It also proves the conversion, since
  // a VARIANT's true is -1 and a BOOL's is 1.
  BOOL b = 7;
  server.Push(Answer::Ok(Value::Bool(true)));
  EXPECT_EQ(S_OK, driver.GetBOOL(23, &b));
  EXPECT_EQ(TRUE, b);

  CString text(L"old");
  server.Push(Answer::Ok(Value::Str(L"name")));
  EXPECT_EQ(S_OK, driver.GetString(24, &text));
  EXPECT_EQ(L"name", Text(text));

  BSTR raw = nullptr;
  server.Push(Answer::Ok(Value::Str(L"raw")));
  EXPECT_EQ(S_OK, driver.GetBSTR(25, &raw));
  EXPECT_STREQ(L"raw", raw);
  // The string belongs to the caller, who has to free it.
  SysFreeString(raw);

  IDispatch* disp = nullptr;
  server.Push(Answer::Ok(Value::Dispatch(&object)));
  EXPECT_EQ(S_OK, driver.GetDispatch(26, &disp));
  EXPECT_EQ(&object, disp);
  // One reference is the object's own and one is the caller's, so nothing along the way has kept
  // another.
  EXPECT_EQ(2, object.RefCount());
  disp->Release();

  IUnknown* unk = nullptr;
  server.Push(Answer::Ok(Value::Unknown(&object)));
  EXPECT_EQ(S_OK, driver.GetUnknown(27, &unk));
  EXPECT_EQ(static_cast<IUnknown*>(&object), unk);
  unk->Release();
  EXPECT_EQ(1, object.RefCount());

  // No calls were cleared in between, so the log holds all seven gets in order.
  const DISPID expected[] = {21, 22, 23, 24, 25, 26, 27};
  ASSERT_EQ(7u, server.CallCount());
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(expected[i], server.Calls()[i].dispid);
    EXPECT_EQ(DISPATCH_PROPERTYGET, server.Calls()[i].flags);
    EXPECT_TRUE(server.Calls()[i].args.empty());
    EXPECT_TRUE(server.Calls()[i].hadResult);
  }
}

TEST_F(DriverTest, GetBstrRefusesNullBeforeTheInterfaceTest) {
  VardelServicesDispatchDriver driver;
  // Both the out pointer and the interface are missing. GetBSTR reports the pointer first, while
  // GetString below reports the interface, so the two texts differ for the same mistake.
  EXPECT_EQ(E_POINTER, driver.GetBSTR(1, nullptr));
  EXPECT_EQ(kInvalidPointer, Text(driver.GetErrorDescription()));
  EXPECT_EQ(E_POINTER, driver.GetString(1, nullptr));
  EXPECT_EQ(kNullDispatch, Text(driver.GetErrorDescription()));
}

}  // namespace
}  // namespace core_tests
