// Every public header, included the way an application includes it, so that
// the consumer's warnings cover all of them.
#include "VardelServicesWrappersV07.h"
#include "platform/platform.h"
#include "sim/VardelSimulator.h"
#include "testing/fake_server.h"
#include "tools/trace/TraceDispatch.h"

static_assert(__cplusplus >= 201703L, "the library's headers need C++17");

// One use of the fake server, so that its header is used, not only parsed.
long ConsumerFakeCalls() {
  vardel_testing::FakeServer server;
  server.On(1, vardel_testing::Answer::Ok(vardel_testing::Value::I4(7)));
  VardelServicesDispatchDriver driver(&server, FALSE);
  long value = 0;
  return driver.GetLong(1, &value) == S_OK && value == 7 ? 0 : 1;
}
