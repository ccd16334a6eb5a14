// One tag's formatted value read from the root object down, through the
// wrappers alone: root Open, controller CreateDataServer, data server Add,
// data item GetFormattedValueString. Each object handed out passes its one
// reference to the next wrapper, and every reference is back when the
// wrappers are gone.
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

constexpr const wchar_t* kProject = L"C:\\projects\\line1.vdp";
constexpr const wchar_t* kTag = L"Line1.Temperature";

class TypicalRequestTest : public CoreTest {
 protected:
  // server (the fixture's) is the root services object.
  void SetUp() override {
    CoreTest::SetUp();
    server.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&controller)));
    controller.On(150, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&dataServer)));
    dataServer.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&item)));
    item.On(16, DISPATCH_PROPERTYGET, Answer::Ok(Value::Str(L"21.5")));
  }
  void TearDown() override {
    EXPECT_EQ(1, controller.RefCount()) << "controller references out of balance";
    EXPECT_EQ(1, dataServer.RefCount()) << "data server references out of balance";
    EXPECT_EQ(1, item.RefCount()) << "data item references out of balance";
    CoreTest::TearDown();
  }

  FakeServer controller;
  FakeServer dataServer;
  FakeServer item;
};

void ExpectOneCall(const FakeServer& s, DISPID dispid, WORD kind, std::vector<Value> args) {
  ASSERT_EQ(1u, s.CallCount());
  const Call& call = s.LastCall();
  EXPECT_EQ(dispid, call.dispid);
  EXPECT_EQ(kind, call.flags);
  EXPECT_TRUE(call.hadResult);
  EXPECT_TRUE(call.named.empty());
  ASSERT_EQ(args.size(), call.args.size());
  for (size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(args[i], call.args[i].value) << "argument " << i;
}

TEST_F(TypicalRequestTest, ReadsOneTagsFormattedValueAndGivesEveryReferenceBack) {
  {
    IDispVardelServices root(&server, FALSE);

    IDispatch* handedOut = nullptr;
    ASSERT_EQ(S_OK, root.Open(kProject, &handedOut));
    ASSERT_EQ(static_cast<IDispatch*>(&controller), handedOut);
    IDispController controllerWrapper(handedOut, TRUE);  // takes over the reference
    EXPECT_EQ(2, controller.RefCount());

    handedOut = nullptr;
    ASSERT_EQ(S_OK, controllerWrapper.CreateDataServer(&handedOut));
    ASSERT_EQ(static_cast<IDispatch*>(&dataServer), handedOut);
    IDispDataServer dataServerWrapper(handedOut, TRUE);
    EXPECT_EQ(2, dataServer.RefCount());

    handedOut = nullptr;
    ASSERT_EQ(S_OK, dataServerWrapper.Add(0, kTag, 1, &handedOut));
    ASSERT_EQ(static_cast<IDispatch*>(&item), handedOut);
    IDispDataItem itemWrapper(handedOut, TRUE);
    EXPECT_EQ(2, item.RefCount());

    CString value(L"not read");
    ASSERT_EQ(S_OK, itemWrapper.GetFormattedValueString(3, &value));
    EXPECT_EQ(L"21.5", Text(value));

    ExpectOneCall(server, 100, DISPATCH_METHOD, {Value::Str(kProject)});
    ExpectOneCall(controller, 150, DISPATCH_METHOD, {});
    ExpectOneCall(dataServer, 100, DISPATCH_METHOD, {Value::I4(0), Value::Str(kTag), Value::I4(1)});
    ExpectOneCall(item, 16, DISPATCH_PROPERTYGET, {Value::I4(3)});
    for (VardelServicesDispatchDriver* w : std::vector<VardelServicesDispatchDriver*>{
             &root, &controllerWrapper, &dataServerWrapper, &itemWrapper})
      EXPECT_TRUE(w->GetErrorDescription().IsEmpty());
  }
  // Each wrapper released the one reference it held; the fixture checks
  // that every object is back at its creator's reference.
}

TEST_F(TypicalRequestTest, AFailedStepReportsTheServersTextAndLeavesTheOutput) {
  const HRESULT tagUnknown = static_cast<HRESULT>(0x80042010u);
  dataServer.Push(
      Answer::Exception(tagUnknown, L"tag not found").ResultOnFailure(Value::Dispatch(&item)));
  {
    IDispVardelServices root(&server, FALSE);
    IDispatch* handedOut = nullptr;
    ASSERT_EQ(S_OK, root.Open(kProject, &handedOut));
    IDispController controllerWrapper(handedOut, TRUE);
    ASSERT_EQ(S_OK, controllerWrapper.CreateDataServer(&handedOut));
    IDispDataServer dataServerWrapper(handedOut, TRUE);

    IDispatch* itemOut = nullptr;
    EXPECT_EQ(tagUnknown, dataServerWrapper.Add(0, L"Line1.Missing", 1, &itemOut));
    EXPECT_EQ(nullptr, itemOut);
    EXPECT_EQ(L"tag not found", Text(dataServerWrapper.GetErrorDescription()));
    EXPECT_TRUE(
        controllerWrapper.GetErrorDescription().IsEmpty());  // each wrapper has its own text
    EXPECT_EQ(0u, item.CallCount());
  }
}

}  // namespace
}  // namespace core_tests
