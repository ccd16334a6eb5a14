// Saving and reading project files: a save that fails or is interrupted
// leaves the old file byte for byte, removes its temporary file and names the
// file and the system's reason; modes and symbolic links survive a save; the
// reader refuses folders, special files and files over the size limit.
// Faults are made in forked children (a small tmpfs in a private mount
// namespace, a file-size limit, an unprivileged user, SIGKILL), so that no
// limit, mount or identity leaks into the test process.
//
// POSIX only (built there by tests/CMakeLists.txt): every fault here is made
// with POSIX means (fork, mount namespaces, tmpfs, rlimits, signals,
// permission bits, FIFOs). windows/sim_files_win_test.cpp checks the Windows
// side.
#include "sim_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "format/FileIO.h"
#include "format/Project.h"

namespace sim_tests {
namespace {

constexpr long kWriteFault = static_cast<long>(static_cast<HRESULT>(0x8007001Du));
constexpr long kFileNotFound = static_cast<long>(static_cast<HRESULT>(0x80070002u));
constexpr long kBadFormat = static_cast<long>(static_cast<HRESULT>(0x8007000Du));

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Names in `dir` other than those in `expected` (temporary files left over).
std::string OtherFiles(const std::string& dir, std::initializer_list<const char*> expected) {
  std::string others;
  DIR* d = opendir(dir.c_str());
  if (!d) return Errno("opendir");
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool known = false;
    for (const char* x : expected) known = known || name == x;
    if (!known) others += (others.empty() ? "" : " ") + name;
  }
  closedir(d);
  return others;
}

// Runs `body` in a forked child and returns what it returned. The child then
// waits to be ended by SIGKILL from here, so that no exit-time work of the
// copy runs (handlers, a memory checker's leak report on a process that is in
// the middle of a test); a child that dies otherwise says how.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return Errno("pipe");
  const pid_t pid = fork();
  if (pid < 0) return Errno("fork");
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      out = body();
    } catch (...) {
      out = "the child threw";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return WIFSIGNALED(status) ? "the child died of signal " + std::to_string(WTERMSIG(status))
                               : "the child exited with " + std::to_string(WEXITSTATUS(status));
  return out;
}

// Gives this (child) process a mount namespace of its own whose mounts do not
// propagate back: directly as root, otherwise inside a new user namespace.
// "" or why not.
std::string PrivateMounts() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Errno("no mount namespace (unshare)");
    WriteFile(L"/proc/self/setgroups", "deny");
    WriteFile(L"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile(L"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
    return Errno("mount --make-rprivate /");
  return "";
}

std::string MountTmpfs(const std::string& dir, const char* options) {
  if (const std::string why = PrivateMounts(); !why.empty()) return why;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return Errno("mount tmpfs");
  return "";
}

// Takes write permission from `which` (the target or its folder) with
// chmod `mode`, after making permission bits count in this (child) process:
// root becomes nobody, and the test's folders are handed to nobody. "" or
// why not.
std::string WithoutWriteAccess(const std::string& top, const std::string& dir,
                               const std::string& target, const std::string& which, mode_t mode) {
  if (geteuid() == 0) {
    const uid_t nobody = 65534;
    if (chmod(top.c_str(), 0711) != 0 || chown(dir.c_str(), nobody, nobody) != 0 ||
        chown(target.c_str(), nobody, nobody) != 0)
      return Errno("chown");
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0)
      return Errno("cannot become nobody");
  }
  if (chmod(which.c_str(), mode) != 0) return Errno("chmod");
  return "";
}

// What a failed save left behind, as a forked child saw it.
struct Outcome {
  std::string skip;  // why the fault could not be made here
  long hr = 0;
  std::string description;
  bool intact = false;     // the target holds the old bytes
  bool opens = false;      // and still opens as a project
  std::string leftovers;   // other files beside the target
  std::string childDeath;  // set when the child did not report
};

std::string Encode(const Outcome& o) {
  return o.skip + "\n" + std::to_string(o.hr) + "\n" + (o.intact ? "1" : "0") +
         (o.opens ? "1" : "0") + "\n" + o.leftovers + "\n" + o.description;
}
Outcome Decode(const std::string& text) {
  Outcome o;
  std::istringstream in(text);
  std::string hr, flags;
  if (!std::getline(in, o.skip) || !std::getline(in, hr) || !std::getline(in, flags) ||
      !std::getline(in, o.leftovers)) {
    o.childDeath = text;
    return o;
  }
  std::getline(in, o.description);
  o.hr = std::stol(hr);
  o.intact = flags.size() == 2 && flags[0] == '1';
  o.opens = flags.size() == 2 && flags[1] == '1';
  return o;
}

class SimSaveTest : public SimSampleTest {
 protected:
  // A folder of its own for a case, with the old file in it.
  std::string CaseDir(const char* name) {
    const std::string dir = N(Temp(name));
    EXPECT_EQ(0, mkdir(dir.c_str(), 0755)) << Errno("mkdir");
    return dir;
  }
  void ExpectFailedSave(const Outcome& o, const std::wstring& described, const char* reason) {
    ASSERT_EQ("", o.childDeath);
    if (!o.skip.empty()) GTEST_SKIP() << o.skip;
    EXPECT_EQ(kWriteFault, o.hr);
    EXPECT_NE(std::wstring::npos, W(o.description).find(described)) << o.description;
    EXPECT_NE(std::string::npos, o.description.find(reason)) << o.description;
    EXPECT_TRUE(o.intact) << "the old file changed";
    EXPECT_TRUE(o.opens) << "the old file no longer opens";
    EXPECT_EQ("", o.leftovers) << "left beside the target";
  }
  // In a child: `arrange` makes the fault (and writes the old file, through
  // `putOld`, at the point it must), then `save` runs and the result is
  // looked at.
  Outcome FailedSave(const std::string& dir, const std::string& target,
                     const std::function<std::string(const std::function<void()>& putOld)>& arrange,
                     const std::function<long(std::wstring* description)>& save) {
    const std::string old = OldBytes();
    const std::string name = target.substr(target.rfind('/') + 1);
    return Decode(InChild([&] {
      Outcome o;
      o.skip = arrange([&] { WriteFile(W(target), old); });
      if (!o.skip.empty()) return Encode(o);
      std::wstring description;
      o.hr = save(&description);
      o.description = N(description);
      o.intact = ReadFile(W(target)) == old;
      IDispatch* d = nullptr;
      o.opens = root.Open(W(target).c_str(), &d) == S_OK;
      if (d) d->Release();
      o.leftovers = OtherFiles(dir, {name.c_str(), "line3.vdx", "filler"});
      return Encode(o);
    }));
  }
  long SaveAs(const std::string& target, std::wstring* description) {
    const long hr = c.SaveAs(W(target).c_str());
    *description = Text(c.GetErrorDescription());
    return hr;
  }
};

// --- Failed saves ----------------------------------------------------------------

struct FaultCase {
  const char* name;
  const char* reason;  // strerror's text in the description
  // Makes the fault in the child; "" or why it cannot be made here.
  std::string (*arrange)(const std::string& top, const std::string& dir, const std::string& target,
                         const std::function<void()>& putOld);
};

const FaultCase kFaults[] = {
    {"DiskFull", "No space left on device",
     [](const std::string&, const std::string& dir, const std::string&,
        const std::function<void()>& putOld) {
       if (const std::string why = MountTmpfs(dir, "size=64k"); !why.empty()) return why;
       putOld();
       // Fill what is left, so that the new file cannot be written beside the old.
       FILE* filler = std::fopen((dir + "/filler").c_str(), "wb");
       if (!filler) return Errno("filler");
       static const char block[4096] = {};
       while (std::fwrite(block, 1, sizeof block, filler) == sizeof block &&
              std::fflush(filler) == 0) {
       }
       std::fclose(filler);
       return std::string();
     }},
    {"FileSizeLimit", "File too large",
     [](const std::string&, const std::string&, const std::string&,
        const std::function<void()>& putOld) {
       putOld();
       std::signal(SIGXFSZ, SIG_DFL);  // the default ends the process unless the writer copes
       const rlimit limit{1024, 1024};
       if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
       return std::string();
     }},
    {"ReadOnlyTarget", "Permission denied",
     [](const std::string& top, const std::string& dir, const std::string& target,
        const std::function<void()>& putOld) {
       putOld();
       return WithoutWriteAccess(top, dir, target, target, 0444);
     }},
    {"UnwritableFolder", "Permission denied",
     [](const std::string& top, const std::string& dir, const std::string& target,
        const std::function<void()>& putOld) {
       putOld();
       return WithoutWriteAccess(top, dir, target, dir, 0555);
     }},
    {"ReadOnlyMount", "Read-only file system",
     [](const std::string&, const std::string& dir, const std::string&,
        const std::function<void()>& putOld) {
       if (const std::string why = MountTmpfs(dir, "size=1m"); !why.empty()) return why;
       putOld();
       if (mount("none", dir.c_str(), "none", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
         return Errno("remount ro");
       return std::string();
     }},
};

void PrintTo(const FaultCase& fault, std::ostream* os) { *os << fault.name; }

class SimSaveFaultTest : public SimSaveTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimSaveFaultTest, OldFileSurvivesAndTheReasonIsNamed) {
  const FaultCase& fault = GetParam();
  const std::string top = N(Temp(""));
  const std::string dir = CaseDir("case");
  const std::string target = dir + "/line3.vdx";
  const Outcome o = FailedSave(
      dir, target,
      [&](const std::function<void()>& putOld) { return fault.arrange(top, dir, target, putOld); },
      [&](std::wstring* description) { return SaveAs(target, description); });
  chmod(dir.c_str(), 0755);  // so that the fixture can remove it
  ExpectFailedSave(o, L"cannot write '" + W(target) + L"': ", fault.reason);
  if (IsSkipped()) return;
  CString path;
  ASSERT_EQ(S_OK, c.GetFilePath(&path));
  EXPECT_EQ(this->path, Text(path)) << "a failed SaveAs keeps the old file name";
}

INSTANTIATE_TEST_SUITE_P(Faults, SimSaveFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

// The bridge's network-configuration file goes through the same writer.
TEST_F(SimSaveTest, BridgeMergeKeepsTheOldNetworkFileWhenTheWriteFails) {
  const std::string dir = N(path.substr(0, path.rfind(L'/')));
  const std::string target = dir + "/line3.vnc";
  const Outcome o = FailedSave(
      dir, target,
      [&](const std::function<void()>& putOld) {
        putOld();
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
        return std::string();
      },
      [&](std::wstring* description) {
        IDispatch* d = nullptr;
        if (c.GetTopolisSrv(0, &d) != S_OK) return 0L;
        IDispTopolisSrv bridge(d, TRUE);
        const long hr = bridge.MergeToTopolisProjectFile(TRUE, TRUE, TRUE);
        *description = Text(bridge.GetErrorDescription());
        return hr;
      });
  ExpectFailedSave(o, L"MergeToTopolisProjectFile: cannot write '" + W(target) + L"': ",
                   "File too large");
}

// A host that handles SIGXFSZ itself still sees it; the save fails all the same.
TEST_F(SimSaveTest, HostsOwnFileSizeSignalHandlerIsLeftToRun) {
  const std::string target = N(Temp("line3.vdx"));
  const std::string result = InChild([&] {
    static volatile sig_atomic_t seen = 0;
    std::signal(SIGXFSZ, [](int) { seen = seen + 1; });
    const rlimit limit{1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
    const long hr = c.SaveAs(W(target + ".new").c_str());
    return std::to_string(hr == kWriteFault) + " " + std::to_string(seen);
  });
  EXPECT_EQ("1 1", result);
}

// A save killed at any moment leaves the old file or the complete new one.
TEST_F(SimSaveTest, KilledSaveLeavesTheOldOrTheNewFileNeverAPart) {
  // A project big enough that a save takes a while, so that kills land in
  // the middle of writing as well as between saves.
  std::string big = ReadFile(SamplePath());
  std::string tags;
  for (int i = 0; i < 5000; ++i)
    tags += "      <Tag name=\"Big" + std::to_string(i) + "\" type=\"DINT\" value=\"" +
            std::to_string(i) + "\" comment=\"Generated tag number " + std::to_string(i) +
            "\" />\n";
  big.insert(big.find("<Tags>\n") + 7, tags);
  const std::wstring source = Temp("big.vdx");
  WriteFile(source, big);
  IDispController bigController;
  Open(source, &bigController);
  ASSERT_EQ(S_OK, bigController.SaveAs(Temp("new.vdx").c_str()));
  const std::string fresh = ReadFile(Temp("new.vdx"));
  const std::string old = OldBytes();

  const std::string dir = CaseDir("kill");
  const std::wstring target = W(dir + "/line3.vdx");
  int sawNew = 0;
  for (int round = 0; round < 50; ++round) {
    WriteFile(target, old);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) bigController.SaveAs(target.c_str());
    }
    usleep(static_cast<useconds_t>(round * 700));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = ReadFile(target);
    ASSERT_TRUE(now == old || now == fresh)
        << "round " << round << ": " << now.size() << " bytes, neither file";
    sawNew += now == fresh;
    // A killed save cannot remove its temporary file; clear it for the next round.
    std::istringstream left(OtherFiles(dir, {"line3.vdx"}));
    for (std::string name; left >> name;) EXPECT_EQ(0, unlink((dir + "/" + name).c_str())) << name;
  }
  RecordProperty("RoundsEndingWithTheNewFile", sawNew);
}

// --- Saves that succeed ------------------------------------------------------------

TEST_F(SimSaveTest, ExistingTargetKeepsItsModeAndANewFileGetsTheCreateMode) {
  const std::string existing = N(Temp("existing.vdx"));
  WriteFile(W(existing), OldBytes());
  ASSERT_EQ(0, chmod(existing.c_str(), 0604));
  const mode_t mask = umask(027);
  const long savedExisting = c.SaveAs(W(existing).c_str());
  const std::string created = N(Temp("created.vdx"));
  const long savedCreated = c.SaveAs(W(created).c_str());
  umask(mask);
  ASSERT_EQ(S_OK, savedExisting);
  ASSERT_EQ(S_OK, savedCreated);
  struct stat st;
  ASSERT_EQ(0, stat(existing.c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  ASSERT_EQ(0, stat(created.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(W(existing)));
  EXPECT_EQ("", OtherFiles(N(Temp("")), {"line3.vdx", "existing.vdx", "created.vdx"}));
}

// A symbolic link stays a link: the file it leads to is replaced (or, for a
// dangling link, created).
TEST_F(SimSaveTest, SaveThroughASymbolicLinkReplacesWhereItLeads) {
  const std::string dir = N(Temp(""));
  ASSERT_EQ(0, mkdir((dir + "real").c_str(), 0755));
  WriteFile(W(dir + "real/target.vdx"), OldBytes());
  ASSERT_EQ(0, symlink("real/target.vdx", (dir + "link.vdx").c_str()));
  ASSERT_EQ(0, symlink("real/later.vdx", (dir + "dangling.vdx").c_str()));
  for (const char* link : {"link.vdx", "dangling.vdx"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(S_OK, c.SaveAs(W(dir + link).c_str())) << N(Text(c.GetErrorDescription()));
    struct stat st;
    ASSERT_EQ(0, lstat((dir + link).c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(SamplePath()), ReadFile(W(dir + link)));
  }
  EXPECT_EQ("", OtherFiles(dir + "real", {"target.vdx", "later.vdx"}));
}

TEST_F(SimSaveTest, FolderOrSpecialFileAsTargetIsRefusedAndLeftAlone) {
  const std::string folder = N(Temp("folder.vdx"));
  const std::string fifo = N(Temp("fifo.vdx"));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  const struct {
    std::string path;
    const char* reason;
    bool (*stillThere)(mode_t);
  } cases[] = {{folder, "Is a directory", [](mode_t m) { return S_ISDIR(m); }},
               {fifo, "it is not a regular file", [](mode_t m) { return S_ISFIFO(m); }}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(kWriteFault, c.SaveAs(W(k.path).c_str()));
    EXPECT_EQ(L"cannot write '" + W(k.path) + L"': " + W(k.reason), Text(c.GetErrorDescription()));
    struct stat st;
    ASSERT_EQ(0, lstat(k.path.c_str(), &st));
    EXPECT_TRUE(k.stillThere(st.st_mode));
  }
  EXPECT_EQ("", OtherFiles(N(Temp("")), {"line3.vdx", "folder.vdx", "fifo.vdx"}));
}

// A save writes the file while it serialises the project. Text a file cannot
// hold, found late in a document of several pieces, still refuses the save as
// it did when the whole document was made first: the same error wins over any
// fault of the target, and neither the target nor a temporary file is left
// changed or behind.
TEST_F(SimSaveTest, TextAFileCannotHoldRefusesALargeSaveBeforeAnyFaultOfTheFile) {
  std::string text = OldBytes();
  std::string tags;
  for (int i = 0; i < 20000; ++i)
    tags += "      <Tag name=\"Big" + std::to_string(i) +
            "\" type=\"DINT\" comment=\"A comment long enough to fill the pieces of a save " +
            std::to_string(i) + "\" />\n";
  text.insert(text.find("<Tags>\n") + 7, tags);
  vardel_format::Project p = vardel_format::LoadProjectText(W(text), L"big");
  ASSERT_GT(vardel_format::ProjectToUtf8(p).size(), size_t{2} << 20);
  p.tags.back().comment = std::wstring(L"x") + static_cast<wchar_t>(0xD800);
  std::wstring refusal;
  try {
    vardel_format::ProjectToUtf8(p);
  } catch (const vardel_format::Error& e) {
    refusal = e.text();
  }
  ASSERT_NE(L"", refusal);

  const std::string dir = CaseDir("refused");
  const std::string existing = dir + "/existing.vdx";
  WriteFile(W(existing), OldBytes());
  ASSERT_EQ(0, mkfifo((dir + "/fifo.vdx").c_str(), 0644));
  for (const std::string& target :
       {existing, dir + "/new.vdx", dir + "/no/such/folder/x.vdx", dir + "/fifo.vdx"}) {
    SCOPED_TRACE(target);
    try {
      vardel_format::SaveProjectFile(p, W(target));
      ADD_FAILURE() << "saved";
    } catch (const vardel_format::Error& e) {
      EXPECT_EQ(refusal, e.text());
    }
  }
  EXPECT_EQ(OldBytes(), ReadFile(W(existing)));
  EXPECT_EQ("", OtherFiles(dir, {"existing.vdx", "fifo.vdx"}));
}

// --- Reading -------------------------------------------------------------------------

TEST_F(SimSaveTest, ReaderRefusesFoldersSpecialFilesAndFilesOverTheLimit) {
  const std::string folder = N(Temp("folder.vdx"));
  const std::string fifo = N(Temp("fifo.vdx"));
  const std::string huge = N(Temp("huge.vdx"));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  WriteFile(W(huge), "");
  ASSERT_EQ(0, truncate(huge.c_str(),
                        static_cast<off_t>(vardel_format::kMaxProjectFileBytes + 1)));  // sparse
  const struct {
    std::string path;
    long hr;
    std::wstring description;
  } cases[] = {
      {folder, kFileNotFound, L"cannot open '" + W(folder) + L"': Is a directory"},
      {fifo, kFileNotFound, L"cannot open '" + W(fifo) + L"': it is not a regular file"},
      {huge, kBadFormat,
       L"'" + W(huge) +
           L"' is 67108865 bytes; a project file may have at most 67108864 bytes (64 MiB)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    IDispatch* d = nullptr;
    EXPECT_EQ(k.hr, root.Open(W(k.path).c_str(), &d));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(k.description, Text(root.GetErrorDescription()));
  }
}

// A file whose size says little (a growing file; /proc reports 0) is still
// stopped at the limit while it is read.
TEST_F(SimSaveTest, ReaderStopsAtTheLimitWhileReading) {
  try {
    vardel_format::ReadWholeFile(L"/proc/self/status", 64);
    ADD_FAILURE() << "read past the limit";
  } catch (const vardel_format::Error& e) {
    EXPECT_EQ(static_cast<int32_t>(kBadFormat), e.scode());
    EXPECT_EQ(
        L"'/proc/self/status' is more than 64 bytes (it grew while read); a project file may have "
        L"at most 64 bytes",
        e.text());
  }
}

}  // namespace
}  // namespace sim_tests
