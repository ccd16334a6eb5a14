// Shared fixture of the simulator tests: a root services object attached to
// the wrapper, temporary files, and the counters that must be back where
// they were when a test ends (simulator objects, strings, arrays).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "VardelServicesWrappersV07.h"
#include "platform/alloc_control.h"
#include "format/FileIO.h"
#include "format/FileStamp.h"
#include "format/Project.h"
#include "sim/VardelSimulator.h"

namespace sim_tests {

inline std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
inline std::string N(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// A document the loader refuses, for tables of refusals: the line it names
// and a part of what it says.
struct RefusalCase {
  const char* what;
  std::string doc;
  int line;
  const wchar_t* says;
};
// `c`'s document, named `source`, is refused as malformed at its line, with
// "<source>:<line>: " first and c.says in the description.
inline void ExpectRefused(const RefusalCase& c, const std::wstring& source) {
  SCOPED_TRACE(c.what);
  try {
    vardel_format::LoadProjectText(W(c.doc), source);
    ADD_FAILURE() << "loaded:\n" << c.doc;
  } catch (const vardel_format::Error& e) {
    EXPECT_EQ(vardel_format::kErrBadFormat, e.scode());
    EXPECT_EQ(c.line, e.line()) << N(e.text());
    EXPECT_EQ(0u, e.text().find(source + L":" + std::to_wstring(c.line) + L": ")) << N(e.text());
    EXPECT_NE(std::wstring::npos, e.text().find(c.says)) << N(e.text());
  }
}
inline std::wstring Text(const CString& s) { return std::wstring(s.GetString()); }

inline const std::wstring& SamplePath() {
  static const std::wstring path = W(VARDEL_SAMPLES_DIR "/line3.vdx");
  return path;
}
inline std::wstring FixturePath(const char* name) {
  return W(std::string(VARDEL_SIM_DATA_DIR "/") + name);
}

// The reason in the description of a file that does not exist: the
// system's text, in English in every locale (Wine's words differ from
// Windows' own there).
inline std::wstring NoSuchFileReason() {
#ifdef _WIN32
  return vardel_format::FromUtf8(vardel_format::SystemReason(ERROR_FILE_NOT_FOUND));
#else
  return L"No such file or directory";
#endif
}

inline std::string ReadFile(const std::wstring& path) {
  std::ifstream in(N(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void WriteFile(const std::wstring& path, const std::string& data) {
  std::ofstream out(N(path), std::ios::binary);
  out << data;
}

// `rounds` times: under the file's lock, reads the number in the file and
// writes it again one higher, replacing the file as a save does. False when
// the lock could not be had.
inline bool CountUnderLock(const std::wstring& path, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const vardel_format::FileLock lock(path);
    if (!lock.Held()) return false;
    const int n = std::stoi(ReadFile(path));
    vardel_format::WriteFileAtomic(path, std::to_string(n + 1));
  }
  return true;
}

// The sample with another description: a valid project that differs from
// what the controller saves (the old file of the save tests).
inline std::string OldBytes() {
  std::string text = ReadFile(SamplePath());
  const std::string from = "Bottling line 3", to = "Old line 3";
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Where the tests' root services object comes from: the simulator in this
// process, or, in a test program that says so, a server in another process
// (reached through COM), whose live objects this process cannot count.
struct RootSource {
  IDispatch* (*make)() = &vardel_sim::CreateServices;
  bool inProcess = true;
  void (*afterTest)() = nullptr;  // checks of the server, once the test has let go of it
};
inline RootSource& TestRootSource() {
  static RootSource source;
  return source;
}
// The simulator's live objects, where they can be counted; 0 elsewhere.
inline long LiveSimObjects() { return TestRootSource().inProcess ? vardel_sim::LiveObjects() : 0; }

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bstrs_ = platform_alloc::LiveBstrs();
    arrays_ = platform_alloc::LiveSafeArrays();
    ASSERT_EQ(0, LiveSimObjects()) << "a previous test left simulator objects alive";
    dir_ = MakeTempDir();
    ASSERT_NE("", dir_) << "no temporary folder";
    root.AttachDispatch(TestRootSource().make(), TRUE);
    ASSERT_NE(nullptr, root.m_lpDispatch);
  }
  void TearDown() override {
    root.ReleaseDispatch();
    EXPECT_EQ(0, LiveSimObjects()) << "simulator objects still alive";
    if (TestRootSource().afterTest) TestRootSource().afterTest();
    EXPECT_EQ(bstrs_, platform_alloc::LiveBstrs()) << "automation strings leaked";
    EXPECT_EQ(arrays_, platform_alloc::LiveSafeArrays()) << "safe arrays leaked";
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // A path inside this test's own temporary folder.
  std::wstring Temp(const char* name) const { return W(dir_ + "/" + name); }
  // Opens a project into a controller wrapper; fails the test on error.
  void Open(const std::wstring& path, IDispController* ctl) {
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, root.Open(path.c_str(), &d)) << N(Text(root.GetErrorDescription()));
    ctl->AttachDispatch(d, TRUE);
  }
  // A copy of the sample in the temporary folder.
  std::wstring SampleCopy(const char* name = "line3.vdx") {
    const std::wstring path = Temp(name);
    WriteFile(path, ReadFile(SamplePath()));
    return path;
  }

  IDispVardelServices root;

 private:
  // A new folder of the test's own for its files; "" when none can be made.
  static std::string MakeTempDir() {
#ifdef _WIN32
    // The system's temporary folder, with forward slashes as the tests
    // join names with them.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; !error && attempt < 100; ++attempt) {
      const std::filesystem::path dir = base / ("vardel_sim_" + std::to_string(random()));
      if (std::filesystem::create_directory(dir, error)) return dir.generic_string();
    }
    return "";
#else
    char dir[] = "/tmp/vardel_sim_XXXXXX";
    return mkdtemp(dir) ? dir : "";
#endif
  }

  long bstrs_ = 0;
  long arrays_ = 0;
  std::string dir_;
};

// A test on a controller opened from a fresh copy of the sample.
class SimSampleTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    path = SampleCopy();
    Open(path, &c);
  }
  void TearDown() override {
    c.ReleaseDispatch();
    SimTest::TearDown();
  }

  std::wstring path;  // the copy
  IDispController c;
};

}  // namespace sim_tests
