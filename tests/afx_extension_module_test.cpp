// Extension-module records and the process-wide list of registered modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace {

// Stand-ins for module handles: distinct addresses that no real module has.
char g_moduleA;
char g_moduleB;
char g_resource;
const HMODULE kModuleA = reinterpret_cast<HMODULE>(&g_moduleA);
const HMODULE kModuleB = reinterpret_cast<HMODULE>(&g_moduleB);
const HMODULE kResource = reinterpret_cast<HMODULE>(&g_resource);

// The list as a host reads it: the first object, then m_pNextDLL, under
// the list's lock.
std::vector<CDynLinkLibrary*> RegisteredLibraries() {
  std::vector<CDynLinkLibrary*> out;
  AfxGlobalsLock lock(CRIT_DYNLINKLIST);
  for (CDynLinkLibrary* p = AfxGetFirstDynLinkLibrary(); p; p = p->m_pNextDLL) out.push_back(p);
  return out;
}

bool IsRegistered(const CDynLinkLibrary* library) {
  const auto all = RegisteredLibraries();
  return std::find(all.begin(), all.end(), library) != all.end();
}

// Other code in the process (a loaded module) may have registered itself: a
// test looks at what it adds and leaves the list as it found it.
class AfxExtensionModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = RegisteredLibraries(); }
  void TearDown() override {
    EXPECT_EQ(RegisteredLibraries(), before_);
    EXPECT_EQ(AfxGetDynLinkLibraryCount(), static_cast<int>(before_.size()));
  }

  std::vector<CDynLinkLibrary*> before_;
};

TEST_F(AfxExtensionModuleTest, InitFillsTheRecordOnceAndRefusesANullModule) {
  AFX_EXTENSION_MODULE state = {};
  EXPECT_FALSE(AfxInitExtensionModule(state, nullptr));
  EXPECT_FALSE(state.bInitialized);

  ASSERT_TRUE(AfxInitExtensionModule(state, kModuleA));
  EXPECT_TRUE(state.bInitialized);
  EXPECT_EQ(state.hModule, kModuleA);
  EXPECT_EQ(state.hResource, kModuleA);

  // A second initialisation keeps the record as it is.
  state.hResource = kResource;
  EXPECT_TRUE(AfxInitExtensionModule(state, kModuleB));
  EXPECT_EQ(state.hModule, kModuleA);
  EXPECT_EQ(state.hResource, kResource);

  AfxTermExtensionModule(state);
  EXPECT_FALSE(state.bInitialized);
}

TEST_F(AfxExtensionModuleTest, RegistrationObjectIsOnTheListUntilDeleted) {
  AFX_EXTENSION_MODULE state = {};
  ASSERT_TRUE(AfxInitExtensionModule(state, kModuleA));
  state.hResource = kResource;
  auto* library = new CDynLinkLibrary(state);
  EXPECT_EQ(library->m_hModule, kModuleA);
  EXPECT_EQ(library->m_hResource, kResource);
  EXPECT_FALSE(library->m_bSystem);
  EXPECT_TRUE(IsRegistered(library));
  EXPECT_EQ(AfxGetDynLinkLibraryCount(), static_cast<int>(before_.size()) + 1);
  EXPECT_EQ(RegisteredLibraries().size(), before_.size() + 1);

  auto* byHandles = new CDynLinkLibrary(kModuleB, kResource);
  EXPECT_EQ(byHandles->m_hModule, kModuleB);
  EXPECT_EQ(byHandles->m_hResource, kResource);
  EXPECT_TRUE(IsRegistered(byHandles));

  delete library;  // leaves the list on its own
  EXPECT_FALSE(IsRegistered(library));
  EXPECT_TRUE(IsRegistered(byHandles));
  delete byHandles;
  AfxTermExtensionModule(state);
}

TEST_F(AfxExtensionModuleTest, TermDeletesTheModulesOwnObjectsOnly) {
  AFX_EXTENSION_MODULE a = {};
  AFX_EXTENSION_MODULE b = {};
  ASSERT_TRUE(AfxInitExtensionModule(a, kModuleA));
  ASSERT_TRUE(AfxInitExtensionModule(b, kModuleB));
  // The list owns the objects: a module makes them with new and never deletes them.
  new CDynLinkLibrary(a);
  auto* b1 = new CDynLinkLibrary(b);
  new CDynLinkLibrary(a, TRUE);
  EXPECT_EQ(AfxGetDynLinkLibraryCount(), static_cast<int>(before_.size()) + 3);

  AfxTermExtensionModule(a);  // deletes both of a's objects
  EXPECT_FALSE(a.bInitialized);
  EXPECT_EQ(a.hModule, nullptr);
  std::vector<CDynLinkLibrary*> expected = before_;
  expected.insert(expected.begin(), b1);
  auto now = RegisteredLibraries();
  std::sort(now.begin(), now.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(now, expected);

  AfxTermExtensionModule(a);  // already terminated: nothing happens
  EXPECT_TRUE(IsRegistered(b1));
  AfxTermExtensionModule(b);
  EXPECT_FALSE(b.bInitialized);
}

TEST_F(AfxExtensionModuleTest, TermOfAModuleNeverInitialisedDeletesNothing) {
  AFX_EXTENSION_MODULE initialised = {};
  ASSERT_TRUE(AfxInitExtensionModule(initialised, kModuleA));
  auto* library = new CDynLinkLibrary(initialised);
  AFX_EXTENSION_MODULE never = {};
  never.hModule = kModuleA;  // same handle, but not initialised
  AfxTermExtensionModule(never);
  EXPECT_TRUE(IsRegistered(library));
  AfxTermExtensionModule(initialised);
  EXPECT_FALSE(IsRegistered(library));
}

}  // namespace
