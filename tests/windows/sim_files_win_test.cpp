// Saving and reading project files on Windows: a refused save leaves the old
// file byte for byte and no temporary file beside it; paths are wide all the
// way to the system; the reader refuses folders and devices.
#include "sim_support.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "format/FileIO.h"
#include "format/Project.h"

namespace sim_tests {
namespace {

constexpr long kWriteFault = static_cast<long>(static_cast<HRESULT>(0x8007001Du));
constexpr long kFileNotFound = static_cast<long>(static_cast<HRESULT>(0x80070002u));

// The names in `dir`, sorted, separated by spaces.
std::wstring Names(const std::wstring& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  std::wstring all;
  for (const std::wstring& n : names) all += (all.empty() ? L"" : L" ") + n;
  return all;
}

std::wstring Reason(DWORD code) {
  return vardel_format::FromUtf8(vardel_format::SystemReason(static_cast<int>(code)));
}

class SimSaveWinTest : public SimSampleTest {
 protected:
  // A folder of its own for a case, holding the old file as `name`.
  std::wstring CaseDir(const wchar_t* dirName, const wchar_t* name) {
    const std::wstring dir = Temp("") + dirName;
    EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
    WriteFileWide(dir + L"/" + name, OldBytes());
    return dir;
  }
  static void WriteFileWide(const std::wstring& path, const std::string& bytes) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD put = 0;
    EXPECT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(h);
  }
  // The refused save's status and description, and what it left.
  void ExpectRefused(const std::wstring& target, const std::wstring& reason) {
    EXPECT_EQ(kWriteFault, c.SaveAs(target.c_str()));
    EXPECT_EQ(L"cannot write '" + target + L"': " + reason, Text(c.GetErrorDescription()));
    CString kept;
    ASSERT_EQ(S_OK, c.GetFilePath(&kept));
    EXPECT_EQ(path, Text(kept)) << "a refused SaveAs keeps the old file name";
  }
};

TEST_F(SimSaveWinTest, ReadOnlyTargetIsRefusedAndLeftAsItWas) {
  const std::wstring dir = CaseDir(L"ro", L"line3.vdx");
  const std::wstring target = dir + L"/line3.vdx";
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  ExpectRefused(target, Reason(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OldBytes(), ReadFile(target));
  EXPECT_EQ(L"line3.vdx", Names(dir)) << "left beside the target";
  EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the fixture removes it
}

TEST_F(SimSaveWinTest, FolderAsTargetIsRefusedAndLeftAlone) {
  const std::wstring dir = CaseDir(L"folder", L"line3.vdx");
  const std::wstring folder = dir + L"/folder.vdx";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (const std::wstring& target : {folder, folder + L"/", dir + L"\\folder.vdx"}) {
    SCOPED_TRACE(N(target));
    ExpectRefused(target, L"it is a folder");
  }
  EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(L"folder.vdx line3.vdx", Names(dir));
  EXPECT_EQ(L"", Names(folder));
}

// The last step fails: another program holds the old file open without
// letting it be replaced. The temporary file written so far goes again.
TEST_F(SimSaveWinTest, TargetHeldOpenByAnotherProgramIsKeptAndTheTemporaryFileRemoved) {
  const std::wstring dir = CaseDir(L"held", L"line3.vdx");
  const std::wstring target = dir + L"/line3.vdx";
  const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const long hr = c.SaveAs(target.c_str());
  const std::wstring description = Text(c.GetErrorDescription());
  CloseHandle(held);
  EXPECT_EQ(kWriteFault, hr);
  EXPECT_EQ(0u, description.find(L"cannot write '" + target + L"': ")) << N(description);
  EXPECT_EQ(OldBytes(), ReadFile(target));
  EXPECT_EQ(L"line3.vdx", Names(dir)) << "left beside the target";
}

TEST_F(SimSaveWinTest, SaveReplacesTheFileAndKeepsItsHiddenAttribute) {
  const std::wstring dir = CaseDir(L"hidden", L"line3.vdx");
  const std::wstring target = dir + L"/line3.vdx";
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(S_OK, c.SaveAs(target.c_str())) << N(Text(c.GetErrorDescription()));
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(target));
  const DWORD attributes = GetFileAttributesW(target.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(L"line3.vdx", Names(dir));
}

// A name outside every code page reaches the system as it is, for the save
// and for the read that follows.
TEST_F(SimSaveWinTest, WidePathsAreNeverNarrowed) {
  const std::wstring dir = Temp("") + L"\u00DCbung \u03A9 \u65E5\u672C";
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring target = dir + L"/\u00FC\u00DF \u0416 \U0001F600.vdx";
  ASSERT_EQ(S_OK, c.SaveAs(target.c_str())) << N(Text(c.GetErrorDescription()));
  EXPECT_EQ(L"\u00FC\u00DF \u0416 \U0001F600.vdx", Names(dir));
  IDispController again;
  Open(target, &again);
  CString name;
  ASSERT_EQ(S_OK, again.GetFilePath(&name));
  EXPECT_EQ(target, Text(name));
}

TEST_F(SimSaveWinTest, ReaderRefusesFoldersDevicesAndMissingFiles) {
  const std::wstring folder = Temp("folder.vdx");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring missing = Temp("missing.vdx");
  const struct {
    std::wstring path;
    std::wstring description;
  } cases[] = {
      {folder, L"cannot open '" + folder + L"': it is a folder"},
      {L"NUL", L"cannot open 'NUL': it is not a regular file"},
      {missing, L"cannot open '" + missing + L"': " + NoSuchFileReason()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(N(k.path));
    IDispatch* d = nullptr;
    EXPECT_EQ(kFileNotFound, root.Open(k.path.c_str(), &d));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(k.description, Text(root.GetErrorDescription()));
  }
}

// The network-configuration file is found beside the project whichever
// slash its path uses; a path with a drive is taken as it is. A device name
// is no file, in the project's folder too.
TEST_F(SimSaveWinTest, BridgeResolvesWindowsPathsAgainstTheProjectFolder) {
  std::wstring backslashed = path;
  std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
  IDispController project;
  Open(backslashed, &project);
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, project.GetTopolisSrv(0, &d));
  IDispTopolisSrv bridge(d, TRUE);
  const std::wstring folder = backslashed.substr(0, backslashed.rfind(L'\\') + 1);
  CString resolved;
  BOOL exists = TRUE;
  const struct {
    const wchar_t* given;
    std::wstring resolved;
  } cases[] = {{L"", folder + L"line3.vnc"},
               {L"sub\\net.vnc", folder + L"sub\\net.vnc"},
               {L"C:\\net\\line3.vnc", L"C:\\net\\line3.vnc"},
               {L"\\net\\line3.vnc", L"\\net\\line3.vnc"},
               {L"NUL", folder + L"NUL"},
               {L"C:\\NUL", L"C:\\NUL"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(N(k.given));
    ASSERT_EQ(S_OK, bridge.TopolisProjectFileExists(k.given, TRUE, &exists, &resolved));
    EXPECT_EQ(k.resolved, Text(resolved));
    EXPECT_FALSE(exists);
  }
  // A file that another program holds open, sharing nothing, is there.
  const std::wstring held = Temp("held.vnc");
  WriteFileWide(held, "x");
  const HANDLE h = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  const HRESULT hr = bridge.TopolisProjectFileExists(held.c_str(), TRUE, &exists, &resolved);
  CloseHandle(h);
  ASSERT_EQ(S_OK, hr);
  EXPECT_TRUE(exists);
}

// The system's message, ending as the other parts of a description do (no
// full stop, no line break); a code the system has no message for by number.
TEST(SimFileIOWinTest, SystemReasonIsTheSystemsMessageWithoutItsEnding) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                           ERROR_DISK_FULL, ERROR_SHARING_VIOLATION}) {
    SCOPED_TRACE(code);
    const std::string reason = vardel_format::SystemReason(static_cast<int>(code));
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(0u, reason.find("error ")) << reason;
    EXPECT_EQ(std::string::npos, reason.find_first_of("\r\n")) << reason;
    EXPECT_NE('.', reason.back()) << reason;
    EXPECT_NE(' ', reason.back()) << reason;
  }
  EXPECT_EQ("error 3735928559", vardel_format::SystemReason(static_cast<int>(0xDEADBEEFu)));
}

}  // namespace
}  // namespace sim_tests
