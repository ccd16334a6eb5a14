// Points the simulator tests of this program at the local server: the EXE
// is registered for the run, and each test's root services object comes
// through COM from the server in another process, so that every call, its
// by-reference arguments, strings, arrays, enumerators and exceptions cross
// the process boundary. After each test the server must end: it does so
// only once every object it handed out has been released.
#include <gtest/gtest.h>

#include "com_server_support.h"
#include "sim_support.h"

namespace com_server_tests {
namespace {

IDispatch* RootFromLocalServer() {
  IDispatch* root = nullptr;
  const HRESULT hr = CoCreateInstance(vardel_sim::kServicesClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IDispatch, reinterpret_cast<void**>(&root));
  EXPECT_EQ(S_OK, hr) << std::hex << hr;
  // A proxy, not the object itself: only a proxy has the client's security.
  IClientSecurity* security = nullptr;
  if (root &&
      root->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security)) == S_OK)
    security->Release();
  EXPECT_NE(nullptr, security) << "the root object is not a proxy";
  return root;
}

void ServerEnds() { EXPECT_TRUE(NoServerRunning()) << "the local server still holds objects"; }

class LocalServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(0, RunProgram(Quoted(ExePath()) + L" /RegServer"));
    sim_tests::RootSource& source = sim_tests::TestRootSource();
    source.make = &RootFromLocalServer;
    source.inProcess = false;
    source.afterTest = &ServerEnds;
  }
  void TearDown() override {
    EXPECT_EQ(0, RunProgram(Quoted(ExePath()) + L" /UnregServer"));
    CoUninitialize();
  }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LocalServerEnvironment);

}  // namespace
}  // namespace com_server_tests
