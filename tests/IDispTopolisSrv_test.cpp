// The network-configuration bridge wrapper against the fake server: every
// member's call as the server receives it, its results, the pointer tests of
// TopolisProjectFileExists, refusals and failures.
#include <functional>
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

using W = IDispTopolisSrv;

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;
// The top bit marks this as a failure code. It must come back from the members unchanged, together
// with the text below.
const HRESULT kServerFailure = static_cast<HRESULT>(0x80042003u);
constexpr const wchar_t* kServerText = L"the network tool is not installed";

using Arg = SentArg;
Arg Str(const wchar_t* s) { return {VT_BSTR, Value::Str(s)}; }
Arg Bool(bool b) { return {VT_BOOL, Value::Bool(b)}; }
// For a by-reference argument the type carries VT_BYREF, while the value is what the caller's
// variable holds when the call goes out.
Arg RefBool(bool b) { return {VT_BYREF | VT_BOOL, Value::Bool(b)}; }

// One member: the call the server must see, the answer it gives, and a
// driver that calls the member and checks its outputs (filled when ok, as
// they were otherwise).
struct Row {
  const char* name;
  DISPID dispid;
  WORD kind;
  // True when the call must ask the server for a return value. Property puts and members with
  // nothing to return have false.
  bool result;
  std::vector<Arg> args;
  Answer answer;
  // Returns the member's own return code, so the test checks the code while the driver checks the
  // outputs.
  std::function<long(W&, bool ok)> drive;
};

// Only what went over the wire is compared; the name is for the trace, and the answer is checked
// by the driver.
void ExpectCall(const Row& row, const Call& call) {
  ExpectRowCall(call, row.dispid, row.kind, row.result, row.args);
}

// A raw-string member: on success the server's text, which the caller
// frees; otherwise the caller's string as it was.
std::function<long(W&, bool)> RawText(std::function<long(W&, BSTR*)> member,
                                      const wchar_t* expected) {
  // Both values are captured by copy because the returned function outlives this call. The
  // expected text is only a pointer, so it must be a literal or something that lives as long.
  return [member, expected](W& w, bool ok) {
    BSTR old = SysAllocString(L"old");
    // Two names for one string: s can be overwritten by the member, while old still identifies the
    // original and lets it be freed.
    BSTR s = old;
    const long hr = member(w, &s);
    if (ok) {
      EXPECT_STREQ(expected, s);
      SysFreeString(s);
    } else {
      // This compares pointers, not text, so replacing the string by an equal one would fail too.
      EXPECT_EQ(old, s);
    }
    // On success the member has put a new string into s without freeing the former one, so old is
    // still the driver's to free. On failure s is the same string, and this is its only release.
    SysFreeString(old);
    return hr;
  };
}

// A string-object member: filled on success only.
std::function<long(W&, bool)> ObjectText(std::function<long(W&, CString*)> member,
                                         const wchar_t* expected) {
  return [member, expected](W& w, bool ok) {
    CString s(L"old");
    const long hr = member(w, &s);
    // A CString owns its buffer, so there is nothing to free, and comparing the text is enough to
    // tell "filled" from "left alone".
    EXPECT_EQ(ok ? expected : L"old", Text(s));
    return hr;
  };
}

// The two overloads of a getter share DISPID, kind and answer, and the pointer type in the lambda
// picks between them. DISPID 1 also serves the setter, where only the kind and the argument list
// differ.
std::vector<Row> Rows() {
  return {
      {"GetTopolisProjectFilename(BSTR*)",
       1,
       kGet,
       true,
       {},
       Answer::Ok(Value::Str(L"C:\\net\\plant.top")),
       RawText([](W& w, BSTR* s) { return w.GetTopolisProjectFilename(s); },
               L"C:\\net\\plant.top")},
      {"GetTopolisProjectFilename(CString*)",
       1,
       kGet,
       true,
       {},
       Answer::Ok(Value::Str(L"C:\\net\\plant.top")),
       ObjectText([](W& w, CString* s) { return w.GetTopolisProjectFilename(s); },
                  L"C:\\net\\plant.top")},
      {"SetTopolisProjectFilename",
       1,
       kPut,
       false,
       {Str(L"D:\\plant2.top")},
       Answer::Ok(),
       [](W& w, bool) { return w.SetTopolisProjectFilename(L"D:\\plant2.top"); }},
      {"GetTopolisOnlinePath(BSTR*)",
       2,
       kGet,
       true,
       {},
       Answer::Ok(Value::Str(L"ETH-1\\10.0.0.5")),
       RawText([](W& w, BSTR* s) { return w.GetTopolisOnlinePath(s); }, L"ETH-1\\10.0.0.5")},
      {"GetTopolisOnlinePath(CString*)",
       2,
       kGet,
       true,
       {},
       Answer::Ok(Value::Str(L"ETH-1\\10.0.0.5")),
       ObjectText([](W& w, CString* s) { return w.GetTopolisOnlinePath(s); }, L"ETH-1\\10.0.0.5")},
      {"TopolisProjectFileExists(BSTR*)",
       100,
       kMethod,
       true,
       {Str(L"plant.top"), Bool(true), RefBool(false)},
       Answer::Ok(Value::Str(L"found")).Write(2, Value::Bool(true)),
       [](W& w, bool ok) {
         // Starts as the opposite of what the server writes, so a nonzero value afterwards can
         // only come from the server. It also has to agree with RefBool(false) in the row, which
         // is the value sent out.
         BOOL exists = FALSE;
         // The string driver is built and run within this one statement, so capturing the local
         // flag by reference holds no dangling reference.
         const long hr = RawText(
             [&](W& x, BSTR* s) {
               return x.TopolisProjectFileExists(L"plant.top", TRUE, &exists, s);
             },
             L"found")(w, ok);
         if (ok) {
           // Any nonzero value passes, since an Automation true is -1 and a Win32 TRUE is 1.
           EXPECT_NE(FALSE, exists);  // what the server left in the by-reference flag
         }
         return hr;
       }},
      {"TopolisProjectFileExists(CString*)",
       100,
       kMethod,
       true,
       {Str(L"plant.top"), Bool(false), RefBool(true)},
       Answer::Ok(Value::Str(L"missing")).Write(2, Value::Bool(false)),
       [](W& w, bool ok) {
         // The mirror image of the row above: the flag starts TRUE and the server writes false at
         // index 2, the third argument counted from zero. Together the two rows send both values
         // of each flag.
         BOOL exists = TRUE;
         const long hr = ObjectText(
             [&](W& x, CString* s) {
               return x.TopolisProjectFileExists(L"plant.top", FALSE, &exists, s);
             },
             L"missing")(w, ok);
         if (ok) {
           EXPECT_EQ(FALSE, exists);
         }
         return hr;
       }},
      {"MergeToTopolisProjectFile",
       101,
       kMethod,
       false,
       {Bool(true), Bool(false), Bool(true)},
       Answer::Ok(),
       [](W& w, bool) { return w.MergeToTopolisProjectFile(TRUE, FALSE, TRUE); }},
  };
}

class TopolisSrvTest : public CoreTest {
 protected:
  void TearDown() override {
    // The wrapper member is destroyed only after TearDown, so its reference has to be given back
    // here, before the base class finishes with the server.
    wrapper.ReleaseDispatch();
    CoreTest::TearDown();
  }
  // FALSE makes the wrapper add its own reference, so the server stands at 2 while a test runs.
  W wrapper{&server, FALSE};
};

TEST_F(TopolisSrvTest, EveryMemberSendsItsRowAndDeliversItsResult) {
  const std::vector<Row> rows = Rows();
  // Three rows for the file name, two for the online path, two for the existence test and one for
  // the merge.
  ASSERT_EQ(8u, rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    wrapper.ReportBadPointerError();  // a success must empty the description
    server.Push(row.answer);
    EXPECT_EQ(S_OK, row.drive(wrapper, true));
    // Checked before LastCall() is used, and exactly one, so a member that called twice would fail
    // as well.
    ASSERT_EQ(1u, server.CallCount());
    ExpectCall(row, server.LastCall());
    EXPECT_EQ(L"", Text(wrapper.GetErrorDescription()));
  }
}

TEST_F(TopolisSrvTest, EveryMemberReportsAServerFailureAndKeepsItsOutputs) {
  // The temporary vector lives until the loop ends, so the row references stay valid.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    server.ClearCalls();
    // The failing answer also carries the row's normal result. A member that copied the result
    // without looking at the return code would overwrite "old" and be caught by the driver.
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

TEST_F(TopolisSrvTest, NullPointersAreRefusedWithoutACall) {
  // The casts are needed because a bare nullptr fits the BSTR* and the CString* overload equally
  // well and would be ambiguous.
  const std::vector<Refusal> refusals = {
      {"GetTopolisProjectFilename(BSTR*)",
       [](W& w) { return w.GetTopolisProjectFilename(static_cast<BSTR*>(nullptr)); }, true},
      {"GetTopolisProjectFilename(CString*)",
       [](W& w) { return w.GetTopolisProjectFilename(static_cast<CString*>(nullptr)); }, false},
      {"GetTopolisOnlinePath(BSTR*)",
       [](W& w) { return w.GetTopolisOnlinePath(static_cast<BSTR*>(nullptr)); }, true},
      {"GetTopolisOnlinePath(CString*)",
       [](W& w) { return w.GetTopolisOnlinePath(static_cast<CString*>(nullptr)); }, false},
      {"TopolisProjectFileExists(BSTR*) null flag",
       [](W& w) {
         BSTR s = nullptr;
         const long hr = w.TopolisProjectFileExists(L"a", TRUE, nullptr, &s);
         // The valid output next to a refused one must stay as it was, which shows that the
         // pointers are tested before anything is written.
         EXPECT_EQ(nullptr, s);
         return hr;
       },
       true},
      {"TopolisProjectFileExists(BSTR*) null string",
       [](W& w) {
         BOOL exists = TRUE;
         const long hr =
             w.TopolisProjectFileExists(L"a", TRUE, &exists, static_cast<BSTR*>(nullptr));
         // TRUE would have become FALSE if the member had reset its flag before finding the null
         // string pointer.
         EXPECT_EQ(TRUE, exists);
         return hr;
       },
       true},
      {"TopolisProjectFileExists(BSTR*) both null",
       [](W& w) {
         return w.TopolisProjectFileExists(L"a", TRUE, nullptr, static_cast<BSTR*>(nullptr));
       },
       true},
      {"TopolisProjectFileExists(CString*) null flag",
       [](W& w) {
         CString s(L"kept");
         const long hr = w.TopolisProjectFileExists(L"a", TRUE, nullptr, &s);
         EXPECT_EQ(L"kept", Text(s));
         return hr;
       },
       true},
      {"TopolisProjectFileExists(CString*) null string",
       [](W& w) {
         BOOL exists = FALSE;
         return w.TopolisProjectFileExists(L"a", TRUE, &exists, static_cast<CString*>(nullptr));
       },
       true},
      {"TopolisProjectFileExists(CString*) both null",
       [](W& w) {
         return w.TopolisProjectFileExists(L"a", TRUE, nullptr, static_cast<CString*>(nullptr));
       },
       true},
  };
  W empty;
  // Each case runs twice, with and without an interface. The return code is E_POINTER both times,
  // so only the description tells which test answered.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(E_POINTER, r.call(wrapper));
    EXPECT_EQ(kInvalidPointer, Text(wrapper.GetErrorDescription()));
    // The members' own tests answer before the test for an interface.
    EXPECT_EQ(E_POINTER, r.call(empty));
    // For example, the CString* getters meet the interface test first and report the null
    // dispatch, while the BSTR* getters have already refused the null slot.
    EXPECT_EQ(r.ownTest ? kInvalidPointer : kNullDispatch, Text(empty.GetErrorDescription()));
  }
  // Counted once after the loop, so it covers every refusal above.
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(TopolisSrvTest, ExistsWithoutInterfaceAndValidPointersMeetsTheInterfaceTest) {
  // The counterpart to the refusals: with valid pointers the member's own test passes, and the
  // interface test is what stops the call.
  W empty;
  BOOL exists = FALSE;
  BSTR s = nullptr;
  CString text(L"kept");
  EXPECT_EQ(E_POINTER, empty.TopolisProjectFileExists(L"a", TRUE, &exists, &s));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(E_POINTER, empty.TopolisProjectFileExists(L"a", TRUE, &exists, &text));
  EXPECT_EQ(kNullDispatch, Text(empty.GetErrorDescription()));
  EXPECT_EQ(L"kept", Text(text));
}

TEST_F(TopolisSrvTest, ExistsRefusesAResultThatIsNotText) {
  FakeServer other;
  // An object cannot be turned into text, so the call itself succeeds at the server and the
  // failure comes from converting the result.
  server.Push(Answer::Ok(Value::Dispatch(&other)));
  BOOL exists = FALSE;
  BSTR s = nullptr;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, wrapper.TopolisProjectFileExists(L"a", TRUE, &exists, &s));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(1, other.RefCount());  // the object result was let go
}

// --- Class-level members ---------------------------------------------------------

TEST_F(TopolisSrvTest, SupportsErrorInfoMakesNoCall) {
  W empty;
  // Plants a description, so that a SupportsErrorInfo that reset or replaced it would be noticed.
  empty.ReportBadPointerError();
  EXPECT_TRUE(empty.SupportsErrorInfo());
  EXPECT_EQ(kInvalidPointer, Text(empty.GetErrorDescription()));
  EXPECT_TRUE(wrapper.SupportsErrorInfo());
  EXPECT_EQ(0u, server.CallCount());
}

TEST_F(TopolisSrvTest, LifecycleForwardsTheHandOverRule) {
  {
    server.AddRef();  // handed over below
    W owner(&server, TRUE);
    // The server's own reference, the fixture's wrapper and the one added above. Owner took that
    // last one over without adding another; the copy then makes 4 and the assignment 5.
    EXPECT_EQ(3, server.RefCount());
    owner.ReportBadPointerError();
    W copy(owner);
    EXPECT_EQ(4, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(copy.GetErrorDescription()));
    W assigned;
    assigned = copy;
    EXPECT_EQ(5, server.RefCount());
    EXPECT_EQ(kInvalidPointer, Text(assigned.GetErrorDescription()));
  }
  // Three wrappers released one reference each, 5 - 3 = 2, which leaves the server's own and the
  // fixture wrapper's.
  EXPECT_EQ(2, server.RefCount());
}

}  // namespace
}  // namespace core_tests
