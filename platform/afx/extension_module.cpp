// Extension-module records and the process-wide list of registered modules.
#include <mutex>

#include "platform/afx/afx.h"

namespace {
std::recursive_mutex g_globalLocks[CRIT_MAX];
// This is an alias for one slot of the array, so a thread that calls
// AfxLockGlobals(CRIT_DYNLINKLIST) holds the same mutex that guards the list and the counters
// here. Because it is recursive, that thread can still call the functions below.
std::recursive_mutex& g_listLock = g_globalLocks[CRIT_DYNLINKLIST];
CDynLinkLibrary* g_firstLibrary = nullptr;
int g_libraryCount = 0;
int g_failedInits = 0;
HMODULE g_lastFailed = nullptr;
bool g_failNextInit = false;

BOOL RefuseInit(HMODULE hModule) {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  ++g_failedInits;
  g_lastFailed = hModule;
  return FALSE;
}

void Link(CDynLinkLibrary* library) {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  library->m_pNextDLL = g_firstLibrary;
  g_firstLibrary = library;
  ++g_libraryCount;
}

void Unlink(CDynLinkLibrary* library) {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  // Walking the links rather than the nodes lets the head and a middle node be removed by the same
  // assignment. A library that is not in the list leaves the count alone.
  for (CDynLinkLibrary** link = &g_firstLibrary; *link; link = &(*link)->m_pNextDLL) {
    if (*link == library) {
      *link = library->m_pNextDLL;
      --g_libraryCount;
      return;
    }
  }
}
}  // namespace

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule),
      m_hResource(state.hResource),
      m_bSystem(bSystem),
      m_pNextDLL(nullptr) {
  // Linking comes last, when the members that walkers read are already set.
  Link(this);
}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource)
    : m_hModule(hModule), m_hResource(hResource), m_bSystem(FALSE), m_pNextDLL(nullptr) {
  Link(this);
}

CDynLinkLibrary::~CDynLinkLibrary() { Unlink(this); }

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
  bool failOnRequest = false;
  {
    // The request is read and cleared in one hold, so a single call consumes it, even one that
    // would be refused anyway for a null handle.
    std::lock_guard<std::recursive_mutex> lock(g_listLock);
    failOnRequest = g_failNextInit;
    g_failNextInit = false;
  }
  if (!hModule || failOnRequest) return RefuseInit(hModule);
  // A repeated call succeeds but keeps the handles of the first one, even if hModule differs.
  if (state.bInitialized) return TRUE;
  state.hModule = hModule;
  state.hResource = hModule;
  state.pFirstSharedClass = nullptr;
  state.pFirstSharedFactory = nullptr;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL /*bAll*/) {
  if (!state.bInitialized) return;
  {
    // Found and deleted under one hold of the lock: a walker never meets an
    // object that is being destroyed.
    std::lock_guard<std::recursive_mutex> lock(g_listLock);
    // The search restarts at the head after each deletion, since the deleted node's next pointer
    // is gone. One module may have several libraries, and all of them go.
    for (;;) {
      CDynLinkLibrary* found = nullptr;
      for (CDynLinkLibrary* p = g_firstLibrary; p; p = p->m_pNextDLL) {
        if (p->m_hModule == state.hModule) {
          found = p;
          break;
        }
      }
      if (!found) break;
      // The destructor takes the lock again through Unlink, which works only because the mutex is
      // recursive.
      delete found;  // unlinks itself
    }
  }
  state.bInitialized = FALSE;
  state.hModule = nullptr;
  state.hResource = nullptr;
  state.pFirstSharedClass = nullptr;
  state.pFirstSharedFactory = nullptr;
}

void AfxLockGlobals(int nLockType) {
  if (nLockType >= 0 && nLockType < CRIT_MAX) g_globalLocks[nLockType].lock();
}

void AfxUnlockGlobals(int nLockType) {
  if (nLockType >= 0 && nLockType < CRIT_MAX) g_globalLocks[nLockType].unlock();
}

// The lock is released on return, so a caller that walks the list needs
// AfxLockGlobals(CRIT_DYNLINKLIST) around the whole walk.
CDynLinkLibrary* AfxGetFirstDynLinkLibrary() {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  return g_firstLibrary;
}

int AfxGetDynLinkLibraryCount() {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  return g_libraryCount;
}

int AfxGetFailedExtensionModuleCount() {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  return g_failedInits;
}

// Null can mean no refusal yet or a refused null handle; the failure count tells them apart.
HMODULE AfxGetLastFailedExtensionModule() {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  return g_lastFailed;
}

void AfxFailNextExtensionModuleInit(BOOL fail) {
  std::lock_guard<std::recursive_mutex> lock(g_listLock);
  g_failNextInit = fail != FALSE;
}
