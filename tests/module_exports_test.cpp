// The module's dynamic symbol table (its export table on Windows) holds
// exactly the names of the committed list: the eight classes' members and the
// setters' four arrays.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "module/ModuleVersion.h"
#if defined(_WIN32)
#include "platform/platform.h"
#endif

namespace {

// A name that is not a mangled C++ symbol comes back unchanged, so plain C exports still take part
// in the comparison. The demangler allocates its result with malloc, hence the copy into a string
// and the free.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !text) return name;
  std::string out(text);
  std::free(text);
  return out;
}

// Maps the class tables' vocabulary to this toolchain's demangled spelling.
std::string ToToolchainSpelling(std::string name) {
  // The const move must run before the word table, because the pattern accepts a single word only:
  // "const BYTE*" becomes "BYTE const*" and then "unsigned char const*". With the table first,
  // "const unsigned char*" would no longer match.
  name = std::regex_replace(name, std::regex(R"(const (\w+)([*&]))"), "$1 const$2");
  const std::pair<const char*, const char*> words[] = {
    {"LPCWSTR", "wchar_t const*"},
    {"LPWSTR", "wchar_t*"},
    {"BSTR", "wchar_t*"},
    {"BOOL", "int"},
    {"BYTE", "unsigned char"},
    {"VARIANT", "tagVARIANT"},
#if defined(_WIN32)
    {"SAFEARRAY", "tagSAFEARRAY"},
#endif
  };
  // The word boundaries keep a key from matching inside a longer identifier, so the VARIANT in
  // "tagVARIANT" is not replaced again.
  for (const auto& w : words)
    name = std::regex_replace(name, std::regex(std::string(R"(\b)") + w.first + R"(\b)"), w.second);
  return name;
}

// Sets, because several symbols can demangle to one text, such as the complete and base variants
// of a constructor; they count as one name here.
struct Exports {
  std::set<std::string> functions;
  std::set<std::string> data;
};

#if defined(_WIN32)
// The export directory of the loaded DLL: each name is a function when its
// address lies in an executable section, data otherwise.
Exports ReadDynamicSymbols(const char* /*path*/) {
  Exports out;
  // Finds the DLL only if the process has already loaded it. Otherwise both sets stay empty and
  // the test reports every listed name as missing.
  HMODULE module = GetModuleHandleW(L"VardelServicesWrappersV07.dll");
  if (!module) return out;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.Size == 0) return out;
  const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + table->AddressOfNameOrdinals);
  const auto* addresses = reinterpret_cast<const DWORD*>(base + table->AddressOfFunctions);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  for (DWORD i = 0; i < table->NumberOfNames; ++i) {
    // The name and ordinal tables run in parallel, but the address table has its own order: if
    // ordinals[5] is 2, name 5 has its address in addresses[2].
    const DWORD rva = addresses[ordinals[i]];
    bool executable = false;
    for (WORD k = 0; k < nt->FileHeader.NumberOfSections; ++k) {
      const IMAGE_SECTION_HEADER& section = sections[k];
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
        executable = (section.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
    const std::string name = Demangle(reinterpret_cast<const char*>(base + names[i]));
    (executable ? out.functions : out.data).insert(name);
  }
  return out;
}
#else
Exports ReadDynamicSymbols(const char* path) {
  Exports out;
  const std::string command = std::string("nm -D --defined-only '") + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    char type = 0;
    char symbol[4000];
    // The skipped address field is not counted, so a full line yields 2. The width 3999 leaves
    // room for the terminator in symbol.
    if (std::sscanf(line, "%*s %c %3999s", &type, symbol) != 2) continue;
    const std::string name = Demangle(symbol);
    // Code symbols, weak symbols and indirect functions count as functions; any other type letter
    // is taken as data.
    if (type == 'T' || type == 't' || type == 'W' || type == 'w' || type == 'i')
      out.functions.insert(name);
    else
      out.data.insert(name);
  }
  pclose(pipe);
  return out;
}
#endif

// Blank lines and lines starting with '#' are skipped, and a "data " prefix selects the data set.
// An unreadable file gives empty sets, which the test's size checks catch.
Exports ReadExpectedList(const char* path) {
  Exports out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("data ", 0) == 0)
      out.data.insert(ToToolchainSpelling(line.substr(5)));
    else
      out.functions.insert(ToToolchainSpelling(line));
  }
  return out;
}

// Works in one direction only, so the test calls it twice per set. An empty result means that b
// contains all of a.
std::string Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::string out;
  for (const auto& name : a)
    if (!b.count(name)) out += "  " + name + "\n";
  return out;
}

TEST(ModuleExports, ExactlyTheListedNames) {
  const Exports expected = ReadExpectedList(VARDEL_EXPORT_LIST);
  // The fixed sizes stop the test before a truncated list is compared; adding or removing an
  // export means changing them too.
  ASSERT_EQ(306u, expected.functions.size());
  ASSERT_EQ(4u, expected.data.size());

  const Exports actual = ReadDynamicSymbols(VARDEL_MODULE_PATH);
  EXPECT_EQ("", Difference(expected.functions, actual.functions)) << "functions missing";
  EXPECT_EQ("", Difference(actual.functions, expected.functions)) << "functions not in the list";
  EXPECT_EQ("", Difference(expected.data, actual.data)) << "data missing";
  EXPECT_EQ("", Difference(actual.data, expected.data)) << "data not in the list";
}

TEST(ModuleVersion, TheLoadedModuleCarriesItsVersion) {
  EXPECT_EQ(VARDEL_SERVICES_WRAPPERS_VERSION, vardel_module::VardelLoadedModuleVersion());
  // The literal pins the version, so a new version number must be entered here as well.
  EXPECT_EQ("7.0.0", std::string(VARDEL_SERVICES_WRAPPERS_VERSION));
}

}  // namespace
