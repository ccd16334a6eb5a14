// The typical request against the in-process simulator: open the sample
// project, make a data server, add a tag as a data item and print its
// formatted value. Run it from the source tree's top folder.
#include <cstdio>

#include "VardelServicesWrappersV07.h"
#include "sim/VardelSimulator.h"

// Prints a failed member's status and the wrapper's description.
static bool Ok(long status, VardelServicesDispatchDriver& wrapper) {
  if (status < 0)
    std::fprintf(stderr, "status 0x%08lX: %ls\n", static_cast<unsigned long>(status) & 0xFFFFFFFFul,
                 static_cast<LPCWSTR>(wrapper.GetErrorDescription()));
  return status >= 0;
}

// Every wrapper releases the one reference it holds when it goes.
static bool ReadTemperature(CString* value) {
  IDispVardelServices services(vardel_sim::CreateServices(), TRUE);  // takes the reference over

  IDispatch* p = nullptr;
  if (!Ok(services.Open(L"samples/line3.vdx", &p), services)) return false;  // DISPID 100
  IDispController controller(p, TRUE);

  p = nullptr;
  if (!Ok(controller.CreateDataServer(&p), controller)) return false;  // DISPID 150
  IDispDataServer dataServer(p, TRUE);

  p = nullptr;
  if (!Ok(dataServer.Add(0, L"Line3_Temperature", 0, &p), dataServer)) return false;  // DISPID 100
  IDispDataItem item(p, TRUE);

  return Ok(item.GetFormattedValueString(0, value), item);  // DISPID 16
}

int main() {
  CString value;
  const bool ok = ReadTemperature(&value);
  if (ok) std::printf("%ls\n", static_cast<LPCWSTR>(value));  // 21.5

  const long alive = vardel_sim::LiveObjects();  // simulator objects alive now: 0
  if (alive != 0) std::fprintf(stderr, "%ld simulator objects still alive\n", alive);
  return ok && alive == 0 ? 0 : 1;
}
