// Loading and unloading the DLL at run time: DllMain registers it with the
// platform's extension-module list on process attach and removes it on
// process detach; a refused initialisation refuses the load. This program
// links the class-library DLL only, so that FreeLibrary really unloads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

namespace {

constexpr const wchar_t* kModule = L"VardelServicesWrappersV07.dll";

bool IsRegistered(HMODULE module) {
  AfxGlobalsLock lock(CRIT_DYNLINKLIST);
  for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL)
    if (p->m_hModule == module) return true;
  return false;
}

TEST(ModuleLoadWin, RegistersOnAttachAndLeavesNothingAfterDetach) {
  const int before = AfxGetDynLinkLibraryCount();
  HMODULE module = LoadLibraryW(kModule);
  ASSERT_NE(nullptr, module) << "error " << GetLastError();
  EXPECT_EQ(before + 1, AfxGetDynLinkLibraryCount());
  EXPECT_TRUE(IsRegistered(module));

  // Thread attach and detach change nothing.
  std::thread([] {}).join();
  EXPECT_EQ(before + 1, AfxGetDynLinkLibraryCount());

  // The setters' parameter arrays are reachable by name.
  const auto* parms = reinterpret_cast<const unsigned char*>(
      GetProcAddress(module, "_ZZN28VardelServicesDispatchDriver7SetLongEllE5parms"));
  ASSERT_NE(nullptr, parms);
  EXPECT_EQ(0x03, parms[0]);
  EXPECT_EQ(0x00, parms[1]);

  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(nullptr, GetModuleHandleW(kModule)) << "module still loaded";
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
  EXPECT_FALSE(IsRegistered(module));
}

TEST(ModuleLoadWin, RefusedInitialisationRefusesTheLoad) {
  const int before = AfxGetDynLinkLibraryCount();
  const int failedBefore = AfxGetFailedExtensionModuleCount();
  AfxFailNextExtensionModuleInit(TRUE);
  HMODULE module = LoadLibraryW(kModule);
  EXPECT_EQ(nullptr, module);
  if (module) FreeLibrary(module);
  EXPECT_EQ(nullptr, GetModuleHandleW(kModule));
  EXPECT_EQ(before, AfxGetDynLinkLibraryCount());
  EXPECT_EQ(failedBefore + 1, AfxGetFailedExtensionModuleCount());
  EXPECT_NE(nullptr, AfxGetLastFailedExtensionModule());
}

}  // namespace
