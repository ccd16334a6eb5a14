// Processes that edit one project file take turns: FileLock holds them back
// one at a time, also when each replaces the file as a save does, and
// concurrent `vardel write --save` runs keep every change. The processes
// start together from a pipe, not after sleeps.
//
// POSIX only (fork); the lock's Windows part is checked through the tool's
// own tests under Wine.
#ifndef _WIN32
#include "sim_support.h"

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>

#include "format/FileStamp.h"
#include "tools/vardel/Cli.h"

namespace sim_tests {
namespace {

// Starts `count` children that wait at a closed pipe, then run body(k) and
// exit with what it returned; the exit codes once all have ended.
std::vector<int> RunTogether(int count, const std::function<int(int)>& body) {
  int start[2];
  if (pipe(start) != 0) return {};
  std::vector<pid_t> children;
  for (int k = 0; k < count; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) > 0) {
      }
      // The tool's output is not what is looked at.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      _exit(body(k));
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // all go
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return codes;
}

class SimFileLockTest : public SimTest {};

TEST_F(SimFileLockTest, ProcessesThatReplaceTheFileTakeTurns) {
  constexpr int kProcesses = 6, kRounds = 40;
  const std::wstring path = Temp("counter");
  WriteFile(path, "0");
  const std::vector<int> codes =
      RunTogether(kProcesses, [&](int) { return CountUnderLock(path, kRounds) ? 0 : 2; });
  EXPECT_EQ(std::vector<int>(kProcesses, 0), codes);
  EXPECT_EQ(std::to_string(kProcesses * kRounds), ReadFile(path)) << "an increment was lost";
}

TEST_F(SimFileLockTest, NoFileNoLock) {
  const vardel_format::FileLock lock(Temp("missing.vdx"));
  EXPECT_FALSE(lock.Held());
}

// Six runs at once, each writing its own element of one array several
// times and saving: every last value is in the file.
TEST_F(SimFileLockTest, ConcurrentVardelWriteSaveRunsKeepEveryChange) {
  constexpr int kRuns = 6, kRounds = 4;
  const std::wstring path = SampleCopy("conc.vdx");
  const std::vector<int> codes = RunTogether(kRuns, [&](int k) {
    for (int round = 1; round <= kRounds; ++round) {
      vardel_cli::Options o;
      o.command = "write";
      o.args = {N(path), "Line3_StationCounts[" + std::to_string(k) + "]",
                std::to_string(100 * round + k)};
      o.save = true;
      try {
        vardel_cli::Session session(false);
        vardel_cli::Write(session, o);
      } catch (const vardel_cli::Failure& f) {
        std::fprintf(stderr, "%s\n", f.what());
        return f.code;
      }
    }
    return 0;
  });
  EXPECT_EQ(std::vector<int>(kRuns, 0), codes);
  const vardel_format::Project p = vardel_format::LoadProjectFile(path);
  const vardel_format::Tag* tag = nullptr;
  for (const vardel_format::Tag& t : p.tags)
    if (t.name == L"Line3_StationCounts") tag = &t;
  ASSERT_NE(nullptr, tag);
  for (int k = 0; k < kRuns; ++k)
    EXPECT_EQ(100 * kRounds + k, tag->elements[static_cast<size_t>(k)].i) << "element " << k;
}

}  // namespace
}  // namespace sim_tests
#endif
