// The simulator as a real COM server: registration of the DLL (regsvr32)
// and of the EXE (/RegServer) and their removal, the typical request in
// process and across processes, and the ends of the local server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com_server_support.h"

namespace com_server_tests {
namespace {

// Registration commands, clients and the tool run as child processes here, and the tests judge
// them by exit code, by captured output and by what the registry holds afterwards. The fixture
// unregisters both servers and waits for server processes to end around each test, so a test
// registers just what it needs. Objects made in this process show through loaded modules and
// running processes which server answered. Server lifetime is checked through process handles,
// which have to be opened while the server still runs.
const std::wstring kProject = BuildPath(L"" VARDEL_SAMPLE_PROJECT);

std::wstring RegisterDll() { return L"regsvr32 /s " + Quoted(DllPath()); }
std::wstring UnregisterDll() { return L"regsvr32 /u /s " + Quoted(DllPath()); }
std::wstring RegisterExe() { return Quoted(ExePath()) + L" /RegServer"; }
std::wstring UnregisterExe() { return Quoted(ExePath()) + L" /UnregServer"; }
std::wstring ClassKey() { return L"CLSID\\" + ClsidText(); }
std::wstring Client() { return Quoted(ProgramFolder() + L"com_server_client.exe"); }

// Each case starts with neither server registered nor running, and leaves
// the same state behind.
class ComServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM must be up before any object is made. The single-threaded apartment also matches the
    // DLL's threading model, so its objects are created directly in this thread. TearDown balances
    // this call with CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    Clean();
    // Taken after Clean, so it is the unregistered state that tests compare against once they have
    // unregistered.
    before_ = RegistrySnapshot();
  }
  void TearDown() override {
    Clean();
    CoUninitialize();
  }
  // Relies on both unregister commands returning 0 when nothing is registered, the usual situation
  // in SetUp. The checks are EXPECTs so that a failed step does not keep the later ones from
  // running. Also called between the rows of a table-driven test.
  static void Clean() {
    EXPECT_EQ(0, RunProgram(UnregisterDll()));
    EXPECT_EQ(0, RunProgram(UnregisterExe()));
    EXPECT_TRUE(NoServerRunning()) << "a local server is still running";
  }
  std::wstring before_;
};

struct Registration {
  const char* name;
  std::wstring (*registerCommand)();
  std::wstring (*unregisterCommand)();
  const wchar_t* serverKey;
  // The DLL's value is a bare module path, while the EXE's is a command line and therefore carries
  // quotes.
  std::wstring value;  // the server key's default value
};

TEST_F(ComServerTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
  const Registration cases[] = {
      {"dll", RegisterDll, UnregisterDll, L"InprocServer32", DllPath()},
      {"exe", RegisterExe, UnregisterExe, L"LocalServer32", Quoted(ExePath())},
  };
  for (const Registration& r : cases) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(0, RunProgram(r.registerCommand()));
    const std::wstring serverKey = ClassKey() + L"\\" + r.serverKey;
    EXPECT_EQ(L"Vardel Services Simulator", ClassesValue(ClassKey()));
    EXPECT_EQ(vardel_sim::kServicesProgId, ClassesValue(ClassKey() + L"\\ProgID"));
    EXPECT_EQ(ClsidText(), ClassesValue(std::wstring(vardel_sim::kServicesProgId) + L"\\CLSID"));
    // Windows paths ignore case, so a difference in case between the registered path and the
    // build's path is no failure.
    EXPECT_EQ(0, _wcsicmp(r.value.c_str(), ClassesValue(serverKey).c_str()))
        << ClassesValue(serverKey).c_str();
    // The wstring makes this a comparison of text; two plain pointers would compare addresses.
    if (r.serverKey == std::wstring(L"InprocServer32")) {
      EXPECT_EQ(L"Apartment", ClassesValue(serverKey, L"ThreadingModel"));
    }
    // Per user in any case.
    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    // HKEY_CLASSES_ROOT merges the user and machine hives, so the ClassesValue checks above cannot
    // tell where a key was written. Reading the user hive directly can.
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + serverKey).c_str(), nullptr,
                           RRF_RT_REG_SZ, nullptr, data, &size));
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(vardel_sim::kServicesProgId, &clsid));
    EXPECT_TRUE(IsEqualCLSID(vardel_sim::kServicesClsid, clsid));

    ASSERT_EQ(0, RunProgram(r.unregisterCommand()));
    // Comparing whole snapshots catches a leftover key or value in either hive, as well as one
    // removed that was there before.
    EXPECT_EQ(before_, RegistrySnapshot());
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(vardel_sim::kServicesProgId, &clsid));
    // Once more: nothing left to remove is no failure.
    EXPECT_EQ(0, RunProgram(r.unregisterCommand()));
    EXPECT_EQ(before_, RegistrySnapshot());
  }
}

TEST_F(ComServerTest, UnregisteringOneServerKeepsTheOther) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  ASSERT_EQ(0, RunProgram(UnregisterDll()));
  // ClassesValue gives an empty string for a missing key, so this means that the DLL's server key
  // is gone.
  EXPECT_EQ(L"", ClassesValue(ClassKey() + L"\\InprocServer32"));
  EXPECT_NE(L"", ClassesValue(ClassKey() + L"\\LocalServer32"));
  IDispVardelServices services;
  // Creation by ProgID needs the ProgID and class keys that both servers share, so it fails if
  // removing the DLL took them along.
  ASSERT_TRUE(services.CreateDispatch(vardel_sim::kServicesProgId));
  services.ReleaseDispatch();
  ASSERT_EQ(0, RunProgram(UnregisterExe()));
  EXPECT_EQ(before_, RegistrySnapshot());
}

TEST_F(ComServerTest, UnregistrationLeavesKeysOthersAddedBelowTheClass) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  const std::wstring foreign = L"Software\\Classes\\" + ClassKey() + L"\\Notes";
  // RegCreateKeyExW also creates missing parents, so the machine hive gets a class key too.
  // Writing there needs the matching rights.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hive, foreign.c_str(), 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
  }
  ASSERT_EQ(0, RunProgram(UnregisterDll()));
  EXPECT_EQ(L"", ClassesValue(ClassKey() + L"\\InprocServer32"));
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Deleting doubles as the test: it succeeds only if the key survived. The subkey must go
    // first, because RegDeleteKeyW refuses a key that still has subkeys. The class key is then
    // removed so that it does not end up in a later test's starting snapshot.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(hive, foreign.c_str())) << "the foreign key went";
    RegDeleteKeyW(hive, (L"Software\\Classes\\" + ClassKey()).c_str());
  }
}

TEST_F(ComServerTest, InProcessServerAnswersTheTypicalRequestAndUnloads) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  {
    IDispVardelServices services;
    COleException error;
    ASSERT_TRUE(services.CreateDispatch(vardel_sim::kServicesProgId, &error))
        << std::hex << error.m_sc;
    EXPECT_EQ(L"21.5", TypicalRequest(services, kProject));
    EXPECT_NE(nullptr, GetModuleHandleW(L"VardelSim.dll"));
  }
  EXPECT_TRUE(ServerProcesses().empty());
  // The block above has released every object by now; one still alive would keep the DLL loaded.
  // The zero delay asks for unloading at once instead of after COM's usual wait.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"VardelSim.dll")) << "the DLL stayed loaded";
}

// The DLL serves the replay's class too: an unchanged client creates it by
// ProgID and gets the answers of the recording that VARDEL_REPLAY_FILE names.
TEST_F(ComServerTest, InProcessServerReplaysTheRecordingTheEnvironmentNames) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  EXPECT_EQ(L"Vardel Replay", ClassesValue(L"VardelReplay.Services"));
  const std::wstring recording = BuildPath(L"" VARDEL_REPLAY_RECORDING);
  ASSERT_EQ(0, _wputenv_s(L"VARDEL_REPLAY_FILE", recording.c_str()));
  {
    IDispVardelServices services;
    COleException error;
    ASSERT_TRUE(services.CreateDispatch(L"VardelReplay.Services", &error))
        << std::hex << error.m_sc;
    EXPECT_EQ(L"21.5", TypicalRequest(services, L"samples/line3.vdx"));
    // Another tag than the recording's: the report names both.
    IDispVardelServices again;
    ASSERT_TRUE(again.CreateDispatch(L"VardelReplay.Services", &error));
    IDispatch* p = nullptr;
    ASSERT_EQ(S_OK, again.Open(L"samples/line3.vdx", &p));
    IDispController controller(p, TRUE);
    ASSERT_EQ(S_OK, controller.CreateDataServer(&p));
    IDispDataServer server(p, TRUE);
    EXPECT_EQ(E_UNEXPECTED, server.Add(0, L"Line3_Pressure", 0, &p));
    const std::wstring report(server.GetErrorDescription());
    EXPECT_NE(std::wstring::npos, report.find(L"BSTR \"Line3_Pressure\"    <- differs")) << report;
  }
  ASSERT_EQ(0, _wputenv_s(L"VARDEL_REPLAY_FILE", L""));
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"VardelSim.dll")) << "the DLL stayed loaded";
  ASSERT_EQ(0, RunProgram(UnregisterDll()));
  EXPECT_EQ(before_, RegistrySnapshot());  // the replay's keys went too
  EXPECT_EQ(L"", ClassesValue(L"VardelReplay.Services"));
}

// The DLL says Apartment: a client in the multithreaded apartment gets a
// proxy to an object that COM keeps on an apartment thread of its own.
TEST_F(ComServerTest, InProcessServerServesAMultithreadedClientThroughItsApartment) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  const std::wstring output = ProgramFolder() + L"com_server_client_mta.out";
  EXPECT_EQ(0, RunProgram(Client() + L" mta " + Quoted(kProject), output));
  const std::string text = ReadText(output);
  // Only the first line counts, cut at CR or LF since the client's text output may end in either
  // form.
  EXPECT_EQ("proxy 21.5", text.substr(0, text.find_first_of("\r\n"))) << text;
  DeleteFileW(output.c_str());
}

TEST_F(ComServerTest, InProcessServerStaysLoadedWhileLocked) {
  ASSERT_EQ(0, RunProgram(RegisterDll()));
  // The factory is released on each call, so between the calls nothing but the server's lock count
  // can hold the DLL. An ASSERT failing in here leaves the lambda, not the test.
  auto lock = [](BOOL on) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(vardel_sim::kServicesClsid, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, factory->LockServer(on));
    factory->Release();
  };
  lock(TRUE);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_NE(nullptr, GetModuleHandleW(L"VardelSim.dll")) << "unloaded while locked";
  lock(FALSE);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"VardelSim.dll"));
}

TEST_F(ComServerTest, LocalServerAnswersTheTypicalRequestAndEndsAfterTheLastRelease) {
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  // Declared outside the block so that the handles outlive the client's objects; an open handle
  // still yields the exit code after the server has ended.
  std::vector<Handle> servers;
  {
    IDispVardelServices services;
    COleException error;
    ASSERT_TRUE(services.CreateDispatch(vardel_sim::kServicesProgId, &error))
        << std::hex << error.m_sc;
    EXPECT_EQ(L"21.5", TypicalRequest(services, kProject));
    EXPECT_EQ(nullptr, GetModuleHandleW(L"VardelSim.dll"));
    servers = ServerProcesses();
    ASSERT_EQ(1u, servers.size());
  }
  EXPECT_EQ(0, WaitExit(servers[0], 20000)) << "the server did not end";
}

// More clients than one wait of the system takes (MAXIMUM_WAIT_OBJECTS),
// each holding a root object, all killed: the server ends.
class LocalServerClientsTest : public ComServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(LocalServerClientsTest, LocalServerEndsWhenItsClientsAreKilled) {
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  // Killed however the test ends.
  struct Holder {
    std::wstring output;
    Handle process;
    ~Holder() {
      if (WaitExit(process, 0) == -1) TerminateProcess(process.get(), 9);
      WaitExit(process);
      DeleteFileW(output.c_str());
    }
  };
  std::vector<Holder> holders(static_cast<size_t>(GetParam()));
  auto start = [&](size_t k) {
    holders[k].output = ProgramFolder() + L"com_server_client_hold" + std::to_wstring(k) + L".out";
    holders[k].process = Start(Client() + L" hold", holders[k].output);
  };
  auto ready = [&](const Holder& h) {
    for (int i = 0; i < 400 && ReadText(h.output).empty() && WaitExit(h.process, 50) == -1; ++i) {
    }
    return ReadText(h.output).rfind("ready", 0) == 0;
  };
  // The first alone, so that the others find its server running (clients
  // that start together may each have COM start a server of their own).
  start(0);
  ASSERT_TRUE(ready(holders[0])) << ReadText(holders[0].output);
  for (size_t k = 1; k < holders.size(); ++k) start(k);
  for (const Holder& h : holders) ASSERT_TRUE(ready(h)) << ReadText(h.output);
  std::vector<Handle> servers = ServerProcesses();
  ASSERT_EQ(1u, servers.size());
  for (const Holder& h : holders) ASSERT_TRUE(TerminateProcess(h.process.get(), 9));
  EXPECT_EQ(0, WaitExit(servers[0], 20000)) << "the server outlived its clients";
}

INSTANTIATE_TEST_SUITE_P(Clients, LocalServerClientsTest,
                         ::testing::Values(1, MAXIMUM_WAIT_OBJECTS + 1));

// vardel.exe's typical request, its output in a file: the built-in
// simulator, the DLL and the EXE by ProgID and by CLSID, a server
// exception from the other process (its description must come across), and
// a name that nothing is registered under.
TEST_F(ComServerTest, VardelReadsTheSampleTagThroughEveryServer) {
  struct Case {
    const char* name;
    std::wstring (*registerCommand)();  // nullptr: nothing registered
    std::wstring server;                // "": the built-in simulator
    const wchar_t* tag;
    const wchar_t* options;
    long exitCode;
    const char* output;  // all of it, or a part of it where there is more
  };
  const std::wstring progId = vardel_sim::kServicesProgId;
  const wchar_t* tag = L"Line3_Temperature";
  const Case cases[] = {
      {"built-in", nullptr, L"", tag, L"", 0, "21.5\n"},
      {"dll by ProgID", RegisterDll, progId, tag, L"", 0, "21.5\n"},
      {"dll by CLSID", RegisterDll, ClsidText(), tag, L"", 0, "21.5\n"},
      {"exe by ProgID", RegisterExe, progId, tag, L"", 0, "21.5\n"},
      {"exe by CLSID", RegisterExe, ClsidText(), tag, L"", 0, "21.5\n"},
      {"exe, traced", RegisterExe, progId, tag, L" --trace", 0,
       "trace: #4   -> S_OK (0x00000000) result BSTR \"21.5\""},
      {"exe, unknown tag", RegisterExe, progId, L"NoSuchTag", L"", 3,
       "IDispDataServer::Add failed with status 0x80070490: Add: there is no tag 'NoSuchTag'"},
      {"not registered", nullptr, progId, tag, L"", 1, "800401F3"},
  };
  const std::wstring output = ProgramFolder() + L"vardel_read.out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.registerCommand) {
      ASSERT_EQ(0, RunProgram(c.registerCommand()));
    }
    std::wstring command =
        Quoted(BuildPath(L"" VARDEL_TOOL_PATH)) + L" read " + Quoted(kProject) + L" " + c.tag;
    if (!c.server.empty()) command += L" --server " + c.server;
    command += c.options;
    EXPECT_EQ(c.exitCode, RunProgram(command, output));
    const std::string text = ReadText(output);
    if (c.exitCode == 0 && !*c.options) {
      EXPECT_EQ(c.output, text);
    } else {
      EXPECT_NE(std::string::npos, text.find(c.output)) << text;
    }
    Clean();
  }
  DeleteFileW(output.c_str());
}

// A session recorded through the local server replays with no server
// registered, to the same output; so does one recorded on Linux (the
// recordings in tests/data/replay were made there).
TEST_F(ComServerTest, VardelRecordsThroughTheLocalServerAndReplaysWithoutIt) {
  const std::wstring tool = Quoted(BuildPath(L"" VARDEL_TOOL_PATH));
  const std::wstring output = ProgramFolder() + L"vardel_replay.out";
  const std::wstring recording = ProgramFolder() + L"vardel_local.jsonl";
  const std::wstring read = L" read " + Quoted(kProject) + L" Line3_Temperature";
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  EXPECT_EQ(0, RunProgram(tool + L" --server " + vardel_sim::kServicesProgId + L" --record " +
                              Quoted(recording) + read,
                          output));
  EXPECT_EQ("21.5\n", ReadText(output));
  Clean();
  EXPECT_NE(std::string::npos, ReadText(recording).find("\"system\":\"Windows\""));
  EXPECT_EQ(0, RunProgram(tool + L" --replay " + Quoted(recording) + read, output));
  EXPECT_EQ("21.5\n", ReadText(output));
  const std::wstring fromLinux = Quoted(BuildPath(L"" VARDEL_REPLAY_LINUX_RECORDING));
  EXPECT_EQ(
      0, RunProgram(tool + L" --replay " + fromLinux + L" read samples/line3.vdx Line3_Temperature",
                    output));
  EXPECT_EQ("21.5\n", ReadText(output));
  DeleteFileW(output.c_str());
  DeleteFileW(recording.c_str());
}

// The clock's control object from the local server's process: how many
// calls wait there now (Waiters).
long ServerWaiters(COleDispatchDriver& clock) {
  long waiters = -1;
  clock.InvokeHelper(4, DISPATCH_PROPERTYGET, VT_I4, &waiters, nullptr);
  return waiters;
}

// One client waits in WaitForData on the local server's main thread; the
// server goes on serving: another client process reads a tag meanwhile,
// and a write by this client's other data server ends the wait.
TEST_F(ComServerTest, LocalServerServesOtherClientsWhileOneWaits) {
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  std::thread client([] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
      IDispVardelServices services;
      COleDispatchDriver clock;
      ASSERT_TRUE(services.CreateDispatch(vardel_sim::kServicesProgId));
      ASSERT_TRUE(clock.CreateDispatch(vardel_sim::kClockProgId));
      IDispatch* d = nullptr;
      ASSERT_EQ(S_OK, services.Open(kProject.c_str(), &d));
      IDispController controller(d, TRUE);
      ASSERT_EQ(S_OK, controller.CreateDataServer(&d));
      IDispDataServer reader(d, TRUE);
      ASSERT_EQ(S_OK, controller.CreateDataServer(&d));
      IDispDataServer writer(d, TRUE);
      ASSERT_EQ(S_OK, reader.Add(0, L"Line3_ConveyorSpeed", 0, &d));
      IDispDataItem watched(d, TRUE);
      ASSERT_EQ(S_OK, writer.Add(0, L"Line3_ConveyorSpeed", 0, &d));
      IDispDataItem written(d, TRUE);
      ASSERT_EQ(S_OK, reader.WaitForData(0));  // the first sample, seen
      long status = E_FAIL;
      std::atomic<bool> returned{false};
      std::thread waiter([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        status = reader.WaitForData(60000);  // a minute at most
        returned = true;
        CoUninitialize();
      });
      while (ServerWaiters(clock) == 0 && !returned) {
      }
      if (returned) {
        waiter.join();
        FAIL() << "WaitForData returned at once: 0x" << std::hex << status;
      }
      std::wstring output = ProgramFolder() + L"com_server_client_wait.out";
      const Handle other = Start(Client() + L" mta " + Quoted(kProject), output);
      EXPECT_EQ(0, WaitExit(other, 30000)) << "the other client was held up";
      EXPECT_EQ(0u, ReadText(output).find("proxy 21.5")) << ReadText(output);
      DeleteFileW(output.c_str());
      EXPECT_EQ(1, ServerWaiters(clock));
      // Bytes in a typed array: a byte buffer without an element type does
      // not cross the process boundary.
      VARIANT bytes;
      VariantInit(&bytes);
      bytes.vt = VT_ARRAY | VT_UI1;
      bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
      LONG at = 0;
      BYTE b = 0x2A;
      SafeArrayPutElement(bytes.parray, &at, &b);
      EXPECT_EQ(S_OK, written.WriteRawValue(&bytes, 0));
      VariantClear(&bytes);
      waiter.join();
      EXPECT_EQ(S_OK, status);
      CString value;
      EXPECT_EQ(S_OK, watched.GetFormattedValueString(0, &value));
      EXPECT_EQ(L"42", std::wstring(value.GetString()));
    }
    CoUninitialize();
  });
  client.join();
}

// A scenario's disconnect: every object of the project answers as a dead
// local server's proxy does, across the process boundary too.
TEST_F(ComServerTest, ADisconnectedProjectAnswersRpcDisconnectedAcrossProcesses) {
  ASSERT_EQ(0, RunProgram(RegisterExe()));
  const std::wstring path = ProgramFolder() + L"disconnect.vdx";
  {
    const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    const char text[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<VardelProject formatVersion=\"1\">\n"
        "  <Controller name=\"Cell\">\n"
        "    <Tags>\n"
        "      <Tag name=\"Level\" type=\"INT\" value=\"5\" />\n"
        "    </Tags>\n"
        "    <Scenario>\n"
        "      <Event kind=\"disconnect\" at=\"0ms\" />\n"
        "    </Scenario>\n"
        "  </Controller>\n"
        "</VardelProject>\n";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), text, sizeof text - 1, &written, nullptr));
  }
  {
    IDispVardelServices services;
    ASSERT_TRUE(services.CreateDispatch(vardel_sim::kServicesProgId));
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, services.Open(path.c_str(), &d));
    IDispController controller(d, TRUE);
    CString name;
    EXPECT_EQ(RPC_E_DISCONNECTED, controller.GetName(&name));
    EXPECT_EQ(RPC_E_DISCONNECTED, controller.CreateDataServer(&d));
  }
  DeleteFileW(path.c_str());
}

TEST_F(ComServerTest, LocalServerStartedButNeverUsedEndsAfterItsIdleTime) {
  // -Embedding is what COM passes when it launches a local server; started by hand, it gets no
  // client. A server that stayed would give -1 after RunProgram's 60 s wait.
  EXPECT_EQ(0, RunProgram(Quoted(ExePath()) + L" -Embedding /IdleTimeout 100", L"NUL"));
}

TEST_F(ComServerTest, LocalServerRefusesAWrongCommandLine) {
  for (const wchar_t* args : {L"", L" /Frobnicate", L" -Embedding /IdleTimeout soon",
                              L" -Embedding /IdleTimeout", L" /RegServer extra"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(args)));
    EXPECT_EQ(2, RunProgram(Quoted(ExePath()) + args, L"NUL"));
  }
  // Shows that "/RegServer extra" was refused before anything was written, not registered and then
  // reported as an error.
  EXPECT_EQ(before_, RegistrySnapshot());
}

}  // namespace
}  // namespace com_server_tests
