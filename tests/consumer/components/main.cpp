// Uses one thing of each component it was built with, so that each one's
// headers and libraries are seen to work alone. Exit status 0 on success.
#include "VardelServicesWrappersV07.h"
#ifdef VARDEL_COMPONENT_sim
#include "sim/VardelSimulator.h"
#endif
#ifdef VARDEL_COMPONENT_testing
#include "testing/fake_server.h"
#endif
#ifdef VARDEL_COMPONENT_trace
#include "tools/trace/TraceDispatch.h"
#endif

int main() {
  IDispVardelServices services;
  int failures = services.m_lpDispatch == nullptr ? 0 : 1;
#ifdef VARDEL_COMPONENT_sim
  services.AttachDispatch(vardel_sim::CreateServices(), TRUE);
  if (services.m_lpDispatch == nullptr) ++failures;
  services.ReleaseDispatch();
  if (vardel_sim::LiveObjects() != 0) ++failures;
#endif
#ifdef VARDEL_COMPONENT_testing
  {
    vardel_testing::FakeServer server;
    IDispController controller(&server, FALSE);
    long uid = 0;
    server.On(120, vardel_testing::Answer::Ok(vardel_testing::Value::I4(3)));
    if (controller.StringToUId(L"Tag", &uid) != S_OK || uid != 3) ++failures;
  }
#endif
#ifdef VARDEL_COMPONENT_trace
  if (vardel_trace::LiveProxies() != 0) ++failures;
#endif
  return failures;
}
