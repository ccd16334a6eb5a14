// The platform layer under threads: the module list walked while modules come
// and go, and the live counters summed over threads that count on their own.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/alloc_control.h"
#include "platform/platform.h"

namespace {

// Stand-ins for module handles: one per loading thread.
constexpr int kLoaders = 4;
char g_modules[kLoaders];
HMODULE ModuleHandle(int k) { return reinterpret_cast<HMODULE>(&g_modules[k]); }

// Each loader registers its module with three objects and unloads it again;
// each walker walks the list under the list's lock and checks every object it
// meets. A walk without the lock reads objects that a loader is deleting.
TEST(AfxThreads, ModuleListIsWalkedSafelyWhileModulesComeAndGo) {
  constexpr int kWalkers = 4, kRounds = 1000;
  const int before = AfxGetDynLinkLibraryCount();  // a module of the process may be there
  std::atomic<int> loadersLeft{kLoaders}, walkersReady{0};
  std::atomic<long> strangers{0}, walks{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kLoaders; ++k) {
    threads.emplace_back([k, &loadersLeft, &walkersReady] {
      while (walkersReady < kWalkers) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        AFX_EXTENSION_MODULE state = {};
        if (!AfxInitExtensionModule(state, ModuleHandle(k))) return;
        for (int n = 0; n < 3; ++n) new CDynLinkLibrary(state);
        AfxTermExtensionModule(state);
      }
      --loadersLeft;
    });
  }
  for (int w = 0; w < kWalkers; ++w) {
    threads.emplace_back([&] {
      ++walkersReady;
      while (loadersLeft > 0) {
        {
          AfxGlobalsLock lock(CRIT_DYNLINKLIST);
          int seen = 0, ours = 0;
          for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL, ++seen) {
            for (int k = 0; k < kLoaders; ++k) ours += p->m_hModule == ModuleHandle(k);
          }
          // The count agrees with the walk while the lock is held.
          if (seen != AfxGetDynLinkLibraryCount() || seen - ours != before) ++strangers;
          ++walks;
        }
        std::this_thread::yield();  // lets a waiting loader in (valgrind runs one thread at a time)
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, strangers.load());
  EXPECT_GT(walks.load(), 0);
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
}

// The lock's holder can itself register and unregister (the lock is
// recursive), and the other threads wait for it.
TEST(AfxThreads, HolderOfTheListLockRegistersAndOthersWait) {
  const int before = AfxGetDynLinkLibraryCount();
  AfxGlobalsLock lock(CRIT_DYNLINKLIST);
  std::atomic<bool> registered{false};
  std::thread other([&registered] {
    AFX_EXTENSION_MODULE state = {};
    ASSERT_TRUE(AfxInitExtensionModule(state, ModuleHandle(1)));
    new CDynLinkLibrary(state);  // waits for the lock
    registered = true;
    AfxTermExtensionModule(state);
  });
  AFX_EXTENSION_MODULE mine = {};
  ASSERT_TRUE(AfxInitExtensionModule(mine, ModuleHandle(0)));
  auto* library = new CDynLinkLibrary(mine);
  EXPECT_EQ(library, AfxGetFirstDynLinkLibrary());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(registered.load());
  EXPECT_EQ(before + 1, AfxGetDynLinkLibraryCount());
  AfxTermExtensionModule(mine);
  AfxUnlockGlobals(CRIT_DYNLINKLIST);  // lets the other thread in
  other.join();
  AfxLockGlobals(CRIT_DYNLINKLIST);  // for the guard's unlock
  EXPECT_TRUE(registered.load());
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
}

#if !defined(_WIN32)  // the counters see this layer's strings and arrays only

// Strings, arrays and exception objects made in threads that have ended, and
// freed in other threads, stay in the totals that any thread reads.
TEST(AfxThreads, CountsOfEndedThreadsStayInTheTotals) {
  const long bstrs = platform_alloc::LiveBstrs();
  const long arrays = platform_alloc::LiveSafeArrays();
  const long exceptions = AfxLiveExceptionCount();
  const long requests = platform_alloc::AllocationCount();
  constexpr int kThreads = 6, kEach = 50;
  std::vector<BSTR> strings(kThreads * kEach);
  std::vector<SAFEARRAY*> vectors(kThreads * kEach);
  std::vector<CException*> errors(kThreads * kEach);
  auto make = [&](int t) {
    for (int n = t * kEach; n < (t + 1) * kEach; ++n) {
      strings[n] = SysAllocString(L"made in a worker");
      vectors[n] = SafeArrayCreateVector(VT_I4, 0, 4);
      errors[n] = new COleException;
    }
  };
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t) makers.emplace_back(make, t);
  for (std::thread& t : makers) t.join();
  EXPECT_EQ(bstrs + kThreads * kEach, platform_alloc::LiveBstrs());
  EXPECT_EQ(arrays + kThreads * kEach, platform_alloc::LiveSafeArrays());
  EXPECT_EQ(exceptions + kThreads * kEach, AfxLiveExceptionCount());
  // A string, its array descriptor and its data: three requests each.
  EXPECT_EQ(requests + 3 * kThreads * kEach, platform_alloc::AllocationCount());

  // Freed by other threads, half of them still running when the totals are
  // read.
  std::atomic<bool> hold{true};
  std::atomic<int> finished{0};
  std::vector<std::thread> freers;
  for (int t = 0; t < kThreads; ++t) {
    freers.emplace_back([&, t] {
      for (int n = t * kEach; n < (t + 1) * kEach; ++n) {
        SysFreeString(strings[n]);
        SafeArrayDestroy(vectors[n]);
        errors[n]->Delete();
      }
      ++finished;
      while (t % 2 == 0 && hold) std::this_thread::yield();
    });
  }
  while (finished != kThreads) std::this_thread::yield();
  EXPECT_EQ(bstrs, platform_alloc::LiveBstrs());
  EXPECT_EQ(arrays, platform_alloc::LiveSafeArrays());
  EXPECT_EQ(exceptions, AfxLiveExceptionCount());
  hold = false;
  for (std::thread& t : freers) t.join();
  EXPECT_EQ(bstrs, platform_alloc::LiveBstrs());
  EXPECT_EQ(arrays, platform_alloc::LiveSafeArrays());
  EXPECT_EQ(exceptions, AfxLiveExceptionCount());
}

// A failure armed in one thread fires in another that has been allocating
// all along, and only once.
TEST(AfxThreads, FailureArmedInOneThreadFiresInAnother) {
  std::atomic<int> step{0};
  BSTR first = nullptr, failed = nullptr, after = nullptr;
  std::thread worker([&] {
    SysFreeString(SysAllocString(L"warm"));  // this thread is counting already
    step = 1;
    while (step != 2) std::this_thread::yield();
    failed = SysAllocString(L"fails");
    after = SysAllocString(L"goes through");
  });
  while (step != 1) std::this_thread::yield();
  first = SysAllocString(L"before");
  platform_alloc::FailNth(1);
  step = 2;
  worker.join();
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(nullptr, failed);
  EXPECT_NE(nullptr, after);
  EXPECT_FALSE(platform_alloc::FailureArmed());
  SysFreeString(first);
  SysFreeString(after);
}

#endif

}  // namespace
