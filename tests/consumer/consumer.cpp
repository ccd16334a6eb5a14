// Opens the installed sample project through the simulator, reads a tag,
// writes another one and reads it back. Exit status 0 when all of it worked.
// With VARDEL_CONSUMER_PROGID (Windows) it does the same once more through
// the simulator's registered COM server, reached by its ProgID.
//   consumer [PROJECT]   (default: the installed sample)
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "VardelServicesWrappersV07.h"
#include "platform/ole/scoped.h"
#include "sim/VardelSimulator.h"

#ifndef VARDEL_NO_FAKE
long ConsumerFakeCalls();
#endif

namespace {

bool Ok(const char* what, long status, VardelServicesDispatchDriver& wrapper) {
  if (status < 0)
    std::fprintf(stderr, "%s: status 0x%08lX: %ls\n", what,
                 static_cast<unsigned long>(status) & 0xFFFFFFFFul,
                 static_cast<LPCWSTR>(wrapper.GetErrorDescription()));
  return status >= 0;
}

// The tag's formatted value (decimal style) through a data item.
bool Read(IDispDataServer& dataServer, LPCWSTR tag, CString* value, IDispDataItem& item) {
  IDispatch* p = nullptr;
  if (!Ok("Add", dataServer.Add(0, tag, 0, &p), dataServer)) return false;
  item.AttachDispatch(p, TRUE);
  return Ok("GetFormattedValueString", item.GetFormattedValueString(0, value), item);
}

bool Run(const wchar_t* project, IDispVardelServices& services) {
  IDispatch* p = nullptr;
  if (!Ok("Open", services.Open(project, &p), services)) return false;
  IDispController controller(p, TRUE);
  p = nullptr;
  if (!Ok("CreateDataServer", controller.CreateDataServer(&p), controller)) return false;
  IDispDataServer dataServer(p, TRUE);

  CString text;
  IDispDataItem temperature;
  if (!Read(dataServer, L"Line3_Temperature", &text, temperature)) return false;
  std::printf("Line3_Temperature = %ls\n", static_cast<LPCWSTR>(text));

  // An INT tag: two bytes, little-endian. Only the simulator's copy changes.
  IDispDataItem speed;
  if (!Read(dataServer, L"Line3_ConveyorSpeed", &text, speed)) return false;
  const BYTE bytes[] = {0xD2, 0x04};  // 1234
  if (!Ok("WriteRawValue", speed.WriteRawValue(bytes, 2, 0), speed)) return false;
  if (!Ok("GetFormattedValueString", speed.GetFormattedValueString(0, &text), speed)) return false;
  std::printf("Line3_ConveyorSpeed = %ls\n", static_cast<LPCWSTR>(text));
  return std::wcscmp(text, L"1234") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t project[4096];
  const char* path = argc > 1 ? argv[1] : VARDEL_SAMPLE;
  const std::size_t length = std::mbstowcs(project, path, sizeof project / sizeof project[0]);
  if (length == static_cast<std::size_t>(-1) || length == sizeof project / sizeof project[0])
    return 1;
  bool ok;
  {
    IDispVardelServices services(vardel_sim::CreateServices(), TRUE);
    ok = Run(project, services);
  }
#ifdef VARDEL_CONSUMER_PROGID
  {
    platform_ole::ScopedComInit com;
    IDispVardelServices services;
    COleException error;
    if (!services.CreateDispatch(L"VardelSim.Services", &error)) {
      std::fprintf(stderr, "CreateDispatch(VardelSim.Services): status 0x%08lX\n",
                   static_cast<unsigned long>(error.m_sc) & 0xFFFFFFFFul);
      ok = false;
    } else {
      std::printf("through the registered server:\n");
      ok = Run(project, services) && ok;
    }
  }
#endif
#ifndef VARDEL_NO_FAKE
  ok = ok && ConsumerFakeCalls() == 0;
#endif
  const long alive = vardel_sim::LiveObjects();
  if (alive != 0) std::fprintf(stderr, "%ld simulator objects still alive\n", alive);
  return ok && alive == 0 ? 0 : 1;
}
