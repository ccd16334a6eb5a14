// A first test against the scripted fake server: the wrapper sends one call
// with the tag name and stores the server's answer in its out-parameter.
#include <gtest/gtest.h>

#include "VardelServicesWrappersV07.h"
#include "testing/fake_server.h"

using namespace vardel_testing;

TEST(Controller, SendsTagNameAndReadsUId) {
  FakeServer server;  // reference count 1: yours
  server.On(/*DISPID*/ 120, Answer::Ok(Value::I4(3)));

  IDispController controller(&server, /*bAutoRelease=*/FALSE);
  long uid = 0;
  EXPECT_EQ(controller.StringToUId(L"Line3_Temperature", &uid), S_OK);  // the status
  EXPECT_EQ(uid, 3);                                                    // the value

  ASSERT_EQ(server.CallCount(), 1u);
  const Call& c = server.LastCall();
  EXPECT_EQ(c.dispid, 120);
  EXPECT_EQ(c.flags, DISPATCH_METHOD);
  ASSERT_EQ(c.args.size(), 1u);
  EXPECT_EQ(c.args[0].value, Value::Str(L"Line3_Temperature"));
}
