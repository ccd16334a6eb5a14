// A save onto the file a controller read refuses when that file changed on
// disk since (another controller saved it, another program rewrote or
// replaced it), leaving the file and the open project as they are; saves
// elsewhere, and saves after the controller's own, go ahead.
#include "sim_support.h"

#include <functional>
#include <thread>
#include <vector>

namespace sim_tests {
namespace {

constexpr long kWriteFault = static_cast<long>(static_cast<HRESULT>(0x8007001Du));

class SimChangedFileTest : public SimSampleTest {
 protected:
  void SetUp() override {
    SimSampleTest::SetUp();
    ASSERT_EQ(S_OK, c.SetDescription(L"Edited here"));
  }
  std::wstring Description(IDispController& ctl) {
    CString text;
    EXPECT_EQ(S_OK, ctl.GetDescription(&text));
    return Text(text);
  }
  bool Dirty() {
    BOOL dirty = FALSE;
    EXPECT_EQ(S_OK, c.GetProjectIsDirty(&dirty));
    return dirty != FALSE;
  }
  // Another controller opens the same file, changes it and saves it.
  void SaveFromAnotherController(const wchar_t* description) {
    IDispController other;
    Open(path, &other);
    ASSERT_EQ(S_OK, other.SetDescription(description));
    ASSERT_EQ(S_OK, other.Save()) << N(Text(other.GetErrorDescription()));
  }
};

struct Change {
  const char* name;
  void (*make)(const std::wstring& path);  // changes the file at `path` on disk
  const wchar_t* described;                // what the refusal says changed
};

const Change kChanges[] = {
    {"ReplacedUnderItsName",
     [](const std::wstring& path) {
       // Saves replace the file: a new file under the same name.
       std::string text = ReadFile(path);
       const std::string from = "Bottling line 3", to = "Other line 3";
       text.replace(text.find(from), from.size(), to);
       const std::wstring side = path + L".new";
       WriteFile(side, text);
       std::filesystem::rename(N(side), N(path));
     },
     L"it was replaced by another file"},
    {"RewrittenInPlaceLonger",
     [](const std::wstring& path) {
       std::string text = ReadFile(path);
       const std::string from = "Bottling line 3", to = "Bottling line 3 (rewired)";
       text.replace(text.find(from), from.size(), to);
       WriteFile(path, text);
     },
     L"its size went from "},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class SimChangedFileCaseTest : public SimChangedFileTest,
                               public ::testing::WithParamInterface<Change> {};

TEST_P(SimChangedFileCaseTest, SaveAndSaveAsOntoItAreRefusedAndLeaveBothAsTheyAre) {
  GetParam().make(path);
  const std::string onDisk = ReadFile(path);
  const std::wstring sameFileOtherName = Temp("./line3.vdx");
  for (const std::wstring& target : {std::wstring(), path, sameFileOtherName}) {
    SCOPED_TRACE(target.empty() ? "Save" : "SaveAs " + N(target));
    // A name that leads to the file through another spelling counts only
    // while the file is the one read.
    if (target == sameFileOtherName && std::string(GetParam().name) == "ReplacedUnderItsName")
      continue;
    const long hr = target.empty() ? c.Save() : c.SaveAs(target.c_str());
    const std::wstring text = Text(c.GetErrorDescription());
    EXPECT_EQ(kWriteFault, hr);
    EXPECT_NE(std::wstring::npos, text.find(L"'" + (target.empty() ? path : target) +
                                            L"' changed on disk since controller 'Line3' read it"))
        << N(text);
    EXPECT_NE(std::wstring::npos, text.find(GetParam().described)) << N(text);
    EXPECT_NE(std::wstring::npos, text.find(L"nothing was written")) << N(text);
    EXPECT_EQ(onDisk, ReadFile(path)) << "the changed file was overwritten";
    EXPECT_EQ(L"Edited here", Description(c));
    EXPECT_TRUE(Dirty());
    CString file;
    EXPECT_EQ(S_OK, c.GetFilePath(&file));
    EXPECT_EQ(path, Text(file));
  }
  // Elsewhere the save goes ahead, and from then on that file is the one.
  const std::wstring elsewhere = Temp("elsewhere.vdx");
  ASSERT_EQ(S_OK, c.SaveAs(elsewhere.c_str())) << N(Text(c.GetErrorDescription()));
  EXPECT_EQ(onDisk, ReadFile(path));
  EXPECT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  IDispController reread;
  Open(elsewhere, &reread);
  EXPECT_EQ(L"Edited here", Description(reread));
}

INSTANTIATE_TEST_SUITE_P(Changes, SimChangedFileCaseTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimChangedFileTest, SecondOfTwoControllersOnOneFileIsRefused) {
  SaveFromAnotherController(L"Saved first");
  EXPECT_EQ(kWriteFault, c.Save());
  IDispController reread;
  Open(path, &reread);
  EXPECT_EQ(L"Saved first", Description(reread));
}

TEST_F(SimChangedFileTest, OwnSavesFollowOneAnother) {
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(S_OK, c.SetDescription((L"Save " + std::to_wstring(k)).c_str()));
    ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  }
  ASSERT_EQ(S_OK, c.SaveAs(path.c_str())) << N(Text(c.GetErrorDescription()));
  IDispController reread;
  Open(path, &reread);
  EXPECT_EQ(L"Save 2", Description(reread));
}

TEST_F(SimChangedFileTest, RemovedFileIsWrittenAgain) {
  std::filesystem::remove(N(path));
  ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  IDispController reread;
  Open(path, &reread);
  EXPECT_EQ(L"Edited here", Description(reread));
}

// A change of the file's permissions or links is no change of its
// contents: the save goes ahead.
TEST_F(SimChangedFileTest, NewPermissionsAreNoChange) {
  std::filesystem::permissions(
      N(path), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
}

// Threads take turns as processes do (sim_file_lock_test.cpp has those):
// each takes the lock through a file or a named object of its own.
TEST_F(SimChangedFileTest, ThreadsThatReplaceTheFileUnderItsLockTakeTurns) {
  constexpr int kThreads = 4, kRounds = 30;
  const std::wstring counter = Temp("counter");
  WriteFile(counter, "0");
  std::vector<std::thread> threads;
  std::vector<char> held(kThreads, 0);
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] { held[k] = CountUnderLock(counter, kRounds); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<char>(kThreads, 1), held);
  EXPECT_EQ(std::to_string(kThreads * kRounds), ReadFile(counter)) << "an increment was lost";
}

TEST(FileStampTest, DescribesEachChange) {
  vardel_format::FileStamp before;
  before.exists = true;
  before.device = 1;
  before.file = 2;
  before.size = 120;
  before.modified = 5;
  const struct {
    void (*change)(vardel_format::FileStamp*);
    const wchar_t* described;
  } cases[] = {
      {[](vardel_format::FileStamp*) {}, L""},
      {[](vardel_format::FileStamp* s) { s->exists = false; }, L"it was removed"},
      {[](vardel_format::FileStamp* s) { s->file = 3; }, L"it was replaced by another file"},
      {[](vardel_format::FileStamp* s) { s->size = 135; }, L"its size went from 120 to 135 bytes"},
      {[](vardel_format::FileStamp* s) { s->modified = 6; }, L"its modification time changed"},
      {[](vardel_format::FileStamp* s) {
         s->device = 9;
         s->size = 7;
       },
       L"it was replaced by another file; its size went from 120 to 7 bytes"},
  };
  for (const auto& k : cases) {
    vardel_format::FileStamp now = before;
    k.change(&now);
    EXPECT_EQ(k.described, vardel_format::DescribeChange(before, now));
    EXPECT_EQ(*k.described == 0, before == now);
  }
}

}  // namespace
}  // namespace sim_tests
