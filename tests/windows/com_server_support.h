// What the tests of the simulator's COM servers share: running a program
// with its output in a file, the registry keys of the simulator's class,
// and the local server's process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "platform/win_handle.h"
#include "sim/VardelSimulator.h"

// After the platform, which sets up the system headers.
#include <tlhelp32.h>

namespace com_server_tests {

// The folder of this test program.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}
// A path of the build machine as the programs under Wine see it (drive Z:),
// with the system's separators, as the loader reports a module's path.
inline std::wstring BuildPath(const wchar_t* path) {
  std::wstring out = std::wstring(L"Z:") + path;
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}
// The servers where the build puts them.
inline std::wstring DllPath() { return BuildPath(VARDEL_SIM_DLL_PATH); }
inline std::wstring ExePath() { return BuildPath(VARDEL_SIM_SERVER_PATH); }

using Handle = platform_win::ScopedHandle;

// Starts a program (a whole command line); its standard output and error go
// to `output` when given (a pipe would wait for the server it starts).
inline Handle Start(const std::wstring& commandLine, const std::wstring& output = L"") {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle file(output.empty() ? nullptr
                             : CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (file.get()) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, file.get() != nullptr, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start a program: error " << GetLastError();
    return Handle();
  }
  CloseHandle(process.hThread);
  return Handle(process.hProcess);
}

// Waits up to `ms` for a process; its exit code, or -1 when it did not end.
inline long WaitExit(const Handle& process, DWORD ms = 60000) {
  DWORD code = 0;
  if (!process.get() || WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &code))
    return -1;
  return static_cast<long>(code);
}
inline long RunProgram(const std::wstring& commandLine, const std::wstring& output = L"") {
  return WaitExit(Start(commandLine, output));
}
inline std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// A file's bytes as text (ASCII output).
inline std::string ReadText(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (file.get() && ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) && n)
    text.append(buffer, n);
  return text;
}

// The local server's running processes, opened for waiting.
inline std::vector<Handle> ServerProcesses() {
  std::vector<Handle> found;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    if (_wcsicmp(entry.szExeFile, L"VardelSimServer.exe") == 0)
      found.emplace_back(
          OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
  return found;
}
// Waits until no local server runs; false when one is still there.
inline bool NoServerRunning(DWORD ms = 20000) {
  for (const Handle& process : ServerProcesses())
    if (WaitExit(process, ms) == -1) return false;
  return true;
}

inline std::wstring ClsidText() {
  wchar_t text[40] = {};
  StringFromGUID2(vardel_sim::kServicesClsid, text, 40);
  return text;
}

// Every key and value below `path` of `hive`, one line each, in a fixed order.
inline void DumpKey(HKEY hive, const std::wstring& path, std::wstring* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  *out += path + L"\n";
  wchar_t name[256];
  BYTE data[2048];
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 256, type = 0, size = sizeof(data);
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
      break;
    *out += L"  " + std::wstring(name, nameLength) + L" " + std::to_wstring(type) + L" " +
            std::wstring(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t)) + L"\n";
  }
  std::vector<std::wstring> subKeys;
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    subKeys.emplace_back(name, nameLength);
  }
  RegCloseKey(key);
  for (const std::wstring& sub : subKeys) DumpKey(hive, path + L"\\" + sub, out);
}
// The simulator's keys in both hives.
inline std::wstring RegistrySnapshot() {
  std::wstring out;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    out += hive == HKEY_CURRENT_USER ? L"[user]\n" : L"[machine]\n";
    DumpKey(hive, L"Software\\Classes\\CLSID\\" + ClsidText(), &out);
    DumpKey(hive, std::wstring(L"Software\\Classes\\") + vardel_sim::kServicesProgId, &out);
    // The replay's class, which the DLL registers too.
    DumpKey(hive, L"Software\\Classes\\CLSID\\{9D5AD0B2-F1D6-4BBE-B950-90A771336275}", &out);
    DumpKey(hive, L"Software\\Classes\\VardelReplay.Services", &out);
  }
  return out;
}

// The default value (nullptr) or a named value of a key of HKEY_CLASSES_ROOT,
// as COM sees it; empty when missing.
inline std::wstring ClassesValue(const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return L"";
  return data;
}

// The typical request on a root services object: the sample tag's
// formatted value, or the failing member's description.
inline std::wstring TypicalRequest(IDispVardelServices& services, const std::wstring& project) {
  IDispatch* p = nullptr;
  if (services.Open(project.c_str(), &p) < 0)
    return L"Open: " + std::wstring(services.GetErrorDescription());
  IDispController controller(p, TRUE);
  p = nullptr;
  if (controller.CreateDataServer(&p) < 0)
    return L"CreateDataServer: " + std::wstring(controller.GetErrorDescription());
  IDispDataServer dataServer(p, TRUE);
  p = nullptr;
  if (dataServer.Add(0, L"Line3_Temperature", 0, &p) < 0)
    return L"Add: " + std::wstring(dataServer.GetErrorDescription());
  IDispDataItem item(p, TRUE);
  CString value;
  if (item.GetFormattedValueString(0, &value) < 0)
    return L"GetFormattedValueString: " + std::wstring(item.GetErrorDescription());
  return std::wstring(value);
}

}  // namespace com_server_tests
