// IDispPSController against the fake server: one row per declared member,
// with the DISPID, kind, arguments and answer that the server must see; then
// the same calls made through the controller members that share the DISPIDs.
#include <functional>
#include <type_traits>
#include <vector>

#include "core_test_support.h"

namespace {

using core_tests::kInvalidPointer;
using core_tests::kNullDispatch;
using core_tests::Text;
using vardel_testing::Answer;
using vardel_testing::Call;
using vardel_testing::FakeServer;
using vardel_testing::Value;

using W = IDispPSController;

// The declared members hide the controller's members of the same names.
static_assert(std::is_same_v<decltype(&W::GetNewBus), long (W::*)(LPCWSTR, IDispatch**)>);
// The address of an inherited member has a pointer type that names the base class, so each
// comparison holds only while IDispPSController declares the member itself. A second overload of
// the name would also stop these lines from compiling.
static_assert(std::is_same_v<decltype(&W::CreateConnectedMessagingInterface),
                             long (W::*)(long, LPCWSTR, long, IUnknown**)>);
static_assert(std::is_same_v<decltype(&W::ReconfigureModule), long (W::*)(long)>);
// The later test binds an IDispController& to an IDispPSController object and relies on this
// relation.
static_assert(std::is_base_of_v<IDispController, W>);

// An argument as the server must receive it.
using Sent = core_tests::SentArg;

using Row = core_tests::MemberRow<W>;

// The top bit is set, so SUCCEEDED() is false and the drivers below take their failure branch when
// they are given this code.
constexpr HRESULT kRejected = static_cast<HRESULT>(0x80045003u);
constexpr const wchar_t* kRejectedText = L"rejected by the server";

// These addresses are only compared, never dereferenced. They are not null, so a member that
// writes null on failure is told apart from one that leaves the slot alone.
IUnknown* const kUntouchedUnknown = reinterpret_cast<IUnknown*>(0x71);
IDispatch* const kUntouchedDispatch = reinterpret_cast<IDispatch*>(0x72);

// The rows capture this fixture and point at its object, so a list from Rows() must not be used
// after the fixture is gone.
class IDispPSControllerTest : public core_tests::CoreTest {
 protected:
  // The object starts with one reference of its own. A driver that keeps a result would leave 2
  // here, and one Release too many would leave 0.
  void TearDown() override {
    EXPECT_EQ(1, object.RefCount()) << "handed-out object's references out of balance";
    CoreTest::TearDown();
  }

  // A member whose result slot is an IUnknown**: the object comes with one
  // reference for the caller.
  template <class Member>
  Row UnknownRow(const char* name, DISPID dispid, WORD kind, std::vector<Sent> args, Member call) {
    // The initialisers are positional: name, DISPID, call kind, whether a result is asked for,
    // arguments, answer, driver, and last the calls made with a null pointer. A change in their
    // order can still compile where neighbouring types convert.
    return {name,
            dispid,
            kind,
            true,
            std::move(args),
            Answer::Ok(Value::Unknown(&object)),
            [this, call](W& w, HRESULT expected) {
              // The driver runs with whatever code it is told to expect, so one row serves both
              // the accepted and the rejected call.
              IUnknown* result = kUntouchedUnknown;
              EXPECT_EQ(expected, call(w, &result));
              if (SUCCEEDED(expected)) {
                EXPECT_EQ(static_cast<IUnknown*>(&object), result);
                // One reference is the object's own and one belongs to the caller. The Release
                // below brings the count back to 1, so the next row starts level.
                EXPECT_EQ(2, object.RefCount());
                result->Release();
              } else {
                EXPECT_EQ(kUntouchedUnknown, result);
              }
            },
            {{"the result slot", false, [call](W& w) { return call(w, nullptr); }}}};
  }

  // An IDispatch** does not convert to an IUnknown**, so these members need their own builder. The
  // kind is fixed because both users, GetBus and GetNewBus, are method calls.
  template <class Member>
  Row DispatchRow(const char* name, DISPID dispid, std::vector<Sent> args, Member call) {
    return {name,
            dispid,
            DISPATCH_METHOD,
            true,
            std::move(args),
            Answer::Ok(Value::Dispatch(&object)),
            [this, call](W& w, HRESULT expected) {
              IDispatch* result = kUntouchedDispatch;
              EXPECT_EQ(expected, call(w, &result));
              if (SUCCEEDED(expected)) {
                EXPECT_EQ(static_cast<IDispatch*>(&object), result);
                EXPECT_EQ(2, object.RefCount());
                // This gives back the caller's reference; without it the count of 2 expected by
                // the next row would be 3.
                result->Release();
              } else {
                EXPECT_EQ(kUntouchedDispatch, result);
              }
            },
            {{"the result slot", false, [call](W& w) { return call(w, nullptr); }}}};
  }

  // The literals inside each lambda must repeat the row's argument list, because nothing else ties
  // them together. Where a row has several numbers they differ, as in 1, 2, -3 for GetBus, so
  // swapped arguments show up, and the negative ones show that the sign survives.
  std::vector<Row> Rows() {
    return {
        UnknownRow("GetModuleProfile", 400, DISPATCH_PROPERTYGET, {{VT_I4, Value::I4(3)}},
                   [](W& w, IUnknown** out) { return w.GetModuleProfile(3, out); }),
        UnknownRow("GetModuleType", 401, DISPATCH_PROPERTYGET, {{VT_I4, Value::I4(-3)}},
                   [](W& w, IUnknown** out) { return w.GetModuleType(-3, out); }),
        DispatchRow("GetBus", 410,
                    {{VT_I4, Value::I4(1)}, {VT_I4, Value::I4(2)}, {VT_I4, Value::I4(-3)}},
                    [](W& w, IDispatch** out) { return w.GetBus(1, 2, -3, out); }),
        DispatchRow("GetNewBus", 411, {{VT_BSTR, Value::Str(L"chassis")}},
                    [](W& w, IDispatch** out) { return w.GetNewBus(L"chassis", out); }),
        UnknownRow("CreateConnectedMessagingInterface", 420, DISPATCH_METHOD,
                   {{VT_I4, Value::I4(1)}, {VT_BSTR, Value::Str(L"1,0")}, {VT_I4, Value::I4(2)}},
                   [](W& w, IUnknown** out) {
                     return w.CreateConnectedMessagingInterface(1, L"1,0", 2, out);
                   }),
        UnknownRow("CreateUnconnectedMessagingInterface", 421, DISPATCH_METHOD,
                   {{VT_I4, Value::I4(4)}, {VT_BSTR, Value::Str(L"2,1")}, {VT_I4, Value::I4(-5)}},
                   [](W& w, IUnknown** out) {
                     return w.CreateUnconnectedMessagingInterface(4, L"2,1", -5, out);
                   }),
        {"ReconfigureModule",
         422,
         DISPATCH_METHOD,
         false,
         {{VT_I4, Value::I4(6)}},
         Answer::Ok(),
         [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.ReconfigureModule(6)); },
         {}},
        {"ForceReconnectModule",
         423,
         DISPATCH_METHOD,
         false,
         {{VT_I4, Value::I4(7)}},
         Answer::Ok(),
         [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.ForceReconnectModule(7)); },
         {}},
        {"DiagnosticResetConnection",
         424,
         DISPATCH_METHOD,
         false,
         {{VT_I4, Value::I4(-8)}},
         Answer::Ok(),
         [](W& w, HRESULT expected) { EXPECT_EQ(expected, w.DiagnosticResetConnection(-8)); },
         {}},
    };
  }

  // It is separate from the server, so its count moves only with results and not with wrappers
  // attaching or detaching.
  FakeServer object;  // handed out by the members with a result
};

TEST_F(IDispPSControllerTest, EveryMemberMakesTheCallOfItsRow) {
  const std::vector<Row> rows = Rows();
  // DISPIDs 400, 401, 410, 411 and 420 to 424 make nine; the count catches a row that was dropped
  // by mistake.
  EXPECT_EQ(9u, rows.size());
  for (const Row& row : rows) core_tests::CheckRow(server, row, kRejected, kRejectedText);
}

// Everything the server can see of a call.
void ExpectSameCall(const Call& expected, const Call& actual) {
  EXPECT_EQ(expected.dispid, actual.dispid);
  EXPECT_EQ(expected.flags, actual.flags);
  EXPECT_EQ(expected.lcid, actual.lcid);
  EXPECT_EQ(expected.named, actual.named);
  EXPECT_EQ(expected.hadResult, actual.hadResult);
  // The loop indexes both lists by the expected size, so unequal sizes must end the comparison
  // here. The assertion leaves only this helper, and the calling test carries on.
  ASSERT_EQ(expected.args.size(), actual.args.size());
  for (std::size_t i = 0; i < expected.args.size(); ++i) {
    EXPECT_EQ(expected.args[i].vt, actual.args[i].vt) << "argument " << i;
    EXPECT_EQ(expected.args[i].value, actual.args[i].value) << "argument " << i;
  }
}

// Each declared member and the controller member of the same DISPID send the
// same call: the controller's through a reference to the base part of the
// same object (ModuleProfile and ModuleType are not hidden and are called
// directly), and through a plain IDispController attached to the server.
TEST_F(IDispPSControllerTest, SendsTheCallsOfTheControllerMembers) {
  // A writable array instead of a literal: a member that wrote into it would do so without
  // undefined behaviour, and the comparison at the end of the test would show it.
  wchar_t text[] = L"1,0";
  // The lambdas share these two slots by reference, so each call's output must be released before
  // the next call overwrites it.
  IUnknown* unknown = nullptr;
  IDispatch* dispatch = nullptr;
  using PS = IDispPSController;
  using C = IDispController;
  // The parameter type decides which member is meant. Through a C& the name lookup starts in
  // IDispController and finds the member that a PS& would hide.
  const struct {
    const char* name;
    std::function<HRESULT(PS&)> declared;
    std::function<HRESULT(C&)> inherited;
  } pairs[] = {
      {"400", [&](PS& c) { return c.GetModuleProfile(3, &unknown); },
       [&](C& c) { return c.ModuleProfile(3, &unknown); }},
      {"401", [&](PS& c) { return c.GetModuleType(3, &unknown); },
       [&](C& c) { return c.ModuleType(3, &unknown); }},
      {"410", [&](PS& c) { return c.GetBus(1, 2, 3, &dispatch); },
       [&](C& c) { return c.GetBus(1, 2, 3, &dispatch); }},
      {"411", [&](PS& c) { return c.GetNewBus(text, &dispatch); },
       [&](C& c) { return c.GetNewBus(text, &dispatch); }},
      {"420", [&](PS& c) { return c.CreateConnectedMessagingInterface(1, text, 2, &unknown); },
       [&](C& c) { return c.CreateConnectedMessagingInterface(1, text, 2, &unknown); }},
      {"421", [&](PS& c) { return c.CreateUnconnectedMessagingInterface(1, text, 2, &unknown); },
       [&](C& c) { return c.CreateUnconnectedMessagingInterface(1, text, 2, &unknown); }},
      {"422", [](PS& c) { return c.ReconfigureModule(5); },
       [](C& c) { return c.ReconfigureModule(5); }},
      {"423", [](PS& c) { return c.ForceReconnectModule(5); },
       [](C& c) { return c.ForceReconnectModule(5); }},
      {"424", [](PS& c) { return c.DiagnosticResetConnection(5); },
       [](C& c) { return c.DiagnosticResetConnection(5); }},
      // An inherited member that nothing hides.
      {"inherited GetUId",
       [](PS& c) {
         long v = 0;
         return c.GetUId(&v);
       },
       [](C& c) {
         long v = 0;
         return c.GetUId(&v);
       }},
  };
  // Gives back the reference of whatever a call handed out.
  auto releaseOutputs = [&] {
    // Clearing the slots matters as much as releasing them: calls such as ReconfigureModule write
    // neither, and a pointer left from an earlier pair would be released a second time.
    if (unknown) unknown->Release();
    if (dispatch) dispatch->Release();
    unknown = nullptr;
    dispatch = nullptr;
  };
  // The default serves the members with an IUnknown result. DISPIDs 410 and 411 need an IDispatch
  // and 21 needs a number, so they get answers of their own.
  server.SetDefault(Answer::Ok(Value::Unknown(&object)));
  server.On(410, Answer::Ok(Value::Dispatch(&object)));
  server.On(411, Answer::Ok(Value::Dispatch(&object)));
  server.On(21, Answer::Ok(Value::I4(12)));
  PS ps(&server, FALSE);
  // A reference, not a copy, so the second call of each pair goes through the very object that
  // made the first.
  C& basePart = ps;
  C plain(&server, FALSE);
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    server.ClearCalls();
    EXPECT_EQ(S_OK, pair.declared(ps));
    releaseOutputs();
    EXPECT_EQ(S_OK, pair.inherited(basePart));
    releaseOutputs();
    EXPECT_EQ(S_OK, pair.inherited(plain));
    releaseOutputs();
    // The three calls are the declared member, the base part and the plain controller. The
    // indexing below needs all three, hence the assertion that stops the test.
    ASSERT_EQ(3u, server.CallCount());
    ExpectSameCall(server.Calls()[0], server.Calls()[1]);
    ExpectSameCall(server.Calls()[0], server.Calls()[2]);
  }
  // The text is only read.
  EXPECT_STREQ(L"1,0", text);
}

TEST_F(IDispPSControllerTest, LifecycleForwardsToTheController) {
  {
    IDispPSController ps(&server, FALSE);
    // The server's own reference plus the one that a wrapper built with FALSE adds for itself. The
    // copy makes 3 and the assignment 4, while the default-constructed wrapper adds nothing until
    // it is assigned.
    EXPECT_EQ(2, server.RefCount());
    IDispPSController copy(ps);
    IDispPSController assigned;
    assigned = copy;
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(static_cast<IDispatch*>(&server), assigned.GetDispatch());
  }
  EXPECT_EQ(1, server.RefCount());
  // This extra reference, the second, is the one that TRUE hands over. The wrapper adds none and
  // releases it on destruction, so the count returns to 1; with FALSE it would stay at 2.
  server.AddRef();
  { IDispPSController handedOver(&server, TRUE); }
  EXPECT_EQ(1, server.RefCount());

  // The error description travels with a copy.
  IDispPSController empty;
  // A call without an interface is the simplest way to leave a description in the wrapper before
  // it is copied.
  EXPECT_EQ(E_POINTER, empty.ReconfigureModule(1));
  IDispPSController copy(empty);
  EXPECT_EQ(kNullDispatch, Text(copy.GetErrorDescription()));
}

TEST_F(IDispPSControllerTest, SupportsErrorInfoIsTheController) {
  IDispPSController empty;
  // With no interface attached, a call to a server would have left an error description, so the
  // empty text below shows that none was tried.
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_TRUE(empty.GetErrorDescription().IsEmpty());
}

}  // namespace
