// The tracing proxy in front of the scripted fake server: calls reach the
// server unchanged, the log shows each call and its outcome, and reference
// counts balance for the proxy and for every object it hands out.
#include <algorithm>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "platform/utf8.h"
#include "tools/trace/TraceDispatch.h"

namespace core_tests {
namespace {

using vardel_trace::TraceLog;

// Sends calls through a tracing proxy to a scripted fake server and compares three views of each
// one: what the server received, what the caller got back, and what was logged. The fixture's log
// appends its lines to a vector that the tests search for fragments. Live proxies are counted
// before and after a test, so a test must release its proxies before its body ends. Later tests
// add more fake servers and a small enumerator, to follow objects that are returned, passed back
// or swapped in by-reference storage. The description tests need no server and check the text for
// single values.
class TraceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A baseline, not zero: later checks look at the difference, so proxies that were alive before
    // this test do not disturb them.
    proxies_ = vardel_trace::LiveProxies();
    // The callback captures the fixture itself, so the log must not be written to once the fixture
    // is gone. Each proxy gets this shared pointer when it is made.
    log = std::make_shared<TraceLog>([this](const std::string& line) { lines.push_back(line); });
    log->SetPrefix("");
  }
  void TearDown() override {
    // An EXPECT, not an ASSERT, so that the base class is still torn down when proxies are left.
    EXPECT_EQ(proxies_, vardel_trace::LiveProxies()) << "proxies left alive";
    CoreTest::TearDown();
  }

  // Whether some line contains every fragment, in order.
  bool Logged(std::vector<std::string> fragments) const {
    // The fragments must all lie in one line; a match spread over two lines does not count.
    for (const std::string& line : lines) {
      std::size_t at = 0;
      bool all = true;
      for (const std::string& f : fragments) {
        at = line.find(f, at);
        if (at == std::string::npos) {
          all = false;
          break;
        }
        // The next search starts behind this match, so fragments cannot overlap and the same text
        // given twice must occur twice.
        at += f.size();
      }
      if (all) return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  std::shared_ptr<TraceLog> log;
  std::vector<std::string> lines;
  long proxies_ = 0;  // alive before the test
};

TEST_F(TraceTest, ForwardsAGetAndLogsCallAndResult) {
  server.On(16, DISPATCH_PROPERTYGET, Answer::Ok(Value::Str(L"16#04D2")));
  {
    // FALSE leaves the caller's reference to the server alone and the proxy takes its own; TRUE
    // makes the wrapper own the proxy. The inner scope ends the wrapper before the log is searched
    // for the release line.
    IDispDataItem item(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    CString text;
    ASSERT_EQ(S_OK, item.GetFormattedValueString(1, &text));
    EXPECT_EQ(L"16#04D2", Text(text));
  }
  ASSERT_EQ(1u, server.CallCount());
  EXPECT_EQ(16, server.LastCall().dispid);
  EXPECT_EQ(DISPATCH_PROPERTYGET, server.LastCall().flags);
  ASSERT_EQ(1u, server.LastCall().args.size());
  // The index given to the getter travels as the call's only argument and must arrive with its
  // type, not just its value.
  EXPECT_EQ(Value::I4(1), server.LastCall().args[0].value);
  EXPECT_TRUE(Logged({"#1 Invoke DISPID 16 GET (I4 1)"})) << Dump();
  EXPECT_TRUE(Logged({"#1   -> S_OK (0x00000000) result BSTR \"16#04D2\""})) << Dump();
  EXPECT_TRUE(Logged({"#1 released"})) << Dump();
}

TEST_F(TraceTest, ForwardsAPutWithItsNamedArgument) {
  {
    VardelServicesDispatchDriver driver(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    ASSERT_EQ(S_OK, driver.SetString(2, L"Line \"3\"\n"));
  }
  const Call& call = server.LastCall();
  EXPECT_EQ(DISPATCH_PROPERTYPUT, call.flags);
  // A property put carries its value as an argument named DISPID_PROPERTYPUT. The proxy has to
  // pass on the list of names as well as the values, or the server could not tell the new value
  // from an index.
  EXPECT_EQ(std::vector<DISPID>{DISPID_PROPERTYPUT}, call.named);
  EXPECT_EQ(Value::Str(L"Line \"3\"\n"), call.args.at(0).value);
  // The line break inside the text is logged as a backslash and an n, so one call stays on one log
  // line; quotes inside the text are escaped too.
  EXPECT_TRUE(Logged({"Invoke DISPID 2 PUT (PROPERTYPUT: BSTR \"Line \\\"3\\\"\\n\")"})) << Dump();
}

// Each failure shape as the log shows it; the caller sees what it would
// have seen without the proxy.
struct FailureCase {
  const char* name;
  Answer answer;
  // What the driver returns, which for an exception is the scode from the exception record
  // (0x80042001 in the first case) and not DISP_E_EXCEPTION, although the log shows both.
  long expectedStatus;
  // Null means that the description is not checked.
  const wchar_t* expectedDescription;
  // Each fragment is looked for on its own, so their order here means nothing.
  std::vector<std::string> logged;
};

// The parameter is an index into the list that FailureCases returns, not the case itself.
class TraceFailureTest : public TraceTest, public ::testing::WithParamInterface<int> {};

std::vector<FailureCase> FailureCases() {
  return {
      {"exception",
       Answer::Exception(static_cast<SCODE>(0x80042001u), L"Tag 'Speed' not found", 0, L"Sim"),
       static_cast<long>(static_cast<HRESULT>(0x80042001u)),
       L"Tag 'Speed' not found",
       {"-> DISP_E_EXCEPTION (0x80020009); exception scode 0x80042001 source \"Sim\" "
        "description \"Tag 'Speed' not found\""}},
      {"deferred exception",
       Answer::Exception(static_cast<SCODE>(0x80042002u), L"Address in use").Deferred(),
       static_cast<long>(static_cast<HRESULT>(0x80042002u)),
       L"Address in use",
       {"-> DISP_E_EXCEPTION (0x80020009); exception scode 0x80042002 description \"Address in "
        "use\""}},
      {"type mismatch",
       Answer::Fail(DISP_E_TYPEMISMATCH).ArgErr(0),
       DISP_E_TYPEMISMATCH,
       nullptr,
       {"-> DISP_E_TYPEMISMATCH (0x80020005); argErr 0"}},
      {"member not found",
       Answer::Fail(DISP_E_MEMBERNOTFOUND),
       DISP_E_MEMBERNOTFOUND,
       nullptr,
       {"-> DISP_E_MEMBERNOTFOUND (0x80020003)"}},
  };
}

TEST_P(TraceFailureTest, PassesTheFailureOnAndLogsIt) {
  // A copy, because the vector is a temporary that dies at the end of this statement; a reference
  // to its element would dangle.
  const FailureCase c = FailureCases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  // Push names no DISPID, unlike On: the answer is for the next call, whichever member that asks
  // for.
  server.Push(c.answer);
  long status = 0;
  CString description;
  {
    VardelServicesDispatchDriver driver(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    // A value that no answer supplies, to show that a failed get leaves the caller's variable
    // untouched.
    long value = 7;
    status = driver.GetLong(21, &value);
    EXPECT_EQ(7, value);
    // Read while the driver still exists, into a string that outlives it, so it can be compared
    // after the scope has released the proxy.
    description = driver.GetErrorDescription();
  }
  EXPECT_EQ(c.expectedStatus, status);
  if (c.expectedDescription) {
    EXPECT_EQ(c.expectedDescription, Text(description));
  }
  for (const std::string& fragment : c.logged) EXPECT_TRUE(Logged({fragment})) << Dump();
  // A deferred fill-in runs once, in the proxy, never twice.
  EXPECT_LE(server.DeferredFillCount(), 1);
}

// The upper bound must match the number of entries in FailureCases. A fifth entry would not run
// until this becomes 5, and a larger bound than entries would index past the end of the vector.
INSTANTIATE_TEST_SUITE_P(Shapes, TraceFailureTest, ::testing::Range(0, 4));

TEST(TraceDescribe, VariantsAsTheLogShowsThem) {
  LONG number = 42;
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_I2;
  inner.iVal = -3;
  BSTR text = SysAllocString(L"a\tb\u00e9");
  SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, 3);
  // Stores 10, 20 and 30. The loop variable doubles as the index, passed by address, and
  // SafeArrayPutElement copies the value, so a local is enough.
  for (LONG i = 0; i < 3; ++i) {
    LONG v = (i + 1) * 10;
    SafeArrayPutElement(words, &i, &v);
  }
  struct Case {
    VARIANT v;
    const char* text;
  };
  // Sets only the type. The caller must fill the matching union member before the variant is
  // described, except for types such as VT_EMPTY that have none.
  auto make = [](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
  };
  // The variants here borrow their strings, array and by-reference targets from the locals above.
  // They are never cleared; clearing one would free a string or array that is freed again at the
  // end of the test.
  std::vector<Case> cases;
  cases.push_back({make(VT_EMPTY), "EMPTY"});
  {
    VARIANT v = make(VT_I4);
    v.lVal = -5;
    cases.push_back({v, "I4 -5"});
  }
  {
    VARIANT v = make(VT_BOOL);
    v.boolVal = VARIANT_TRUE;
    cases.push_back({v, "BOOL TRUE"});
  }
  {
    VARIANT v = make(VT_R8);
    v.dblVal = 21.5;
    cases.push_back({v, "R8 21.5"});
  }
  {
    VARIANT v = make(VT_BSTR);
    v.bstrVal = text;
    cases.push_back({v, "BSTR \"a\\tb\xC3\xA9\""});
  }
  {
    VARIANT v = make(VT_BSTR);
    v.bstrVal = nullptr;
    cases.push_back({v, "BSTR null"});
    // The same variant is used again: push_back has already copied the string case, so changing
    // the type affects only the next entry.
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    cases.push_back({v, "DISPATCH null"});
  }
  {
    VARIANT v = make(VT_ERROR);
    v.scode = static_cast<SCODE>(0x80020004u);
    cases.push_back({v, "ERROR 0x80020004"});
  }
  {
    VARIANT v = make(VT_ARRAY | VT_I4);
    // The expected text gives the element count, then the lower bound, then the values: three
    // elements from index 0.
    v.parray = words;
    cases.push_back({v, "ARRAY|I4 [3 from 0] {10, 20, 30}"});
  }
  {
    VARIANT v = make(VT_BYREF | VT_I4);
    v.plVal = &number;
    cases.push_back({v, "BYREF|I4 -> 42"});
  }
  {
    VARIANT v = make(VT_BYREF | VT_VARIANT);
    // The variant pointed to is shown in parentheses with a type of its own, so I2 -3 appears
    // inside the outer BYREF|VARIANT.
    v.pvarVal = &inner;
    cases.push_back({v, "BYREF|VARIANT -> (I2 -3)"});
  }
  for (const Case& c : cases) EXPECT_EQ(c.text, vardel_trace::DescribeVariant(c.v)) << c.text;

  // Long strings are cut in the log.
  BSTR longText = SysAllocString(std::wstring(30, L'x').c_str());
  VARIANT v = make(VT_BSTR);
  v.bstrVal = longText;
  // The limit of 5 counts characters of the text: five are shown, and the full length of 30
  // follows the cut.
  EXPECT_EQ("BSTR \"xxxxx\"... (30 characters)", vardel_trace::DescribeVariant(v, 5));

  EXPECT_EQ("METHOD|GET", vardel_trace::DescribeCallKind(DISPATCH_METHOD | DISPATCH_PROPERTYGET));
  // A bit without a name is shown as a hexadecimal number instead of being dropped.
  EXPECT_EQ("0x20", vardel_trace::DescribeCallKind(0x20));
  EXPECT_EQ("0x80042001", vardel_trace::DescribeStatus(static_cast<HRESULT>(0x80042001u)));
  // The variants only pointed at these strings and the array, so each is freed exactly once, here.
  SysFreeString(longText);
  SysFreeString(text);
  SafeArrayDestroy(words);
}

// --- Reference counts --------------------------------------------------------

// Texts in the log: escapes for quotes, backslashes and control characters,
// UTF-8 for every character (a surrogate pair is one), \u{..} for a unit
// that is no character.
TEST(TraceDescribe, TextsAsTheLogShowsThem) {
  struct Case {
    std::wstring text;
    const char* shown;
  };
  std::wstring smiley;
  // Adds one unit or a surrogate pair, depending on the width of wchar_t, so the same expected
  // bytes hold on both.
  platform_utf8::AppendWide(&smiley, 0x1F600);
  std::vector<Case> cases = {
      {std::wstring(L"q\"\\\n\r\t") + L'\x01' + L'\x7F' + L"\xE9\x20AC" + smiley,
       "BSTR \"q\\\"\\\\\\n\\r\\t\\u{1}\\u{7F}\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b", "BSTR \"a\\u{D800}b\""},
      {std::wstring(1, static_cast<wchar_t>(0xDE00)) + smiley,
       "BSTR \"\\u{DE00}\xF0\x9F\x98\x80\""},
  };
  // Only a four-byte wchar_t can hold this value; in two bytes the cast would cut 0x110000 down to
  // 0 and test something else.
  if (sizeof(wchar_t) == 4)
    cases.push_back({std::wstring(1, static_cast<wchar_t>(0x110000)), "BSTR \"\\u{110000}\""});
  for (const Case& c : cases) {
    BSTR b = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = b;
    EXPECT_EQ(c.shown, vardel_trace::DescribeVariant(v));
    // Here the variant owns the string, so clearing it frees what SysAllocStringLen made.
    VariantClear(&v);
  }
  // Plain UTF-8 (for the tool's output): a unit that is no character is U+FFFD.
  const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xDBFF) + smiley;
  // With two-byte units the text is a, DBFF, D83D, DE00. The first high surrogate has no low one
  // after it and becomes EF BF BD, while the next two units still join into one character.
  EXPECT_EQ("a\xEF\xBF\xBD\xF0\x9F\x98\x80", vardel_trace::Utf8(lone.data(), lone.size()));
}

TEST_F(TraceTest, ProxyKeepsItsOwnCountAndReleasesTheObjectOnce) {
  IDispatch* proxy = vardel_trace::WrapDispatch(&server, FALSE, log);
  ASSERT_NE(static_cast<IDispatch*>(&server), proxy);
  // One reference is the fake's own from the start, the other the proxy's.
  EXPECT_EQ(2, server.RefCount());  // the proxy's one reference
  EXPECT_EQ(2u, proxy->AddRef());
  EXPECT_EQ(3u, proxy->AddRef());
  EXPECT_EQ(2, server.RefCount());  // the proxy's count is its own
  EXPECT_EQ(2u, proxy->Release());
  EXPECT_EQ(1u, proxy->Release());
  // Asked before the last Release, while the pointer is still valid.
  EXPECT_TRUE(vardel_trace::IsProxy(proxy));
  EXPECT_EQ(0u, proxy->Release());
  EXPECT_EQ(1, server.RefCount());
  EXPECT_EQ(1, server.ReleaseCount());

  // Handing over: the caller's reference becomes the proxy's.
  server.AddRef();
  proxy = vardel_trace::WrapDispatch(&server, TRUE, log);
  // Two and not three: the extra reference added above has moved to the proxy instead of being
  // doubled.
  EXPECT_EQ(2, server.RefCount());
  // Wrapping a proxy gives the same proxy.
  EXPECT_EQ(proxy, vardel_trace::WrapDispatch(proxy, FALSE, log));
  // Two releases, because wrapping the proxy again returned the same pointer with one more
  // reference.
  proxy->Release();
  proxy->Release();
  EXPECT_EQ(1, server.RefCount());
  EXPECT_EQ(nullptr, vardel_trace::WrapDispatch(nullptr, FALSE, log));
}

TEST_F(TraceTest, QueryInterfaceAnswersForTheProxyAndLogs) {
  IDispatch* proxy = vardel_trace::WrapDispatch(&server, FALSE, log);
  void* p = nullptr;
  ASSERT_EQ(S_OK, proxy->QueryInterface(IID_IUnknown, &p));
  EXPECT_EQ(static_cast<IUnknown*>(proxy), p);
  // A successful QueryInterface adds a reference to the proxy. Without this release the final
  // count below would not reach 0.
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(S_OK, proxy->QueryInterface(IID_IDispatch, &p));
  EXPECT_EQ(proxy, p);
  static_cast<IUnknown*>(p)->Release();
  // The fake is no enumerator: asked through the proxy, it says so.
  EXPECT_EQ(E_NOINTERFACE, proxy->QueryInterface(IID_IEnumVARIANT, &p));
  // The pointer still held the proxy from the query before, so null shows that the failed query
  // cleared it.
  EXPECT_EQ(nullptr, p);
  // Only the enumerator query has reached the server so far; the proxy answered for IUnknown and
  // IDispatch by itself.
  EXPECT_EQ(1, server.QueryInterfaceCount());
  EXPECT_TRUE(Logged({"QueryInterface IEnumVARIANT -> E_NOINTERFACE (0x80004002)"})) << Dump();
  // Any other interface by its braced IID.
  EXPECT_EQ(E_NOINTERFACE, proxy->QueryInterface(IID_IClassFactory, &p));
  EXPECT_TRUE(
      Logged({"QueryInterface {00000001-0000-0000-C000-000000000046} -> E_NOINTERFACE "
              "(0x80004002)"}))
      << Dump();
  EXPECT_EQ(0u, proxy->Release());
  EXPECT_EQ(1, server.RefCount());
}

// --- Objects handed out --------------------------------------------------------

class TraceChainTest : public TraceTest {
 protected:
  void TearDown() override {
    // Each fake declared here must be back at its own single reference; anything more is a
    // reference kept by a proxy or a wrapper. The inherited server is not part of this loop.
    for (FakeServer* s : {&controller, &dataServer, &item, &other})
      EXPECT_EQ(1, s->RefCount()) << "references out of balance";
    TraceTest::TearDown();
  }
  FakeServer controller;
  FakeServer dataServer;
  FakeServer item;
  FakeServer other;
};

TEST_F(TraceChainTest, TheTypicalRequestIsTracedFromTheRootDown) {
  // The four answers form a chain: the root gives the controller, which gives the data server,
  // which gives the item, which gives a text. Each object is reached only through the proxy of the
  // one before.
  server.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&controller)));
  controller.On(150, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&dataServer)));
  dataServer.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&item)));
  item.On(16, DISPATCH_PROPERTYGET, Answer::Ok(Value::Str(L"21.5")));
  {
    IDispVardelServices root(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    IDispatch* out = nullptr;
    ASSERT_EQ(S_OK, root.Open(L"samples/line3.vdx", &out));
    EXPECT_TRUE(vardel_trace::IsProxy(out));
    EXPECT_EQ(2, controller.RefCount());  // held by the proxy
    // The wrapper takes over the reference in the pointer, which is then set to null before it is
    // used for the next object.
    IDispController ctl(out, TRUE);
    out = nullptr;
    ASSERT_EQ(S_OK, ctl.CreateDataServer(&out));
    IDispDataServer ds(out, TRUE);
    out = nullptr;
    ASSERT_EQ(S_OK, ds.Add(0, L"Temperature", 0, &out));
    IDispDataItem dataItem(out, TRUE);
    CString value;
    ASSERT_EQ(S_OK, dataItem.GetFormattedValueString(0, &value));
    EXPECT_EQ(L"21.5", Text(value));
    // Root, controller, data server and item are all still held by their wrappers at this point.
    EXPECT_EQ(4, vardel_trace::LiveProxies() - proxies_);
  }
  EXPECT_TRUE(Logged({"#1 Invoke DISPID 100 METHOD (BSTR \"samples/line3.vdx\")"})) << Dump();
  // Split in two fragments to leave out the hexadecimal status between them. The number given to
  // the result here is the one that the controller's own calls are logged under below.
  EXPECT_TRUE(Logged({"#1   -> S_OK", "result DISPATCH #2"})) << Dump();
  EXPECT_TRUE(Logged({"#2 Invoke DISPID 150 METHOD ()"})) << Dump();
  EXPECT_TRUE(Logged({"#3 Invoke DISPID 100 METHOD (I4 0, BSTR \"Temperature\", I4 0)"})) << Dump();
  EXPECT_TRUE(Logged({"#4 Invoke DISPID 16 GET (I4 0)"})) << Dump();
  EXPECT_TRUE(Logged({"#4 released"})) << Dump();
}

TEST_F(TraceChainTest, ObjectsPassedToTheServerArriveUnwrapped) {
  server.On(0, DISPATCH_PROPERTYGET, Answer::Ok(Value::Dispatch(&item)));
  {
    IDispDataServer ds(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    IDispatch* got = nullptr;
    ASSERT_EQ(S_OK, ds.GetItem(0L, &got));
    ASSERT_TRUE(vardel_trace::IsProxy(got));
    ASSERT_EQ(S_OK, ds.RemoveItem(got));
    // The server must get the object and not its proxy: one that looks for its own object by
    // pointer would not recognise the proxy. The log still names the proxy's number.
    EXPECT_EQ(static_cast<IUnknown*>(&item), server.LastCall().args.at(0).value.object);
    // No wrapper owns this pointer, so the reference from GetItem is given back by hand.
    got->Release();
  }
  EXPECT_TRUE(Logged({"Invoke DISPID 101 METHOD (DISPATCH #2)"})) << Dump();
}

// A by-reference object argument, as a raw call makes it.
HRESULT CallWithByRef(IDispatch* target, VARIANT& arg, VARIANT* result) {
  // One positional argument and no named ones.
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  EXCEPINFO info = {};
  UINT argErr = 0;
  return target->Invoke(7, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &info,
                        &argErr);
}

TEST_F(TraceChainTest, ObjectsWrittenIntoByReferenceArgumentsComeBackWrapped) {
  IDispatch* proxy = vardel_trace::WrapDispatch(&server, FALSE, log);

  // An empty slot filled by the server.
  server.Push(Answer::Ok().Write(0, Value::Dispatch(&item)));
  IDispatch* slot = nullptr;
  VARIANT arg;
  // Only the type and the pointer are set, which is all a by-reference variant needs. It does not
  // own what it points to, so it is not cleared.
  arg.vt = VT_BYREF | VT_DISPATCH;
  arg.ppdispVal = &slot;
  ASSERT_EQ(S_OK, CallWithByRef(proxy, arg, nullptr));
  ASSERT_TRUE(vardel_trace::IsProxy(slot));
  EXPECT_EQ(2, item.RefCount());

  // The slot holds that proxy and the server leaves it alone: the server
  // sees the object behind it, and nothing changes for the caller.
  server.Push(Answer::Ok());
  IDispatch* held = slot;
  // Compared by number further down, since a new proxy may be allocated at the address of the one
  // just freed and equal pointers would then prove nothing.
  const long heldNumber = vardel_trace::ProxyNumber(held);
  ASSERT_EQ(S_OK, CallWithByRef(proxy, arg, nullptr));
  EXPECT_EQ(static_cast<IUnknown*>(&item), server.LastCall().args.at(0).value.object);
  EXPECT_EQ(held, slot);
  EXPECT_EQ(2, item.RefCount());

  // The server replaces it: the old proxy goes (its object's reference with
  // it) and a new proxy holds the new object.
  server.Push(Answer::Ok().Write(0, Value::Dispatch(&other)));
  ASSERT_EQ(S_OK, CallWithByRef(proxy, arg, nullptr));
  EXPECT_TRUE(vardel_trace::IsProxy(slot));
  EXPECT_NE(heldNumber, vardel_trace::ProxyNumber(slot));
  // The reference that the old proxy held is gone although the caller released nothing: the
  // replacement did it.
  EXPECT_EQ(1, item.RefCount());
  EXPECT_EQ(2, other.RefCount());
  slot->Release();

  // A variant by reference, and the result variant.
  server.Push(Answer::Ok(Value::Unknown(&item)).Write(0, Value::Dispatch(&other)));
  VARIANT target;
  // The storage must be a valid empty variant before the call, because the old content is dealt
  // with when a new value is written.
  VariantInit(&target);
  VARIANT varg;
  varg.vt = VT_BYREF | VT_VARIANT;
  varg.pvarVal = &target;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, CallWithByRef(proxy, varg, &result));
  ASSERT_EQ(VT_DISPATCH, target.vt);
  EXPECT_TRUE(vardel_trace::IsProxy(target.pdispVal));
  ASSERT_EQ(VT_UNKNOWN, result.vt);
  EXPECT_TRUE(vardel_trace::IsProxy(result.punkVal));
  EXPECT_TRUE(Logged({"result UNKNOWN #", "; arg 1 now BYREF|VARIANT -> (DISPATCH #"})) << Dump();
  // Clearing releases the two proxies, and with them their references to the fakes, before the
  // fixture counts.
  VariantClear(&target);
  VariantClear(&result);

  EXPECT_EQ(0u, proxy->Release());
}

// A proxy held in an unknown or a variant by reference: the server sees the
// object behind it; left alone, the caller keeps the proxy; replaced, the
// proxy goes and a new one holds the new object.
TEST_F(TraceChainTest, ProxiesInByReferenceStorageReachTheServerUnwrapped) {
  IDispatch* proxy = vardel_trace::WrapDispatch(&server, FALSE, log);
  // Both kinds of storage go through the same steps; only the set-up and the way to read the
  // stored pointer differ.
  for (VARTYPE vt : {VARTYPE(VT_BYREF | VT_UNKNOWN), VARTYPE(VT_BYREF | VT_VARIANT)}) {
    SCOPED_TRACE(vt);
    IUnknown* unknown = nullptr;
    VARIANT target;
    VariantInit(&target);
    VARIANT arg;
    arg.vt = vt;
    if (vt == (VT_BYREF | VT_UNKNOWN)) {
      unknown = vardel_trace::WrapUnknown(&item, FALSE, log);
      arg.ppunkVal = &unknown;
    } else {
      target.vt = VT_DISPATCH;
      target.pdispVal = vardel_trace::WrapDispatch(&item, FALSE, log);
      arg.pvarVal = &target;
    }
    // Reading punkVal also works while the variant holds VT_DISPATCH: the interface pointers share
    // one place in the union, and IDispatch derives from IUnknown.
    auto stored = [&] { return vt == (VT_BYREF | VT_UNKNOWN) ? unknown : target.punkVal; };
    const long heldNumber = vardel_trace::ProxyNumber(stored());
    ASSERT_NE(0, heldNumber);

    server.Push(Answer::Ok());
    ASSERT_EQ(S_OK, CallWithByRef(proxy, arg, nullptr));
    EXPECT_EQ(static_cast<IUnknown*>(&item), server.LastCall().args.at(0).value.object);
    EXPECT_EQ(heldNumber, vardel_trace::ProxyNumber(stored()));
    EXPECT_EQ(2, item.RefCount());

    server.Push(Answer::Ok().Write(0, Value::Unknown(&other)));
    ASSERT_EQ(S_OK, CallWithByRef(proxy, arg, nullptr));
    EXPECT_TRUE(vardel_trace::IsProxy(stored()));
    EXPECT_NE(heldNumber, vardel_trace::ProxyNumber(stored()));
    EXPECT_EQ(1, item.RefCount());
    EXPECT_EQ(2, other.RefCount());
    // Only one of the two holders is in use per round. In the other the pointer is null or the
    // variant empty, so both lines can run each time.
    if (unknown) unknown->Release();
    VariantClear(&target);
  }
  EXPECT_EQ(0u, proxy->Release());
}

// --- Enumerators ------------------------------------------------------------------

// A small enumerator over objects that it does not own: each Next hands out
// the next one with a reference.
class ObjectEnum : public IEnumVARIANT {
 public:
  explicit ObjectEnum(std::vector<IDispatch*> items) : items_(std::move(items)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  // Never deletes: the object lives on the test's stack, and the count serves only to be checked.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP Next(ULONG celt, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    // The position is kept between calls. Asked for 3 with two items left, the loop stops at n = 2
    // and the result is S_FALSE.
    for (; n < celt && next_ < items_.size(); ++n, ++next_) {
      out[n].vt = VT_DISPATCH;
      out[n].pdispVal = items_[next_];
      // The caller owns what it receives and will release it, so each item needs a reference of
      // its own.
      items_[next_]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    // The position may pass the end; Next then finds nothing. With two items, Skip(2) from the
    // start is S_OK and Skip(3) is S_FALSE.
    next_ += celt;
    return next_ <= items_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    next_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumVARIANT** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  long refs = 1;

 private:
  std::vector<IDispatch*> items_;
  std::size_t next_ = 0;
};

TEST_F(TraceChainTest, AnEnumeratorAndTheItemsItGivesAreTraced) {
  // Declared outside the inner scope, so that it outlives the proxies that refer to it.
  ObjectEnum items({&item, &other});
  server.On(DISPID_NEWENUM, Answer::Ok(Value::Unknown(&items)));
  {
    IDispDataServer ds(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, ds.Get_NewEnum(&unknown));
    ASSERT_TRUE(vardel_trace::IsProxy(unknown));
    IEnumVARIANT* e = nullptr;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)));
    ASSERT_TRUE(vardel_trace::IsProxy(e));
    // One identity for every interface of one proxy.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(unknown, identity);
    identity->Release();
    // The proxy stays alive through the enumerator pointer, which holds a reference of its own.
    unknown->Release();

    VARIANT got[3];
    // Next fills only two of the three, so the last must already be a valid empty variant when all
    // are cleared below.
    for (VARIANT& v : got) VariantInit(&v);
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, e->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i) {
      ASSERT_EQ(VT_DISPATCH, got[i].vt);
      EXPECT_TRUE(vardel_trace::IsProxy(got[i].pdispVal));
    }
    EXPECT_EQ(S_OK, e->Reset());
    IEnumVARIANT* clone = nullptr;
    EXPECT_EQ(E_NOTIMPL, e->Clone(&clone));
    EXPECT_EQ(nullptr, clone);
    for (VARIANT& v : got) VariantClear(&v);
    // Zero shows that the pointers obtained as IUnknown and as IEnumVARIANT share a single count.
    EXPECT_EQ(0u, e->Release());
  }
  EXPECT_EQ(1, items.refs);
  EXPECT_TRUE(Logged({"Next 3"})) << Dump();
  EXPECT_TRUE(Logged({"-> S_FALSE (0x00000001) fetched 2: DISPATCH #", ", DISPATCH #"})) << Dump();
}

}  // namespace
}  // namespace core_tests
