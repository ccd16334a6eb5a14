// The simulator's clock, data items sampled at their update rate, and
// WaitForData, all on the virtual clock: one client (a data server) reads,
// another (a second data server of the same controller) writes.
#include <algorithm>
#include <locale>
#include <sstream>
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

// A REAL's formatted value as a number, the same in every locale.
double Number(const std::wstring& text) {
  std::istringstream in(N(text));
  in.imbue(std::locale::classic());
  double v = 0;
  in >> v;
  return v;
}

constexpr HRESULT kTimedOut = vardel_sim::kWaitTimedOut;
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108u);  // RPC_E_DISCONNECTED

// A project opened on the virtual clock from time 0, with one data server.
class SimVirtualProjectTest : public SimTest {
 protected:
  void SetUp() override {
    vardel_sim::UseVirtualClock();
    ASSERT_TRUE(vardel_sim::SetVirtualTime(0));
    SimTest::SetUp();
  }
  void TearDown() override {
    server.ReleaseDispatch();
    c.ReleaseDispatch();
    SimTest::TearDown();
    vardel_sim::UseRealClock();
  }
  // Time 0 again, with a new data server in place of the one before.
  void FreshStart() {
    server.ReleaseDispatch();
    ASSERT_TRUE(vardel_sim::SetVirtualTime(0));
    server.AttachDispatch(NewServer(), TRUE);
  }
  void OpenWithServer(const std::wstring& path) {
    Open(path, &c);
    server.AttachDispatch(NewServer(), TRUE);
  }
  IDispatch* NewServer() {
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, c.CreateDataServer(&d));
    return d;
  }
  static void Add(IDispDataServer& on, const wchar_t* operand, long rate, IDispDataItem* item) {
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, on.Add(0, operand, rate, &d)) << N(Text(on.GetErrorDescription()));
    item->AttachDispatch(d, TRUE);
  }
  void Add(const wchar_t* operand, long rate, IDispDataItem* item) {
    Add(server, operand, rate, item);
  }
  static std::wstring Value(IDispDataItem& item) {
    CString v;
    EXPECT_EQ(S_OK, item.GetFormattedValueString(0, &v)) << N(Text(item.GetErrorDescription()));
    return Text(v);
  }
  static void At(int64_t t) { vardel_sim::AdvanceClock(t - vardel_sim::ClockNow()); }

  IDispController c;
  IDispDataServer server;
};

class SimClockTest : public SimVirtualProjectTest {
 protected:
  void SetUp() override {
    SimVirtualProjectTest::SetUp();
    OpenWithServer(SampleCopy());
    writer.AttachDispatch(NewServer(), TRUE);
  }
  void TearDown() override {
    writer.ReleaseDispatch();
    SimVirtualProjectTest::TearDown();
  }
  // Writes an INT through the writer's own item for `operand`.
  void Write(const wchar_t* operand, short value) {
    IDispDataItem item;
    Add(writer, operand, 0, &item);
    const BYTE le[] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>((value >> 8) & 0xFF)};
    ASSERT_EQ(S_OK, item.WriteRawValue(le, 2, 0)) << N(Text(item.GetErrorDescription()));
  }

  IDispDataServer& reader = server;  // the client that reads
  IDispDataServer writer;            // another client, which writes
};

TEST_F(SimClockTest, VirtualTimeMovesOnlyWhenTold) {
  EXPECT_EQ(vardel_sim::ClockKind::kVirtual, vardel_sim::CurrentClockKind());
  EXPECT_EQ(0, vardel_sim::ClockNow());
  vardel_sim::AdvanceClock(250);
  EXPECT_EQ(250, vardel_sim::ClockNow());
  vardel_sim::AdvanceClock(-1);
  EXPECT_EQ(250, vardel_sim::ClockNow());
  // A data server is alive: time does not go back.
  EXPECT_FALSE(vardel_sim::SetVirtualTime(0));
  EXPECT_EQ(250, vardel_sim::ClockNow());
  // Nothing is scheduled: the next change never comes, and time stays.
  EXPECT_TRUE(vardel_sim::AdvanceClockToNextChange().empty());
  EXPECT_EQ(250, vardel_sim::ClockNow());

  EXPECT_FALSE(vardel_sim::UseScaledClock(0));
  EXPECT_FALSE(vardel_sim::UseScaledClock(-2));
  EXPECT_EQ(vardel_sim::ClockKind::kVirtual, vardel_sim::CurrentClockKind());
  ASSERT_TRUE(vardel_sim::UseScaledClock(1000));
  EXPECT_EQ(1000.0, vardel_sim::ClockFactor());
  EXPECT_GE(vardel_sim::ClockNow(), 250);  // every kind starts where the clock stood
}

// What a reader's item shows at each time after writes by another client.
struct RateCase {
  const char* what;
  long rate;
  std::vector<std::pair<int64_t, short>> writes;  // (time, value) of Line3_ConveyorSpeed
  std::vector<std::pair<int64_t, const wchar_t*>> reads;
};

TEST_F(SimClockTest, ItemsShowTheLatestValueAtEachSample) {
  const RateCase cases[] = {
      {"a change shows at the next sample",
       100,
       {{30, 7}},
       {{30, L"1200"}, {99, L"1200"}, {100, L"7"}, {150, L"7"}}},
      {"no change is lost: the latest inside the interval",
       100,
       {{110, 1}, {120, 2}, {130, 3}},
       {{150, L"1200"}, {200, L"3"}}},
      {"a write at a sample's time is in that sample",
       100,
       {{200, 5}},
       {{199, L"1200"}, {200, L"5"}}},
      {"rate 0: every change at once", 0, {{30, 7}, {31, 8}}, {{30, L"7"}, {31, L"8"}}},
      {"a rate under the minimum is raised to it",
       3,
       {{4, 9}},
       {{4, L"1200"}, {9, L"1200"}, {10, L"9"}}},
  };
  for (const RateCase& k : cases) {
    SCOPED_TRACE(k.what);
    IDispDataItem item;
    Add(reader, L"Line3_ConveyorSpeed", k.rate, &item);
    size_t w = 0;
    for (const auto& read : k.reads) {
      for (; w < k.writes.size() && k.writes[w].first <= read.first; ++w) {
        At(k.writes[w].first);
        Write(L"Line3_ConveyorSpeed", k.writes[w].second);
      }
      At(read.first);
      EXPECT_EQ(read.second, Value(item)) << "at " << read.first;
    }
    // Back to the sample's value and a fresh start for the next case.
    Write(L"Line3_ConveyorSpeed", 1200);
    item.ReleaseDispatch();
    writer.ReleaseDispatch();
    FreshStart();
    writer.AttachDispatch(NewServer(), TRUE);
  }
}

// The time of the sample an item shows (SampleTime, DISPID 32): on the
// rate's grid, the sample taken when one is due at the read.
TEST_F(SimClockTest, EverySampleCarriesItsTime) {
  IDispDataItem item;
  Add(reader, L"Line3_ConveyorSpeed", 100, &item);
  const auto sampleTime = [&] {
    VARIANT at;
    VariantInit(&at);
    item.InvokeHelper(32, DISPATCH_PROPERTYGET, VT_VARIANT, &at, nullptr);
    EXPECT_EQ(VT_R8, at.vt);
    return at.vt == VT_R8 ? at.dblVal : -1;
  };
  const struct {
    int64_t at;
    short write;  // 0: none
    const wchar_t* value;
    double sampleTime;
  } steps[] = {
      {0, 0, L"1200", 0},  {130, 7, L"1200", 100}, {150, 0, L"1200", 100},
      {200, 0, L"7", 200}, {1234, 0, L"7", 1200},
  };
  for (const auto& step : steps) {
    At(step.at);
    if (step.write) Write(L"Line3_ConveyorSpeed", step.write);
    EXPECT_EQ(step.value, Value(item)) << "at " << step.at;
    EXPECT_EQ(step.sampleTime, sampleTime()) << "at " << step.at;
  }
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"SampleTime");
  EXPECT_EQ(S_OK, item.m_lpDispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  EXPECT_EQ(32, id);
  Write(L"Line3_ConveyorSpeed", 1200);
}

TEST_F(SimClockTest, TheRevisedRateIsReadable) {
  for (long rate : {0L, 1L, 9L, 10L, 250L}) {
    IDispDataItem item;
    Add(reader, L"Line3_Temperature", rate, &item);
    long revised = -1;
    item.InvokeHelper(31, DISPATCH_PROPERTYGET, VT_I4, &revised, nullptr);  // UpdateRate
    EXPECT_EQ(rate == 0 ? 0 : std::max(rate, 10L), revised) << rate;
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"UpdateRate");
    EXPECT_EQ(S_OK, item.m_lpDispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(31, id);
  }
}

TEST_F(SimClockTest, WaitForDataAdvancesVirtualTimeToTheChangeOrTheDeadline) {
  IDispDataItem item;
  Add(reader, L"Line3_ConveyorSpeed", 100, &item);
  // The first sample is new to the client.
  EXPECT_EQ(S_OK, reader.WaitForData(1000));
  EXPECT_EQ(0, vardel_sim::ClockNow());
  // Nothing changes: the whole timeout passes, at once, and the answer says so.
  EXPECT_EQ(kTimedOut, reader.WaitForData(5000));
  EXPECT_EQ(5000, vardel_sim::ClockNow());
  // Another client's write comes with the next sample.
  At(5030);
  Write(L"Line3_ConveyorSpeed", 42);
  EXPECT_EQ(S_OK, reader.WaitForData(1000));
  EXPECT_EQ(5100, vardel_sim::ClockNow());
  EXPECT_EQ(L"42", Value(item));
  // Seen now: the next wait times out.
  EXPECT_EQ(kTimedOut, reader.WaitForData(300));
  EXPECT_EQ(5400, vardel_sim::ClockNow());
  // A deadline before the next sample: timed out, the change still to come.
  Write(L"Line3_ConveyorSpeed", 43);
  EXPECT_EQ(kTimedOut, reader.WaitForData(50));
  EXPECT_EQ(5450, vardel_sim::ClockNow());
  EXPECT_EQ(S_OK, reader.WaitForData(50));
  EXPECT_EQ(5500, vardel_sim::ClockNow());
  // An hour of plant time in sixty waits.
  for (int minute = 0; minute < 60; ++minute) EXPECT_EQ(kTimedOut, reader.WaitForData(60000));
  EXPECT_EQ(5500 + 3600000, vardel_sim::ClockNow());
}

TEST_F(SimClockTest, AChangeAndAChangeBackInOneIntervalAreStillSeen) {
  IDispDataItem item;
  Add(reader, L"Line3_ConveyorSpeed", 100, &item);
  EXPECT_EQ(L"1200", Value(item));  // seen
  At(20);
  Write(L"Line3_ConveyorSpeed", 1);
  At(40);
  Write(L"Line3_ConveyorSpeed", 1200);
  EXPECT_EQ(S_OK, reader.WaitForData(1000));
  EXPECT_EQ(100, vardel_sim::ClockNow());
  EXPECT_EQ(L"1200", Value(item));
}

TEST_F(SimClockTest, MonitoringOffFreezesTheItem) {
  IDispDataItem item;
  Add(reader, L"Line3_ConveyorSpeed", 100, &item);
  item.SetMonitoring(FALSE);
  Write(L"Line3_ConveyorSpeed", 5);
  At(1000);
  EXPECT_EQ(L"1200", Value(item));
  // Nothing monitored: WaitForData is refused, as before.
  EXPECT_LT(reader.WaitForData(10), 0);
  // On again: a fresh sample, new to the client.
  item.SetMonitoring(TRUE);
  EXPECT_EQ(S_OK, reader.WaitForData(10));
  EXPECT_EQ(1000, vardel_sim::ClockNow());
  EXPECT_EQ(L"5", Value(item));
}

TEST_F(SimClockTest, AdvancingToTheNextChangeSaysWhatFired) {
  IDispDataItem fast, slow;
  Add(reader, L"Line3_ConveyorSpeed", 100, &fast);
  Add(reader, L"Line3_StationCounts[2]", 250, &slow);
  Write(L"Line3_ConveyorSpeed", 1);
  Write(L"Line3_StationCounts[2]", 2);
  auto fired = vardel_sim::AdvanceClockToNextChange();
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(100, fired[0].timeMs);
  EXPECT_EQ(L"Line3_ConveyorSpeed", fired[0].what);
  EXPECT_EQ(100, vardel_sim::ClockNow());
  // Each change in turn.
  Write(L"Line3_ConveyorSpeed", 3);
  fired = vardel_sim::AdvanceClockToNextChange();
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(200, fired[0].timeMs);
  Write(L"Line3_ConveyorSpeed", 4);
  fired = vardel_sim::AdvanceClockToNextChange();
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(250, fired[0].timeMs);
  EXPECT_EQ(L"Line3_StationCounts[2]", fired[0].what);
  EXPECT_EQ(L"2", Value(slow));
  Write(L"Line3_StationCounts[2]", 5);
  fired = vardel_sim::AdvanceClockToNextChange();
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(300, fired[0].timeMs);
  EXPECT_EQ(L"Line3_ConveyorSpeed", fired[0].what);
  fired = vardel_sim::AdvanceClockToNextChange();
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(500, fired[0].timeMs);
  EXPECT_EQ(L"Line3_StationCounts[2]", fired[0].what);
  // Moving by a duration computes nothing on the way: the values come when read.
  Write(L"Line3_ConveyorSpeed", 6);
  vardel_sim::AdvanceClock(1000);
  EXPECT_EQ(1500, vardel_sim::ClockNow());
  EXPECT_EQ(L"6", Value(fast));
}

// The clock control object, as an automation client drives it.
TEST_F(SimClockTest, TheControlObjectDrivesTheClock) {
  COleDispatchDriver clock(vardel_sim::CreateClockControl(), TRUE);
  IDispDataItem item;
  Add(reader, L"Line3_ConveyorSpeed", 100, &item);
  CString kind;
  clock.InvokeHelper(2, DISPATCH_PROPERTYGET, VT_BSTR, &kind, nullptr);
  EXPECT_EQ(L"virtual", Text(kind));
  Write(L"Line3_ConveyorSpeed", 9);
  VARIANT fired;
  VariantInit(&fired);
  clock.InvokeHelper(104, DISPATCH_METHOD, VT_VARIANT, &fired, nullptr);  // AdvanceToNext
  ASSERT_EQ(VT_ARRAY | VT_BSTR, fired.vt);
  LONG i = 0;
  BSTR line = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(fired.parray, &i, &line));
  EXPECT_EQ(L"100 Line3_ConveyorSpeed", std::wstring(line));
  SysFreeString(line);
  VariantClear(&fired);
  static const BYTE oneVariant[] = VTS_VARIANT;
  VARIANT ms;
  VariantInit(&ms);
  ms.vt = VT_I4;
  ms.lVal = 400;
  clock.InvokeHelper(103, DISPATCH_METHOD, VT_EMPTY, nullptr, oneVariant, &ms);  // Advance
  VARIANT now;
  clock.InvokeHelper(1, DISPATCH_PROPERTYGET, VT_VARIANT, &now, nullptr);  // Now
  ASSERT_EQ(VT_R8, now.vt);
  EXPECT_EQ(500.0, now.dblVal);
  // Refusals come back as the member's status and description.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO info{};
  clock.InvokeHelper(100, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);  // UseReal
  clock.InvokeHelper(2, DISPATCH_PROPERTYGET, VT_BSTR, &kind, nullptr);
  EXPECT_EQ(L"real", Text(kind));
  EXPECT_EQ(DISP_E_EXCEPTION,
            clock.m_lpDispatch->Invoke(104, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info,
                                       nullptr));  // AdvanceToNext: not virtual
  EXPECT_LT(info.scode, 0);
  EXPECT_NE(nullptr, info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
}

// The same object by its ProgID (on Windows its CLSID), as a COM client creates it.
TEST_F(SimClockTest, TheClocksProgIdGivesTheControlObject) {
  platform_ole::ScopedComInit com;
  vardel_sim::ProcessRegistration registration;
  ASSERT_EQ(S_OK, registration.status());
  COleDispatchDriver clock;
#ifdef _WIN32
  // There the ProgID comes from the registry; the CLSID reaches the class.
  ASSERT_TRUE(clock.CreateDispatch(vardel_sim::kClockClsid));
#else
  ASSERT_TRUE(clock.CreateDispatch(vardel_sim::kClockProgId));
#endif
  vardel_sim::AdvanceClock(1234);
  VARIANT now;
  clock.InvokeHelper(1, DISPATCH_PROPERTYGET, VT_VARIANT, &now, nullptr);
  EXPECT_EQ(1234.0, now.dblVal);
}

// The live sample: every generator kind and a scenario, seen through items.
class SimLiveTest : public SimVirtualProjectTest {
 protected:
  void SetUp() override {
    SimVirtualProjectTest::SetUp();
    OpenWithServer(W(VARDEL_SAMPLES_DIR "/live.vdx"));
  }
};

TEST_F(SimLiveTest, EveryGeneratorKindMovesOnTheClock) {
  struct Case {
    const wchar_t* tag;
    std::vector<std::pair<int64_t, const wchar_t*>> values;  // (time, value)
  };
  const Case cases[] = {
      {L"Live_Counter", {{0, L"0"}, {999, L"0"}, {1000, L"1"}, {7500, L"7"}}},
      {L"Live_Sine", {{0, L"0.0"}, {2500, L"10.0"}, {7500, L"-10.0"}}},
      {L"Live_Constant", {{0, L"42"}, {60000, L"42"}}},
      {L"Live_Ramp", {{0, L"0.0"}, {30000, L"50.0"}}},
      {L"Live_Square", {{1000, L"1"}, {3000, L"0"}}},
      {L"Live_Triangle", {{5000, L"25"}, {10000, L"50"}, {15000, L"25"}}},
      {L"Live_Phase", {{0, L"70 105 108 108"}, {5000, L"72 101 97 116"}}},
      {L"Live_Flow", {{0, L"10.0"}, {1000, L"12.5"}, {4000, L"10.0"}}},
      {L"Live_Temperature", {{0, L"20.0"}, {10000, L"40.0"}, {40000, L"80.0"}}},
  };
  for (const Case& k : cases) {
    FreshStart();  // each case at its own time 0
    IDispDataItem item;
    Add(k.tag, 0, &item);
    for (const auto& v : k.values) {
      At(v.first);
      EXPECT_EQ(v.second, Value(item)) << N(k.tag) << " at " << v.first;
    }
  }
}

// A setpoint written at 2 s: the ramp turns at that time, not when next read.
TEST_F(SimLiveTest, ASetpointRampTurnsAtTheWrite) {
  IDispDataItem temperature, setpoint;
  Add(L"Live_Temperature", 0, &temperature);
  Add(L"Live_Setpoint", 0, &setpoint);
  At(2000);
  const BYTE thirty[] = {0x00, 0x00, 0xF0, 0x41};  // 30.0f, little-endian
  ASSERT_EQ(S_OK, setpoint.WriteRawValue(thirty, 4, 0));
  At(10000);  // 24 at 2 s, then 2 a second up to 30 at 5 s
  EXPECT_EQ(L"30.0", Value(temperature));
}

TEST_F(SimLiveTest, ExpressionsFollowTheirInputsAtTheSameTime) {
  IDispDataItem level, output, alarm;
  Add(L"Live_Level", 1000, &level);
  Add(L"Live_Output", 1000, &output);
  Add(L"Live_Alarm", 1000, &alarm);
  for (int second = 0; second < 20; ++second) {
    const double l = Number(Value(level));
    const double o = Number(Value(output));
    EXPECT_NEAR(2 * l + 1, o, 1e-3) << "at " << second << " s";
    EXPECT_EQ(l > 90 ? L"1" : L"0", Value(alarm));
    vardel_sim::AdvanceClock(1000);
  }
}

TEST_F(SimLiveTest, ScenarioEventsApplyForTheirInterval) {
  IDispDataItem counter, level;
  Add(L"Live_Counter", 1000, &counter);
  Add(L"Live_Level", 1000, &level);
  // Stuck from 40 s for 5 s: the value it had at 40 s.
  At(39000);
  EXPECT_EQ(L"39", Value(counter));
  At(44000);
  EXPECT_EQ(L"40", Value(counter));
  At(45000);
  EXPECT_EQ(L"45", Value(counter));
  // Invalid from 50 s for 2 s: DataValid false, ErrorStatus as declared.
  BOOL valid = TRUE;
  long status = -1;
  At(50000);
  ASSERT_EQ(S_OK, level.GetDataValid(&valid));
  ASSERT_EQ(S_OK, level.GetErrorStatus(&status));
  EXPECT_FALSE(valid);
  EXPECT_EQ(4, status);
  At(52000);
  ASSERT_EQ(S_OK, level.GetDataValid(&valid));
  ASSERT_EQ(S_OK, level.GetErrorStatus(&status));
  EXPECT_TRUE(valid);
  EXPECT_EQ(0, status);
}

TEST_F(SimLiveTest, ASpikeAddsItsAmountForASecond) {
  IDispDataItem sine;
  Add(L"Live_Sine", 100, &sine);
  vardel_sim::AdvanceClock(30000);  // sin(2 pi 3) = 0, plus 50
  EXPECT_EQ(L"50.0", Value(sine));
  vardel_sim::AdvanceClock(1000);  // over: sin(2 pi 3.1) * 10
  EXPECT_NEAR(5.878, Number(Value(sine)), 1e-3);
}

TEST_F(SimLiveTest, WaitForDataStepsFromChangeToChange) {
  IDispDataItem counter;
  Add(L"Live_Counter", 250, &counter);
  EXPECT_EQ(S_OK, server.WaitForData(5000));  // the first sample
  std::vector<int64_t> times;
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(S_OK, server.WaitForData(5000));
    times.push_back(vardel_sim::ClockNow());
    EXPECT_EQ(std::to_wstring(k + 1), Value(counter));
  }
  EXPECT_EQ(std::vector<int64_t>({1000, 2000, 3000, 4000, 5000}), times);
}

// The scenario's events on calls: a slow member, a failing call, the
// controller's mode and connection, and a disconnected server.
class SimCallEventsTest : public SimVirtualProjectTest {
 protected:
  void SetUp() override {
    SimVirtualProjectTest::SetUp();
    const std::wstring path = Temp("events.vdx");
    WriteFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<VardelProject formatVersion="1">
  <Controller name="Cell" projectCommPath="SIM!Cell">
    <Tags>
      <Tag name="Level" type="INT" value="5" />
    </Tags>
    <Scenario>
      <Event kind="slow" at="0ms" for="10s" member="DataItem.GetFormattedValueString" delay="500ms" />
      <Event kind="fail" at="1s" member="DataServer.Add" call="2" hresult="0x80070015" description="Add: the device is not ready" />
      <Event kind="mode" at="2s" state="Run" />
      <Event kind="connection" at="2s" state="Online" />
      <Event kind="disconnect" at="20s" />
    </Scenario>
  </Controller>
</VardelProject>
)");
    OpenWithServer(path);
  }
};

TEST_F(SimCallEventsTest, ASlowMemberTakesItsDelayOnTheClock) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d));
  IDispDataItem item(d, TRUE);
  CString v;
  ASSERT_EQ(S_OK, item.GetFormattedValueString(0, &v));
  EXPECT_EQ(500, vardel_sim::ClockNow());
  ASSERT_EQ(S_OK, item.GetFormattedValueString(0, &v));
  EXPECT_EQ(1000, vardel_sim::ClockNow());
  BOOL valid = FALSE;
  ASSERT_EQ(S_OK, item.GetDataValid(&valid));  // another member: no delay
  EXPECT_EQ(1000, vardel_sim::ClockNow());
}

TEST_F(SimCallEventsTest, TheNthCallFromTheEventsTimeFails) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d));  // before 1 s: not counted
  IDispDataItem first(d, TRUE);
  At(1000);
  ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d));
  IDispDataItem second(d, TRUE);
  EXPECT_EQ(static_cast<HRESULT>(0x80070015u), server.Add(0, L"Level", 0, &d));
  EXPECT_EQ(L"Add: the device is not ready", Text(server.GetErrorDescription()));
  ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d));  // only that one
  IDispDataItem fourth(d, TRUE);
}

// Time set back to 0: the calls are counted again from the event's time.
TEST_F(SimCallEventsTest, AFreshStartCountsTheCallsAgain) {
  for (int run = 0; run < 2; ++run) {
    FreshStart();
    At(1000);
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d)) << run;
    IDispDataItem first(d, TRUE);
    EXPECT_EQ(static_cast<HRESULT>(0x80070015u), server.Add(0, L"Level", 0, &d)) << run;
  }
}

TEST_F(SimCallEventsTest, ModeAndConnectionChangeAtTheirTime) {
  long mode = -1, state = -1;
  ASSERT_EQ(S_OK, c.GetMode(&mode));
  ASSERT_EQ(S_OK, c.GetConnectedState(&state));
  EXPECT_EQ(0, mode);
  EXPECT_EQ(0, state);
  At(2000);
  ASSERT_EQ(S_OK, c.GetMode(&mode));
  ASSERT_EQ(S_OK, c.GetConnectedState(&state));
  EXPECT_EQ(1, mode);
  EXPECT_EQ(2, state);
  // The device's mode, not the project's: a save writes the mode it had.
  const std::wstring saved = Temp("saved.vdx");
  ASSERT_EQ(S_OK, c.SaveAs(saved.c_str())) << N(Text(c.GetErrorDescription()));
  EXPECT_EQ(std::string::npos, ReadFile(saved).find("mode=")) << ReadFile(saved);
  ASSERT_EQ(S_OK, c.GetMode(&mode));
  EXPECT_EQ(1, mode);
}

TEST_F(SimCallEventsTest, ADisconnectedServerAnswersEveryCallSo) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, server.Add(0, L"Level", 0, &d));
  IDispDataItem item(d, TRUE);
  At(20000);
  CString text;
  long count = 0;
  EXPECT_EQ(kDisconnected, c.GetName(&text));
  EXPECT_EQ(kDisconnected, server.GetCount(&count));
  EXPECT_EQ(kDisconnected, item.GetFormattedValueString(0, &text));
  EXPECT_EQ(kDisconnected, server.WaitForData(100));
}

// Chaos: events drawn from the logged seed, the same on every run.
TEST_F(SimTest, ChaosRepeatsFromItsSeed) {
  vardel_sim::UseVirtualClock();
  const std::wstring path = Temp("chaos.vdx");
  WriteFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<VardelProject formatVersion="1">
  <Controller name="Cell">
    <Tags>
      <Tag name="Flat" type="REAL">
        <Generator kind="constant" value="1.0" />
      </Tag>
    </Tags>
    <Scenario>
      <Chaos seed="1234" spike="20/h" spikeAmount="5" duration="30s" />
    </Scenario>
  </Controller>
</VardelProject>
)");
  // The values of an hour, once a minute, from a fresh start.
  auto run = [&] {
    std::vector<std::wstring> values;
    EXPECT_TRUE(vardel_sim::SetVirtualTime(0));
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, root.Open(path.c_str(), &d)) << N(Text(root.GetErrorDescription()));
    IDispController ctl(d, TRUE);
    EXPECT_EQ(S_OK, ctl.CreateDataServer(&d));
    IDispDataServer server(d, TRUE);
    EXPECT_EQ(S_OK, server.Add(0, L"Flat", 1000, &d));
    IDispDataItem item(d, TRUE);
    for (int minute = 0; minute < 60; ++minute) {
      CString v;
      EXPECT_EQ(S_OK, item.GetFormattedValueString(0, &v));
      values.push_back(Text(v));
      vardel_sim::AdvanceClock(60000);
    }
    return values;
  };
  const std::vector<std::wstring> first = run();
  EXPECT_EQ(first, run());
  EXPECT_NE(std::count(first.begin(), first.end(), L"1.0"), 60) << "no spike drawn in an hour";
  vardel_sim::UseRealClock();
}

}  // namespace
}  // namespace sim_tests
