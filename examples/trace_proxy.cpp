// The tracing proxy in front of the simulator's root object: every automation
// call that the wrappers make, and every object handed out on the way, is
// printed (here to standard output). Run it from the source tree's top folder.
#include <cstdio>
#include <memory>

#include "VardelServicesWrappersV07.h"
#include "sim/VardelSimulator.h"
#include "tools/trace/TraceDispatch.h"

int main() {
  long status = 0;
  {
    auto log = std::make_shared<vardel_trace::TraceLog>(stdout);  // or a std::ostream
    IDispatch* root = vardel_sim::CreateServices();
    // The proxy takes over the reference to root; the wrapper takes the proxy's.
    IDispVardelServices services(vardel_trace::WrapDispatch(root, TRUE, log), TRUE);

    IDispatch* p = nullptr;
    status = services.Open(L"samples/line3.vdx", &p);  // the controller comes back traced
    IDispController controller(p, TRUE);
    CString name;
    if (status >= 0) status = controller.GetName(&name);
    if (status >= 0) std::printf("controller %ls\n", static_cast<LPCWSTR>(name));
  }
  return status >= 0 && vardel_sim::LiveObjects() == 0 ? 0 : 1;
}
