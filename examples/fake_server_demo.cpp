// Drives a dispatch driver against the scripted fake server and prints every
// call that reached the server, with the status and error description that
// came back.
#include <cstdio>
#include <sstream>

#include "VardelServicesWrappersV07.h"
#include "testing/fake_server.h"

using vardel_testing::Answer;
using vardel_testing::FakeServer;
using vardel_testing::Value;

namespace {

// A null pointer gives an empty string, and a character of 128 or more becomes '?', so the output
// stays plain ASCII whatever the locale.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// The status argument is the driver call itself. It has finished before this body runs, so the
// description read here belongs to that call.
void Report(const char* what, long status, VardelServicesDispatchDriver& driver) {
  // Where long has 64 bits a negative status is sign-extended; the mask keeps the low 32 bits, so
  // 0x80042001 prints with eight digits.
  std::printf("%-34s status 0x%08lX  description \"%s\"\n", what,
              static_cast<unsigned long>(status) & 0xFFFFFFFFul,
              Narrow(driver.GetErrorDescription()).c_str());
}

}  // namespace

int main() {
  FakeServer server;
  server.On(1, DISPATCH_PROPERTYGET, Answer::Ok(Value::Str(L"Line_3_Controller")));
  server.On(21, DISPATCH_PROPERTYGET, Answer::Ok(Value::I4(4711)));
  server.On(140,
            Answer::Exception(static_cast<SCODE>(0x80042001u), L"The controller is not connected"));

  {
    // FALSE leaves the server's first reference with the server. The inner scope ends the driver
    // before the count is read below.
    VardelServicesDispatchDriver driver(&server, FALSE);

    CString name;
    Report("GetString(1) -> name", driver.GetString(1, &name), driver);
    std::printf("  name = \"%s\"\n", Narrow(name).c_str());

    long uid = 0;
    Report("GetLong(21) -> uid", driver.GetLong(21, &uid), driver);
    std::printf("  uid = %ld\n", uid);

    Report("SetString(2, description)", driver.SetString(2, L"Packaging line"), driver);
    Report("SetShort(30, -1)", driver.SetShort(30, -1), driver);

    // The markers join into one string that types the trailing arguments in order: L"COM1" as a
    // string, TRUE as a boolean.
    static const BYTE parms[] = VTS_BSTR VTS_BOOL;
    Report("InvokeHelperHR(140, method)",
           driver.InvokeHelperHR(140, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, L"COM1", TRUE),
           driver);

    long* missing = nullptr;
    Report("GetLong(21, null)", driver.GetLong(21, missing), driver);
  }

  std::printf("\nCalls received by the server:\n");
  for (const auto& call : server.Calls()) {
    std::ostringstream line;
    line << call;
    std::printf("  %s\n", line.str().c_str());
  }
  std::printf("\nServer reference count after the driver is gone: %ld\n", server.RefCount());
  return server.RefCount() == 1 ? 0 : 1;
}
