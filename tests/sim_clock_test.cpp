// The simulator's clock, data items sampled at their update rate, and
// WaitForData, all on the virtual clock: one client (a data server) reads,
// another (a second data server of the same controller) writes.
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

constexpr HRESULT kTimedOut = vardel_sim::kWaitTimedOut;

class SimClockTest : public SimSampleTest {
 protected:
  void SetUp() override {
    vardel_sim::UseVirtualClock();
    ASSERT_TRUE(vardel_sim::SetVirtualTime(0));
    SimSampleTest::SetUp();
    reader.AttachDispatch(NewServer(), TRUE);
    writer.AttachDispatch(NewServer(), TRUE);
  }
  void TearDown() override {
    reader.ReleaseDispatch();
    writer.ReleaseDispatch();
    SimSampleTest::TearDown();
    vardel_sim::UseRealClock();
  }
  IDispatch* NewServer() {
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, c.CreateDataServer(&d));
    return d;
  }
  static void Add(IDispDataServer& server, const wchar_t* operand, long rate,
                  IDispDataItem* item) {
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, server.Add(0, operand, rate, &d)) << N(Text(server.GetErrorDescription()));
    item->AttachDispatch(d, TRUE);
  }
  static std::wstring Value(IDispDataItem& item) {
    CString v;
    EXPECT_EQ(S_OK, item.GetFormattedValueString(0, &v)) << N(Text(item.GetErrorDescription()));
    return Text(v);
  }
  // Writes an INT through the writer's own item for `operand`.
  void Write(const wchar_t* operand, short value) {
    IDispDataItem item;
    Add(writer, operand, 0, &item);
    const BYTE le[] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>((value >> 8) & 0xFF)};
    ASSERT_EQ(S_OK, item.WriteRawValue(le, 2, 0)) << N(Text(item.GetErrorDescription()));
  }
  static void At(int64_t t) {
    const int64_t now = vardel_sim::ClockNow();
    ASSERT_LE(now, t);
    vardel_sim::AdvanceClock(t - now);
    ASSERT_EQ(t, vardel_sim::ClockNow());
  }

  IDispDataServer reader, writer;
};

TEST_F(SimClockTest, VirtualTimeMovesOnlyWhenTold) {
  EXPECT_EQ(vardel_sim::ClockKind::kVirtual, vardel_sim::CurrentClockKind());
  EXPECT_EQ(0, vardel_sim::ClockNow());
  EXPECT_TRUE(vardel_sim::AdvanceClock(250).empty());  // nothing monitored changes
  EXPECT_EQ(250, vardel_sim::ClockNow());
  EXPECT_TRUE(vardel_sim::AdvanceClock(-1).empty());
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
    ASSERT_EQ(S_OK, reader.RemoveAllItems());
    ASSERT_EQ(S_OK, writer.RemoveAllItems());
    writer.ReleaseDispatch();
    reader.ReleaseDispatch();
    ASSERT_TRUE(vardel_sim::SetVirtualTime(0));
    reader.AttachDispatch(NewServer(), TRUE);
    writer.AttachDispatch(NewServer(), TRUE);
  }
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
  // Advancing by a duration answers each change on the way, in time order.
  Write(L"Line3_ConveyorSpeed", 3);
  fired = vardel_sim::AdvanceClock(1000);
  ASSERT_EQ(2u, fired.size());
  EXPECT_EQ(200, fired[0].timeMs);
  EXPECT_EQ(L"Line3_ConveyorSpeed", fired[0].what);
  EXPECT_EQ(250, fired[1].timeMs);
  EXPECT_EQ(L"Line3_StationCounts[2]", fired[1].what);
  EXPECT_EQ(1100, vardel_sim::ClockNow());
  EXPECT_EQ(L"2", Value(slow));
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
  static const BYTE oneVariant[] = VTS_VARIANT;
  VARIANT ms;
  VariantInit(&ms);
  ms.vt = VT_I4;
  ms.lVal = 500;
  clock.InvokeHelper(103, DISPATCH_METHOD, VT_VARIANT, &fired, oneVariant, &ms);  // Advance
  ASSERT_EQ(VT_ARRAY | VT_BSTR, fired.vt);
  LONG i = 0;
  BSTR line = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(fired.parray, &i, &line));
  EXPECT_EQ(L"100 Line3_ConveyorSpeed", std::wstring(line));
  SysFreeString(line);
  VariantClear(&fired);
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

}  // namespace
}  // namespace sim_tests
