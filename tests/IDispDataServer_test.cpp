// The data server wrapper against the fake server: every member's call as
// the server receives it, its results, the variant keys, refusals and
// failures.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

using W = IDispDataServer;

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;
const HRESULT kServerFailure = static_cast<HRESULT>(0x80042002u);
constexpr const wchar_t* kServerText = L"no such tag";
// Marks an output as not written. ExpectHandedOut casts it to the interface type in hand, so the
// same marker serves IDispatch and IUnknown outputs.
IDispatch* const kUntouchedObject = reinterpret_cast<IDispatch*>(0x10);

using Arg = SentArg;
// These helpers pair the type the server must see with the expected value, which keeps the rows
// below short.
Arg Str(const wchar_t* s) { return {VT_BSTR, Value::Str(s)}; }
Arg I4(LONG n) { return {VT_I4, Value::I4(n)}; }
Arg Bool(bool b) { return {VT_BOOL, Value::Bool(b)}; }
Arg Object(IDispatch* p) { return {VT_DISPATCH, Value::Dispatch(p)}; }

// One member: the call the server must see, the answer it gives, and a
// driver that calls the member and checks its outputs (filled when ok, as
// they were otherwise).
struct Row {
  const char* name;
  DISPID dispid;
  // Needed besides the DISPID, because GetMonitoring and SetMonitoring both use 5 and differ only
  // in this.
  WORD kind;
  // True for members that ask the server for a result, false for those that return nothing but a
  // status.
  bool result;
  // Listed in the order of the member's own parameters, without the output pointer.
  std::vector<Arg> args;
  // The success test sends it as it is; the failure test reuses only its result part.
  Answer answer;
  // Returns the member's status for the test to compare, while the driver itself checks the
  // outputs according to ok.
  std::function<long(W&, bool ok)> drive;
};

void ExpectCall(const Row& row, const Call& call) {
  ExpectRowCall(call, row.dispid, row.kind, row.result, row.args);
}

class DataServerTest : public CoreTest {
 protected:
  // The wrapper is a fixture member and would still hold its reference to the server at this
  // point, so it lets go before the base class tear-down runs. The two counts then show whether
  // drivers and wrapper balanced their references.
  void TearDown() override {
    wrapper.ReleaseDispatch();
    EXPECT_EQ(1, item.RefCount()) << "references of handed-out objects out of balance";
    EXPECT_EQ(1, key.RefCount()) << "the key object's references out of balance";
    CoreTest::TearDown();
  }

  // After a member that hands out an object: on success it is the server's
  // item with the caller's reference, which is given back here.
  template <class Interface>
  void ExpectHandedOut(Interface* p, bool ok) {
    // A failed call must leave the marker in place, and there is no reference to give back in that
    // case.
    if (!ok) {
      EXPECT_EQ(reinterpret_cast<Interface*>(kUntouchedObject), p);
      return;
    }
    EXPECT_EQ(static_cast<Interface*>(&item), p);
    EXPECT_EQ(2, item.RefCount());
    // Released only if the pointer really is the item. After a failed check it may be the marker
    // or null, and calling through that would crash the run instead of reporting the mismatch.
    if (p == static_cast<Interface*>(&item)) p->Release();
  }

  // A member that hands out the item through IDispatch**.
  std::function<long(W&, bool)> HandsOut(std::function<long(W&, IDispatch**)> member) {
    // Turns a plain member call into a row driver: it supplies the marked output, runs the call
    // and passes the pointer to ExpectHandedOut. The lambda captures this, so the rows must not
    // outlive the fixture.
    return [this, member](W& w, bool ok) {
      IDispatch* p = kUntouchedObject;
      const long hr = member(w, &p);
      ExpectHandedOut(p, ok);
      return hr;
    };
  }

  std::vector<Row> Rows() {
    const Value obj = Value::Dispatch(&item);
    return {
        {"GetItem(VARIANT*)",
         0,
         kGet,
         true,
         {Str(L"Line1.Tag1")},
         Answer::Ok(obj),
         [this](W& w, bool ok) {
           // This local hides the fixture's key object within the driver. Keeping the string's
           // address in before shows that the wrapper left the very same string in the variant.
           VARIANT key;
           VariantInit(&key);
           key.vt = VT_BSTR;
           key.bstrVal = SysAllocString(L"Line1.Tag1");
           const BSTR before = key.bstrVal;
           IDispatch* p = kUntouchedObject;
           const long hr = w.GetItem(&key, &p);
           EXPECT_EQ(VT_BSTR, key.vt);  // neither changed nor cleared
           EXPECT_EQ(before, key.bstrVal);
           VariantClear(&key);
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"GetItem(long)",
         0,
         kGet,
         true,
         {I4(5)},
         Answer::Ok(obj),
         HandsOut([](W& w, IDispatch** p) { return w.GetItem(5L, p); })},
        {"GetController", 1, kGet, true, {}, Answer::Ok(obj), HandsOut([](W& w, IDispatch** p) {
           return w.GetController(p);
         })},
        {"GetCount",
         2,
         kGet,
         true,
         {},
         Answer::Ok(Value::I4(17)),
         [](W& w, bool ok) {
           // The start value differs from the server's 17, so an output written despite a failure
           // is noticed.
           long count = -1;
           const long hr = w.GetCount(&count);
           EXPECT_EQ(ok ? 17 : -1, count);
           return hr;
         }},
        {"Get_NewEnum",
         DISPID_NEWENUM,
         kGet,
         true,
         {},
         Answer::Ok(Value::Unknown(&item)),
         [this](W& w, bool ok) {
           // Get_NewEnum delivers an IUnknown, so it cannot go through HandsOut, which works with
           // IDispatch**. The ownership rule is the same.
           IUnknown* p = reinterpret_cast<IUnknown*>(kUntouchedObject);
           const long hr = w.Get_NewEnum(&p);
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"GetMonitoring",
         5,
         kGet,
         true,
         {},
         Answer::Ok(Value::Bool(true)),
         [](W& w, bool ok) {
           // 7 is neither TRUE nor FALSE, so an untouched output cannot be mistaken for a
           // delivered one.
           BOOL monitoring = 7;
           const long hr = w.GetMonitoring(&monitoring);
           EXPECT_EQ(ok ? TRUE : 7, monitoring);
           return hr;
         }},
        {"SetMonitoring",
         5,
         kPut,
         false,
         {Bool(true)},
         Answer::Ok(),
         [](W& w, bool) { return w.SetMonitoring(TRUE); }},
        {"Add",
         100,
         kMethod,
         true,
         {I4(1), Str(L"Line1.Tag2"), I4(-2)},
         Answer::Ok(obj),
         HandsOut([](W& w, IDispatch** p) { return w.Add(1, L"Line1.Tag2", -2, p); })},
        {"RemoveItem(VARIANT*)",
         101,
         kMethod,
         false,
         {I4(3)},
         Answer::Ok(),
         [](W& w, bool) {
           // The variant's content must travel as a plain VT_I4 argument of 3, the same form that
           // the long overload produces.
           VARIANT key;
           VariantInit(&key);
           key.vt = VT_I4;
           key.lVal = 3;
           const long hr = w.RemoveItem(&key);
           EXPECT_EQ(VT_I4, key.vt);
           EXPECT_EQ(3, key.lVal);
           return hr;
         }},
        {"RemoveItem(long)",
         101,
         kMethod,
         false,
         {I4(6)},
         Answer::Ok(),
         [](W& w, bool) { return w.RemoveItem(6L); }},
        {"RemoveItem(IDispatch*)",
         101,
         kMethod,
         false,
         {Object(&key)},
         Answer::Ok(),
         [this](W& w, bool) {
           // The current count alone would miss an AddRef that is followed by a matching Release,
           // so the driver also compares the number of AddRef calls before and after.
           const long addRefs = key.AddRefCount();
           const long hr = w.RemoveItem(static_cast<IDispatch*>(&key));
           EXPECT_EQ(1, key.RefCount());  // no reference taken on the key
           EXPECT_EQ(addRefs, key.AddRefCount());
           return hr;
         }},
        {"RemoveAllItems",
         102,
         kMethod,
         false,
         {},
         Answer::Ok(),
         [](W& w, bool) { return w.RemoveAllItems(); }},
        {"WaitForData",
         103,
         kMethod,
         false,
         {I4(250)},
         Answer::Ok(),
         [](W& w, bool) { return w.WaitForData(250); }},
        {"AddString",
         110,
         kMethod,
         true,
         {I4(1), Str(L"Line1.Text"), I4(2), I4(82)},
         Answer::Ok(obj),
         HandsOut([](W& w, IDispatch** p) { return w.AddString(1, L"Line1.Text", 2, 82, p); })},
        {"AddData",
         120,
         kMethod,
         true,
         {I4(1), I4(2), I4(3), I4(4)},
         Answer::Ok(obj),
         HandsOut([](W& w, IDispatch** p) { return w.AddData(1, 2, 3, 4, p); })},
    };
  }

  FakeServer item;  // the data item that the server hands out
  FakeServer key;   // an item object used as a key
  // FALSE makes the wrapper add its own reference, so the server's count is 2 while a test runs.
  W wrapper{&server, FALSE};
};

TEST_F(DataServerTest, EveryMemberSendsItsRowAndDeliversItsResult) {
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(15u, rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one server and one wrapper, so earlier calls are dropped to let the count of 1
    // below apply to this row alone.
    server.ClearCalls();
    wrapper.ReportBadPointerError();  // a success must empty the description
    server.Push(row.answer);
    EXPECT_EQ(S_OK, row.drive(wrapper, true));
    // ASSERT, because without a recorded call there is nothing for LastCall to return.
    ASSERT_EQ(1u, server.CallCount());
    ExpectCall(row, server.LastCall());
    EXPECT_EQ(L"", Text(wrapper.GetErrorDescription()));
  }
}

TEST_F(DataServerTest, EveryMemberReportsAServerFailureAndKeepsItsOutputs) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    // The failure carries the row's normal result as well. With GetCount the server supplies 17
    // along with the error, and the caller's -1 must still stay. For object results, TearDown also
    // shows whether the references remained in balance.
    server.Push(Answer::Exception(kServerFailure, kServerText).ResultOnFailure(row.answer.result));
    EXPECT_EQ(kServerFailure, row.drive(wrapper, false));
    EXPECT_EQ(1u, server.CallCount());
    EXPECT_EQ(kServerText, Text(wrapper.GetErrorDescription()));
  }
}

// --- Refusals ----------------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<long(W&)> call;
  bool ownTest;  // refused by the member itself, before the interface test
};

TEST_F(DataServerTest, NullPointersAreRefusedWithoutACall) {
  // A usable key, so that the case with a null result pointer fails for that reason only. It holds
  // a number and therefore needs no VariantClear.
  VARIANT validKey;
  VariantInit(&validKey);
  validKey.vt = VT_I4;
  validKey.lVal = 1;
  const std::vector<Refusal> refusals = {
      {"GetItem(VARIANT*) key",
       [](W& w) {
         IDispatch* p = kUntouchedObject;
         const long hr = w.GetItem(static_cast<VARIANT*>(nullptr), &p);
         EXPECT_EQ(kUntouchedObject, p);
         return hr;
       },
       true},
      {"GetItem(VARIANT*) key and result",
       [](W& w) { return w.GetItem(static_cast<VARIANT*>(nullptr), nullptr); }, true},
      {"GetItem(VARIANT*) result", [&](W& w) { return w.GetItem(&validKey, nullptr); }, false},
      {"GetItem(long) result", [](W& w) { return w.GetItem(5L, nullptr); }, false},
      {"GetController", [](W& w) { return w.GetController(nullptr); }, false},
      {"GetCount", [](W& w) { return w.GetCount(nullptr); }, false},
      {"Get_NewEnum", [](W& w) { return w.Get_NewEnum(nullptr); }, false},
      {"GetMonitoring", [](W& w) { return w.GetMonitoring(nullptr); }, false},
      {"Add", [](W& w) { return w.Add(1, L"a", 2, nullptr); }, false},
      {"RemoveItem(VARIANT*)", [](W& w) { return w.RemoveItem(static_cast<VARIANT*>(nullptr)); },
       false},
      {"AddString", [](W& w) { return w.AddString(1, L"a", 2, 3, nullptr); }, false},
      {"AddData", [](W& w) { return w.AddData(1, 2, 3, 4, nullptr); }, false},
  };
  // The empty wrapper reveals the order of the tests. Both refusals return E_POINTER, but the text
  // is the invalid pointer one only if the member tested its argument before looking for an
  // interface.
  W empty;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(E_POINTER, r.call(wrapper));
    EXPECT_EQ(kInvalidPointer, Text(wrapper.GetErrorDescription()));
    EXPECT_EQ(E_POINTER, r.call(empty));
    EXPECT_EQ(r.ownTest ? kInvalidPointer : kNullDispatch, Text(empty.GetErrorDescription()));
  }
  EXPECT_EQ(0u, server.CallCount());
}

// --- Keys ---------------------------------------------------------------------

TEST_F(DataServerTest, NullObjectKeyTravelsAsANullObject) {
  // Unlike a null VARIANT*, a null object is a legitimate argument: it is sent, and the server
  // decides. The cast is needed because a bare nullptr would fit both pointer overloads.
  server.Push(Answer::Fail(DISP_E_BADINDEX));
  EXPECT_EQ(DISP_E_BADINDEX, wrapper.RemoveItem(static_cast<IDispatch*>(nullptr)));
  const Call& call = server.LastCall();
  EXPECT_EQ(101, call.dispid);
  EXPECT_EQ(kMethod, call.flags);
  ASSERT_EQ(1u, call.args.size());
  EXPECT_EQ(VT_DISPATCH, call.args[0].vt);
  EXPECT_EQ(Value::Dispatch(nullptr), call.args[0].value);
}

TEST_F(DataServerTest, NumberKeysBeyondThirtyTwoBitsAreRefused) {
  // Where long has 32 bits, as on Windows, the values below cannot be represented, so there is
  // nothing to test.
  if (sizeof(long) <= 4) GTEST_SKIP() << "long is 32 bits here";
  // Widened before adding, since INT_MAX + 1 would overflow as int. The result is 2147483648, the
  // first value that no longer fits VT_I4.
  const long long tooLarge = static_cast<long long>(INT_MAX) + 1;
  IDispatch* p = kUntouchedObject;
  EXPECT_EQ(DISP_E_OVERFLOW, wrapper.GetItem(static_cast<long>(tooLarge), &p));
  EXPECT_EQ(kUntouchedObject, p);
  EXPECT_FALSE(wrapper.GetErrorDescription().IsEmpty());
  // The other end of the range: -2147483648 - 1 = -2147483649, one below the smallest 32-bit
  // value.
  EXPECT_EQ(DISP_E_OVERFLOW, wrapper.RemoveItem(static_cast<long>(-tooLarge - 1)));
  EXPECT_EQ(0u, server.CallCount());
}

// --- Class-level members ---------------------------------------------------------

TEST_F(DataServerTest, SupportsErrorInfoMakesNoCall) {
  W empty;
  // Sets an error text first, so the check below shows that SupportsErrorInfo leaves an existing
  // description alone.
  empty.ReportNullDispatchError();
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
  EXPECT_TRUE(wrapper.SupportsErrorInfo());
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(DataServerTest, LifecycleForwardsTheHandOverRule) {
  {
    server.AddRef();  // handed over below
    // The fixture and its wrapper account for 2 references and the AddRef above makes 3. The owner
    // takes that one over, so the count stays at 3; the copy and the assignment then add one each.
    W owner(&server, TRUE);
    EXPECT_EQ(3, server.RefCount());
    // Gives the owner an error text, to show that copying and assigning carry the description
    // along with the interface.
    owner.ReportBadPointerError();
    W copy(owner);
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(copy.GetErrorDescription()));
    W assigned;
    assigned = copy;
    EXPECT_EQ(5, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(assigned.GetErrorDescription()));
    EXPECT_EQ(static_cast<IDispatch*>(&server), assigned.GetDispatch());
  }
  // The three local wrappers released one reference each, 5 - 3 = 2, which leaves those of the
  // fixture and its wrapper.
  EXPECT_EQ(2, server.RefCount());
}

}  // namespace
}  // namespace core_tests
