// COleDispatchDriver of the class-library layer against the scripted server:
// reference handling, the calling convention of InvokeHelper, result
// conversion and the exceptions it raises.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/alloc_control.h"
#include "platform/platform.h"
#include "testing/fake_server.h"
#include "ole_counters.h"

namespace {

using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::ExceptionFill;
using vardel_testing::FakeServer;
using vardel_testing::InvokeParams;
using vardel_testing::RecordedArg;
using vardel_testing::Value;

// The VTS_ codes are string literals, so codes written side by side join into one parameter list.
// InvokeHelper takes that list as bytes, hence the cast.
const BYTE* Codes(const char* codes) { return reinterpret_cast<const BYTE*>(codes); }

// Class-library exceptions are thrown as pointers and must be disposed of through Delete(), which
// knows how the object was allocated; a plain delete would bypass that.
struct DeleteException {
  void operator()(CException* e) const { e->Delete(); }
};
using ExceptionPtr = std::unique_ptr<CException, DeleteException>;

// Runs f and takes ownership of the family exception it raised (null when it
// raised none).
ExceptionPtr Raised(const std::function<void()>& f) {
  // Only pointers to CException are caught. An exception of another kind passes through and fails
  // the test, so a null result does mean that f returned normally.
  try {
    f();
  } catch (CException* e) {
    return ExceptionPtr(e);
  }
  return ExceptionPtr();
}

// Gives null both for an empty pointer and for an exception of another class, so one ASSERT_NE on
// the result checks that something was raised and that it has the right type.
template <typename E>
E* As(const ExceptionPtr& e) {
  return dynamic_cast<E*>(e.get());
}

// Builds the record expected for an argument passed by value. byref keeps its default, because
// such an argument refers to no variable of the caller.
RecordedArg ByValue(VARTYPE vt, Value v) {
  RecordedArg a;
  a.vt = vt;
  a.value = std::move(v);
  return a;
}

// Base of all tests here: one scripted server and one driver that borrows it. The checks in
// TearDown make every test a leak test as well, for strings, arrays, exception objects and server
// references.
class AfxDispatchDriverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Disarms a failure that a test armed but did not use up, so that it cannot hit an allocation
    // of a later test.
    platform_alloc::FailNth(0);
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), 0);
    EXPECT_EQ(AfxLiveExceptionCount(), 0);
    EXPECT_EQ(server_.RefCount(), 1) << "server references out of balance";
  }

  FakeServer server_;
  // FALSE means that the driver neither adds nor releases a reference, so the server's count stays
  // at 1 while the driver is alive. Being declared after server_, the driver is also destroyed
  // first.
  COleDispatchDriver driver_{&server_, FALSE};
};

// --- Lifecycle ------------------------------------------------------------------

// A server that writes its reference operations into a shared log, so that a
// test sees their order across several objects: "A+" AddRef, "A-" Release.
class LoggingServer : public FakeServer {
 public:
  LoggingServer(char name, std::string* log) : name_(name), log_(log) {}
  // The operation is logged and then passed to FakeServer, which goes on counting. Tests can
  // therefore check the order in the log and the balance in RefCount together.
  STDMETHODIMP_(ULONG) AddRef() override {
    *log_ += name_;
    *log_ += '+';
    return FakeServer::AddRef();
  }
  STDMETHODIMP_(ULONG) Release() override {
    *log_ += name_;
    *log_ += '-';
    return FakeServer::Release();
  }

 private:
  char name_;
  // Not owned. The log must outlive the server, so the fixture declares it ahead of both servers.
  std::string* log_;
};

class AfxDispatchDriverLifecycleTest : public AfxDispatchDriverTest {
 protected:
  // A driver that owns one reference of its own to p (handed over by the
  // caller), or a driver that holds p without owning it.
  static std::unique_ptr<COleDispatchDriver> Owning(LoggingServer* p) {
    // The constructor adds no reference, so the one to be handed over is taken here. This writes
    // "A+" or "B+" to the log, which is why tests clear the log after their setup. A null p gives
    // an empty driver whose release flag is still TRUE.
    if (p) p->AddRef();
    return std::make_unique<COleDispatchDriver>(p, TRUE);
  }
  static std::unique_ptr<COleDispatchDriver> Borrowing(LoggingServer* p) {
    return std::make_unique<COleDispatchDriver>(p, FALSE);
  }
  // To be called once the owning drivers are gone or have let go; a driver that still owns its
  // object would leave the count at 2.
  void ExpectBalanced() {
    EXPECT_EQ(a_.RefCount(), 1);
    EXPECT_EQ(b_.RefCount(), 1);
  }

  std::string log_;
  LoggingServer a_{'A', &log_};
  LoggingServer b_{'B', &log_};
};

TEST_F(AfxDispatchDriverLifecycleTest, ConstructionAddsNothingAndDestructionFollowsTheFlag) {
  {
    COleDispatchDriver empty;
    EXPECT_EQ(empty.m_lpDispatch, nullptr);
    // Releasing an empty driver must be harmless, and it leaves the destructor with nothing to do.
    empty.ReleaseDispatch();
  }
  {
    COleDispatchDriver borrowed(&a_, FALSE);
    EXPECT_EQ(borrowed.m_lpDispatch, &a_);
    EXPECT_FALSE(borrowed.m_bAutoRelease);
  }
  EXPECT_EQ(log_, "");
  // This is the reference that the owning driver below gives back. Its "A+" is cleared so that the
  // log shows the driver's own operations alone.
  a_.AddRef();
  log_.clear();
  {
    COleDispatchDriver owning(&a_);  // the release flag defaults to TRUE
    EXPECT_TRUE(owning.m_bAutoRelease);
    EXPECT_EQ(log_, "");
  }
  EXPECT_EQ(log_, "A-");
  ExpectBalanced();
}

// The copy owns a reference even though its source only borrows: the flag is not copied but set to
// TRUE, and the matching AddRef is made. The log reads "A+" after the copy and "A+A-" once it is
// gone; destroying the borrowing source adds nothing.
TEST_F(AfxDispatchDriverLifecycleTest, CopyHoldsAReferenceOfItsOwn) {
  auto source = Borrowing(&a_);
  {
    COleDispatchDriver copy(*source);
    EXPECT_EQ(log_, "A+");
    EXPECT_EQ(copy.m_lpDispatch, &a_);
    EXPECT_TRUE(copy.m_bAutoRelease);
  }
  EXPECT_EQ(log_, "A+A-");
  source.reset();
  EXPECT_EQ(log_, "A+A-");

  COleDispatchDriver empty;
  COleDispatchDriver copyOfEmpty(empty);
  EXPECT_EQ(copyOfEmpty.m_lpDispatch, nullptr);
  EXPECT_EQ(log_, "A+A-");
  ExpectBalanced();
}

struct AssignCase {
  const char* name;
  int target;       // 0 empty, 1 owning A, 2 borrowing A
  int source;       // 0 empty, 1 holding A, 2 holding B
  const char* log;  // reference operations of the assignment itself
};

// Adding before releasing matters when both drivers hold the same object. If the target's
// reference were the last one, releasing first would destroy the object that is about to be
// stored. Counts alone would not show a wrong order, since "A-A+" and "A+A-" balance equally, so
// the log is compared.
TEST_F(AfxDispatchDriverLifecycleTest, AssignmentAddsTheNewReferenceBeforeReleasingTheOld) {
  const AssignCase cases[] = {
      {"owning A = B", 1, 2, "B+A-"},
      {"owning A = A", 1, 1, "A+A-"},  // never drops to the last
                                       // reference
      {"borrowing A = B", 2, 2, "B+"},
      {"owning A = empty", 1, 0, "A-"},
      {"empty = B", 0, 2, "B+"},
      {"empty = empty", 0, 0, ""},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Source 0 stays null. Owning() then builds an empty driver, which lets the "owning A = empty"
    // row show that the old object is released although no new one arrives.
    LoggingServer* sourceHeld = c.source == 1 ? &a_ : c.source == 2 ? &b_ : nullptr;
    {
      auto target = c.target == 1 ? Owning(&a_) : Borrowing(c.target == 2 ? &a_ : nullptr);
      auto source = Owning(sourceHeld);
      // Drops the entries written while the two drivers were built, leaving the assignment's own.
      log_.clear();
      const COleDispatchDriver& result = (*target = *source);
      EXPECT_EQ(&result, target.get());
      EXPECT_EQ(log_, c.log);
      EXPECT_EQ(target->m_lpDispatch, sourceHeld);
      // The target owns what it holds after each row, whatever its flag was before: in "borrowing
      // A = B" the flag turns from FALSE to TRUE, in step with the added "B+".
      EXPECT_TRUE(target->m_bAutoRelease);
    }
    // Placed after the inner block so that both drivers have been destroyed and have given back
    // their references.
    ExpectBalanced();
  }
}

// Assigning a driver to itself must stop before the general path, which would log "A+A-" and turn
// a borrowing driver into an owning one without a reference to match its flag.
TEST_F(AfxDispatchDriverLifecycleTest, SelfAssignmentChangesNothing) {
  // Elements of an initializer list cannot be moved out, so the two drivers travel as raw pointers
  // and owner takes each one over at the top of the loop body.
  for (auto* driver : {Owning(&a_).release(), Borrowing(&a_).release()}) {
    std::unique_ptr<COleDispatchDriver> owner(driver);
    const BOOL flag = driver->m_bAutoRelease;
    log_.clear();
    COleDispatchDriver& alias = *driver;
    *driver = alias;
    EXPECT_EQ(log_, "");
    EXPECT_EQ(driver->m_lpDispatch, &a_);
    EXPECT_EQ(driver->m_bAutoRelease, flag);
  }
  ExpectBalanced();
}

struct AttachCase {
  const char* name;
  int held;      // 0 empty, 1 owning A, 2 borrowing A
  BOOL release;  // flag given with B
  const char* onAttach;
  const char* onDestroy;
};

// AttachDispatch adds no reference, so no row contains "B+". With TRUE the driver takes over the
// reference made ready for it and releases it when destroyed; with FALSE it borrows B. Whether A
// is released depends on the old flag, not on the new one.
TEST_F(AfxDispatchDriverLifecycleTest, AttachLetsGoOfTheOldAndTakesTheFlag) {
  const AttachCase cases[] = {
      {"empty, B owned", 0, TRUE, "", "B-"},       {"empty, B borrowed", 0, FALSE, "", ""},
      {"owning A, B owned", 1, TRUE, "A-", "B-"},  {"owning A, B borrowed", 1, FALSE, "A-", ""},
      {"borrowing A, B owned", 2, TRUE, "", "B-"},
  };
  for (const AttachCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = c.held == 1 ? Owning(&a_) : Borrowing(c.held == 2 ? &a_ : nullptr);
    if (c.release) b_.AddRef();  // the reference handed over with B
    log_.clear();
    driver->AttachDispatch(&b_, c.release);
    EXPECT_EQ(log_, c.onAttach);
    EXPECT_EQ(driver->m_lpDispatch, &b_);
    EXPECT_EQ(driver->m_bAutoRelease, c.release);
    log_.clear();
    driver.reset();
    EXPECT_EQ(log_, c.onDestroy);
    ExpectBalanced();
  }
}

// After the detach the pointer is null, so a second detach yields null and the destructor releases
// nothing. The reference now belongs to the caller, who has to release it.
TEST_F(AfxDispatchDriverLifecycleTest, DetachHandsThePointerOverAndReleasesNothing) {
  auto driver = Owning(&a_);
  log_.clear();
  LPDISPATCH detached = driver->DetachDispatch();
  EXPECT_EQ(detached, &a_);
  EXPECT_EQ(driver->m_lpDispatch, nullptr);
  EXPECT_EQ(driver->DetachDispatch(), nullptr);
  driver.reset();
  EXPECT_EQ(log_, "");
  detached->Release();  // the reference came with the pointer
  ExpectBalanced();
}

// ReleaseDispatch clears the pointer for owning and borrowing drivers alike. The second round and
// the destructors therefore find nothing to release, and the log stays at the single "A-". B does
// not appear in it, since its driver held no reference.
TEST_F(AfxDispatchDriverLifecycleTest, ReleaseDispatchTwiceReleasesOnce) {
  auto owning = Owning(&a_);
  auto borrowing = Borrowing(&b_);
  log_.clear();
  for (int i = 0; i < 2; ++i) {
    owning->ReleaseDispatch();
    borrowing->ReleaseDispatch();
  }
  EXPECT_EQ(log_, "A-");
  EXPECT_EQ(owning->m_lpDispatch, nullptr);
  EXPECT_EQ(borrowing->m_lpDispatch, nullptr);
  owning.reset();
  borrowing.reset();
  EXPECT_EQ(log_, "A-");
  ExpectBalanced();
}

// --- Calling convention ---------------------------------------------------------

TEST_F(AfxDispatchDriverTest, CallCarriesTheStandardFrameWithArgumentsReversed) {
  VARTYPE first = VT_EMPTY;
  VARTYPE last = VT_EMPTY;
  // The raw argument array exists during the call alone, so its order is read inside a handler.
  // Call::args, compared further down, holds the arguments in the order the caller wrote them.
  server_.SetHandler([&](const Call&, const InvokeParams& p) {
    first = p.params->rgvarg[0].vt;
    last = p.params->rgvarg[p.params->cArgs - 1].vt;
    return S_OK;
  });
  // The values pass through a C variable argument list, which checks no types. Each must have
  // exactly the type its code announces: VTS_I4 stands for a long, so the literal is 2L, because a
  // plain int has another size where long is 64 bits.
  driver_.InvokeHelper(0x60020001, DISPATCH_METHOD, VT_EMPTY, nullptr,
                       Codes(VTS_I2 VTS_I4 VTS_BSTR), static_cast<short>(1), 2L, L"three");

  ASSERT_EQ(server_.CallCount(), 1u);
  const Call& c = server_.LastCall();
  EXPECT_EQ(c.dispid, 0x60020001);
  EXPECT_EQ(c.flags, DISPATCH_METHOD);
  EXPECT_TRUE(IsEqualIID(c.riid, IID_NULL));
  EXPECT_EQ(c.lcid, 0x0400u);
  EXPECT_EQ(first, VT_BSTR);  // the last argument sits at index 0
  EXPECT_EQ(last, VT_I2);
  EXPECT_EQ(c.args,
            (std::vector<RecordedArg>{ByValue(VT_I2, Value::I2(1)), ByValue(VT_I4, Value::I4(2)),
                                      ByValue(VT_BSTR, Value::Str(L"three"))}));
  EXPECT_TRUE(c.named.empty());
  EXPECT_FALSE(c.hadResult);  // VT_EMPTY: no result expected
  // The places for exception details and for the argument index are supplied even when no result
  // is wanted; otherwise a server could not explain a failure of such a call.
  EXPECT_TRUE(c.hadExcepInfo);
  EXPECT_TRUE(c.hadArgErr);
}

TEST_F(AfxDispatchDriverTest, CallWithoutArgumentsSendsAnEmptyList) {
  long result = 0;
  // The queued answer goes to the first call. The second finds the queue empty and gets the
  // server's default answer.
  server_.Push(Answer::Ok(Value::I4(8)));
  // A null type list and VTS_NONE both mean that no arguments follow, and both must produce an
  // empty list.
  driver_.InvokeHelper(4, DISPATCH_PROPERTYGET, VT_I4, &result, nullptr);
  driver_.InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(VTS_NONE));
  ASSERT_EQ(server_.CallCount(), 2u);
  for (const Call& c : server_.Calls()) {
    EXPECT_TRUE(c.args.empty());
    EXPECT_TRUE(c.named.empty());
  }
  EXPECT_TRUE(server_.Calls()[0].hadResult);
  EXPECT_EQ(result, 8);
}

struct NamedCase {
  WORD flags;
  bool named;
};

// Automation expects the new value of a property put to be passed as the named argument
// DISPID_PROPERTYPUT, for a put by reference too. The index stays positional. The value is the
// caller's last argument and so lies at position 0 of the reversed array, where named arguments
// belong.
TEST_F(AfxDispatchDriverTest, OnlyAPutNamesItsValue) {
  const NamedCase cases[] = {
      {DISPATCH_METHOD, false},
      {DISPATCH_PROPERTYGET, false},
      {DISPATCH_METHOD | DISPATCH_PROPERTYGET, false},
      {DISPATCH_PROPERTYPUT, true},
      {DISPATCH_PROPERTYPUTREF, true},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    server_.ClearCalls();
    // An indexed property: the index, then the value.
    driver_.InvokeHelper(9, c.flags, VT_EMPTY, nullptr, Codes(VTS_I4 VTS_BSTR), 3L, L"value");
    const Call& call = server_.LastCall();
    EXPECT_EQ(call.flags, c.flags);
    EXPECT_EQ(call.named,
              c.named ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{});
    // Naming the value adds no argument: index and value are two in every row.
    EXPECT_EQ(call.args.size(), 2u);
  }
}

struct ArgumentCase {
  const char* name;
  std::function<void(COleDispatchDriver&)> call;
  RecordedArg expected;
};

// Calls member 1 as a method without a result, so that a test spells out just codes and values. As
// the arguments are variadic, each must match its code in type and number.
void Send(COleDispatchDriver& d, const char* codes, ...) {
  va_list args;
  va_start(args, codes);
  d.InvokeHelperV(1, DISPATCH_METHOD, VT_EMPTY, nullptr, Codes(codes), args);
  va_end(args);
}

TEST_F(AfxDispatchDriverTest, EachByValueCodeArrivesAsItsAutomationType) {
  // A VTS_VARIANT argument is given as a pointer to the caller's VARIANT, but arrives under the
  // type stored inside it: this one reaches the server as VT_R8, not as VT_VARIANT.
  VARIANT real;
  VariantInit(&real);
  real.vt = VT_R8;
  real.dblVal = 2.5;
  VARIANT integer;
  VariantInit(&integer);
  integer.vt = VT_I4;
  integer.lVal = -7;

  // The BOOL rows show that any nonzero int counts as true. A BOOL has 32 bits and the automation
  // type 16, so simply cutting 0x10000 down would leave 0 and turn true into false; the value has
  // to be compared with zero instead. The string rows keep a null pointer apart from an empty
  // text.
  const ArgumentCase cases[] = {
      {"I2 -1", [](auto& d) { Send(d, VTS_I2, static_cast<short>(-1)); },
       ByValue(VT_I2, Value::I2(-1))},
      {"I2 min", [](auto& d) { Send(d, VTS_I2, static_cast<short>(SHRT_MIN)); },
       ByValue(VT_I2, Value::I2(SHRT_MIN))},
      {"I2 max", [](auto& d) { Send(d, VTS_I2, static_cast<short>(SHRT_MAX)); },
       ByValue(VT_I2, Value::I2(SHRT_MAX))},
      {"I4 -1", [](auto& d) { Send(d, VTS_I4, -1L); }, ByValue(VT_I4, Value::I4(-1))},
      {"I4 min", [](auto& d) { Send(d, VTS_I4, static_cast<long>(INT32_MIN)); },
       ByValue(VT_I4, Value::I4(INT32_MIN))},
      {"I4 max", [](auto& d) { Send(d, VTS_I4, static_cast<long>(INT32_MAX)); },
       ByValue(VT_I4, Value::I4(INT32_MAX))},
      {"BSTR text", [](auto& d) { Send(d, VTS_BSTR, L"text \x00e9\x4e2d"); },
       ByValue(VT_BSTR, Value::Str(L"text \x00e9\x4e2d"))},
      {"BSTR empty", [](auto& d) { Send(d, VTS_BSTR, L""); }, ByValue(VT_BSTR, Value::Str(L""))},
      {"BSTR null", [](auto& d) { Send(d, VTS_BSTR, static_cast<LPCWSTR>(nullptr)); },
       ByValue(VT_BSTR, Value::Str(static_cast<const wchar_t*>(nullptr)))},
      {"BOOL TRUE", [](auto& d) { Send(d, VTS_BOOL, TRUE); }, ByValue(VT_BOOL, Value::Bool(true))},
      {"BOOL 2", [](auto& d) { Send(d, VTS_BOOL, 2); }, ByValue(VT_BOOL, Value::Bool(true))},
      {"BOOL -1", [](auto& d) { Send(d, VTS_BOOL, -1); }, ByValue(VT_BOOL, Value::Bool(true))},
      {"BOOL high bits only", [](auto& d) { Send(d, VTS_BOOL, 0x10000); },
       ByValue(VT_BOOL, Value::Bool(true))},
      {"BOOL FALSE", [](auto& d) { Send(d, VTS_BOOL, FALSE); },
       ByValue(VT_BOOL, Value::Bool(false))},
      {"VARIANT R8", [&](auto& d) { Send(d, VTS_VARIANT, &real); }, ByValue(VT_R8, Value::R8(2.5))},
      {"VARIANT I4",
       [&](auto& d) {
         const VARIANT& ref = integer;
         Send(d, VTS_VARIANT, &ref);
       },
       ByValue(VT_I4, Value::I4(-7))},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with an empty record, so a count of 1 proves that this row made exactly one
    // call.
    server_.ClearCalls();
    c.call(driver_);
    ASSERT_EQ(server_.CallCount(), 1u);
    EXPECT_EQ(server_.LastCall().args, std::vector<RecordedArg>{c.expected});
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);  // argument strings live for the call only
  }
}

// The driver lends the contents of a VARIANT to the call without duplicating them. It must
// therefore not clear its copy afterwards: that would free the caller's string and release an
// object for which it added no reference.
TEST_F(AfxDispatchDriverTest, VariantArgumentIsAShallowCopyLeftAsItWas) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  FakeServer object;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"keep");
  const BSTR original = text.bstrVal;
  VARIANT dispatch;
  VariantInit(&dispatch);
  dispatch.vt = VT_DISPATCH;
  dispatch.pdispVal = &object;

  Send(driver_, VTS_VARIANT VTS_VARIANT, &text, &dispatch);

  EXPECT_EQ(server_.LastCall().args,
            (std::vector<RecordedArg>{ByValue(VT_BSTR, Value::Str(L"keep")),
                                      ByValue(VT_DISPATCH, Value::Dispatch(&object))}));
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(text.bstrVal, original);
  EXPECT_EQ(std::wstring(text.bstrVal), L"keep");
  EXPECT_EQ(platform_alloc::LiveBstrs(), 1);  // no copy kept, nothing freed
  EXPECT_EQ(dispatch.pdispVal, &object);
  // A deep copy that is cleared again would leave the reference count balanced and go unnoticed,
  // so the operations themselves are counted.
  EXPECT_EQ(object.AddRefCount(), 0);
  EXPECT_EQ(object.ReleaseCount(), 0);
  // dispatch is left uncleared on purpose: it borrows object without a reference, and clearing it
  // would take away the object's own.
  VariantClear(&text);
}

// A long argument that does not fit the automation type's 32 bits is refused
// before anything is sent, and what was built for earlier arguments is freed.
TEST_F(AfxDispatchDriverTest, LongOutsideThirtyTwoBitsIsRefusedWithOverflow) {
  // With a 32-bit long no value lies outside the range, so there is nothing to test.
  if (sizeof(long) == sizeof(LONG)) GTEST_SKIP() << "long is 32 bits here";
  // The first two values lie one step beyond each end of the 32-bit range. The other two show what
  // cutting off the upper half of a 64-bit long would do: LONG_MAX would arrive as -1 and LONG_MIN
  // as 0.
  const long long outside[] = {INT64_C(2147483648), INT64_C(-2147483649), LONG_MAX, LONG_MIN};
  for (const long long value : outside) {
    SCOPED_TRACE(value);
    long byRef = static_cast<long>(value);
    // In both calls a string precedes the long, so one BSTR already exists when the long is
    // refused and has to be freed. By-reference arguments are checked on the way in as well,
    // before the server could write to them.
    const std::function<void()> calls[] = {
        [&] { Send(driver_, VTS_BSTR VTS_I4, L"built first", static_cast<long>(value)); },
        [&] { Send(driver_, VTS_BSTR VTS_PI4, L"built first", &byRef); },
    };
    for (const auto& call : calls) {
      ExceptionPtr e = Raised(call);
      ASSERT_NE(As<COleException>(e), nullptr);
      EXPECT_EQ(As<COleException>(e)->m_sc, DISP_E_OVERFLOW);
      EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
    }
    EXPECT_EQ(byRef, static_cast<long>(value));
  }
  // Checked once after all rows: not one of the refused calls reached the server.
  EXPECT_EQ(server_.CallCount(), 0u);
}

struct LongRefCase {
  long initial;
  // Empty when the server leaves the argument alone.
  std::optional<LONG> written;
  long after;
};

// Where long has 64 bits, the server still reads and writes 32, so the value needs a separate
// 32-bit place during the call and is widened afterwards. In the first row 5 goes out and -7 comes
// back; without the sign it would read 4294967289. The row without a write shows that -1 survives
// the round trip.
TEST_F(AfxDispatchDriverTest, LongByReferenceTravelsAsThirtyTwoBitsAndComesBackSignExtended) {
  const LongRefCase cases[] = {
      {5, -7, -7},
      {-1, std::nullopt, -1},
      {0, INT32_MIN, static_cast<long>(INT32_MIN)},
      {static_cast<long>(INT32_MIN), INT32_MAX, static_cast<long>(INT32_MAX)},
  };
  for (const LongRefCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << " -> " << c.after);
    server_.ClearCalls();
    Answer answer;
    // Arguments are numbered from 0 in the order the caller wrote them, not in the reversed order
    // of the raw array.
    if (c.written) answer.Write(0, Value::I4(*c.written));
    server_.Push(answer);
    long value = c.initial;
    Send(driver_, VTS_PI4, &value);
    const RecordedArg& arg = server_.LastCall().args.at(0);
    EXPECT_EQ(arg.vt, VT_BYREF | VT_I4);
    EXPECT_EQ(arg.value, Value::I4(static_cast<LONG>(c.initial)));
    EXPECT_EQ(value, c.after);
  }
}

struct BstrRefCase {
  const char* name;
  const wchar_t* initial;
  std::optional<Value> written;
  const wchar_t* after;  // null: a null BSTR
  bool samePointer;
};

// A BSTR needs no conversion, so the server gets the address of the caller's own variable. A
// server that replaces the string frees the old one and stores the new one there, and the caller
// ends up owning whatever the variable holds. It may also start or end as null.
TEST_F(AfxDispatchDriverTest, BstrByReferenceIsTheCallersVariableInAndOut) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const BstrRefCase cases[] = {
      {"replaced", L"in", Value::Str(L"out"), L"out", false},
      {"null in", nullptr, Value::Str(L"out"), L"out", false},
      {"untouched", L"in", std::nullopt, L"in", true},
      {"nulled", L"in", Value::Str(static_cast<const wchar_t*>(nullptr)), nullptr, false},
  };
  for (const BstrRefCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearCalls();
    Answer answer;
    if (c.written) answer.Write(0, *c.written);
    server_.Push(answer);
    BSTR value = c.initial ? SysAllocString(c.initial) : nullptr;
    const BSTR before = value;
    Send(driver_, VTS_PBSTR, &value);
    const RecordedArg& arg = server_.LastCall().args.at(0);
    EXPECT_EQ(arg.vt, VT_BYREF | VT_BSTR);
    EXPECT_EQ(arg.byref, static_cast<void*>(&value));
    // The record keeps the value as it was when the call arrived, before the scripted write
    // replaced it.
    EXPECT_EQ(arg.value, Value::Str(c.initial));
    if (c.after) {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::wstring(value), c.after);
    } else {
      EXPECT_EQ(value, nullptr);
    }
    // The pointers are compared just for the untouched row. In the others the allocator may reuse
    // the freed address for the new string, so equal pointers would prove nothing.
    if (c.samePointer) {
      EXPECT_EQ(value, before);
    }
    // The caller owns exactly what the variable holds.
    EXPECT_EQ(platform_alloc::LiveBstrs(), value ? 1 : 0);
    SysFreeString(value);
  }
}

// The caller's BOOL has 32 bits and the server's flag 16, so the value is converted on entry and
// on return. For 0xFFFF0000 without a write, the server sees true and the caller gets back TRUE,
// that is 1, not the original bits.
TEST_F(AfxDispatchDriverTest, BoolByReferenceIsNormalisedBothWays) {
  // Several patterns have a zero lower half, such as 0x10000 and 0xCDCD0000. Handing the server a
  // pointer to the caller's variable could make it read these as false.
  const BOOL initials[] = {FALSE,
                           TRUE,
                           -1,
                           0x10000,
                           static_cast<BOOL>(0xFFFF0000u),
                           0x0000FFFF,
                           static_cast<BOOL>(0xCCCCCCCCu),  // an uninitialised pattern
                           static_cast<BOOL>(0xCDCD0000u)};
  // I2(1) stands for a server that writes 1 where automation's true is -1. The caller must still
  // receive TRUE, so the driver may not compare with -1.
  const std::optional<Value> writes[] = {std::nullopt, Value::Bool(false), Value::Bool(true),
                                         Value::I2(1)};
  for (const BOOL initial : initials) {
    for (const auto& write : writes) {
      SCOPED_TRACE(testing::Message() << "initial " << std::hex << initial << " write "
                                      << (write ? testing::PrintToString(*write) : "none"));
      server_.ClearCalls();
      Answer answer;
      if (write) answer.Write(0, *write);
      server_.Push(answer);
      BOOL value = initial;
      Send(driver_, VTS_PBOOL, &value);
      const RecordedArg& arg = server_.LastCall().args.at(0);
      EXPECT_EQ(arg.vt, VT_BYREF | VT_BOOL);
      EXPECT_EQ(arg.value, Value::Bool(initial != 0));
      // Without a write the expected value comes from the initial one, so even an untouched
      // argument returns as plain TRUE or FALSE.
      const bool expected = write ? write->AsBool() : initial != 0;
      EXPECT_EQ(value, expected ? TRUE : FALSE);
    }
  }
}

TEST_F(AfxDispatchDriverTest, VariantByReferenceIsTheCallersVariantInAndOut) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 3;
  // The write changes the type as well as the value: v goes in as VT_I4 holding 3 and comes out as
  // a string that the caller owns. The byref check shows that no temporary VARIANT stands in
  // between.
  server_.Push(Answer().Write(0, Value::Str(L"new")));
  Send(driver_, VTS_PVARIANT, &v);
  RecordedArg arg = server_.LastCall().args.at(0);
  EXPECT_EQ(arg.vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(arg.byref, static_cast<void*>(&v));
  EXPECT_EQ(arg.value, Value::I4(3));
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"new");

  // The server replaces a string it was given; the old one is gone.
  server_.Push(Answer().Write(0, Value::I4(9)));
  Send(driver_, VTS_PVARIANT, &v);
  EXPECT_EQ(server_.LastCall().args.at(0).value, Value::Str(L"new"));
  ASSERT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 9);
  // Zero proves two things: the string was freed when 9 replaced it, and the driver kept no copy
  // of it.
  EXPECT_EQ(platform_alloc::LiveBstrs(), 0);

  // Untouched by the server: unchanged.
  Send(driver_, VTS_PVARIANT, &v);
  // No answer is queued for this third call, so the default one applies, which writes nothing.
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 9);
}

// Every code in one call, sixteen arguments: all arrive in order and the
// by-reference ones come back.
TEST_F(AfxDispatchDriverTest, SixteenMixedArgumentsArriveInOrder) {
  long l1 = 10, l2 = 20;
  BOOL b1 = -1, b2 = 0;
  BSTR s1 = SysAllocString(L"s1");
  BSTR s2 = nullptr;
  VARIANT v1, v2;
  VariantInit(&v1);
  VariantInit(&v2);
  VARIANT byValue;
  VariantInit(&byValue);
  byValue.vt = VT_I2;
  byValue.iVal = 77;
  // The positions are those of the by-reference codes: 4 to 7 in the first half of the list and 12
  // to 15 in the second. Each gets a value different from what was sent, so a result written back
  // to the wrong variable would show.
  server_.Push(Answer()
                   .Write(4, Value::I4(-11))
                   .Write(5, Value::Bool(false))
                   .Write(6, Value::Str(L"w1"))
                   .Write(7, Value::I4(5))
                   .Write(12, Value::I4(-22))
                   .Write(13, Value::Bool(true))
                   .Write(14, Value::Str(L"w2"))
                   .Write(15, Value::Str(L"v2")));
  // The two halves of the list differ in the third code alone. Mixing shorts, longs and pointers
  // matters because the driver walks the variable arguments by type: one read with the wrong size
  // would shift those after it.
  driver_.InvokeHelper(
      2, DISPATCH_METHOD, VT_EMPTY, nullptr,
      Codes(VTS_I2 VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4 VTS_PBOOL VTS_PBSTR VTS_PVARIANT VTS_I2 VTS_I4
                VTS_VARIANT VTS_BOOL VTS_PI4 VTS_PBOOL VTS_PBSTR VTS_PVARIANT),
      static_cast<short>(-1), 1L, L"a", TRUE, &l1, &b1, &s1, &v1, static_cast<short>(2), -2L,
      &byValue, FALSE, &l2, &b2, &s2, &v2);
  const Call& c = server_.LastCall();
  ASSERT_EQ(c.args.size(), 16u);
  // What the server should see on entry, in the caller's order. By-reference arguments appear with
  // their initial values, so b1, which is -1, counts as true and s2 as a null string.
  const Value sent[] = {
      Value::I2(-1),     Value::I4(1),       Value::Str(L"a"),
      Value::Bool(true), Value::I4(10),      Value::Bool(true),
      Value::Str(L"s1"), Value::Empty(),     Value::I2(2),
      Value::I4(-2),     Value::I2(77),      Value::Bool(false),
      Value::I4(20),     Value::Bool(false), Value::Str(static_cast<const wchar_t*>(nullptr)),
      Value::Empty()};
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(c.args[k].value, sent[k]) << "argument " << k;
  EXPECT_EQ(l1, -11);
  EXPECT_EQ(b1, FALSE);
  EXPECT_EQ(std::wstring(s1), L"w1");
  EXPECT_EQ(v1.vt, VT_I4);
  EXPECT_EQ(l2, -22);
  EXPECT_EQ(b2, TRUE);
  EXPECT_EQ(std::wstring(s2), L"w2");
  ASSERT_EQ(v2.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v2.bstrVal), L"v2");
  // Both variables now hold strings made by the server; the original text of s1 was freed when it
  // was replaced. v1 ended as a number and needs no clearing.
  SysFreeString(s1);
  SysFreeString(s2);
  VariantClear(&v2);
}

// --- Results --------------------------------------------------------------------

// One location of every result type, filled with values that no result
// stores, so that a partial or missing store shows.
struct ResultLocations {
  short i2 = 0x5A5A;
  // LONG_MAX exposes a store of 32 bits into a 64-bit long. Writing just the lower half of -5
  // would leave 0x7FFFFFFF in the upper half, and the comparison with -5 would fail.
  long i4 = LONG_MAX;
  CString str{L"sentinel"};
  IDispatch* disp = nullptr;
  IUnknown* unk = nullptr;
  // Neither TRUE nor FALSE, so a result that was not stored cannot pass for either.
  BOOL b = 0x7777;
  VARIANT var;

  ResultLocations() { VariantInit(&var); }
  // The destructor releases what the locations hold; a copy would release the same string or
  // object a second time.
  ResultLocations(const ResultLocations&) = delete;
  ResultLocations& operator=(const ResultLocations&) = delete;
  ~ResultLocations() {
    // The receiver owns what it got.
    VariantClear(&var);
    if (disp) disp->Release();
    if (unk) unk->Release();
  }
  // Returns the location in the C++ type that the driver expects for the result code, which is not
  // always the automation type: a long for VT_I4, a CString for VT_BSTR, a BOOL for VT_BOOL. A
  // wrong pairing would overwrite neighbouring memory, as the pointer carries no type.
  void* For(VARTYPE vt) {
    switch (vt) {
      case VT_I2: return &i2;
      case VT_I4: return &i4;
      case VT_BSTR: return &str;
      case VT_DISPATCH: return &disp;
      case VT_UNKNOWN: return &unk;
      case VT_BOOL: return &b;
      case VT_VARIANT: return &var;
      default: return &i4;  // VT_EMPTY: a location that must stay untouched
    }
  }
  // Compares each location with its starting value. The VARIANT counts as untouched while it is
  // VT_EMPTY, as the constructor left it.
  bool Untouched() const {
    return i2 == 0x5A5A && i4 == LONG_MAX && str == L"sentinel" && !disp && !unk && b == 0x7777 &&
           var.vt == VT_EMPTY;
  }
};

struct ResultCase {
  const char* name;
  VARTYPE vtRet;
  Value answer;
  std::function<void(const ResultLocations&)> check;
};

// The server may answer in another type than the one asked for, and the driver converts: the text
// "-42" requested as VT_I4 arrives as the long -42. Strings and objects are handed on with their
// ownership, so the receiver must free or release them.
TEST_F(AfxDispatchDriverTest, EachResultCodeStoresInTheCallersType) {
  FakeServer object;
  IUnknown* objectUnknown = static_cast<IUnknown*>(&object);
  const ResultCase cases[] = {
      {"I2", VT_I2, Value::I2(-2), [](const auto& r) { EXPECT_EQ(r.i2, -2); }},
      {"I2 from I4", VT_I2, Value::I4(300), [](const auto& r) { EXPECT_EQ(r.i2, 300); }},
      {"I4 negative", VT_I4, Value::I4(-5), [](const auto& r) { EXPECT_EQ(r.i4, -5L); }},
      {"I4 min", VT_I4, Value::I4(INT32_MIN),
       [](const auto& r) { EXPECT_EQ(r.i4, static_cast<long>(INT32_MIN)); }},
      {"I4 from I2", VT_I4, Value::I2(-3), [](const auto& r) { EXPECT_EQ(r.i4, -3L); }},
      {"I4 from text", VT_I4, Value::Str(L"-42"), [](const auto& r) { EXPECT_EQ(r.i4, -42L); }},
      {"BSTR", VT_BSTR, Value::Str(L"hello"),
       [](const auto& r) { EXPECT_TRUE(r.str == L"hello"); }},
      {"BSTR null", VT_BSTR, Value::Str(static_cast<const wchar_t*>(nullptr)),
       [](const auto& r) { EXPECT_TRUE(r.str.IsEmpty()); }},
      {"BSTR from I4", VT_BSTR, Value::I4(42), [](const auto& r) { EXPECT_TRUE(r.str == L"42"); }},
      {"BOOL true", VT_BOOL, Value::Bool(true), [](const auto& r) { EXPECT_EQ(r.b, TRUE); }},
      {"BOOL false", VT_BOOL, Value::Bool(false), [](const auto& r) { EXPECT_EQ(r.b, FALSE); }},
      {"BOOL from I4", VT_BOOL, Value::I4(7), [](const auto& r) { EXPECT_EQ(r.b, TRUE); }},
      {"DISPATCH", VT_DISPATCH, Value::Dispatch(&object),
       [&](const auto& r) {
         EXPECT_EQ(r.disp, &object);
         // The object's own reference and the one now held by r make 2.
         EXPECT_EQ(object.RefCount(), 2);  // the result's reference passed on
       }},
      {"DISPATCH null", VT_DISPATCH, Value::Dispatch(nullptr),
       [](const auto& r) { EXPECT_EQ(r.disp, nullptr); }},
      {"UNKNOWN", VT_UNKNOWN, Value::Unknown(objectUnknown),
       [&](const auto& r) {
         EXPECT_EQ(r.unk, objectUnknown);
         EXPECT_EQ(object.RefCount(), 2);
       }},
      {"UNKNOWN from DISPATCH", VT_UNKNOWN, Value::Dispatch(&object),
       [&](const auto& r) {
         // The conversion obtains a second interface of the same object. The reference that came
         // with the original answer has to be dropped, or the count would be 3.
         EXPECT_EQ(r.unk, objectUnknown);
         EXPECT_EQ(object.RefCount(), 2);
       }},
      {"VARIANT string", VT_VARIANT, Value::Str(L"whole"),
       [](const auto& r) {
         ASSERT_EQ(r.var.vt, VT_BSTR);
         EXPECT_EQ(std::wstring(r.var.bstrVal), L"whole");
       }},
      {"VARIANT R8", VT_VARIANT, Value::R8(0.25),
       [](const auto& r) {
         ASSERT_EQ(r.var.vt, VT_R8);
         EXPECT_EQ(r.var.dblVal, 0.25);
       }},
      {"VARIANT object", VT_VARIANT, Value::Dispatch(&object),
       [&](const auto& r) {
         ASSERT_EQ(r.var.vt, VT_DISPATCH);
         EXPECT_EQ(r.var.pdispVal, &object);
         EXPECT_EQ(object.RefCount(), 2);
       }},
      {"EMPTY discards", VT_EMPTY, Value::Str(L"dropped"),
       [](const auto& r) { EXPECT_TRUE(r.Untouched()); }},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearCalls();
    {
      // The locations live in an inner block, so their destructor has released object and string
      // by the time the balance is checked.
      ResultLocations r;
      server_.Push(Answer::Ok(c.answer));
      driver_.InvokeHelper(3, DISPATCH_PROPERTYGET, c.vtRet, r.For(c.vtRet), nullptr);
      // For VT_EMPTY a valid pointer is passed all the same. The driver must go by the code, ask
      // the server for no result and leave the location alone.
      EXPECT_EQ(server_.LastCall().hadResult, c.vtRet != VT_EMPTY);
      c.check(r);
    }
    EXPECT_EQ(object.RefCount(), 1);  // exactly one reference came with an object
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
  }
}

// The location for a VT_VARIANT result counts as raw memory, which is why r can be used here
// without VariantInit. Clearing it first could free garbage in such a variable. A caller who
// reuses a VARIANT with contents must therefore clear it beforehand, or, as here, keep the
// string's pointer elsewhere.
TEST_F(AfxDispatchDriverTest, VariantResultOverwritesTheLocationWithoutClearingIt) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  const BSTR mine = SysAllocString(L"mine");
  VARIANT r;
  r.vt = VT_BSTR;
  r.bstrVal = mine;
  server_.Push(Answer::Ok(Value::I4(1)));
  driver_.InvokeHelper(3, DISPATCH_PROPERTYGET, VT_VARIANT, &r, nullptr);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 1);
  EXPECT_EQ(platform_alloc::LiveBstrs(), 1);  // still ours to free
  SysFreeString(mine);
}

struct UnconvertibleCase {
  const char* name;
  VARTYPE vtRet;
  Value answer;
  HRESULT status;
};

// The call itself succeeds in each row, but its answer does not fit: 40000 exceeds 32767, the
// largest short. The driver then raises the status of the conversion, stores nothing and still
// frees the answer, which in some rows is a string or an array that it owns.
TEST_F(AfxDispatchDriverTest, ResultThatCannotBeConvertedRaisesTheConversionStatus) {
  FakeServer object;
  const UnconvertibleCase cases[] = {
      {"I2 overflow", VT_I2, Value::I4(40000), DISP_E_OVERFLOW},
      {"I2 from text", VT_I2, Value::Str(L"x"), DISP_E_TYPEMISMATCH},
      {"I4 from text", VT_I4, Value::Str(L"abc"), DISP_E_TYPEMISMATCH},
      {"I4 from large real", VT_I4, Value::R8(1e20), DISP_E_OVERFLOW},
      // Between signed and unsigned of one width the bits are kept; across
      // widths the range is checked.
      {"I2 from large unsigned", VT_I2, Value::UI4(0xFFFFFFFFu), DISP_E_OVERFLOW},
      {"I4 from array", VT_I4, Value::Array(VT_I4, 0, {Value::I4(1)}), DISP_E_TYPEMISMATCH},
      {"BOOL from text", VT_BOOL, Value::Str(L"maybe"), DISP_E_TYPEMISMATCH},
      {"BSTR from array", VT_BSTR, Value::Array(VT_BSTR, 1, {Value::Str(L"e")}),
       DISP_E_TYPEMISMATCH},
      {"DISPATCH from I4", VT_DISPATCH, Value::I4(1), DISP_E_TYPEMISMATCH},
      {"UNKNOWN from text", VT_UNKNOWN, Value::Str(L"x"), DISP_E_TYPEMISMATCH},
  };
  for (const UnconvertibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResultLocations r;
    server_.Push(Answer::Ok(c.answer));
    ExceptionPtr e = Raised(
        [&] { driver_.InvokeHelper(3, DISPATCH_PROPERTYGET, c.vtRet, r.For(c.vtRet), nullptr); });
    ASSERT_NE(As<COleException>(e), nullptr);
    EXPECT_EQ(As<COleException>(e)->m_sc, c.status);
    EXPECT_TRUE(r.Untouched());
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
    EXPECT_EQ(platform_alloc::LiveSafeArrays(), 0);
  }
}

// --- Failures -------------------------------------------------------------------

struct DispatchExceptionCase {
  const char* name;
  Answer answer;
  // The server's error is carried in scError or in wCode, and the driver passes both on as they
  // are: the "wCode only" row expects 0 here beside 1234 there.
  SCODE scError;
  WORD wCode;
  const wchar_t* description;
  const wchar_t* source;
  const wchar_t* helpFile;
  DWORD helpContext;
  long fills;  // deferred fill-ins expected
};

// When a server reports an exception, the details must be complete before they are read, so a
// deferred fill-in is run first and exactly once. Absent strings become empty texts. The exception
// object has its own copies, because the server's strings are freed before control returns to the
// test.
TEST_F(AfxDispatchDriverTest, ServerExceptionBecomesADispatchExceptionAndItsStringsAreFreed) {
  const SCODE scode = static_cast<SCODE>(0x80040201u);
  const DispatchExceptionCase cases[] = {
      {"filled", Answer::Exception(scode, L"It broke", 0, L"Vardel.Source").HelpFile(L"h.hlp", 77),
       scode, 0, L"It broke", L"Vardel.Source", L"h.hlp", 77, 0},
      {"deferred",
       Answer::Exception(scode, L"Later", 1001, L"Src").HelpFile(L"d.hlp", 5).Deferred(), scode,
       1001, L"Later", L"Src", L"d.hlp", 5, 1},
      {"no strings", Answer::Exception(E_FAIL, nullptr), E_FAIL, 0, L"", L"", L"", 0, 0},
      {"wCode only", Answer::Exception(0, L"coded", 1234), 0, 1234, L"coded", L"", L"", 0, 0},
      {"result stored anyway",
       Answer::Exception(scode, L"stray").ResultOnFailure(Value::Str(L"stray result")), scode, 0,
       L"stray", L"", L"", 0, 0},
  };
  for (const DispatchExceptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's counter runs on through all rows, so the difference is compared.
    const long fillsBefore = server_.DeferredFillCount();
    server_.Push(c.answer);
    CString result(L"sentinel");
    ExceptionPtr e = Raised([&] {
      // A string argument and a string result are part of each call, so the count of live strings
      // also covers what the driver has to free besides the exception details.
      driver_.InvokeHelper(5, DISPATCH_METHOD, VT_BSTR, &result, Codes(VTS_BSTR), L"argument");
    });
    COleDispatchException* d = As<COleDispatchException>(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_scError, c.scError);
    EXPECT_EQ(d->m_wCode, c.wCode);
    EXPECT_TRUE(d->m_strDescription == c.description);
    EXPECT_TRUE(d->m_strSource == c.source);
    EXPECT_TRUE(d->m_strHelpFile == c.helpFile);
    EXPECT_EQ(d->m_dwHelpContext, c.helpContext);
    EXPECT_EQ(server_.DeferredFillCount() - fillsBefore, c.fills);
    // A result that the server stores despite failing, as in the last row, must be freed and not
    // handed to the caller.
    EXPECT_TRUE(result == L"sentinel");
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);  // argument, result and EXCEPINFO strings
  }
}

// A deferred fill-in that fails leaves no status to carry: the call reports
// the fill-in's own status, and what it wrote before failing is freed.
TEST_F(AfxDispatchDriverTest, FailingDeferredFillInRaisesItsStatus) {
  server_.SetHandler([](const Call&, const InvokeParams& p) {
    p.excepInfo->pfnDeferredFillIn = [](EXCEPINFO* info) -> HRESULT {
      // Writes one string and then fails, so the driver has to free the details even though it
      // raises no dispatch exception from them.
      info->bstrDescription = SysAllocString(L"half filled");
      return E_OUTOFMEMORY;
    };
    return DISP_E_EXCEPTION;
  });
  ExceptionPtr e = Raised([&] { Send(driver_, VTS_NONE); });
  ASSERT_NE(As<COleException>(e), nullptr);
  EXPECT_EQ(As<COleException>(e)->m_sc, E_OUTOFMEMORY);
  EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
}

// Exception details count only together with DISP_E_EXCEPTION. For any other failing status the
// driver raises the status alone, whatever else the server left behind.
TEST_F(AfxDispatchDriverTest, OtherFailingStatusBecomesAnOleException) {
  const HRESULT statuses[] = {DISP_E_MEMBERNOTFOUND,
                              DISP_E_TYPEMISMATCH,
                              DISP_E_PARAMNOTFOUND,
                              DISP_E_BADPARAMCOUNT,
                              E_FAIL,
                              E_OUTOFMEMORY,
                              E_UNEXPECTED};
  for (const HRESULT hr : statuses) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(hr));
    // A careless server that also leaves a result and exception strings.
    Answer answer = Answer::Fail(hr).ResultOnFailure(Value::Str(L"stray"));
    ExceptionFill fill;
    fill.description = std::wstring(L"stray description");
    // Fills the exception strings although the status does not announce them. They must be freed
    // without being reported, just like the stray result.
    answer.exception = fill;
    server_.Push(answer);
    long result = 123;
    ExceptionPtr e = Raised([&] {
      driver_.InvokeHelper(6, DISPATCH_PROPERTYGET, VT_I4, &result, Codes(VTS_BSTR), L"arg");
    });
    ASSERT_NE(As<COleException>(e), nullptr);
    EXPECT_EQ(As<COleDispatchException>(e), nullptr);
    EXPECT_EQ(As<COleException>(e)->m_sc, hr);
    // Checks that the status keeps its sign when widened to long. E_FAIL treated as unsigned would
    // become the positive number 2147500037 where long has 64 bits, and tests for a negative
    // status would miss it.
    EXPECT_LT(static_cast<long>(As<COleException>(e)->m_sc), 0L);
    EXPECT_EQ(result, 123);
    EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
  }
}

TEST_F(AfxDispatchDriverTest, ArgumentStringThatCannotBeMadeRaisesTheMemoryException) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  ExceptionPtr e = Raised([&] {
    // Armed right before the call, so the first argument string succeeds and the second fails. The
    // first must then be freed and the server not called with an incomplete list.
    platform_alloc::FailNth(2);
    Send(driver_, VTS_BSTR VTS_BSTR, L"made", L"not made");
  });
  EXPECT_NE(As<CMemoryException>(e), nullptr);
  EXPECT_EQ(server_.CallCount(), 0u);
  EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
}

TEST_F(AfxDispatchDriverTest, StringResultThatCannotBeStoredRaisesTheMemoryException) {
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  CString result(L"sentinel");
  // The text is longer than the one already held, so storing it needs a new allocation, which is
  // the one made to fail.
  server_.Push(Answer::Ok(Value::Str(L"a result longer than the sentinel")));
  // The server's string is the first allocation, the string object's copy
  // the second.
  ExceptionPtr e = Raised([&] {
    platform_alloc::FailNth(2);
    driver_.InvokeHelper(7, DISPATCH_PROPERTYGET, VT_BSTR, &result, nullptr);
  });
  EXPECT_NE(As<CMemoryException>(e), nullptr);
  // The old text survives because the new memory is obtained before the old contents are given up.
  EXPECT_TRUE(result == L"sentinel");
  EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
}

// Fails each allocation of a rich call in turn, until the call needs no more:
// every run raises a family exception or succeeds, and frees all it made.
TEST_F(AfxDispatchDriverTest, RunningOutOfMemoryAnywhereLeaksNothing) {
  struct Scenario {
    const char* name;
    Answer answer;
  };
  const Scenario scenarios[] = {
      {"success", Answer::Ok(Value::Str(L"result")).Write(1, Value::Str(L"written"))},
      {"server exception",
       Answer::Exception(E_FAIL, L"description", 0, L"source").HelpFile(L"help", 1)},
      {"deferred exception",
       Answer::Exception(E_FAIL, L"description", 0, L"source").HelpFile(L"help", 1).Deferred()},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Set as the default and not queued: a run that fails before it reaches the server would leave
    // a queued answer over for the next run.
    server_.SetDefault(s.answer);
    bool completed = false;
    // The limit of 50 stops the loop if a call never gets through; the check of completed after
    // the loop then reports it.
    for (long n = 1; n < 50 && !completed; ++n) {
      SCOPED_TRACE(testing::Message() << "failing allocation " << n);
      CString result(L"r");
      // Made before the failure is armed, so that n counts allocations of the call alone.
      BSTR inOut = SysAllocString(L"in");
      ExceptionPtr e = Raised([&] {
        platform_alloc::FailNth(n);
        driver_.InvokeHelper(8, DISPATCH_METHOD, VT_BSTR, &result,
                             Codes(VTS_BSTR VTS_PBSTR VTS_BSTR), L"first", &inOut, L"third");
      });
      // Must be read before the next line disarms the failure. If it is still armed, the n-th
      // allocation was never requested, so this run went through undisturbed and every earlier
      // allocation has had its turn.
      completed = platform_alloc::FailureArmed();  // the call made fewer than n allocations
      platform_alloc::FailNth(0);
      if (e) {
        // Three outcomes are allowed: the driver ran out of memory, the server reported that it
        // did, or the scenario's own exception came through. The last must carry its full
        // description, not a partly filled one.
        const bool memory = As<CMemoryException>(e) != nullptr;
        const bool serverOutOfMemory =
            As<COleException>(e) != nullptr && As<COleException>(e)->m_sc == E_OUTOFMEMORY;
        const bool serverException = As<COleDispatchException>(e) != nullptr;
        EXPECT_TRUE(memory || serverOutOfMemory || serverException);
        if (serverException) {
          EXPECT_TRUE(As<COleDispatchException>(e)->m_strDescription == L"description");
        } else {
          EXPECT_TRUE(result == L"r");
        }
      }
      // Depending on how far the call got, this holds "in" or the server's replacement. The test
      // owns it either way.
      SysFreeString(inOut);
      // The exception object is deleted before the counts are read, as it would otherwise count as
      // live itself.
      e.reset();
      EXPECT_EQ(platform_alloc::LiveBstrs(), 0);
      EXPECT_EQ(AfxLiveExceptionCount(), 0);
    }
    EXPECT_TRUE(completed);
  }
  server_.SetDefault(Answer::Ok());
}

}  // namespace
