// What the registry says of a server that could not be created.
// The tool's header first: it must come before <windows.h>.
#include "tools/vardel/Cli.h"

#include <cwchar>
#include <string>

#include <windows.h>

namespace vardel_cli {

namespace {

// The default value of Software\Classes\CLSID\{clsid}\kind, the user's
// before the machine's (as HKEY_CLASSES_ROOT merges them on Windows; Wine's
// shows the machine's only), environment strings expanded; false when
// there is none.
bool ServerValue(const std::wstring& clsid, const wchar_t* kind, std::wstring* value) {
  const std::wstring key = L"Software\\Classes\\CLSID\\" + clsid + L"\\" + kind;
  // REG_SZ, or REG_EXPAND_SZ expanded (which RRF_RT_REG_SZ alone asks for).
  const DWORD types = RRF_RT_REG_SZ;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DWORD bytes = 0;
    if (RegGetValueW(root, key.c_str(), nullptr, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
      continue;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key.c_str(), nullptr, types, nullptr, &text[0], &bytes) != ERROR_SUCCESS)
      continue;
    text.resize(wcsnlen(text.c_str(), text.size()));
    *value = text;
    return !text.empty();
  }
  return false;
}

// The file of a server command line: the quoted part, or the text up to the
// first option (" /..." or " -...") when the whole text names no file.
std::wstring ServerFile(const std::wstring& command) {
  if (!command.empty() && command[0] == L'"') {
    const std::size_t close = command.find(L'"', 1);
    return command.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  }
  if (GetFileAttributesW(command.c_str()) != INVALID_FILE_ATTRIBUTES) return command;
  for (std::size_t at = command.find(L' '); at != std::wstring::npos;
       at = command.find(L' ', at + 1))
    if (at + 1 < command.size() && (command[at + 1] == L'/' || command[at + 1] == L'-'))
      return command.substr(0, at);
  return command;
}

}  // namespace

std::string RegisteredServers(const std::string& server, bool* serverPresent) {
  *serverPresent = false;
  const std::wstring name = Wide(server);
  CLSID clsid{};
  const HRESULT found = name[0] == L'{' ? CLSIDFromString(name.c_str(), &clsid)
                                        : CLSIDFromProgID(name.c_str(), &clsid);
  if (FAILED(found)) return "";
  wchar_t text[40] = {};
  if (!StringFromGUID2(clsid, text, 40)) return "";
  std::string out;
  for (const wchar_t* kind : {L"LocalServer32", L"InprocServer32"}) {
    std::wstring command;
    if (!ServerValue(text, kind, &command)) continue;
    const std::wstring file = ServerFile(command);
    const bool present = GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    *serverPresent = *serverPresent || present;
    out += std::string(out.empty() ? "" : "; ") + "registered " + Narrow(kind) + " '" +
           Narrow(file.c_str()) + "' " + (present ? "(present)" : "(the file does not exist)");
  }
  return out;
}

}  // namespace vardel_cli
