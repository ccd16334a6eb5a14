// Replay objects answering from a recording, through the wrappers as an
// application calls them: objects by number, strict and relaxed matching,
// the divergence report, the check for unused calls, faults made by editing
// a recording, and the time a call takes on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "platform/ole/scoped.h"
#include "recording_builder.h"
#include "tools/record/RecordReader.h"
#include "tools/record/RecordWriter.h"
#include "tools/record/Recorder.h"
#include "tools/replay/Replay.h"
#include "tools/replay/ReplayServer.h"
#include "tools/replay/SimulatorPacer.h"
#include "tools/replay/Verify.h"
#ifdef VARDEL_SAMPLES_DIR
#include "sim/VardelSimulator.h"
#endif

namespace {

using vardel_record::Call;
using vardel_record::Recording;
using vardel_record::Value;
using vardel_replay::Matching;
using vardel_replay::Options;
using vardel_replay::Replay;

// Options with a matching and the recording's name.
Options Matched(Matching m, std::string name) {
  Options o;
  o.matching = m;
  o.name = std::move(name);
  return o;
}

using recording_builder::I4;
using recording_builder::Object;
using recording_builder::Str;

// The calls of `vardel read samples/line3.vdx TAG` as the tracing proxy
// numbers them: #1 the root, #2 the controller, #3 the data server, #4 the item.
struct Session {
  Recording recording;

  Call& Add(long object, DISPID dispid, WORD flags, std::vector<Value> args,
            std::optional<Value> result) {
    return recording_builder::AddCall(&recording, object, dispid, flags, std::move(args),
                                      std::move(result));
  }

  static Session Read(const wchar_t* tag, const wchar_t* value) {
    Session s;
    s.Add(1, 100, DISPATCH_METHOD, {Str(L"samples/line3.vdx")}, Object(2));
    s.Add(2, 150, DISPATCH_METHOD, {}, Object(3));
    s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(tag), I4(0)}, Object(4));
    s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(value));
    return s;
  }
};

std::string Narrow(const CString& s) {
  std::string out;
  for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
  return out;
}

// The start of every session here: Open, then CreateDataServer; status is
// the first that failed (S_OK when both answered).
struct Opened {
  explicit Opened(IDispatch* root, const std::wstring& project = L"samples/line3.vdx")
      : services(root, TRUE) {
    IDispatch* p = nullptr;
    if ((status = services.Open(project.c_str(), &p)) < 0) {
      description = Narrow(services.GetErrorDescription());
      return;
    }
    controller.AttachDispatch(p, TRUE);
    p = nullptr;
    if ((status = controller.CreateDataServer(&p)) < 0) {
      description = Narrow(controller.GetErrorDescription());
      return;
    }
    server.AttachDispatch(p, TRUE);
  }
  long status = S_OK;
  std::string description;
  IDispVardelServices services;
  IDispController controller;
  IDispDataServer server;
};

// The application's code: reads a tag as vardel read does. Answers the
// first failing status; *description is that wrapper's error description.
struct Reading {
  long status = S_OK;
  std::string value;
  std::string description;
};
// Adds the tag to the data server and reads its formatted value; the first
// failing status, with that wrapper's description.
long AddAndRead(IDispDataServer& server, const wchar_t* tag, std::string* value,
                std::string* description) {
  IDispatch* p = nullptr;
  long status = server.Add(0, tag, 0, &p);
  if (status < 0) {
    if (description) *description = Narrow(server.GetErrorDescription());
    return status;
  }
  IDispDataItem item(p, TRUE);
  CString text;
  status = item.GetFormattedValueString(0, &text);
  *value = Narrow(text);
  if (status < 0 && description) *description = Narrow(item.GetErrorDescription());
  return status;
}

Reading ReadTag(IDispatch* root, const wchar_t* tag) {
  Reading r;
  Opened session(root);
  r.status = session.status;
  r.description = session.description;
  if (r.status >= 0) r.status = AddAndRead(session.server, tag, &r.value, &r.description);
  return r;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ReplayTest, AnswersTheRecordedSessionWithItsObjects) {
  auto replay = Replay::Create(Session::Read(L"Line3_Temperature", L"21.5").recording);
  const Reading r = ReadTag(replay->Root(), L"Line3_Temperature");
  EXPECT_EQ(r.status, S_OK) << r.description;
  EXPECT_EQ(r.value, "21.5");
  EXPECT_TRUE(replay->Unused().empty());
  EXPECT_FALSE(replay->FirstDivergence());
  EXPECT_EQ(replay->LiveObjects(), 0);  // every replay object went with its wrapper
}

// The report is the same in both matchings: relaxed matching takes the
// nearest recorded call for the expected one.
TEST(ReplayTest, AMismatchFailsTheCallWithTheReportAsItsDescription) {
  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    auto replay = Replay::Create(Session::Read(L"Line3_Temperature", L"21.5").recording,
                                 Matched(m, "r.jsonl"));
    const Reading r = ReadTag(replay->Root(), L"Line3_Pressure");
    EXPECT_EQ(r.status, vardel_replay::kReplayMismatch);
    const std::string& d = r.description;
    for (const char* part :
         {"does not match the recording r.jsonl", "expected (line 4)", "actual",
          "BSTR \"Line3_Temperature\"", "BSTR \"Line3_Pressure\"    <- differs",
          // the path of objects that led to the data server
          "line 2: #1 Invoke DISPID 100 METHOD (BSTR \"samples/line3.vdx\") -> DISPATCH #2",
          "line 3: #2 Invoke DISPID 150 METHOD () -> DISPATCH #3", "the 1st call on object #3"})
      EXPECT_TRUE(Has(d, part)) << part << "\n" << d;
    EXPECT_FALSE(Has(d, "I4 0    <- differs")) << d;  // equal arguments are not marked
    // The item's call shares neither the object nor the member: not near.
    EXPECT_FALSE(Has(d, "line 5")) << d;
    ASSERT_TRUE(replay->FirstDivergence());
    EXPECT_EQ(*replay->FirstDivergence(), d);
    EXPECT_EQ(replay->Unused().size(), 2u);  // the calls not made are left over
  }
}

// A call near the one made, on another object with the same member, is
// named among the candidates with what differs.
TEST(ReplayTest, TheNearestCandidatesSayWhatDiffers) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  s.Add(1, 100, DISPATCH_METHOD, {Str(L"other.vdx")}, Object(5));
  auto replay = Replay::Create(std::move(s.recording));
  const Reading r = ReadTag(replay->Root(), L"Line3_Pressure");
  EXPECT_TRUE(Has(r.description, "does not match the recording\n")) << r.description;
  EXPECT_TRUE(Has(r.description,
                  "line 6: #1 Invoke DISPID 100 METHOD (BSTR \"other.vdx\") (differs in object, "
                  "the number of arguments)"))
      << r.description;
}

TEST(ReplayTest, UnusedCallsAreListedAtTheirLines) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(1)}, Str(L"16#41AC0000"));
  auto replay = Replay::Create(std::move(s.recording));
  ASSERT_EQ(ReadTag(replay->Root(), L"Line3_Temperature").status, S_OK);
  const std::vector<std::string> unused = replay->Unused();
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0], "line 6: #4 Invoke DISPID 16 GET (I4 1)");
}

TEST(ReplayTest, ACallBeyondTheRecordingSaysNoneWasExpected) {
  auto replay = Replay::Create(Session::Read(L"Line3_Temperature", L"21.5").recording);
  IDispatch* root = replay->Root();
  ASSERT_EQ(ReadTag(root, L"Line3_Temperature").status, S_OK);
  root = replay->Root();
  IDispVardelServices services(root, TRUE);
  IDispatch* p = nullptr;
  EXPECT_EQ(services.Open(L"samples/line3.vdx", &p), vardel_replay::kReplayMismatch);
  EXPECT_TRUE(Has(Narrow(services.GetErrorDescription()),
                  "expected: no call (every call recorded for object #1 has been answered)"));
}

// Identical calls get their answers in the order recorded.
TEST(ReplayTest, RepeatedCallsAnswerInTheirRecordedOrder) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"22"));
  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    Session copy = s;
    auto replay = Replay::Create(std::move(copy.recording), Matched(m, ""));
    Opened session(replay->Root());
    ASSERT_EQ(session.status, S_OK);
    IDispDataServer& server = session.server;
    IDispatch* p = nullptr;
    ASSERT_EQ(server.Add(0, L"Line3_Temperature", 0, &p), S_OK);
    IDispDataItem item(p, TRUE);
    CString first, second;
    EXPECT_EQ(item.GetFormattedValueString(0, &first), S_OK);
    EXPECT_EQ(item.GetFormattedValueString(0, &second), S_OK);
    EXPECT_EQ(Narrow(first), "21.5");
    EXPECT_EQ(Narrow(second), "22");
  }
}

// Two threads add an item each to one data server; on replay they come in
// the other order. Strict matching refuses it at the first call, relaxed
// matching answers each from its own recorded call.
TEST(ReplayTest, RelaxedMatchingTakesThreadsInAnotherOrder) {
  Session s;
  s.Add(1, 100, DISPATCH_METHOD, {Str(L"samples/line3.vdx")}, Object(2));
  s.Add(2, 150, DISPATCH_METHOD, {}, Object(3));
  s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(L"A"), I4(0)}, Object(4)).thread = 1;
  s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(L"B"), I4(0)}, Object(5)).thread = 2;
  s.Add(5, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"b")).thread = 2;
  s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"a")).thread = 1;

  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    Session copy = s;
    auto replay = Replay::Create(std::move(copy.recording), Matched(m, ""));
    Opened session(replay->Root());
    ASSERT_EQ(session.status, S_OK);
    IDispDataServer& server = session.server;
    std::string got[2];
    long status[2] = {0, 0};
    auto work = [&](int k, const wchar_t* tag) {
      status[k] = AddAndRead(server, tag, &got[k], nullptr);
    };
    std::thread b(work, 1, L"B");  // B's thread runs first this time
    b.join();
    std::thread a(work, 0, L"A");
    a.join();
    if (m == Matching::kStrict) {
      EXPECT_EQ(status[1], vardel_replay::kReplayMismatch);
    } else {
      EXPECT_EQ(status[0], S_OK);
      EXPECT_EQ(status[1], S_OK);
      EXPECT_EQ(got[0], "a");
      EXPECT_EQ(got[1], "b");
      EXPECT_TRUE(replay->Unused().empty());
    }
  }
}

// A pacer on a virtual clock: it only adds up what it was asked to wait.
class VirtualPacer : public vardel_replay::Pacer {
 public:
  void Wait(std::chrono::nanoseconds d) override { waited.push_back(d.count()); }
  std::vector<long long> waited;
};

TEST(ReplayTest, CallsTakeNoTimeTheirRecordedTimeOrAScaledOne) {
  using Kind = vardel_replay::Timing::Kind;
  const struct {
    Kind kind;
    double factor;
    std::vector<long long> waits;
  } cases[] = {{Kind::kAtOnce, 1, {}},
               {Kind::kRecorded, 1, {1000, 2000, 3000, 4000}},
               {Kind::kScaled, 0.5, {500, 1000, 1500, 2000}},
               {Kind::kScaled, 0, {}}};
  for (const auto& c : cases) {
    Session s = Session::Read(L"Line3_Temperature", L"21.5");
    for (std::size_t i = 0; i < s.recording.calls.size(); ++i)
      s.recording.calls[i].duration = static_cast<std::int64_t>(1000 * (i + 1));
    auto pacer = std::make_shared<VirtualPacer>();
    Options o;
    o.timing = {c.kind, c.factor};
    o.pacer = pacer;
    auto replay = Replay::Create(std::move(s.recording), o);
    ASSERT_EQ(ReadTag(replay->Root(), L"Line3_Temperature").status, S_OK);
    EXPECT_EQ(pacer->waited, c.waits) << static_cast<int>(c.kind) << " " << c.factor;
  }
}

// On the simulator's virtual clock the recorded durations move the clock on
// at once, what is under a millisecond carried to the next call.
TEST(ReplayTest, RecordedDurationsPassOnTheSimulatorsVirtualClock) {
  vardel_sim::UseVirtualClock();
  ASSERT_TRUE(vardel_sim::SetVirtualTime(0));
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  for (std::size_t i = 0; i < s.recording.calls.size(); ++i)
    s.recording.calls[i].duration = 1500000;  // 1.5 ms each
  Options o;
  o.timing = {vardel_replay::Timing::Kind::kRecorded, 1};
  o.pacer = vardel_replay::SimulatorClockPacer();
  auto replay = Replay::Create(std::move(s.recording), o);
  ASSERT_EQ(ReadTag(replay->Root(), L"Line3_Temperature").status, S_OK);
  EXPECT_EQ(6, vardel_sim::ClockNow());  // 4 calls of 1.5 ms
  vardel_sim::UseRealClock();
}

// Faults made by editing a recording: call N's status and description, and
// a disconnect from call N on.
TEST(ReplayTest, AnEditedStatusAndDescriptionFailTheCall) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  Call& add = s.recording.calls[2];
  add.status = DISP_E_EXCEPTION;
  add.hasResult = false;
  add.exception = vardel_record::ExceptionInfo{0,
                                               static_cast<SCODE>(E_ACCESSDENIED),
                                               std::wstring(L"Server"),
                                               std::wstring(L"no rights for this tag"),
                                               std::nullopt,
                                               0};
  auto replay = Replay::Create(std::move(s.recording));
  const Reading r = ReadTag(replay->Root(), L"Line3_Temperature");
  EXPECT_EQ(r.status, E_ACCESSDENIED);
  EXPECT_EQ(r.description, "no rights for this tag");
}

TEST(ReplayTest, ADisconnectFailsThatCallAndEveryLaterOne) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  s.recording.calls[2].status = vardel_replay::kDisconnected;  // the Add
  auto replay = Replay::Create(std::move(s.recording));
  Opened session(replay->Root());
  ASSERT_EQ(session.status, S_OK);
  IDispatch* p = nullptr;
  EXPECT_EQ(session.server.Add(0, L"Line3_Temperature", 0, &p), vardel_replay::kDisconnected);
  // Any later call, on any object, whatever it asks.
  EXPECT_EQ(session.services.Open(L"other.vdx", &p), vardel_replay::kDisconnected);
  EXPECT_TRUE(replay->Unused().empty());  // what came after the disconnect is not owed
}

// A volatile argument (here the data server's client handle) is not
// compared; a redacted one matches whatever the caller passes.
TEST(ReplayTest, VolatileAndRedactedArgumentsMatchAnyValue) {
  Session s = Session::Read(L"Line3_Temperature", L"21.5");
  s.recording.calls[2].args[0].in.integer = 77;  // recorded with another handle
  s.recording.calls[0].args[0].in.text = L"<project>";
  s.recording.calls[0].args[0].in.redacted = "<project>";
  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    Session copy = s;
    Options o;
    o.matching = m;
    vardel_record::RedactionRules::Rule rule;
    rule.dispid = 100;
    rule.place = "arg1";
    o.rules.Add(rule);
    auto replay = Replay::Create(std::move(copy.recording), o);
    const Reading r = ReadTag(replay->Root(), L"Line3_Temperature");
    EXPECT_EQ(r.status, S_OK) << r.description;
    EXPECT_EQ(r.value, "21.5");
  }
}

// By-reference arguments get what the recording says they held after the
// call: ExportXMLToString(scope, name, options, withValues, &count) -> xml.
TEST(ReplayTest, ByReferenceArgumentsGetTheirRecordedValues) {
  Session s;
  s.Add(1, 100, DISPATCH_METHOD, {Str(L"samples/line3.vdx")}, Object(2));
  Value withValues, count = I4(0);
  withValues.vt = VT_BOOL;
  withValues.integer = VARIANT_TRUE;
  count.vt = VT_BYREF | VT_I4;
  Call& c =
      s.Add(2, 121, DISPATCH_METHOD, {I4(0), Str(L""), I4(0), withValues, count}, Str(L"<Tags/>"));
  c.args[4].out = count;
  c.args[4].out->integer = 12;
  auto replay = Replay::Create(std::move(s.recording));
  IDispVardelServices services(replay->Root(), TRUE);
  IDispatch* p = nullptr;
  ASSERT_EQ(services.Open(L"samples/line3.vdx", &p), S_OK);
  IDispController controller(p, TRUE);
  long tags = 0;
  CString xml;
  ASSERT_EQ(controller.ExportXMLToString(0, L"", 0, TRUE, &tags, &xml), S_OK)
      << Narrow(controller.GetErrorDescription());
  EXPECT_EQ(tags, 12);
  EXPECT_EQ(Narrow(xml), "<Tags/>");
}

// WriteRawValue passes its bytes as VT_ARRAY alone, the element type in the
// descriptor only: the file keeps the elements, so that the replay compares
// them and verify sends them again.
TEST(ReplayTest, AByteBufferWithoutElementTypeKeepsItsElementsInTheFile) {
  SAFEARRAYBOUND bound{3, 0};
  SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(bytes, nullptr);
  static_cast<BYTE*>(bytes->pvData)[2] = 0x41;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY;
  v.parray = bytes;
  Session s;
  s.Add(4, 51, DISPATCH_METHOD, {vardel_record::ValueFromVariant(v, nullptr), I4(0)}, std::nullopt);
  SafeArrayDestroy(bytes);  // VariantClear leaves an array variant of VT_ARRAY alone as it is
  const std::string line = vardel_record::CallLine(s.recording.calls[0]);
  const Recording back = vardel_record::ParseRecording(
      vardel_record::HeaderLine(s.recording.header) + "\n" + line + "\n", "r.jsonl");
  ASSERT_EQ(back.calls.size(), 1u);
  const Value& sent = back.calls[0].args[0].in;
  EXPECT_EQ(sent, s.recording.calls[0].args[0].in) << line;
  ASSERT_TRUE(sent.array);
  ASSERT_EQ(sent.array->elements.size(), 3u);
  EXPECT_EQ(sent.array->elements[2].unsignedInteger, 0x41u);
}

using recording_builder::AddEnumeratorCall;
using vardel_record::CallKind;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The enumerator of a data server's items, as an application takes it:
// _NewEnum, then IEnumVARIANT from the IUnknown.
platform_ole::ComRef<IEnumVARIANT> ItemEnumerator(IDispDataServer& server, long* status) {
  IUnknown* unknown = nullptr;
  platform_ole::ComRef<IEnumVARIANT> e;
  *status = server.Get_NewEnum(&unknown);
  if (*status < 0 || !unknown) return e;
  *status = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(e.Out()));
  unknown->Release();
  return e;
}

// Next(count) on e, written as "next N: STATUS fetched F" and each item's
// formatted value (items are data items).
HRESULT NextItems(IEnumVARIANT* e, ULONG count, std::string* out) {
  std::vector<VARIANT> items(count);
  for (VARIANT& v : items) VariantInit(&v);
  ULONG fetched = 99;
  const HRESULT hr = e->Next(count, items.data(), &fetched);
  *out += " next " + std::to_string(count) + ": " + Hex(hr) + " fetched " + std::to_string(fetched);
  for (ULONG k = 0; SUCCEEDED(hr) && k < fetched && k < count; ++k) {
    if (items[k].vt != VT_DISPATCH) {
      *out += " (not an object)";
      VariantClear(&items[k]);
      continue;
    }
    IDispDataItem item(items[k].pdispVal, TRUE);  // the item's reference passes to the wrapper
    items[k].vt = VT_EMPTY;
    CString text;
    item.GetFormattedValueString(0, &text);
    *out += " " + Narrow(text);
  }
  return hr;
}

// The application's walk of a data server's items: Next one at a time to
// the end, Reset, Skip 1, Clone, and Next 5 on the clone (fewer are left);
// everything seen, as text.
std::string WalkItems(IDispDataServer& server) {
  long status = S_OK;
  platform_ole::ComRef<IEnumVARIANT> e = ItemEnumerator(server, &status);
  std::string out = "enumerator " + Hex(status);
  if (!e.Get()) return out;
  for (int k = 0; k < 10 && NextItems(e.Get(), 1, &out) == S_OK; ++k) {
  }
  out += " reset " + Hex(e->Reset());
  out += " skip " + Hex(e->Skip(1));
  platform_ole::ComRef<IEnumVARIANT> clone;
  out += " clone " + Hex(e->Clone(clone.Out()));
  if (clone.Get()) NextItems(clone.Get(), 5, &out);
  return out;
}

// A session that takes the items' enumerator (#4) and fetches the one item
// (#5), then nothing more.
Recording EnumeratorSession() {
  Session s;
  s.Add(1, 100, DISPATCH_METHOD, {Str(L"samples/line3.vdx")}, Object(2));
  s.Add(2, 150, DISPATCH_METHOD, {}, Object(3));
  Value e;
  e.vt = VT_UNKNOWN;
  e.object = 4;
  s.Add(3, DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, e);
  AddEnumeratorCall(&s.recording, 4, CallKind::kNext, 1, {Object(5)});  // line 5
  AddEnumeratorCall(&s.recording, 4, CallKind::kNext, 1, {}, S_FALSE);  // line 6
  s.Add(5, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"21.5"));            // line 7
  return std::move(s.recording);
}

// The recorded enumerator is a replay object of its number that is an
// enumerator and nothing else; Next hands out its items as replay objects,
// with the recorded counts and statuses.
TEST(ReplayTest, AnEnumeratorAnswersNextWithItsRecordedItems) {
  auto replay = Replay::Create(EnumeratorSession());
  {
    Opened session(replay->Root());
    ASSERT_EQ(session.status, S_OK);
    long status = S_OK;
    platform_ole::ComRef<IEnumVARIANT> e = ItemEnumerator(session.server, &status);
    ASSERT_EQ(status, S_OK) << replay->FirstDivergence().value_or("");
    EXPECT_EQ(vardel_replay::ReplayObjectNumber(e.Get()), 4);
    IUnknown* other = nullptr;
    EXPECT_EQ(e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(vardel_replay::ReplayObjectNumber(other), 4);
    other->Release();
    std::string seen;
    EXPECT_EQ(NextItems(e.Get(), 1, &seen), S_OK);
    EXPECT_EQ(NextItems(e.Get(), 1, &seen), S_FALSE);
    EXPECT_EQ(seen, " next 1: 0x00000000 fetched 1 21.5 next 1: 0x00000001 fetched 0");
  }
  EXPECT_TRUE(replay->Unused().empty());
  EXPECT_FALSE(replay->FirstDivergence());
  EXPECT_EQ(replay->LiveObjects(), 0);
}

// An enumerator's call that differs from the recorded one fails with
// kReplayMismatch (it has no EXCEPINFO); the report, in the form of
// Invoke's, is the replay's FirstDivergence().
TEST(ReplayTest, AnEnumeratorCallThatDiffersIsReported) {
  struct Case {
    const char* what;
    std::vector<std::pair<CallKind, ULONG>> calls;  // the last one fails
    std::vector<const char*> report;
    std::vector<const char*> unused;  // the recorded enumerator calls left over
  };
  const std::vector<Case> cases = {
      {"the count differs",
       {{CallKind::kNext, 2}},
       {"replay: call 4 (#4 next (count 2)) does not match the recording r.jsonl",
        "the 1st call on object #4 (2 recorded for it, 0 answered)",
        "line 4: #3 Invoke DISPID -4 GET () -> UNKNOWN #4", "expected (line 5)",
        "call    next (count 1)     next (count 2)    <- differs"},
       {"line 5: #4 next (count 1)", "line 6: #4 next (count 1)"}},
      {"a Skip where a Next was recorded",
       {{CallKind::kSkip, 1}},
       {"replay: call 4 (#4 skip (count 1)) does not match", "expected (line 5)",
        "call    next (count 1)     skip (count 1)    <- differs",
        "line 6: #4 next (count 1) (differs in call)"},
       {"line 5: #4 next (count 1)", "line 6: #4 next (count 1)"}},
      {"an extra Next",
       {{CallKind::kNext, 1}, {CallKind::kNext, 1}, {CallKind::kNext, 1}},
       {"replay: call 6 (#4 next (count 1)) does not match",
        "the 3rd call on object #4 (2 recorded for it, 2 answered)",
        "expected: no call (every call recorded for object #4 has been answered)",
        "actual:   #4 next (count 1)"},
       {}},
  };
  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto replay = Replay::Create(EnumeratorSession(), Matched(m, "r.jsonl"));
      Opened session(replay->Root());
      ASSERT_EQ(session.status, S_OK);
      long status = S_OK;
      platform_ole::ComRef<IEnumVARIANT> e = ItemEnumerator(session.server, &status);
      ASSERT_TRUE(e.Get());
      HRESULT hr = S_OK;
      std::string seen;
      for (const auto& call : c.calls) {
        if (call.first == CallKind::kSkip) {
          hr = e->Skip(call.second);
        } else {
          ULONG fetched = 0;
          std::vector<VARIANT> items(call.second);
          for (VARIANT& v : items) VariantInit(&v);
          hr = e->Next(call.second, items.data(), &fetched);
          for (VARIANT& v : items) VariantClear(&v);
        }
      }
      EXPECT_EQ(hr, vardel_replay::kReplayMismatch);
      const std::string report = replay->FirstDivergence().value_or("");
      for (const char* part : c.report) EXPECT_TRUE(Has(report, part)) << part << "\n" << report;
      std::vector<std::string> unused;
      for (const std::string& line : replay->Unused())
        if (Has(line, " next ")) unused.push_back(line);
      EXPECT_EQ(unused, std::vector<std::string>(c.unused.begin(), c.unused.end()));
    }
  }
}

// A scratch file of the test's own, removed at the end.
struct ScratchFile {
  explicit ScratchFile(const std::string& name)
      : path(testing::TempDir() + name + std::to_string(std::rand())) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// An unchanged application creates its server by ProgID (on Linux; by
// CLSID on Windows): the replay class answers from the recording that
// VARDEL_REPLAY_FILE names.
TEST(ReplayTest, CreateDispatchByProgIdReplaysTheFileTheEnvironmentNames) {
  ScratchFile file("replay_progid_");
  {
    const Recording r = Session::Read(L"Line3_Temperature", L"21.5").recording;
    std::ofstream out(file.path, std::ios::binary);
    out << vardel_record::HeaderLine(r.header) << "\n";
    for (const Call& c : r.calls) out << vardel_record::CallLine(c) << "\n";
  }
  platform_ole::ScopedComInit com;
  auto source = std::make_shared<vardel_replay::ReplaySource>();
  vardel_replay::ProcessRegistration registration(source);
  ASSERT_EQ(registration.status(), S_OK);

  // On Windows the ProgID comes from the registry, which the DLL's
  // registration writes (tests/windows/com_server_test.cpp): the CLSID here.
  IDispVardelServices services;
  COleException error;
  auto create = [&] {
#ifdef _WIN32
    return services.CreateDispatch(vardel_replay::kReplayClsid, &error);
#else
    return services.CreateDispatch(vardel_replay::kReplayProgId, &error);
#endif
  };
  SetVariable(vardel_replay::kRecordingVariable, file.path);
  ASSERT_TRUE(create()) << std::hex << error.m_sc;
  IDispatch* root = nullptr;
  services.DetachDispatch(&root);
  const Reading r = ReadTag(root, L"Line3_Temperature");
  EXPECT_EQ(r.value, "21.5") << r.description;
  ASSERT_EQ(source->Made().size(), 1u);
  EXPECT_TRUE(source->Made()[0]->Unused().empty());

  // A file that is not there, or no file named: the creation fails.
  SetVariable(vardel_replay::kRecordingVariable, file.path + ".none");
  EXPECT_FALSE(create());
  EXPECT_EQ(error.m_sc, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  SetVariable(vardel_replay::kRecordingVariable, "");
  EXPECT_FALSE(create());
  EXPECT_EQ(error.m_sc, E_FAIL);
}

#ifdef VARDEL_SAMPLES_DIR
// Records the session that `run` makes on the simulator's root, through the
// tracing proxy, into the file at path, and reads it back.
Recording RecordOnTheSimulator(const std::string& path,
                               const std::function<void(IDispatch* root)>& run) {
  {
    auto writer =
        std::make_shared<vardel_record::RecordWriter>(path, vardel_record::HeaderForNow());
    auto recorder = std::make_shared<vardel_record::Recorder>(writer);
    auto log = std::make_shared<vardel_trace::TraceLog>([](const std::string&) {});
    log->SetObserver(recorder);
    run(vardel_trace::WrapDispatch(vardel_sim::CreateServices(), TRUE, log));
    writer->Commit();
  }
  return vardel_record::ReadRecording(path);
}

// Two threads read a tag each through one data server of the simulator,
// recorded through the tracing proxy; on replay their calls come in the
// other order, which relaxed matching answers and strict matching refuses.
TEST(ReplayTest, ASessionOfTwoThreadsRecordedOnTheSimulatorReplaysInAnotherOrder) {
  ScratchFile file("replay_threads_");
  const std::string project = std::string(VARDEL_SAMPLES_DIR) + "/line3.vdx";
  auto readBoth = [&](IDispatch* root, bool reversed, std::string got[2], long status[2]) {
    Opened session(root, std::wstring(project.begin(), project.end()));
    status[0] = status[1] = session.status;
    if (session.status < 0) return;
    IDispDataServer& server = session.server;
    auto work = [&](int k, const wchar_t* tag) {
      status[k] = AddAndRead(server, tag, &got[k], nullptr);
    };
    // Both threads live until the end (so that they are two), the second
    // one's calls waiting for the first one's: the order is the test's.
    const wchar_t* tags[2] = {L"Line3_Temperature", L"Line3_ConveyorSpeed"};
    std::promise<void> firstDone, secondDone;
    const int first = reversed ? 1 : 0;
    std::thread a([&] {
      work(first, tags[first]);
      firstDone.set_value();
      secondDone.get_future().wait();
    });
    std::thread b([&] {
      firstDone.get_future().wait();
      work(1 - first, tags[1 - first]);
      secondDone.set_value();
    });
    a.join();
    b.join();
  };

  std::string recorded[2];
  long status[2];
  const Recording r = RecordOnTheSimulator(
      file.path, [&](IDispatch* root) { readBoth(root, false, recorded, status); });
  ASSERT_EQ(status[0], S_OK);
  ASSERT_EQ(status[1], S_OK);
  std::uint64_t threads = 0;
  for (const Call& c : r.calls) threads = std::max(threads, c.thread);
  EXPECT_EQ(threads, 3u);  // the test's and the two workers

  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    auto replay = Replay::Create(r, Matched(m, file.path));
    std::string got[2];
    readBoth(replay->Root(), true, got, status);
    if (m == Matching::kStrict) {
      EXPECT_EQ(status[1], vardel_replay::kReplayMismatch);
      continue;
    }
    EXPECT_EQ(status[0], S_OK) << replay->FirstDivergence().value_or("");
    EXPECT_EQ(status[1], S_OK);
    EXPECT_EQ(got[0], recorded[0]);
    EXPECT_EQ(got[1], recorded[1]);
    EXPECT_TRUE(replay->Unused().empty());
    EXPECT_EQ(replay->LiveObjects(), 0);
  }
}

// A walk of a data server's items through its enumerator, recorded on the
// simulator, replays to the same items, counts and statuses in both
// matchings, every recorded Next, Skip, Reset and Clone used.
TEST(ReplayTest, AnEnumeratorWalkRecordedOnTheSimulatorReplays) {
  ScratchFile file("replay_enumerator_");
  const std::string project = std::string(VARDEL_SAMPLES_DIR) + "/line3.vdx";
  auto walk = [&](IDispatch* root) {
    Opened session(root, std::wstring(project.begin(), project.end()));
    if (session.status < 0) return "open " + Hex(session.status) + " " + session.description;
    IDispatch* p = nullptr;
    for (const wchar_t* tag : {L"Line3_Temperature", L"Line3_ConveyorSpeed"}) {
      if (session.server.Add(0, tag, 0, &p) >= 0) p->Release();
    }
    return WalkItems(session.server);
  };
  std::string recorded;
  const Recording r =
      RecordOnTheSimulator(file.path, [&](IDispatch* root) { recorded = walk(root); });
  // Both items one by one, the end, then from the second on through a clone.
  EXPECT_TRUE(Has(recorded,
                  "next 1: 0x00000001 fetched 0 reset 0x00000000 skip 0x00000000 clone "
                  "0x00000000 next 5: 0x00000001 fetched 1"))
      << recorded;
  std::size_t enumeratorCalls = 0;
  for (const Call& c : r.calls)
    enumeratorCalls += c.kind != CallKind::kInvoke && c.kind != CallKind::kGetIDsOfNames;
  EXPECT_EQ(enumeratorCalls, 7u);  // 3 Next, Reset, Skip, Clone, Next on the clone

  for (Matching m : {Matching::kStrict, Matching::kRelaxed}) {
    auto replay = Replay::Create(r, Matched(m, file.path));
    EXPECT_EQ(walk(replay->Root()), recorded) << replay->FirstDivergence().value_or("");
    EXPECT_TRUE(replay->Unused().empty());
    EXPECT_EQ(replay->LiveObjects(), 0);
  }
}

// Replay-or-forward: the recording answers what it holds (here a value the
// simulator would not give), the live simulator the rest, reached through
// the recorded calls that led to the target.
TEST(ReplayTest, ReplayOrForwardAsksTheLiveServerWhatTheRecordingLacks) {
  const std::string project = std::string(VARDEL_SAMPLES_DIR) + "/line3.vdx";
  const std::wstring path(project.begin(), project.end());
  Session s;
  s.Add(1, 100, DISPATCH_METHOD, {Str(path.c_str())}, Object(2));
  s.Add(2, 150, DISPATCH_METHOD, {}, Object(3));
  s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(L"Line3_Temperature"), I4(0)}, Object(4));
  s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"99.5"));

  std::string live;  // what the simulator itself answers for the other tag
  {
    Opened sim(vardel_sim::CreateServices(), path);
    ASSERT_EQ(sim.status, S_OK);
    ASSERT_EQ(AddAndRead(sim.server, L"Line3_Pressure", &live, nullptr), S_OK);
  }
  Options o;
  o.forward = platform_ole::ComRef<IDispatch>::Adopt(vardel_sim::CreateServices());
  auto replay = Replay::Create(std::move(s.recording), std::move(o));
  {
    Opened session(replay->Root(), path);
    ASSERT_EQ(session.status, S_OK);
    std::string pressure, temperature;
    EXPECT_EQ(AddAndRead(session.server, L"Line3_Pressure", &pressure, nullptr), S_OK);
    EXPECT_EQ(pressure, live);
    EXPECT_EQ(AddAndRead(session.server, L"Line3_Temperature", &temperature, nullptr), S_OK);
    EXPECT_EQ(temperature, "99.5");  // from the recording
  }
  EXPECT_TRUE(replay->Unused().empty());
  EXPECT_FALSE(replay->FirstDivergence());
  EXPECT_EQ(replay->LiveObjects(), 0);
  replay.reset();
  EXPECT_EQ(vardel_sim::LiveObjects(), 0);  // the live objects went with the replay
}

// Verify against the simulator: every answer that differs is reported at its
// call and place, a value the rules call volatile is not compared, and the
// calls on an object the live server did not hand out are reported too.
TEST(ReplayTest, VerifyReportsEachDifferenceFromTheSimulator) {
  const std::string project = std::string(VARDEL_SAMPLES_DIR) + "/line3.vdx";
  const std::wstring path(project.begin(), project.end());
  Session s;
  s.Add(1, 100, DISPATCH_METHOD, {Str(path.c_str())}, Object(2));
  s.Add(2, 150, DISPATCH_METHOD, {}, Object(3));
  s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(L"Line3_Temperature"), I4(0)}, Object(4));
  s.Add(4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"22.5"));  // the simulator says 21.5
  s.Add(3, 100, DISPATCH_METHOD, {I4(0), Str(L"NoSuchTag"), I4(0)}, Object(5));  // it refuses
  s.Add(5, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"1"));

  struct Case {
    bool volatileValue;
    std::vector<std::string> places;
  };
  // The refused Add differs in its status and in the object it did not
  // hand out; the call on that object cannot be sent at all.
  for (const Case& c : {Case{false, {"result", "status", "result", "object"}},
                        Case{true, {"status", "result", "object"}}}) {
    vardel_record::RedactionRules rules;
    if (c.volatileValue) {
      vardel_record::RedactionRules::Rule rule;
      rule.dispid = 16;
      rule.place = "result";
      rules.Add(rule);
    }
    IDispatch* sim = vardel_sim::CreateServices();
    const vardel_replay::VerifyResult result = vardel_replay::Verify(s.recording, sim, rules);
    sim->Release();
    EXPECT_EQ(result.calls, 6u);
    std::vector<std::string> places;
    for (const auto& d : result.differences) places.push_back(d.place);
    EXPECT_EQ(places, c.places);
    const std::string report = vardel_replay::VerifyReport(result);
    EXPECT_TRUE(Has(report,
                    "line 6: #3 Invoke DISPID 100 METHOD (I4 0, BSTR \"NoSuchTag\", I4 0)\n"
                    "  status: recorded S_OK (0x00000000), live DISP_E_EXCEPTION"))
        << report;
    EXPECT_EQ(Has(report, "result: recorded BSTR \"22.5\", live BSTR \"21.5\""), !c.volatileValue)
        << report;
    EXPECT_TRUE(Has(report, "members that answer otherwise:\n")) << report;
  }
  EXPECT_EQ(vardel_sim::LiveObjects(), 0);
}
#endif

}  // namespace
