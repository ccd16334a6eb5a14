// Status codes as user code compares and prints them: the parts of an
// HRESULT, HRESULT_FROM_WIN32, and FormatMessageW's text of a status. The
// same lines run against the system's own on Windows, where only the texts
// themselves differ (Wine's are not Windows' own).
#include <gtest/gtest.h>

#include <string>

#include "ole_counters.h"
#include "platform/platform.h"

namespace {

using vardel_test_support::kOwnOleLayer;

TEST(StatusCodes, Win32CodesBecomeTheStatusesTheServerAnswers) {
  struct Row {
    unsigned long code;
    HRESULT status;
  };
  const Row rows[] = {
      {ERROR_SUCCESS, S_OK},
      {ERROR_FILE_NOT_FOUND, static_cast<HRESULT>(0x80070002u)},
      {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
      {ERROR_INVALID_DATA, static_cast<HRESULT>(0x8007000Du)},
      {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},
      {ERROR_WRITE_FAULT, static_cast<HRESULT>(0x8007001Du)},
      {ERROR_INVALID_PARAMETER, E_INVALIDARG},
      {ERROR_NOT_FOUND, static_cast<HRESULT>(0x80070490u)},
      {static_cast<unsigned long>(E_FAIL), E_FAIL},  // an HRESULT stays as it is
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.status, HRESULT_FROM_WIN32(r.code)) << r.code;
    if (r.code != 0 && HRESULT_FACILITY(r.status) == FACILITY_WIN32) {
      EXPECT_EQ(static_cast<long>(r.code), HRESULT_CODE(r.status));
      EXPECT_EQ(SEVERITY_ERROR, HRESULT_SEVERITY(r.status));
      EXPECT_TRUE(FAILED(r.status));
      EXPECT_TRUE(IS_ERROR(r.status));
    }
  }
  EXPECT_EQ(E_INVALIDARG, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FACILITY_DISPATCH, HRESULT_FACILITY(DISP_E_EXCEPTION));
  EXPECT_FALSE(IS_ERROR(S_FALSE));
}

// A wrapper member answers `long`: held in a long, a failure still equals its
// HRESULT, which is how a test compares it on every system.
TEST(StatusCodes, ALongStatusComparesWithItsHresult) {
  const long status = static_cast<HRESULT>(0x80070002u);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), status);
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), status);
  EXPECT_LT(status, 0);
}

std::wstring Message(DWORD id) {
  wchar_t buffer[512];
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 512, nullptr);
  return n ? std::wstring(buffer, n) : std::wstring();
}

TEST(StatusCodes, FormatMessageGivesTheSystemsTextOfAStatus) {
  struct Row {
    DWORD id;
    const wchar_t* text;  // this layer's, which are Windows' own
  };
  const Row rows[] = {
      {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
      {0x80070002u, L"The system cannot find the file specified.\r\n"},
      {0x80070005u, L"Access is denied.\r\n"},
      {0x8007000Du, L"The data is invalid.\r\n"},
      {0x8007001Du, L"The system cannot write to the specified device.\r\n"},
      {0x80070057u, L"The parameter is incorrect.\r\n"},
      {0x80070490u, L"Element not found.\r\n"},
      {0x80004005u, L"Unspecified error\r\n"},
      {0x8000FFFFu, L"Catastrophic failure\r\n"},
      {0x80020003u, L"Member not found.\r\n"},
      {0x80020005u, L"Type mismatch.\r\n"},
      {0x80020009u, L"Exception occurred.\r\n"},
      {0x80040154u, L"Class not registered\r\n"},
  };
  for (const Row& r : rows) {
    const std::wstring text = Message(r.id);
    // Wine's message table lacks the texts of most statuses outside
    // FACILITY_WIN32 (E_UNEXPECTED, DISP_E_...); Windows' has them.
    const bool win32 = r.id < 0x10000u || HRESULT_FACILITY(r.id) == FACILITY_WIN32;
    if (!kOwnOleLayer && !win32 && text.empty()) continue;
    ASSERT_GE(text.size(), 3u) << std::hex << r.id;
    EXPECT_EQ(L"\r\n", text.substr(text.size() - 2)) << std::hex << r.id;
    if (kOwnOleLayer) {
      EXPECT_EQ(r.text, text) << std::hex << r.id;
    }
  }
}

TEST(StatusCodes, FormatMessageAllocatesOrRefusesAsTheSystemDoes) {
  LPWSTR allocated = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, 0x80070005u, 0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(0u, n);
  ASSERT_NE(nullptr, allocated);
  EXPECT_EQ(Message(0x80070005u), std::wstring(allocated, n));
  EXPECT_EQ(nullptr, LocalFree(allocated));

  wchar_t tiny[4];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               0x80070005u, 0, tiny, 4, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

  wchar_t buffer[64];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               0x8004FEDCu, 0, buffer, 64, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
}

}  // namespace
