// The vardel tool's message for a failed member call: the status decides
// where the wrappers' description would mislead, as when memory runs out.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator (and so the tool) is built

#include <gtest/gtest.h>

#include <string>

#include "ole_counters.h"
#include "platform/alloc_control.h"
#include "tools/vardel/Cli.h"

namespace {

using vardel_cli::CallFailure;

TEST(VardelToolTest, CallFailureNamesMemberStatusAndCause) {
  const struct {
    long status;
    const char* description;
    const char* expected;
  } kCases[] = {
      {E_OUTOFMEMORY, "E_UNEXPECTED - Unexpected COleException thrown in a Dispatch call",
       "vardel: M failed with status 0x8007000E: out of memory"},
      {E_OUTOFMEMORY, "", "vardel: M failed with status 0x8007000E: out of memory"},
      {static_cast<long>(0x80070490L), "Add: there is no tag 'X'",
       "vardel: M failed with status 0x80070490: Add: there is no tag 'X'"},
      {E_FAIL, "", "vardel: M failed with status 0x80004005: (no description)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, CallFailure("M", c.status, c.description));
}

// A controller member with each allocation in turn failing: where the call
// ends in E_OUTOFMEMORY the tool says that memory ran out.
TEST(VardelToolTest, OutOfMemorySaysSo) {
  // The allocation switch works where the OLE part is the layer's own.
  VARDEL_SKIP_WITHOUT_OLE_COUNTERS();
  vardel_cli::Session session(false);
  IDispController controller;
  session.Open(std::string(VARDEL_SAMPLES_DIR) + "/line3.vdx", controller);
  int outOfMemory = 0;
  for (long n = 1; n < 100; ++n) {
    SCOPED_TRACE(n);
    std::string message;
    platform_alloc::FailNth(n);
    try {
      CString name;
      session.Check("IDispController::GetName", controller.GetName(&name), controller);
    } catch (const vardel_cli::Failure& f) {
      message = f.what();
    }
    const bool reached = !platform_alloc::FailureArmed();
    platform_alloc::FailNth(0);
    if (!reached) break;
    if (message.find("0x8007000E") == std::string::npos) continue;
    ++outOfMemory;
    EXPECT_EQ("vardel: IDispController::GetName failed with status 0x8007000E: out of memory",
              message);
  }
  EXPECT_GT(outOfMemory, 0) << "no allocation failure ended in E_OUTOFMEMORY";
}

}  // namespace

#endif  // VARDEL_SAMPLES_DIR
