// The typical request end to end against the simulator: root Open,
// controller CreateDataServer, data server Add, data item
// GetFormattedValueString, through the wrappers alone.
#include "sim_support.h"

namespace sim_tests {
namespace {

using SimRequestTest = SimTest;

TEST_F(SimRequestTest, ReadsOneTagsFormattedValueAndEveryObjectGoesWithItsLastReference) {
  IDispatch* handedOut = nullptr;
  ASSERT_EQ(S_OK, root.Open(SamplePath().c_str(), &handedOut))
      << N(Text(root.GetErrorDescription()));
  IDispController controller(handedOut, TRUE);

  handedOut = nullptr;
  ASSERT_EQ(S_OK, controller.CreateDataServer(&handedOut));
  IDispDataServer dataServer(handedOut, TRUE);

  handedOut = nullptr;
  ASSERT_EQ(S_OK, dataServer.Add(0, L"Line3_Temperature", 0, &handedOut));
  IDispDataItem item(handedOut, TRUE);

  // The starting text differs from both expected values, so a read that returned S_OK without
  // storing anything would fail the comparison.
  CString value(L"not read");
  ASSERT_EQ(S_OK, item.GetFormattedValueString(0, &value));
  EXPECT_EQ(L"21.5", Text(value));
  // The first argument picks the format: 0 gives decimal, 1 gives the raw bits in hex. 21.5 is
  // 1.34375 * 2^4, which as a 32-bit IEEE float is 0x41AC0000.
  ASSERT_EQ(S_OK, item.GetFormattedValueString(1, &value));
  EXPECT_EQ(L"16#41AC0000", Text(value));
  EXPECT_TRUE(item.GetErrorDescription().IsEmpty());

  // root, controller, data server, item.
  EXPECT_EQ(4, vardel_sim::LiveObjects());
  controller.ReleaseDispatch();
  dataServer.ReleaseDispatch();
  // The item keeps its data server, which keeps the controller.
  EXPECT_EQ(4, vardel_sim::LiveObjects());
  ASSERT_EQ(S_OK, item.GetFormattedValueString(0, &value));
  item.ReleaseDispatch();
  // Dropping the item ends the whole chain it held, leaving the root, which TearDown releases
  // before it expects zero live objects.
  EXPECT_EQ(1, vardel_sim::LiveObjects());
}

TEST_F(SimRequestTest, EachStepReportsTheServersOwnFailure) {
  // A non-null marker, compared but never dereferenced, shows whether a failed Open writes to the
  // pointer, even if it writes null.
  IDispatch* handedOut = reinterpret_cast<IDispatch*>(0x1);
  const long missing = root.Open(Temp("absent.vdx").c_str(), &handedOut);
  EXPECT_LT(missing, 0);
  EXPECT_EQ(reinterpret_cast<IDispatch*>(0x1), handedOut) << "out-parameter written on failure";
  EXPECT_NE(std::wstring::npos, Text(root.GetErrorDescription()).find(L"absent.vdx"));

  IDispController controller;
  Open(SamplePath(), &controller);
  handedOut = nullptr;
  ASSERT_EQ(S_OK, controller.CreateDataServer(&handedOut));
  IDispDataServer dataServer(handedOut, TRUE);

  struct Case {
    const wchar_t* operand;
    const wchar_t* says;
  };
  // One operand for each kind of refusal: an unknown tag, index 4 just past the bounds 0..3, an
  // index on a scalar, and a name starting with a digit.
  for (const Case& c :
       {Case{L"NoSuchTag", L"no tag 'NoSuchTag'"},
        Case{L"Line3_ZoneTemps[4]", L"Line3_ZoneTemps[0..3]"},
        Case{L"Line3_Temperature[0]", L"not an array"}, Case{L"3rd", L"not a tag operand"}}) {
    handedOut = nullptr;
    EXPECT_LT(dataServer.Add(0, c.operand, 0, &handedOut), 0) << N(c.operand);
    EXPECT_EQ(nullptr, handedOut);
    EXPECT_NE(std::wstring::npos, Text(dataServer.GetErrorDescription()).find(c.says))
        << N(Text(dataServer.GetErrorDescription()));
  }
  // Starting at -1 proves that GetCount stored the 0, so the four refused Adds left no item
  // behind.
  long count = -1;
  ASSERT_EQ(S_OK, dataServer.GetCount(&count));
  EXPECT_EQ(0, count);
}

}  // namespace
}  // namespace sim_tests
