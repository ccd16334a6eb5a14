// The vardel tool's message for a failed member call: the status decides
// where the wrappers' description would mislead, as when memory runs out.
// Its JSON values and output.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator (and so the tool) is built

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ole_counters.h"
#include "platform/alloc_control.h"
#include "tools/vardel/Cli.h"
#include "tools/vardel/Json.h"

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
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, CallFailure("M", c.status, c.description));
  // Without a description, the system's text of the status (Wine's texts are
  // not Windows' own, and it has none for some statuses).
  const std::string missing = CallFailure("M", static_cast<long>(0x80070002L), "");
  EXPECT_EQ(0u, missing.rfind("vardel: M failed with status 0x80070002: ", 0)) << missing;
#ifndef _WIN32
  EXPECT_EQ("vardel: M failed with status 0x80070002: The system cannot find the file specified.",
            missing);
  EXPECT_EQ("vardel: M failed with status 0x80004005: Unspecified error",
            CallFailure("M", E_FAIL, ""));
  EXPECT_EQ("vardel: M failed with status 0x8004FEDC: (no description)",
            CallFailure("M", static_cast<long>(0x8004FEDCL), ""));
#endif
}

// The exit code and the status name come from the status alone.
TEST(VardelToolTest, ExitCodeAndNameFollowTheStatus) {
  const struct {
    long status;
    int exitCode;
    const char* name;
  } kCases[] = {
      {static_cast<long>(0x80070490L), vardel_cli::kExitNotFound, "ERROR_NOT_FOUND"},
      {DISP_E_UNKNOWNNAME, vardel_cli::kExitNotFound, "DISP_E_UNKNOWNNAME"},
      {E_ACCESSDENIED, vardel_cli::kExitAccess, "E_ACCESSDENIED"},
      {static_cast<long>(0x80070002L), vardel_cli::kExitFailed, "ERROR_FILE_NOT_FOUND"},
      {E_INVALIDARG, vardel_cli::kExitFailed, "E_INVALIDARG"},
      {DISP_E_MEMBERNOTFOUND, vardel_cli::kExitFailed, "DISP_E_MEMBERNOTFOUND"},
      {static_cast<long>(0x80041234L), vardel_cli::kExitFailed, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.exitCode, vardel_cli::ExitCodeOf(c.status));
    EXPECT_EQ(c.name, vardel_cli::StatusName(c.status));
  }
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

// The qualifier names the type and the element count; anything else is
// refused rather than read as some other shape.
TEST(VardelToolTest, QualifierGivesTypeAndCount) {
  const struct {
    const char* qualifier;
    bool array;
    std::size_t count;  // 0: refused
  } kCases[] = {
      {"INT", false, 1},
      {"STRING", false, 1},
      {"REAL[4]", true, 4},
      {"BOOL[1]", true, 1},
      {"DINT[10000]", true, 10000},
      {"DINT[10001]", true, 0},
      {"INT[0]", true, 0},
      {"INT[]", true, 0},
      {"INT[", true, 0},
      {"INT[3", true, 0},
      {"INT[3]]", true, 0},
      {"INT[-3]", true, 0},
      {"INT[x]", true, 0},
      {"INT[99999999999999999999]", true, 0},
      {"WORD", false, 0},
      {"", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.qualifier);
    try {
      const vardel_cli::TypedValue v = vardel_cli::ParseQualifier(c.qualifier);
      EXPECT_EQ(c.array, v.array);
      EXPECT_EQ(c.count, v.elements.size());
    } catch (const vardel_cli::Failure& f) {
      EXPECT_EQ(0u, c.count) << f.what();
      EXPECT_EQ(vardel_cli::kExitFailed, f.code);
      EXPECT_NE(std::string::npos, std::string(f.what()).find("unknown type"));
    }
  }
}

// Values keep their types; a REAL is written as the float it is.
TEST(VardelToolTest, ValuesKeepTheirTypes) {
  using vardel_format::DataType;
  vardel_format::Element e;
  e.i = 1;
  EXPECT_EQ("true", vardel_cli::ElementJson(DataType::Bool, e).dump());
  e.i = -128;
  EXPECT_EQ("-128", vardel_cli::ElementJson(DataType::Sint, e).dump());
  e.r = 0.1f;
  EXPECT_EQ("0.1", vardel_cli::ElementJson(DataType::Real, e).dump());
  e.r = 3.4028235e38f;
  EXPECT_EQ("3.4028235e+38", vardel_cli::ElementJson(DataType::Real, e).dump());
  e.s = L"caf\u00E9 \"1\"\n";
  EXPECT_EQ("\"caf\xC3\xA9 \\\"1\\\"\\n\"", vardel_cli::ElementJson(DataType::String, e).dump());

  vardel_cli::TypedValue array = vardel_cli::ParseQualifier("INT[2]");
  array.elements[0].i = 5;
  array.elements[1].i = -5;
  EXPECT_EQ("[5,-5]", vardel_cli::ValueJson(array).dump());
  // What the parser reads back is the same document.
  EXPECT_EQ(vardel_cli::ValueJson(array), vardel_cli::Json::parse("[5, -5]"));
}

// Text that is not UTF-8 cannot be written as JSON: a failure with the
// library's message, exit status 1, and nothing on stdout.
TEST(VardelToolTest, JsonOfTextThatIsNotUtf8Fails) {
  const vardel_cli::Json document = {{"name", std::string("a\xFF"
                                                          "b")}};
  try {
    vardel_cli::OutputJson(document);
    FAIL() << "no failure";
  } catch (const vardel_cli::Failure& f) {
    EXPECT_EQ(vardel_cli::kExitFailed, f.code);
    EXPECT_EQ(0u, std::string(f.what()).rfind("vardel: the output cannot be written as JSON: ", 0))
        << f.what();
    EXPECT_NE(std::string::npos, std::string(f.what()).find("UTF-8")) << f.what();
  }
}

#if defined(_WIN32)
// A failed creation names what the registry holds for the class: each
// registered server's file and whether it is there, the user's key before
// the machine's.
TEST(VardelToolTest, RegisteredServersNameEachFileAndWhetherItExists) {
  const std::wstring clsid = L"{6F1D2B7A-3C4E-4F50-9A1B-2C3D4E5F6071}";
  const std::wstring key = L"Software\\Classes\\CLSID\\" + clsid;
  struct Removed {  // the test's key goes, whatever happens
    std::wstring key;
    ~Removed() { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
  } removed{key};
  wchar_t self[MAX_PATH] = {};
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring missing = L"C:\\no\\such\\folder\\VardelMissing.exe";
  const struct {
    const wchar_t* kind;
    std::wstring value;
  } kValues[] = {{L"LocalServer32", L"\"" + missing + L"\" -Embedding"}, {L"InprocServer32", self}};
  for (const auto& v : kValues) {
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\" + v.kind).c_str(), 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    const LONG set =
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.value.c_str()),
                       static_cast<DWORD>((v.value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS, set);
  }
  bool present = false;
  EXPECT_EQ("registered LocalServer32 '" + vardel_cli::Narrow(missing.c_str()) +
                "' (the file does not exist); registered InprocServer32 '" +
                vardel_cli::Narrow(self) + "' (present)",
            vardel_cli::RegisteredServers(vardel_cli::Narrow(clsid.c_str()), &present));
  EXPECT_TRUE(present);

  RegDeleteTreeW(HKEY_CURRENT_USER, (key + L"\\InprocServer32").c_str());
  EXPECT_EQ("registered LocalServer32 '" + vardel_cli::Narrow(missing.c_str()) +
                "' (the file does not exist)",
            vardel_cli::RegisteredServers(vardel_cli::Narrow(clsid.c_str()), &present));
  EXPECT_FALSE(present);
  EXPECT_EQ("", vardel_cli::RegisteredServers("VardelSim.NoSuchServer", &present));

  // The tool's message for the failed creation names the missing file.
  try {
    vardel_cli::Session session(false, vardel_cli::Narrow(clsid.c_str()));
    ADD_FAILURE() << "a server whose file is missing was created";
  } catch (const vardel_cli::Failure& f) {
    EXPECT_EQ(vardel_cli::kExitFailed, f.code);
    EXPECT_NE(std::string::npos, std::string(f.what()).find(": registered LocalServer32 '" +
                                                            vardel_cli::Narrow(missing.c_str()) +
                                                            "' (the file does not exist)"))
        << f.what();
    EXPECT_EQ(std::string::npos, std::string(f.what()).find("the class is not registered"))
        << f.what();
  }
}
#endif

}  // namespace

#endif  // VARDEL_SAMPLES_DIR
