// A handler computes each answer from the call it receives and lets the fake
// server apply it.
#include <gtest/gtest.h>

#include "VardelServicesWrappersV07.h"
#include "testing/fake_server.h"

using namespace vardel_testing;

TEST(Controller, AnswersFromAHandler) {
  FakeServer server;
  server.SetHandler([&](const Call& c, const InvokeParams& p) {
    // The uid of a tag: here, the length of its name.
    LONG length = static_cast<LONG>(c.args[0].value.AsString().size());
    return server.Respond(Answer::Ok(Value::I4(length)), p);
  });

  IDispController controller(&server, FALSE);
  long uid = 0;
  EXPECT_EQ(controller.StringToUId(L"Line3_Temperature", &uid), S_OK);
  EXPECT_EQ(uid, 17);
}
