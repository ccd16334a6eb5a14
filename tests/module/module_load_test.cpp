// Loading and unloading the module at run time: it registers with the
// platform's extension-module list on load and is gone after unload. This
// program links the platform layer only, so that dlclose really unloads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

bool IsRegistered(HMODULE module) {
  AfxGlobalsLock lock(CRIT_DYNLINKLIST);
  for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL)
    if (p->m_hModule == module) return true;
  return false;
}

HMODULE BaseOf(void* handle) {
  // Any exported name of the module gives its load address.
  void* symbol = dlsym(handle, "_ZN28VardelServicesDispatchDriver12LoadTypeInfoEv");
  Dl_info info;
  if (!symbol || dladdr(symbol, &info) == 0) return nullptr;
  return info.dli_fbase;
}

TEST(ModuleLoad, RegistersOnLoadAndLeavesNothingAfterUnload) {
  const int before = AfxGetDynLinkLibraryCount();
  void* handle = dlopen(VARDEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle) << dlerror();
  const HMODULE module = BaseOf(handle);
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(before + 1, AfxGetDynLinkLibraryCount());
  EXPECT_TRUE(IsRegistered(module));

  // Threads coming and going between load and unload change nothing.
  std::thread([] {}).join();
  EXPECT_EQ(before + 1, AfxGetDynLinkLibraryCount());

  // The setters' parameter arrays are reachable by name.
  const unsigned char* parms = static_cast<const unsigned char*>(
      dlsym(handle, "_ZZN28VardelServicesDispatchDriver7SetLongEllE5parms"));
  ASSERT_NE(nullptr, parms);
  EXPECT_EQ(0x03, parms[0]);
  EXPECT_EQ(0x00, parms[1]);

  ASSERT_EQ(0, dlclose(handle));
  EXPECT_EQ(nullptr, dlopen(VARDEL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD)) << "module still loaded";
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
  EXPECT_FALSE(IsRegistered(module));
}

TEST(ModuleLoad, RefusedInitialisationRegistersNothingAndIsVisible) {
  const int before = AfxGetDynLinkLibraryCount();
  const int failedBefore = AfxGetFailedExtensionModuleCount();
  AfxFailNextExtensionModuleInit(TRUE);
  void* handle = dlopen(VARDEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle) << dlerror();
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
  EXPECT_EQ(failedBefore + 1, AfxGetFailedExtensionModuleCount());
  EXPECT_EQ(BaseOf(handle), AfxGetLastFailedExtensionModule());
  ASSERT_EQ(0, dlclose(handle));
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
}

// Hosts walk the list on some threads while another loads and unloads the
// module: each walk holds the list's lock, and meets only live objects.
TEST(ModuleLoad, ListIsWalkedWhileTheModuleComesAndGoes) {
  const int before = AfxGetDynLinkLibraryCount();
  std::atomic<bool> done{false};
  std::atomic<long> walks{0}, wrong{0};
  std::vector<std::thread> walkers;
  for (int w = 0; w < 3; ++w) {
    walkers.emplace_back([&] {
      while (!done) {
        {
          AfxGlobalsLock lock(CRIT_DYNLINKLIST);
          int seen = 0;
          for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL)
            seen += p->m_hModule != nullptr;
          if (seen != AfxGetDynLinkLibraryCount() || seen < before || seen > before + 1) ++wrong;
          ++walks;
        }
        std::this_thread::yield();  // lets the loader in (valgrind runs one thread at a time)
      }
    });
  }
  // On a loaded machine the walkers may not have started yet.
  while (walks == 0) std::this_thread::yield();
  for (int k = 0; k < 20; ++k) {
    void* handle = dlopen(VARDEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    std::this_thread::yield();
    ASSERT_EQ(0, dlclose(handle));
  }
  done = true;
  for (std::thread& t : walkers) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(walks.load(), 0);
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
}

}  // namespace
