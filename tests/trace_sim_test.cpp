// The tracing proxy in front of the simulator: a real server must see its own
// objects when the caller passes proxies back, enumerators and their items
// come back traced, by-reference results are logged, and every object of the
// server and of the proxy is gone once the wrappers are.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator is built

#include <string>
#include <vector>

#include "sim_support.h"
#include "tools/trace/TraceDispatch.h"

namespace sim_tests {
namespace {

class TraceSimTest : public SimTest {
 protected:
  void SetUp() override {
    proxies_ = vardel_trace::LiveProxies();
    SimTest::SetUp();
    log = std::make_shared<vardel_trace::TraceLog>(
        [this](const std::string& l) { lines.push_back(l); });
    IDispatch* raw = nullptr;
    root.DetachDispatch(&raw);
    root.AttachDispatch(vardel_trace::WrapDispatch(raw, TRUE, log), TRUE);
  }
  void TearDown() override {
    SimTest::TearDown();
    EXPECT_EQ(proxies_, vardel_trace::LiveProxies()) << "proxies left alive";
  }
  bool Logged(const std::string& fragment) const {
    for (const std::string& l : lines)
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<vardel_trace::TraceLog> log;
  std::vector<std::string> lines;

 private:
  long proxies_ = 0;
};

TEST_F(TraceSimTest, ItemsEnumeratedAndPassedBackReachTheServerAsItsOwn) {
  IDispController ctl;
  Open(SamplePath(), &ctl);
  IDispatch* p = nullptr;
  ASSERT_EQ(S_OK, ctl.CreateDataServer(&p));
  IDispDataServer ds(p, TRUE);
  for (const wchar_t* tag : {L"Line3_Temperature", L"Line3_ConveyorSpeed"}) {
    p = nullptr;
    ASSERT_EQ(S_OK, ds.Add(0, tag, 0, &p)) << N(Text(ds.GetErrorDescription()));
    p->Release();
  }

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, ds.Get_NewEnum(&unknown));
  ASSERT_TRUE(vardel_trace::IsProxy(unknown));
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
  unknown->Release();
  VARIANT first;
  VariantInit(&first);
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, items->Next(1, &first, &fetched));
  ASSERT_EQ(1u, fetched);
  ASSERT_EQ(VT_DISPATCH, first.vt);
  ASSERT_TRUE(vardel_trace::IsProxy(first.pdispVal));
  items->Release();

  {
    IDispDataItem item(first.pdispVal, FALSE);
    CString operand;
    ASSERT_EQ(S_OK, item.GetFormattedOperandString(&operand));
    EXPECT_EQ(L"Line3_Temperature", Text(operand));
  }
  // The simulator finds the item only if it gets its own object.
  ASSERT_EQ(S_OK, ds.RemoveItem(first.pdispVal)) << N(Text(ds.GetErrorDescription()));
  VariantClear(&first);
  long count = -1;
  ASSERT_EQ(S_OK, ds.GetCount(&count));
  EXPECT_EQ(1, count);
  EXPECT_TRUE(Logged("QueryInterface IEnumVARIANT -> S_OK")) << lines.size();
  EXPECT_TRUE(Logged("fetched 1: DISPATCH #"));
}

TEST_F(TraceSimTest, ByReferenceResultsAndServerExceptionsAreLogged) {
  CString fields[10];
  ASSERT_EQ(S_OK, root.GetInfoFromVDXFile(SamplePath().c_str(), &fields[0], &fields[1], &fields[2],
                                          &fields[3], &fields[4], &fields[5], &fields[6],
                                          &fields[7], &fields[8], &fields[9]));
  EXPECT_EQ(L"Line3", Text(fields[1]));
  EXPECT_TRUE(Logged("Invoke DISPID 122 METHOD (BSTR \""));
  EXPECT_TRUE(Logged("; arg 3 now BYREF|BSTR -> \"Line3\""));

  IDispController ctl;
  Open(SamplePath(), &ctl);
  CString value;
  EXPECT_GT(0, ctl.GetProperty(1, L"NoSuchTag", L"Value", &value));
  EXPECT_TRUE(Logged("-> DISP_E_EXCEPTION (0x80020009); exception scode 0x8"));
  EXPECT_TRUE(Logged("source \"VardelSim\" description \""));
}

}  // namespace
}  // namespace sim_tests

#endif  // VARDEL_SAMPLES_DIR
