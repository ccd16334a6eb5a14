// A client of the simulator's COM servers in a process of its own, for what
// the test program cannot do in its own process:
//   com_server_client hold          makes a root object in the local server,
//                                   says "ready", then waits to be killed (the
//                                   tests end it the hard way, as a crash would)
//   com_server_client mta PROJECT   in the multithreaded apartment, makes the
//                                   root object in the DLL and prints whether
//                                   it is a proxy and the typical request's value
#include <cstdio>
#include <cstring>
#include <string>

#include "VardelServicesWrappersV07.h"
#include "com_server_support.h"

namespace {

int Hold() {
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

// Its own process: the apartment COM makes for the DLL's objects keeps the
// DLL loaded for as long as the process lives.
int MultithreadedRead(const char* project) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  {
    IDispVardelServices services;
    COleException error;
    if (!services.CreateDispatch(vardel_sim::kServicesProgId, &error)) {
      std::printf("failed 0x%08lX\n", static_cast<unsigned long>(error.m_sc));
      return 1;
    }
    IClientSecurity* security = nullptr;
    const bool proxy = services.m_lpDispatch->QueryInterface(
                           IID_IClientSecurity, reinterpret_cast<void**>(&security)) == S_OK;
    if (security) security->Release();
    const std::wstring value = com_server_tests::TypicalRequest(
        services, std::wstring(project, project + std::strlen(project)));
    std::printf("%s %ls\n", proxy ? "proxy" : "direct", value.c_str());
  }
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "hold") == 0) return Hold();
  if (argc == 3 && std::strcmp(argv[1], "mta") == 0) return MultithreadedRead(argv[2]);
  std::fprintf(stderr, "usage: com_server_client hold | mta PROJECT\n");
  return 2;
}
