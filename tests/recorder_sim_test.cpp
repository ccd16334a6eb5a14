// Recording through the tracing proxy in front of the simulator: each call
// as the caller made it and as it came back (by-reference values before and
// after, exceptions, enumerated items by object number), timed on a virtual
// clock; a recorder that cannot write never disturbs the session. The
// calls from two threads are in recorder_threads_test.cpp.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator is built

#include <filesystem>
#include <string>
#include <vector>

#include "recorder_support.h"

namespace sim_tests {
namespace {

using vardel_record::Call;
using vardel_record::CallKind;

TEST_F(RecorderSimTest, CallsAreRecordedAsMadeAndAnswered) {
  Record();
  CString fields[10];
  ASSERT_EQ(S_OK, root.GetInfoFromVDXFile(SamplePath().c_str(), &fields[0], &fields[1], &fields[2],
                                          &fields[3], &fields[4], &fields[5], &fields[6],
                                          &fields[7], &fields[8], &fields[9]));
  IDispController ctl;
  Open(SamplePath(), &ctl);
  CString value;
  EXPECT_GT(0, ctl.GetProperty(1, L"NoSuchTag", L"Value", &value));
  IDispatch* p = nullptr;
  ASSERT_EQ(S_OK, ctl.CreateDataServer(&p));
  IDispDataServer ds(p, TRUE);
  p = nullptr;
  ASSERT_EQ(S_OK, ds.Add(0, L"Line3_Temperature", 0, &p));
  p->Release();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, ds.Get_NewEnum(&unknown));
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
  unknown->Release();
  VARIANT first[2];
  VariantInit(&first[0]);
  VariantInit(&first[1]);
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, items->Next(2, first, &fetched));
  EXPECT_EQ(S_OK, items->Reset());
  EXPECT_EQ(S_FALSE, items->Skip(3));
  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(S_OK, items->Clone(&clone));
  EXPECT_EQ(S_OK, clone->Reset());
  clone->Release();
  items->Release();
  {
    IDispDataItem item(first[0].pdispVal, FALSE);
    CString operand;
    ASSERT_EQ(S_OK, item.GetFormattedOperandString(&operand));
  }
  VariantClear(&first[0]);
  ctl.ReleaseDispatch();
  ds.ReleaseDispatch();

  const vardel_record::Recording r = Recorded();
  EXPECT_EQ("VardelSim.Services", r.header.progId);
  ASSERT_GE(r.calls.size(), 7u);
  for (std::size_t i = 0; i < r.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i + 1, r.calls[i].sequence);
    EXPECT_EQ(1u, r.calls[i].thread);
    // One call at a time on the virtual clock: start, then end, 10 ns apart.
    EXPECT_EQ(static_cast<std::int64_t>(10 + 20 * i), r.calls[i].time);
    EXPECT_EQ(10, r.calls[i].duration);
  }

  // GetInfoFromVDXFile: the path in full, then ten strings by reference,
  // each before and after.
  const Call& info = r.calls[0];
  EXPECT_EQ(1, info.object);
  EXPECT_EQ(122, info.dispid);
  ASSERT_EQ(11u, info.args.size());
  EXPECT_EQ(SamplePath(), info.args[0].in.text.value());
  EXPECT_EQ(VT_BYREF | VT_BSTR, info.args[2].in.vt);
  ASSERT_TRUE(info.args[2].out.has_value());
  EXPECT_EQ(std::wstring(L"Line3"), info.args[2].out->text.value());

  // The failed GetProperty: its exception whole.
  const Call* failed = nullptr;
  for (const Call& c : r.calls)
    if (c.status == DISP_E_EXCEPTION) failed = &c;
  ASSERT_NE(nullptr, failed);
  ASSERT_TRUE(failed->exception.has_value());
  EXPECT_EQ(std::wstring(L"VardelSim"), failed->exception->source.value());
  EXPECT_NE(std::wstring::npos, failed->exception->description->find(L"NoSuchTag"));

  // Next: the item by its number, which the next call then targets.
  const Call* next = nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < r.calls.size(); ++i)
    if (r.calls[i].kind == CallKind::kNext) next = &r.calls[at = i];
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(2u, next->count);
  EXPECT_EQ(S_FALSE, next->status);
  ASSERT_EQ(1u, next->items.size());
  EXPECT_EQ(VT_DISPATCH, next->items[0].vt);
  // Reset, Skip and Clone on the enumerator, then Reset on the clone by the
  // number Clone handed out; then the item's own call.
  ASSERT_LT(at + 5, r.calls.size());
  EXPECT_EQ(CallKind::kReset, r.calls[at + 1].kind);
  EXPECT_EQ(CallKind::kSkip, r.calls[at + 2].kind);
  EXPECT_EQ(3u, r.calls[at + 2].count);
  EXPECT_EQ(S_FALSE, r.calls[at + 2].status);
  const Call& cloned = r.calls[at + 3];
  EXPECT_EQ(CallKind::kClone, cloned.kind);
  ASSERT_TRUE(cloned.hasResult);
  EXPECT_EQ(cloned.result.object, r.calls[at + 4].object);
  EXPECT_NE(next->object, r.calls[at + 4].object);
  EXPECT_EQ(next->items[0].object, r.calls[at + 5].object);
  EXPECT_GT(r.calls[at + 5].object, next->object);
}

// A refused recording does not change the calls: they go on answering, the
// recorder keeps the failure, and nothing is left on disk.
TEST_F(RecorderSimTest, ARefusedRecordingLeavesTheSessionAlone) {
  Record(vardel_record::RedactionRules::Parse(
      "{\"rule\":\"secret\",\"dispid\":999,\"pattern\":\"line3\",\"placeholder\":\"<p>\"}\n",
      "rules"));
  IDispController ctl;
  Open(SamplePath(), &ctl);  // the path holds the secret where the rule does not replace it
  CString name;
  EXPECT_EQ(S_OK, ctl.GetName(&name));
  EXPECT_EQ(L"Line3", Text(name));
  ASSERT_TRUE(recorder->Failure());
  EXPECT_EQ(0u, recorder->Written());
  try {
    std::rethrow_exception(recorder->Failure());
  } catch (const vardel_record::WriteError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("secret rule of line 1")) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(writer->TemporaryPath()));
}

}  // namespace
}  // namespace sim_tests

#endif  // VARDEL_SAMPLES_DIR
