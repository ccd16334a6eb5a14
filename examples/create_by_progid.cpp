// The application's code gets the services server by ProgID, as it does in
// production; a test around it registers the simulator under that name for
// the process first. Run it from the source tree's top folder.
#include <cstdio>

#include "VardelServicesWrappersV07.h"
#include "platform/ole/scoped.h"
#include "sim/VardelSimulator.h"

// The application's code: it names its server and knows nothing of the
// simulator. Answers the first failing status.
static long ReadTemperature(CString* value) {
  IDispVardelServices services;
  COleException error;
  if (!services.CreateDispatch(L"VardelSim.Services", &error))
    return error.m_sc;  // CO_E_CLASSSTRING: no such ProgID; REGDB_E_CLASSNOTREG ...

  IDispatch* p = nullptr;
  long status = services.Open(L"samples/line3.vdx", &p);  // DISPID 100
  if (status < 0) return status;
  IDispController controller(p, TRUE);

  p = nullptr;
  if ((status = controller.CreateDataServer(&p)) < 0) return status;  // DISPID 150
  IDispDataServer dataServer(p, TRUE);

  p = nullptr;
  if ((status = dataServer.Add(0, L"Line3_Temperature", 0, &p)) < 0) return status;
  IDispDataItem item(p, TRUE);
  return item.GetFormattedValueString(0, value);  // DISPID 16
}

int main() {
  platform_ole::ScopedComInit com;            // COM on this thread, as every client needs
  vardel_sim::ProcessRegistration simulator;  // VardelSim.Services is the simulator now
  if (simulator.status() < 0) return 1;

  CString value;
  const long status = ReadTemperature(&value);
  if (status < 0) {
    std::fprintf(stderr, "status 0x%08lX\n", static_cast<unsigned long>(status) & 0xFFFFFFFFul);
    return 1;
  }
  std::printf("%ls\n", static_cast<LPCWSTR>(value));  // 21.5
  return 0;
}
