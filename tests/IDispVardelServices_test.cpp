// The services root wrapper against the fake server: every member's call as
// the server receives it, its results, its refusals and its failures.
#include <functional>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

using W = IDispVardelServices;

constexpr WORD kMethod = DISPATCH_METHOD;
const HRESULT kServerFailure = static_cast<HRESULT>(0x80042001u);
constexpr const wchar_t* kServerText = L"the project cannot be opened";
const HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);
// Only compared, never dereferenced, and not null, so that a member that clears its output on
// failure is noticed.
IDispatch* const kUntouchedObject = reinterpret_cast<IDispatch*>(0x10);

// One argument as the server must receive it.
using Arg = SentArg;
Arg Str(const wchar_t* s) { return {VT_BSTR, Value::Str(s)}; }
Arg I4(LONG n) { return {VT_I4, Value::I4(n)}; }
Arg Bool(bool b) { return {VT_BOOL, Value::Bool(b)}; }
// The number is what the caller's variable holds when the call goes out; what the server writes
// back belongs to the row's answer.
Arg RefI4(LONG n) { return {VT_BYREF | VT_I4, Value::I4(n)}; }
// A null pointer here stands for a by-reference string whose slot holds null, which the rows keep
// distinct from an empty string.
Arg RefStr(const wchar_t* s) { return {VT_BYREF | VT_BSTR, Value::Str(s)}; }
// Takes the type from the value itself, because a VARIANT parameter has no fixed type and must
// arrive with the one the caller gave it.
Arg Variant(Value v) { return {v.vt, v}; }

// One member: the call the server must see, the answer it gives, and a
// driver that calls the member and checks its outputs (filled when ok, as
// they were otherwise).
struct Row {
  const char* name;
  DISPID dispid;
  WORD kind;
  // Says whether the server must be asked for a return value. Strings and numbers that come back
  // through by-reference arguments do not count.
  bool result;
  std::vector<Arg> args;
  Answer answer;
  std::function<long(W&, bool ok)> drive;
};

// Name, answer and driver take no part here; the comparison covers only what the server received.
void ExpectCall(const Row& row, const Call& call) {
  ExpectRowCall(call, row.dispid, row.kind, row.result, row.args);
}

class VardelServicesTest : public CoreTest {
 protected:
  // The wrapper lets go first because its destructor runs only after TearDown, and the base class
  // should find the server without that reference.
  void TearDown() override {
    wrapper.ReleaseDispatch();
    // A result that a driver did not give back would leave 2 here, even if every comparison in the
    // driver had passed.
    EXPECT_EQ(1, object.RefCount()) << "references of handed-out objects out of balance";
    CoreTest::TearDown();
  }

  // After a member that hands out an object: on success it is the server's
  // object with the caller's reference, which is given back here.
  void ExpectHandedOut(IDispatch* p, bool ok) {
    if (!ok) {
      EXPECT_EQ(kUntouchedObject, p);
      return;
    }
    EXPECT_EQ(static_cast<IDispatch*>(&object), p);
    // The object's own reference and the caller's. More would mean that the wrapper kept or added
    // one while passing the pointer on.
    EXPECT_EQ(2, object.RefCount());
    // A failed expectation does not stop the test, so p may still be the untouched marker. Calling
    // Release through that address would crash, hence the test first.
    if (p == &object) p->Release();
  }

  // The drivers capture this fixture and the answers point at its object, so the list must not
  // outlive the test. Literals in a driver have to match the argument list of the same row.
  std::vector<Row> Rows() {
    const Value obj = Value::Dispatch(&object);
    std::vector<Row> rows = {
        {"Open",
         100,
         kMethod,
         true,
         {Str(L"C:\\projects\\line1.vdp")},
         Answer::Ok(obj),
         [this](W& w, bool ok) {
           IDispatch* p = kUntouchedObject;
           const long hr = w.Open(L"C:\\projects\\line1.vdp", &p);
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"Create",
         101,
         kMethod,
         true,
         {Str(L"new.vdp"), I4(42)},
         Answer::Ok(obj),
         [this](W& w, bool ok) {
           IDispatch* p = kUntouchedObject;
           const long hr = w.Create(L"new.vdp", 42, &p);
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"ProcessorTypeFromVDT",
         102,
         kMethod,
         true,
         {Str(L"export.vdt")},
         Answer::Ok(Value::I4(73)),
         [](W& w, bool ok) {
           // Differs from both the expected 73 and zero, so a member that clears its output before
           // failing is noticed as well.
           long type = -5;
           const long hr = w.ProcessorTypeFromVDT(L"export.vdt", &type);
           EXPECT_EQ(ok ? 73 : -5, type);
           return hr;
         }},
        {"GetType",
         103,
         kMethod,
         true,
         {},
         Answer::Ok(Value::I2(-3)),
         [](W& w, bool ok) {
           VARIANT type;
           VariantInit(&type);
           // Starts as a filled VARIANT of another type, so that type and value together show
           // whether the member replaced it or left it alone.
           type.vt = VT_I4;
           type.lVal = 77;
           const long hr = w.GetType(&type);
           if (ok) {
             // The VARIANT comes back with the server's own type: an I2 of -3 is not widened to
             // the I4 that the variable held before.
             EXPECT_EQ(VT_I2, type.vt);
             EXPECT_EQ(-3, type.iVal);
           } else {
             EXPECT_EQ(VT_I4, type.vt);
             EXPECT_EQ(77, type.lVal);
           }
           VariantClear(&type);
           return hr;
         }},
        {"SetType",
         104,
         kMethod,
         false,
         {Variant(Value::Str(L"type A"))},
         Answer::Ok(),
         [](W& w, bool) {
           VARIANT type;
           VariantInit(&type);
           type.vt = VT_BSTR;
           type.bstrVal = SysAllocString(L"type A");
           // The address is kept as well as the text, because a member that freed the string and
           // stored an equal one would pass a comparison of the text alone.
           const BSTR before = type.bstrVal;
           const long hr = w.SetType(type);
           EXPECT_EQ(VT_BSTR, type.vt);  // neither changed nor cleared
           EXPECT_EQ(before, type.bstrVal);
           EXPECT_STREQ(L"type A", type.bstrVal);
           // The string still belongs to the caller after the call and is released here. Had the
           // member cleared it too, it would be freed twice.
           VariantClear(&type);
           return hr;
         }},
        {"IsInterfaceVersionSupported",
         105,
         kMethod,
         true,
         {I4(7)},
         Answer::Ok(Value::Bool(true)),
         [](W& w, bool ok) {
           // Neither TRUE nor FALSE, so any write shows. On success the value must be exactly
           // TRUE, which is 1, although Automation's own true is -1.
           BOOL supported = 5;
           const long hr = w.IsInterfaceVersionSupported(7, &supported);
           EXPECT_EQ(ok ? TRUE : 5, supported);
           return hr;
         }},
        {"Convert",
         110,
         kMethod,
         true,
         {Str(L"old.vdp"), Str(L"new.vdp")},
         Answer::Ok(obj),
         [this](W& w, bool ok) {
           IDispatch* p = kUntouchedObject;
           const long hr = w.Convert(L"old.vdp", L"new.vdp", &p);
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"OpenCopyOf",
         111,
         kMethod,
         true,
         {Str(L"a.vdp"), Bool(true)},
         Answer::Ok(obj),
         [this](W& w, bool ok) {
           IDispatch* p = kUntouchedObject;
           const long hr = w.OpenCopyOf(L"a.vdp", 9, &p);  // any nonzero flag is true
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"CheckGlobalAccessRights",
         112,
         kMethod,
         false,
         {I4(3)},
         Answer::Ok(),
         [](W& w, bool) { return w.CheckGlobalAccessRights(3); }},
        {"OpenEx",
         120,
         kMethod,
         true,
         {Str(L"a.vdp"), I4(5), RefI4(11)},
         Answer::Ok(obj).Write(2, Value::I4(-12)),
         [this](W& w, bool ok) {
           IDispatch* p = kUntouchedObject;
           // An argument in both directions: the 11 has to reach the server, as RefI4(11) in the
           // row says, and the server then writes -12 at index 2, the third argument counted from
           // zero.
           long value = 11;
           const long hr = w.OpenEx(L"a.vdp", 5, &value, &p);
           if (ok) {
             EXPECT_EQ(-12, value);  // written by the server, sign kept
           }
           ExpectHandedOut(p, ok);
           return hr;
         }},
        {"SaveRecoveryFileAs",
         121,
         kMethod,
         false,
         {Str(L"a.vdp"), Str(L"a.rcv")},
         Answer::Ok(),
         [](W& w, bool) { return w.SaveRecoveryFileAs(L"a.vdp", L"a.rcv"); }},
        {"LoginUser",
         123,
         kMethod,
         false,
         {Bool(true), RefStr(L"")},
         Answer::Ok().Write(1, Value::Str(L"welcome")),
         [](W& w, bool ok) {
           // The text "before" is not what travels. The row expects an empty string in the
           // by-reference slot, so the member sends a string of its own and not the caller's.
           CString message(L"before");
           const long hr = w.LoginUser(TRUE, message);
           // Success leaves the message as it was, whatever the server stored;
           // a failure that stored nothing gives the empty text.
           EXPECT_EQ(ok ? L"before" : L"", Text(message));
           return hr;
         }},
        {"LoginUserWithToken",
         124,
         kMethod,
         false,
         {Str(L"token-1"), Bool(false), RefStr(L"")},
         Answer::Ok().Write(2, Value::Str(L"welcome")),
         [](W& w, bool ok) {
           // The same rule as for LoginUser, but the token comes first, so the message is at index
           // 2 and not 1.
           CString message(L"before");
           const long hr = w.LoginUserWithToken(L"token-1", FALSE, message);
           EXPECT_EQ(ok ? L"before" : L"", Text(message));
           return hr;
         }},
        {"SetTypeEx",
         125,
         kMethod,
         false,
         {Variant(Value::I4(9)), Bool(true)},
         Answer::Ok(),
         [](W& w, bool) {
           // A number owns no memory, so this VARIANT needs no VariantClear, unlike the string in
           // the SetType row.
           VARIANT type;
           VariantInit(&type);
           type.vt = VT_I4;
           type.lVal = 9;
           const long hr = w.SetTypeEx(type, TRUE);
           EXPECT_EQ(VT_I4, type.vt);
           EXPECT_EQ(9, type.lVal);
           return hr;
         }},
    };

    // GetInfoFromVDXFile, raw: the ten strings travel by reference with what
    // they hold, and whatever they hold afterwards is the caller's.
    Row raw{"GetInfoFromVDXFile(BSTR*)",
            122,
            kMethod,
            false,
            {Str(L"info.vdx"), RefStr(L"held 1")},
            Answer::Ok(),
            [](W& w, bool ok) {
              // One string is filled and nine are null, so the call shows both kinds of slot going
              // out: "held 1" first, then nine nulls.
              BSTR s[10] = {};
              s[0] = SysAllocString(L"held 1");
              const long hr = w.GetInfoFromVDXFile(L"info.vdx", &s[0], &s[1], &s[2], &s[3], &s[4],
                                                   &s[5], &s[6], &s[7], &s[8], &s[9]);
              for (int k = 0; k < 10; ++k) {
                // s[k] is string k + 1. On success all ten are the server's, "info 1" to "info
                // 10"; on failure the first is still "held 1" and the others are still null, which
                // reads as empty.
                const std::wstring expected =
                    ok ? L"info " + std::to_wstring(k + 1) : (k == 0 ? L"held 1" : L"");
                EXPECT_EQ(expected, std::wstring(s[k] ? s[k] : L"")) << "string " << k + 1;
                // Whichever string the slot holds now is the caller's to free, and SysFreeString
                // accepts the null ones.
                SysFreeString(s[k]);
              }
              return hr;
            }};
    // The file name and the held string are already in the list, so nine more make eleven
    // arguments.
    for (int k = 2; k <= 10; ++k) raw.args.push_back(RefStr(nullptr));
    // Index 0 is the file name, so the strings sit at indices 1 to 10 and the index equals the
    // number in the text.
    for (int k = 1; k <= 10; ++k) raw.answer.Write(k, Value::Str(L"info " + std::to_wstring(k)));
    rows.push_back(raw);

    // GetInfoFromVDXFile, string objects: ten null temporaries go out;
    // output k takes the k-th string, and one left null becomes empty.
    Row objects{"GetInfoFromVDXFile(CString*)",
                122,
                kMethod,
                false,
                {Str(L"info.vdx")},
                Answer::Ok(),
                [](W& w, bool ok) {
                  CString t[10];
                  // Every object starts with its own text, so a mix-up between positions on
                  // failure is visible and not just a loss of content.
                  for (int k = 0; k < 10; ++k) t[k] = (L"old " + std::to_wstring(k + 1)).c_str();
                  const long hr = w.GetInfoFromVDXFile(L"info.vdx", &t[0], &t[1], &t[2], &t[3],
                                                       &t[4], &t[5], &t[6], &t[7], &t[8], &t[9]);
                  for (int k = 0; k < 10; ++k) {
                    std::wstring expected = L"old " + std::to_wstring(k + 1);
                    // The server writes nothing for the fourth string, k == 3 counted from zero.
                    // Its temporary stays null, and the object must end up empty instead of
                    // keeping "old 4".
                    if (ok) expected = k == 3 ? L"" : L"info " + std::to_wstring(k + 1);
                    EXPECT_EQ(expected, Text(t[k])) << "string object " << k + 1;
                  }
                  return hr;
                }};
    // All ten go out as null, the first included: what the string objects hold is never sent,
    // unlike the raw version with its "held 1".
    for (int k = 1; k <= 10; ++k) objects.args.push_back(RefStr(nullptr));
    // Leaves out argument 4, which is t[3] in the driver, to produce the one string that stays
    // null.
    for (int k = 1; k <= 10; ++k)
      if (k != 4) objects.answer.Write(k, Value::Str(L"info " + std::to_wstring(k)));
    rows.push_back(objects);
    return rows;
  }

  FakeServer object;  // the object that the server hands out
  // Adds its own reference because of FALSE, so the server stands at 2 during a test.
  W wrapper{&server, FALSE};
};

TEST_F(VardelServicesTest, EveryMemberSendsItsRowAndDeliversItsResult) {
  const std::vector<Row> rows = Rows();
  // Fourteen rows come from the list and two are appended for the overloads of GetInfoFromVDXFile.
  ASSERT_EQ(16u, rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    wrapper.ReportBadPointerError();  // a success must empty the description
    // The answer is queued for the one call that the driver is about to make, so it has to be in
    // place before the driver runs.
    server.Push(row.answer);
    EXPECT_EQ(S_OK, row.drive(wrapper, true));
    // LastCall() needs a recorded call, and a second one would mean that the member asked twice.
    ASSERT_EQ(1u, server.CallCount());
    ExpectCall(row, server.LastCall());
    EXPECT_EQ(L"", Text(wrapper.GetErrorDescription()));
  }
}

TEST_F(VardelServicesTest, EveryMemberReportsAServerFailureAndKeepsItsOutputs) {
  // The temporary vector is kept alive for the whole loop, so the references to its rows stay
  // valid.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    // The server even stores a result; the member must not pass it on.
    server.Push(Answer::Exception(kServerFailure, kServerText).ResultOnFailure(row.answer.result));
    // Only the row's result is carried into the failing answer, not its writes. The by-reference
    // strings therefore stay as sent, and that is why the login drivers expect an empty message
    // here.
    EXPECT_EQ(kServerFailure, row.drive(wrapper, false));
    EXPECT_EQ(1u, server.CallCount());
    EXPECT_EQ(kServerText, Text(wrapper.GetErrorDescription()));
  }
}

// --- Refusals ----------------------------------------------------------------

struct Refusal {
  // Owned text, because the names for the twenty GetInfoFromVDXFile cases are put together at run
  // time and a plain pointer would outlive them.
  std::string name;
  std::function<long(W&)> call;
  bool ownTest;  // refused by the member itself, before the interface test
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r = {
      {"Open", [](W& w) { return w.Open(L"a", nullptr); }, false},
      {"Create", [](W& w) { return w.Create(L"a", 1, nullptr); }, false},
      {"ProcessorTypeFromVDT", [](W& w) { return w.ProcessorTypeFromVDT(L"a", nullptr); }, false},
      {"GetType", [](W& w) { return w.GetType(nullptr); }, false},
      {"IsInterfaceVersionSupported",
       [](W& w) { return w.IsInterfaceVersionSupported(1, nullptr); }, false},
      {"Convert", [](W& w) { return w.Convert(L"a", L"b", nullptr); }, false},
      {"OpenCopyOf", [](W& w) { return w.OpenCopyOf(L"a", TRUE, nullptr); }, false},
      {"OpenEx result",
       [](W& w) {
         // The other pointer is valid in both OpenEx cases, so the refusal can only come from the
         // one that is null.
         long n = 0;
         return w.OpenEx(L"a", 1, &n, nullptr);
       },
       false},
      {"OpenEx long*",
       [](W& w) {
         IDispatch* p = nullptr;
         return w.OpenEx(L"a", 1, nullptr, &p);
       },
       false},
  };
  // Each of the ten outputs is null once in each overload, which adds twenty cases to the nine
  // above. A test that forgot one position would let that case reach the server.
  for (int k = 0; k < 10; ++k) {
    r.push_back({"GetInfoFromVDXFile(BSTR*) null " + std::to_string(k + 1),
                 [k](W& w) {
                   // The index is captured by value because the function runs long after this loop
                   // has ended. With k = 2 the pointers are &s[0], &s[1], null, &s[3] and so on.
                   BSTR s[10] = {};
                   BSTR* p[10];
                   for (int i = 0; i < 10; ++i) p[i] = i == k ? nullptr : &s[i];
                   return w.GetInfoFromVDXFile(L"a", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                                               p[8], p[9]);
                 },
                 false});
    r.push_back({"GetInfoFromVDXFile(CString*) null " + std::to_string(k + 1),
                 [k](W& w) {
                   CString t[10];
                   CString* p[10];
                   for (int i = 0; i < 10; ++i) {
                     t[i] = L"kept";
                     p[i] = i == k ? nullptr : &t[i];
                   }
                   const long hr = w.GetInfoFromVDXFile(L"a", p[0], p[1], p[2], p[3], p[4], p[5],
                                                        p[6], p[7], p[8], p[9]);
                   // None of the objects may be emptied or filled before all ten pointers have
                   // been tested. The case with the last pointer null would expose a member that
                   // works through its outputs one by one.
                   for (const CString& s : t) EXPECT_EQ(L"kept", Text(s));
                   return hr;
                 },
                 true});
  }
  return r;
}

TEST_F(VardelServicesTest, NullPointersAreRefusedWithoutACall) {
  // One wrapper without an interface serves all cases, since each refusal replaces the description
  // that the previous one left.
  W empty;
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(E_POINTER, r.call(wrapper));
    EXPECT_EQ(kInvalidPointer, Text(wrapper.GetErrorDescription()));
    // Without an interface the member's own test still answers first;
    // otherwise the interface test does.
    EXPECT_EQ(E_POINTER, r.call(empty));
    // With no interface, the CString* version of GetInfoFromVDXFile still reports the null
    // pointer, while the BSTR* version reports the null dispatch.
    EXPECT_EQ(r.ownTest ? kInvalidPointer : kNullDispatch, Text(empty.GetErrorDescription()));
  }
  EXPECT_EQ(0u, server.CallCount());
}

// --- GetInfoFromVDXFile --------------------------------------------------------

TEST_F(VardelServicesTest, StringObjectInfoWithoutInterfaceKeepsAllTen) {
  W empty;
  CString t[10];
  // All pointers are valid here, so the member's own test passes and the interface test refuses
  // the call, with nothing written.
  for (CString& s : t) s = L"kept";
  EXPECT_EQ(E_POINTER, empty.GetInfoFromVDXFile(L"a", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
                                                &t[6], &t[7], &t[8], &t[9]));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
  for (const CString& s : t) EXPECT_EQ(L"kept", Text(s));
}

TEST_F(VardelServicesTest, FailingStringObjectInfoKeepsAllAndFreesWhatTheServerStored) {
  Answer failing = Answer::Exception(kServerFailure, kServerText);
  // The server fills all ten temporaries and then fails, so the member holds strings that it has
  // to free without handing them over.
  for (int k = 1; k <= 10; ++k) failing.Write(k, Value::Str(L"partial"));
  server.Push(failing);
  CString t[10];
  for (CString& s : t) s = L"kept";
  EXPECT_EQ(kServerFailure, wrapper.GetInfoFromVDXFile(L"a", &t[0], &t[1], &t[2], &t[3], &t[4],
                                                       &t[5], &t[6], &t[7], &t[8], &t[9]));
  for (const CString& s : t) EXPECT_EQ(L"kept", Text(s));
  // The fixture checks that the ten stored strings were freed.
}

// The opposite of the string-object version: here the slots are the caller's own, so the strings
// stored before the failure are visible and the caller must free them.
TEST_F(VardelServicesTest, RawInfoLeavesWhatTheServerStoredToTheCallerOnFailure) {
  server.Push(Answer::Fail(E_FAIL).Write(1, Value::Str(L"partial")).Write(10, Value::Str(L"last")));
  BSTR s[10] = {};
  EXPECT_EQ(E_FAIL, wrapper.GetInfoFromVDXFile(L"a", &s[0], &s[1], &s[2], &s[3], &s[4], &s[5],
                                               &s[6], &s[7], &s[8], &s[9]));
  EXPECT_STREQ(L"partial", s[0]);
  EXPECT_STREQ(L"last", s[9]);
  // Covers the two stored strings and the eight slots that stayed null, for which the call does
  // nothing.
  for (BSTR& b : s) SysFreeString(b);
}

// Runs call with the n-th allocation failing, n = 1, 2, ... until one goes
// through untouched. Every attempt must leave nothing allocated. Returns the
// number of attempts.
template <class Fn>
long EveryAllocationFailure(Fn call) {
  // With three allocations in call, n = 1, 2 and 3 each hit one, and n = 4 finds none left, so the
  // result is 4. The limit keeps a call that allocates without end from looping forever.
  for (long n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    // Compares against a count taken at the start of the attempt, because strings that the test
    // itself holds, such as those in a prepared answer, may be alive throughout.
    const long bstrs = platform_alloc::LiveBstrs();
    platform_alloc::FailNth(n);
    try {
      call();
    } catch (CMemoryException* e) {
      // MFC throws its exceptions by pointer, and whoever ends the handling must delete them. An
      // attempt that returns normally although an allocation failed is accepted too.
      e->Delete();
    }
    // The failure is no longer armed once it has struck. This must be read before the next line
    // disarms it, or every attempt would look as if it had been reached.
    const bool reached = !platform_alloc::FailureArmed();
    platform_alloc::FailNth(0);
    EXPECT_EQ(bstrs, platform_alloc::LiveBstrs());
    if (!reached) return n;
  }
  ADD_FAILURE() << "the call never went through";
  return 0;
}

TEST_F(VardelServicesTest, StringObjectInfoFreesItsStringsWhenMemoryRunsOut) {
  Answer answer = Answer::Ok();
  for (int k = 1; k <= 10; ++k) answer.Write(k, Value::Str(L"a text long enough to need memory"));
  // A standing answer for the DISPID, since the call is repeated many times and a pushed answer
  // would serve only one of them.
  server.On(122, answer);
  const long attempts = EveryAllocationFailure([&] {
    // Declared inside the lambda, so each attempt starts with empty objects and destroys them
    // before the live strings are counted.
    CString t[10];
    wrapper.GetInfoFromVDXFile(L"a", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8],
                               &t[9]);
  });
  // Ten allocations that can fail mean ten failing attempts and an eleventh that goes through.
  EXPECT_GT(attempts, 10);  // at least one allocation per string object
}

// --- Login -------------------------------------------------------------------

TEST_F(VardelServicesTest, FailedLoginTakesTheServersMessage) {
  CString message(L"before");
  server.Push(
      Answer::Exception(kServerFailure, kServerText).Write(1, Value::Str(L"wrong password")));
  // Two texts come back separately: the server's message goes into the argument, and the
  // exception's description goes into the wrapper.
  EXPECT_EQ(kServerFailure, wrapper.LoginUser(FALSE, message));
  EXPECT_EQ(L"wrong password", Text(message));
  EXPECT_EQ(kServerText, Text(wrapper.GetErrorDescription()));

  CString tokenMessage(L"before");
  // A plain failure code this time, without an exception text, so the message does not depend on
  // how the server reports the failure.
  server.Push(Answer::Fail(kAccessDenied).Write(2, Value::Str(L"token expired")));
  EXPECT_EQ(kAccessDenied, wrapper.LoginUserWithToken(L"t", TRUE, tokenMessage));
  EXPECT_EQ(L"token expired", Text(tokenMessage));
}

TEST_F(VardelServicesTest, LoginWithoutInterfaceEmptiesTheMessage) {
  W empty;
  // Unlike the ten information strings, the message is overwritten on every failure, even when no
  // call was made. Old text must not be taken for the server's reason.
  CString message(L"before");
  EXPECT_EQ(E_POINTER, empty.LoginUser(TRUE, message));
  EXPECT_EQ(L"", Text(message));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));

  CString tokenMessage(L"before");
  EXPECT_EQ(E_POINTER, empty.LoginUserWithToken(L"t", TRUE, tokenMessage));
  EXPECT_EQ(L"", Text(tokenMessage));
}

TEST_F(VardelServicesTest, LoginFreesItsStringWhenMemoryRunsOut) {
  // The answer has to be a failure, because only then is the message copied into the caller's
  // object, and that copy is one of the allocations to be tried.
  server.On(123,
            Answer::Fail(E_FAIL).Write(1, Value::Str(L"a message long enough to need memory")));
  const long attempts = EveryAllocationFailure([&] {
    CString message(L"before");
    // Compared in the handler to tell whether memory ran out before or after the server was
    // reached. Only in the first case is the message certain to be unchanged.
    const size_t calls = server.CallCount();
    try {
      wrapper.LoginUser(FALSE, message);
    } catch (CMemoryException*) {
      // Out of memory before the call: nothing else happened.
      if (server.CallCount() == calls) {
        EXPECT_EQ(L"before", Text(message));
      }
      // Passes the same exception on to EveryAllocationFailure, which deletes it. Deleting it here
      // as well would free it twice.
      throw;
    }
  });
  // Two allocations that fail give two attempts, and the one that goes through makes at least
  // three.
  EXPECT_GT(attempts, 2);  // the empty string, the message
}

// --- Class-level members ---------------------------------------------------------

TEST_F(VardelServicesTest, SupportsErrorInfoMakesNoCall) {
  W empty;
  // Leaves a known description behind, so any change that SupportsErrorInfo made to it would show.
  empty.ReportBadPointerError();
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_EQ(kInvalidPointer, Text(empty.GetErrorDescription()));
  EXPECT_TRUE(wrapper.SupportsErrorInfo());
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(VardelServicesTest, LifecycleForwardsTheHandOverRule) {
  {
    server.AddRef();  // handed over below
    // TRUE takes over the reference just added and adds none, so the count does not move. With
    // FALSE it would be 4, and one reference would be left over at the end.
    W owner(&server, TRUE);
    EXPECT_EQ(3, server.RefCount());  // the fixture's wrapper, the caller's, this one
    owner.ReportBadPointerError();
    W copy(owner);
    EXPECT_EQ(4, server.RefCount());
    // Copying and assigning carry the error description along with the interface, while each
    // wrapper holds a reference of its own.
    EXPECT_EQ(kInvalidPointer, Text(copy.GetErrorDescription()));
    W assigned;
    assigned = copy;
    EXPECT_EQ(5, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(assigned.GetErrorDescription()));
    EXPECT_EQ(static_cast<IDispatch*>(&server), assigned.GetDispatch());
  }
  // Owner, copy and assigned gave back one each, 5 - 3 = 2, and the fixture's wrapper still holds
  // its own.
  EXPECT_EQ(2, server.RefCount());
}

}  // namespace
}  // namespace core_tests
