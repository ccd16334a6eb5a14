// The COM entry points from several threads at once: registrations,
// creations and revocations of classes of their own, and the ProgID table,
// with every reference given back. Run under ThreadSanitizer by
// scripts/tsan.sh.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "counting_object.h"
#include "platform/platform.h"

namespace {

using vardel_test_support::CountingFactory;

TEST(ComThreads, RegisterCreateAndRevokeConcurrently) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  std::vector<CountingFactory> factories(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &factories, &failures] {
      // Each thread its own class, so that the test objects are never shared.
      const CLSID clsid = {0xC0DE0100u + static_cast<uint32_t>(t),
                           0x7E57,
                           0x4A11,
                           {0x9B, 0x00, 0xC1, 0xA5, 0x5F, 0xAC, 0x71, 0x00}};
      const bool own = t % 2 == 0;  // half initialise, half use the process's apartment
      if (own && CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) ++failures[t];
      for (int i = 0; i < kRounds; ++i) {
        DWORD cookie = 0;
        if (CoRegisterClassObject(clsid, &factories[t], CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie) != S_OK) {
          ++failures[t];
          continue;
        }
#if !defined(_WIN32)
        DWORD name = 0;
        if (platform_com::RegisterProgId(L"VardelTest.Threaded", clsid, &name) != S_OK)
          ++failures[t];
        CLSID found;
        if (CLSIDFromProgID(L"VardelTest.Threaded", &found) != S_OK) ++failures[t];
        if (platform_com::RevokeProgId(name) != S_OK) ++failures[t];
#endif
        void* object = nullptr;
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object) != S_OK) {
          ++failures[t];
        } else {
          static_cast<IUnknown*>(object)->Release();
        }
        if (CoRevokeClassObject(cookie) != S_OK) ++failures[t];
      }
      if (own) CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  CoUninitialize();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, failures[t]) << "thread " << t;
    EXPECT_EQ(1u, factories[t].refs) << "thread " << t;
    EXPECT_EQ(1u, factories[t].product.refs) << "thread " << t;
  }
}

}  // namespace
