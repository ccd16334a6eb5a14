#include "servers/Registration.h"

#include <vector>

#include "platform/ascii.h"
#include "platform/win_handle.h"
#include "sim/VardelSimulator.h"

namespace vardel_server {
namespace {

using Key = platform_win::ScopedKey;

std::wstring ClsidText(const ClassEntry& c) {
  wchar_t text[40] = {};
  StringFromGUID2(*c.clsid, text, 40);
  return text;
}
std::wstring ClassKey(const ClassEntry& c) { return L"CLSID\\" + ClsidText(c); }
const wchar_t* ServerKeyName(ServerKind kind) {
  return kind == ServerKind::kInProcess ? L"InprocServer32" : L"LocalServer32";
}
// What the server key's default value holds for the file at `path`: the
// DLL's path as it is, the EXE's command line with the path quoted (a path
// with spaces must not be read as a program and its arguments).
std::wstring ServerValue(ServerKind kind, const std::wstring& path) {
  return kind == ServerKind::kInProcess ? path : L"\"" + path + L"\"";
}

LONG SetText(HKEY classes, const std::wstring& subKey, const wchar_t* name,
             const std::wstring& value) {
  Key key;
  LONG error = RegCreateKeyExW(classes, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               key.Out(), nullptr);
  if (error != ERROR_SUCCESS) return error;
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The text value `name` of `subKey` (nullptr: the default value); false when
// the key or the value is missing or not text.
bool GetText(HKEY classes, const std::wstring& subKey, const wchar_t* name, std::wstring* value) {
  DWORD bytes = 0;
  if (RegGetValueW(classes, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return false;
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(classes, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return false;
  *value = text.data();
  return true;
}
// ProgIDs and CLSIDs as text are ASCII: compared as every name is.
using platform_ascii::SameText;
// A server key's value: a file's path (quoted for the EXE), compared as the
// system compares file names, case-insensitive outside ASCII too (a path may
// hold any letter, and the same file may be reached by another spelling).
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}
bool HasKey(HKEY classes, const std::wstring& subKey) {
  Key key;
  return RegOpenKeyExW(classes, subKey.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}
// Deletes a key that has no subkeys; a missing key counts as deleted, a key
// that others have put subkeys into stays.
void DeleteLeaf(HKEY classes, const std::wstring& subKey) {
  RegDeleteKeyW(classes, subKey.c_str());
}

LONG WriteKeys(HKEY classes, const ClassEntry& c, ServerKind kind, const std::wstring& value) {
  const std::wstring classKey = ClassKey(c);
  const std::wstring progId = c.progId;
  LONG error = SetText(classes, classKey, nullptr, c.name);
  if (error == ERROR_SUCCESS) error = SetText(classes, classKey + L"\\ProgID", nullptr, progId);
  const std::wstring serverKey = classKey + L"\\" + ServerKeyName(kind);
  if (error == ERROR_SUCCESS) error = SetText(classes, serverKey, nullptr, value);
  // The simulator's objects of one project are used by one thread at a
  // time: an apartment-threaded server, whose calls COM brings to the
  // thread that made the object.
  if (error == ERROR_SUCCESS && kind == ServerKind::kInProcess)
    error = SetText(classes, serverKey, L"ThreadingModel", L"Apartment");
  if (error == ERROR_SUCCESS) error = SetText(classes, progId, nullptr, c.name);
  if (error == ERROR_SUCCESS) error = SetText(classes, progId + L"\\CLSID", nullptr, ClsidText(c));
  return error;
}

LONG RemoveKeys(HKEY classes, const ClassEntry& c, ServerKind kind, const std::wstring& value) {
  const std::wstring classKey = ClassKey(c);
  const std::wstring serverKey = classKey + L"\\" + ServerKeyName(kind);
  std::wstring registered;
  if (GetText(classes, serverKey, nullptr, &registered) && SamePath(registered, value)) {
    const LONG error = RegDeleteKeyW(classes, serverKey.c_str());
    if (error != ERROR_SUCCESS) return error;
  }
  if (HasKey(classes, classKey + L"\\InprocServer32") ||
      HasKey(classes, classKey + L"\\LocalServer32"))
    return ERROR_SUCCESS;  // the other server is still registered
  std::wstring progId;
  if (GetText(classes, classKey + L"\\ProgID", nullptr, &progId) && SameText(progId, c.progId))
    DeleteLeaf(classes, classKey + L"\\ProgID");
  DeleteLeaf(classes, classKey);
  const std::wstring progIdKey = c.progId;
  std::wstring clsid;
  if (GetText(classes, progIdKey + L"\\CLSID", nullptr, &clsid) && SameText(clsid, ClsidText(c))) {
    DeleteLeaf(classes, progIdKey + L"\\CLSID");
    DeleteLeaf(classes, progIdKey);
  }
  return ERROR_SUCCESS;
}

// Opens Software\Classes of a hive; the handle is closed when `key` goes.
LONG OpenClasses(HKEY hive, Key* key) {
  return RegCreateKeyExW(hive, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE | DELETE,
                         nullptr, key->Out(), nullptr);
}

}  // namespace

ClassEntry SimulatorClass() {
  return ClassEntry{&vardel_sim::kServicesClsid, vardel_sim::kServicesProgId,
                    L"Vardel Services Simulator"};
}

ClassEntry ClockClass() {
  return ClassEntry{&vardel_sim::kClockClsid, vardel_sim::kClockProgId,
                    L"Vardel Services Simulator Clock"};
}

HRESULT RegisterServer(ServerKind kind, const std::wstring& path) {
  HRESULT hr = RegisterServerClass(SimulatorClass(), kind, path);
  if (SUCCEEDED(hr)) hr = RegisterServerClass(ClockClass(), kind, path);
  return hr;
}

HRESULT UnregisterServer(ServerKind kind, const std::wstring& path) {
  const HRESULT clock = UnregisterServerClass(ClockClass(), kind, path);
  const HRESULT hr = UnregisterServerClass(SimulatorClass(), kind, path);
  return FAILED(hr) ? hr : clock;
}

HRESULT RegisterServerClass(const ClassEntry& c, ServerKind kind, const std::wstring& path) {
  const std::wstring value = ServerValue(kind, path);
  Key user;
  LONG error = OpenClasses(HKEY_CURRENT_USER, &user);
  if (error == ERROR_SUCCESS) error = WriteKeys(user.get(), c, kind, value);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  // Where HKEY_CLASSES_ROOT does not show the per-user keys, COM does not
  // find them either: write them machine-wide too.
  std::wstring seen;
  const std::wstring serverKey = ClassKey(c) + L"\\" + ServerKeyName(kind);
  if (GetText(HKEY_CLASSES_ROOT, serverKey, nullptr, &seen) && SamePath(seen, value)) return S_OK;
  Key machine;
  error = OpenClasses(HKEY_LOCAL_MACHINE, &machine);
  if (error == ERROR_SUCCESS) error = WriteKeys(machine.get(), c, kind, value);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT UnregisterServerClass(const ClassEntry& c, ServerKind kind, const std::wstring& path) {
  const std::wstring value = ServerValue(kind, path);
  LONG error = ERROR_SUCCESS;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // A hive this user may not change holds no keys of this user's making.
    Key classes;
    if (RegOpenKeyExW(hive, L"Software\\Classes", 0, KEY_READ | KEY_WRITE | DELETE,
                      classes.Out()) != ERROR_SUCCESS)
      continue;
    const LONG removed = RemoveKeys(classes.get(), c, kind, value);
    if (error == ERROR_SUCCESS) error = removed;
  }
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

std::wstring ModulePath(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
}

}  // namespace vardel_server
