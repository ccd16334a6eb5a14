// The vardel tool's message for a failed member call: the status decides
// where the wrappers' description would mislead, as when memory runs out.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator (and so the tool) is built

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

#if !defined(_WIN32)  // the allocation switch covers the layer's own strings only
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
#endif

// The wide command line in UTF-8, argv[0] left out; a lone surrogate, which
// no UTF-8 carries, is a usage error that shows where it is.
TEST(VardelToolTest, Utf8ArgumentsConvertEveryWord) {
  const wchar_t* const words[] = {L"vardel.exe", L"read", L"C:\\Pr\u00F6jekt\\\u65E5.vdx",
                                  L"\U0001F600", L""};
  EXPECT_EQ((std::vector<std::string>{"read", "C:\\Pr\xC3\xB6jekt\\\xE6\x97\xA5.vdx",
                                      "\xF0\x9F\x98\x80", ""}),
            vardel_cli::Utf8Arguments(5, words));
  EXPECT_TRUE(vardel_cli::Utf8Arguments(1, words).empty());

  const struct {
    const wchar_t* word;
    const char* message;
  } kRefused[] = {
      {L"ab\xD800", "vardel: 'ab\\uD800' is not UTF-16 (a lone surrogate at unit 2)"},
      {L"\xDC00x.vdx", "vardel: '\\uDC00...' is not UTF-16 (a lone surrogate at unit 0)"},
  };
  for (const auto& c : kRefused) {
    const wchar_t* const argv[] = {L"vardel", L"info", c.word};
    try {
      vardel_cli::Utf8Arguments(3, argv);
      ADD_FAILURE() << c.message;
    } catch (const vardel_cli::Failure& f) {
      EXPECT_EQ(vardel_cli::kExitUsage, f.code);
      EXPECT_STREQ(c.message, f.what());
    }
  }
}

}  // namespace

#endif  // VARDEL_SAMPLES_DIR
