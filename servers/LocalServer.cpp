// The simulator as a local COM server (VardelSimServer.exe).
//
//   VardelSimServer.exe /RegServer          writes LocalServer32 and the ProgID
//   VardelSimServer.exe /UnregServer        removes them again
//   VardelSimServer.exe -Embedding [/IdleTimeout MS]   as COM starts it
//
// The simulator's objects live on the main thread, a single-threaded
// apartment: COM brings every call there, so the objects of a project are
// used by one thread at a time. A WaitForData that waits goes on
// dispatching the calls that come in meanwhile (CoWaitForMultipleHandles,
// sim/Wait.h), so one waiting client does not hold up the others. The
// clock control class (VardelSim.Clock) is registered beside it, its
// objects in the watching thread's apartment. The class is registered from a second
// thread in the multithreaded apartment, whose factory hands each creation
// on to the simulator's factory on the main thread: activation calls arrive
// there on the RPC thread that carries them, which tells the calling
// process. That thread also ends the server:
//   - when the last object is released (no object, no lock, after at least
//     one creation);
//   - after the idle time with no object, when nothing was ever created;
//   - when every process that created an object or locked the server has
//     ended (a client that crashed never releases its references), however
//     many there were (servers/ClientWatch.h). This holds only where the
//     caller of every activation was known.
// The platform first: it sets up the system headers.
#include "sim/VardelSimulator.h"

#include <rpc.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "servers/ClientWatch.h"
#include "servers/Registration.h"

namespace {

constexpr DWORD kDefaultIdleMs = 30000;
constexpr DWORD kPollMs = 20;

// What the activation calls and the watching thread share.
class ServerState {
 public:
  // Before a creation or lock: false once the server is closing.
  bool BeginCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return false;
    ++callsInFlight_;
    NoteCallerLocked();
    return true;
  }
  void EndCall(bool created) {
    std::lock_guard<std::mutex> lock(mutex_);
    --callsInFlight_;
    if (created) used_ = true;
  }
  // Closes the server when idle(used, clientsGone) holds and no call is
  // under way; true when it closed. clientsGone: every client process that
  // called has ended, and the caller of every call was known.
  template <class Idle>
  bool CloseIf(Idle idle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callsInFlight_ != 0) return false;
    const bool clientsGone = clientsSeen_ && !unknownCaller_ && clients_.Reap() == 0;
    if (!idle(used_, clientsGone)) return false;
    closing_ = true;
    return true;
  }
  // For the watching thread's waits.
  vardel_server::ClientWatch& Clients() { return clients_; }

 private:
  // Watches the process that makes the current RPC call (local calls only).
  void NoteCallerLocked() {
    unsigned long pid = 0;
    if (I_RpcBindingInqLocalClientPID(nullptr, &pid) != RPC_S_OK || pid == 0) {
      unknownCaller_ = true;
      return;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) {
      unknownCaller_ = true;
      return;
    }
    clients_.Add(pid, process);
    clientsSeen_ = true;
  }

  std::mutex mutex_;
  bool closing_ = false;
  bool used_ = false;
  bool unknownCaller_ = false;
  bool clientsSeen_ = false;
  int callsInFlight_ = 0;
  vardel_server::ClientWatch clients_;
};

// The factory COM sees: notes the caller, then asks the simulator's factory
// on the main thread (through its proxy) for the object. It outlives the
// watching thread's apartment: a call may still come in after the revoke,
// and is refused.
class WatchingFactory : public IClassFactory {
 public:
  explicit WatchingFactory(ServerState* state) : state_(state) {}
  // The simulator's factory as the watching thread reaches it; set before
  // the class is registered, released only once the server is closing.
  void SetSimulator(IClassFactory* simulator) { simulator_ = simulator; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by Serve, not by its references.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!state_->BeginCall()) return CO_E_SERVER_STOPPING;
    const HRESULT hr = simulator_->CreateInstance(nullptr, iid, out);
    state_->EndCall(SUCCEEDED(hr));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (!state_->BeginCall()) return CO_E_SERVER_STOPPING;
    const HRESULT hr = simulator_->LockServer(lock);
    state_->EndCall(lock && SUCCEEDED(hr));
    return hr;
  }

 private:
  ServerState* state_;
  IClassFactory* simulator_ = nullptr;
};

struct WatchArgs {
  IStream* factoryStream;  // the simulator's factory, marshalled for this thread
  ServerState* state;
  WatchingFactory* factory;
  // The clock's factory: the clock is the process's and safe on any thread,
  // so its objects live in the watching thread's apartment, where a wait
  // on the main thread does not hold them up.
  WatchingFactory* clockFactory;
  DWORD mainThread;
  DWORD idleMs;
  long baseline;  // LiveObjects() with the factory alone
  HRESULT status = S_OK;
};

// Waits until one of the ends above comes (the class is registered), and
// leaves the server closing: later calls are refused.
void WaitForTheEnd(const WatchArgs& args) {
  ServerState& state = *args.state;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    state.Clients().Wait(kPollMs);
    const bool done = state.CloseIf([&](bool used, bool clientsGone) {
      if (clientsGone) return true;
      if (vardel_sim::LiveObjects() > args.baseline || vardel_sim::ServerLocks() != 0) return false;
      return used || GetTickCount64() - start >= args.idleMs;
    });
    if (done) break;
  }
}

// The watching thread: registers the class, waits for the end, revokes it,
// then tells the main thread to stop.
DWORD WINAPI Watch(void* param) {
  auto* args = static_cast<WatchArgs*>(param);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IClassFactory* simulator = nullptr;
  args->status = CoGetInterfaceAndReleaseStream(args->factoryStream, IID_IClassFactory,
                                                reinterpret_cast<void**>(&simulator));
  if (SUCCEEDED(args->status)) {
    args->factory->SetSimulator(simulator);
    DWORD cookie = 0, clockCookie = 0;
    args->status = CoRegisterClassObject(vardel_sim::kServicesClsid, args->factory,
                                         CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (SUCCEEDED(args->status))
      args->status = CoRegisterClassObject(vardel_sim::kClockClsid, args->clockFactory,
                                           CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &clockCookie);
    if (SUCCEEDED(args->status)) WaitForTheEnd(*args);
    if (clockCookie) CoRevokeClassObject(clockCookie);
    if (cookie) CoRevokeClassObject(cookie);
    CoDisconnectObject(args->clockFactory, 0);
    CoDisconnectObject(args->factory, 0);
    simulator->Release();
  }
  CoUninitialize();
  PostThreadMessageW(args->mainThread, WM_QUIT, 0, 0);
  return 0;
}

// Serves until the watching thread ends the server. 0 on a clean end.
int Serve(DWORD idleMs) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int exitCode = 1;
  IClassFactory* simulator = vardel_sim::CreateClassFactory();
  ServerState state;
  WatchingFactory factory(&state);
  IClassFactory* clock = vardel_sim::CreateClockClassFactory();
  WatchingFactory clockFactory(&state);
  clockFactory.SetSimulator(clock);
  WatchArgs args{};
  args.state = &state;
  args.factory = &factory;
  args.clockFactory = &clockFactory;
  args.mainThread = GetCurrentThreadId();
  args.idleMs = idleMs;
  args.baseline = vardel_sim::LiveObjects();
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
  if (simulator && SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, simulator,
                                                                   &args.factoryStream))) {
    HANDLE thread = CreateThread(nullptr, 0, Watch, &args, 0, nullptr);
    if (thread) {
      // Calls for this apartment arrive as messages: pump them until the
      // watching thread says the end.
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      if (SUCCEEDED(args.status))
        exitCode = 0;
      else
        std::fwprintf(stderr, L"VardelSimServer: the class could not be registered: 0x%08lX\n",
                      static_cast<unsigned long>(args.status));
    } else {
      args.factoryStream->Release();
    }
  }
  if (simulator) simulator->Release();
  clock->Release();
  CoUninitialize();
  return exitCode;
}

bool IsSwitch(const wchar_t* arg, const wchar_t* name) {
  return (arg[0] == L'-' || arg[0] == L'/') && _wcsicmp(arg + 1, name) == 0;
}

int Usage() {
  std::fwprintf(
      stderr, L"Usage: VardelSimServer /RegServer | /UnregServer | -Embedding [/IdleTimeout MS]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using vardel_server::ServerKind;
  struct Registration {
    const wchar_t* option;
    HRESULT (*run)(ServerKind, const std::wstring&);
    const wchar_t* what;
  };
  for (const Registration& r :
       {Registration{L"RegServer", vardel_server::RegisterServer, L"registration"},
        Registration{L"UnregServer", vardel_server::UnregisterServer, L"unregistration"}}) {
    if (argc < 2 || !IsSwitch(argv[1], r.option)) continue;
    if (argc != 2) return Usage();
    const HRESULT hr = r.run(ServerKind::kLocal, vardel_server::ModulePath(nullptr));
    if (SUCCEEDED(hr)) return 0;
    std::fwprintf(stderr, L"VardelSimServer: %ls failed: 0x%08lX\n", r.what,
                  static_cast<unsigned long>(hr));
    return 1;
  }
  if (argc >= 2 && (IsSwitch(argv[1], L"Embedding") || IsSwitch(argv[1], L"Automation"))) {
    DWORD idleMs = kDefaultIdleMs;
    if (argc == 4 && IsSwitch(argv[2], L"IdleTimeout")) {
      wchar_t* end = nullptr;
      const unsigned long value = std::wcstoul(argv[3], &end, 10);
      if (!std::iswdigit(argv[3][0]) || *end) return Usage();
      idleMs = static_cast<DWORD>(value);
    } else if (argc != 2) {
      return Usage();
    }
    return Serve(idleMs);
  }
  return Usage();
}
