// The DLL's resources: its manifest, byte for byte the committed one, and
// its version information.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "module/ModuleVersion.h"
#include "VardelServicesWrappersV07.h"

namespace {

// Copies the resource's bytes into a string, using its stored size, so embedded zero bytes are
// kept. A failure to find, load or lock gives an empty string. The module keeps ownership of the
// locked memory, so nothing is freed. Type comes before name here, the reverse of FindResourceW.
std::string ResourceText(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST(ModuleResources, TheManifestIsTheCommittedOne) {
  HMODULE module = GetModuleHandleW(L"VardelServicesWrappersV07.dll");
  ASSERT_NE(nullptr, module);
  const std::string embedded = ResourceText(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  // Binary mode stops the stream from turning CR LF into LF, which would spoil a byte-for-byte
  // comparison.
  std::ifstream file(VARDEL_MANIFEST_PATH, std::ios::binary);
  ASSERT_TRUE(file) << VARDEL_MANIFEST_PATH;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string committed((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
  EXPECT_EQ(committed, embedded);
  EXPECT_NE(std::string::npos,
            embedded.find("name=\"Microsoft.VC90.MFC\" version=\"9.0.30729.177\""));
  EXPECT_NE(std::string::npos, embedded.find("level=\"asInvoker\" uiAccess=\"false\""));
}

TEST(ModuleResources, TheVersionInformationIsTheModuleVersion) {
  EXPECT_EQ(VARDEL_SERVICES_WRAPPERS_VERSION, vardel_module::VardelLoadedModuleVersion());
  HMODULE module = GetModuleHandleW(L"VardelServicesWrappersV07.dll");
  const std::string info = ResourceText(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
  const std::wstring product = L"VardelServicesWrappersV07.dll";
  // Version strings are stored as UTF-16, so the name is searched as raw bytes without its
  // terminator: 29 characters become 58 bytes.
  const std::string wide(reinterpret_cast<const char*>(product.c_str()),
                         product.size() * sizeof(wchar_t));
  EXPECT_NE(std::string::npos, info.find(wide)) << "no original file name";
}

}  // namespace
