// A client of the local server that makes a root services object, says
// "ready" on its standard output and then waits to be killed: the tests end
// it the hard way, as a crash would, and watch the server go.
#include <cstdio>

#include "sim/VardelSimulator.h"

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  IDispatch* root = nullptr;
  const HRESULT hr = CoCreateInstance(vardel_sim::kServicesClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IDispatch, reinterpret_cast<void**>(&root));
  std::printf(SUCCEEDED(hr) ? "ready\n" : "failed 0x%08lX\n", static_cast<unsigned long>(hr));
  std::fflush(stdout);
  if (FAILED(hr)) return 1;
  Sleep(INFINITE);
  root->Release();
  return 0;
}
