// The vardel tool: command line, session with the services server, commands.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "platform/ole/scoped.h"
#include "tools/record/Recorder.h"
#include "tools/trace/TraceDispatch.h"

namespace vardel_sim {
class ProcessRegistration;
}

namespace vardel_cli {

// Exit codes (documented in --help and the man page; kept stable).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the server, a file or the value failed
constexpr int kExitUsage = 2;     // the command line is wrong
constexpr int kExitNotFound = 3;  // no such tag, bus or other object
constexpr int kExitAccess = 4;    // refused by access (tag access, read-only, rights)

// Ends a command; main prints the message to stderr (and with --json an
// error object to stdout) and exits with code. status and description are
// the failed member call's, when one failed.
struct Failure : std::runtime_error {
  Failure(const std::string& message, int exitCode) : std::runtime_error(message), code(exitCode) {}
  Failure(const std::string& message, int exitCode, long callStatus, const std::string& why)
      : std::runtime_error(message), code(exitCode), status(callStatus), description(why) {}
  int code;
  long status = 0;  // 0: no member call failed
  std::string description;
};

// The exit code for a member call that failed with status: not found and
// access refused by their statuses, every other failure kExitFailed.
int ExitCodeOf(long status);

// The name of a status ("ERROR_NOT_FOUND"), or "" for one without a name.
std::string StatusName(long status);

// Whether the command line asks for JSON (--json before any "--"), so that
// even a malformed one gets its error as JSON.
bool WantsJson(const std::vector<std::string>& words);

// The error object that --json prints for a failure.
std::string ErrorJson(const Failure& failure);

struct Options {
  std::string command;
  std::vector<std::string> args;  // after the command, options removed
  bool trace = false;
  std::string server;       // --server: a ProgID or {CLSID}; empty: the built-in simulator
  std::string record;       // --record FILE: the session's calls into a recording
  std::string recordRules;  // --record-rules FILE: its volatile and secret rules
  bool help = false;
  bool version = false;
  bool save = false;     // write
  bool project = false;  // export: the whole project
  bool force = false;    // export: --output may name an existing file
  bool json = false;     // one JSON document
  std::string style;     // read
  std::string tag;       // export
  std::string output;    // export; "-" is standard output

  // --replay and verify
  std::string replay;      // --replay: the recording that answers instead of a server
  std::string match;       // --match: strict or relaxed ("": strict)
  std::string replayTime;  // --replay-time: at-once, recorded or a factor
  std::string rules;       // --rules: a rules file of volatile values
  bool forward = false;    // --forward: what the recording lacks goes to the server
  std::string clock;       // --clock real|virtual; empty: the server's as it is
  long rateMs = 1000;      // watch --rate
  int64_t forMs = -1;      // watch --for; -1: until stopped
};

// The project argument that names standard input.
constexpr const char* kStdin = "-";

// Parses the words of the command line after the program's name; throws
// Failure(kExitUsage) for a malformed command line.
Options Parse(const std::vector<std::string>& words);

// The words of a wide command line (argv[0], the program, left out) in
// UTF-8. Throws Failure(kExitUsage) for a word with a lone surrogate, which
// no UTF-8 can carry.
std::vector<std::string> Utf8Arguments(int argc, const wchar_t* const* argv);

// Refuses (Failure, kExitUsage) a --server name that begins with '{' and
// is no CLSID; the hint names the command's help ("" for the tool's).
void CheckServerName(const std::string& server, const std::string& command);

// Refuses (Failure, kExitUsage) --match, --replay-time and --forward without
// --replay, --replay with --server but without --forward, and values they
// do not take.
void CheckReplayOptions(const Options& o);

// The text of vardel --help, or of one command's --help ("" for the tool).
std::string Usage(const std::string& command);

// Writes text to stdout and flushes it; throws Failure (kExitFailed) when the
// write fails, e.g. on a full disk.
void Output(const std::string& text);
// Flushes and closes stdout at the end of a run; throws Failure like Output.
void CloseOutput();

// The message for a member call that failed with status: the member, the
// status in hex and the error description, or what the status itself says
// where the description would mislead (out of memory).
std::string CallFailure(const std::string& member, long status, const std::string& description);

// A table cell on one line: control characters as \n, \t, \r or \xHH (C1
// controls as \u00HH); everything else as it is.
std::string EscapeCell(const std::string& text);

// Standard input copied into a new temporary file, so that the server can
// open it by name; the file is removed with the object. Throws Failure
// (kExitFailed) when standard input cannot be read or the file written.
class StdinFile {
 public:
  StdinFile();
  ~StdinFile();
  StdinFile(const StdinFile&) = delete;
  StdinFile& operator=(const StdinFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether path names a folder (links followed).
bool IsFolder(const std::string& path);

// What the registry holds for the class that server names (a ProgID or
// {CLSID}), for the message of a failed creation: its LocalServer32 and
// InprocServer32 paths and whether each file exists; on Windows only ("" on
// other systems, and when nothing is registered). *serverPresent tells
// whether a registered server file exists.
std::string RegisteredServers(const std::string& server, bool* serverPresent);

// One run of the tool: the root services object, traced or not, and the
// reporting of every member call. The root is the built-in simulator, or with
// a server name (a ProgID, or a CLSID in braces) the object that
// COleDispatchDriver::CreateDispatch creates for it; on Linux the built-in
// simulator is registered in the process for the run, so that its ProgID
// and CLSID reach it. Throws Failure when the server cannot be created.
class Session {
 public:
  explicit Session(bool trace, const std::string& server = std::string());
  // With record non-empty, every call of the session also goes into the
  // recording at that path, under the rules file recordRules (none when
  // empty). Throws Failure when the recording cannot be begun.
  Session(bool trace, const std::string& server, const std::string& record,
          const std::string& recordRules);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  IDispVardelServices& Services() { return services_; }

  // After each member call: logs the status and description when tracing,
  // and throws Failure naming the member when the call failed.
  void Check(const char* member, long status, VardelServicesDispatchDriver& wrapper);

  // Opens the project into controller.
  void Open(const std::string& path, IDispController& controller);

  // Ends the recording, if there is one: renames it into place, or throws
  // Failure (kExitFailed) when a call could not be recorded. A session that
  // ends without it (a failed command) keeps what was recorded.
  void EndRecording();
  // The server's clock control object (VardelSim.Clock), one reference.
  IDispatch* NewClock();

 private:
  // The root object of the server that the name gives; one reference.
  IDispatch* CreateServer(const std::string& server);

  // The copy of standard input that "-" opens; removed after the root.
  std::unique_ptr<StdinFile> stdin_;
  // Declared first, destroyed last: COM and the registration outlive the root.
  std::unique_ptr<platform_ole::ScopedComInit> com_;
  std::unique_ptr<vardel_sim::ProcessRegistration> registration_;
  bool inProcess_ = true;  // the root is this process's simulator
  std::shared_ptr<vardel_record::RecordWriter> recording_;
  std::shared_ptr<vardel_record::Recorder> recorder_;
  std::shared_ptr<vardel_trace::TraceLog> log_;
  IDispVardelServices services_;
};

// --replay: the replay class registered in this process for the run, with
// the recording read first (Failure, kExitFailed, at the line where it is
// wrong), so that the session creates its root by CLSID as it creates any
// server's.
class ReplayRun {
 public:
  explicit ReplayRun(const Options& o);
  ~ReplayRun();
  ReplayRun(const ReplayRun&) = delete;
  ReplayRun& operator=(const ReplayRun&) = delete;

  // The server name for Session: the replay class's CLSID in braces.
  std::string Server() const;
  // After the command: throws Failure (kExitFailed) naming every recorded
  // call that the command did not make (with --forward only names them on
  // stderr).
  void CheckAllUsed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool forward_ = false;
};

// The verify command: the recording's requests against the session's server.
void Verify(Session& s, const Options& o);

// The commands; each writes its output to stdout.
void Info(Session& s, const Options& o);
void Tags(Session& s, const Options& o);
void Read(Session& s, const Options& o);
void Write(Session& s, const Options& o);
void Export(Session& s, const Options& o);
void Bus(Session& s, const Options& o);
void Watch(Session& s, const Options& o);
// Sets the server's clock to o.clock (real or virtual; nothing when empty).
void UseClock(Session& s, const Options& o);

// Text conversions. Wide throws Failure(kExitUsage) for text that is not
// UTF-8; Narrow shows a lone surrogate as U+FFFD.
std::wstring Wide(const std::string& utf8);
std::string Narrow(const wchar_t* text);

// File checks for export --output, with paths in UTF-8 (wide on Windows).
// Whether something is at path, a dangling symbolic link too; throws
// Failure(kExitFailed) when the system cannot tell.
bool PathExists(const std::string& path);
// Whether both paths reach one file, by whatever name, link or symbolic
// link: device and inode on POSIX, volume serial number and file index on
// Windows. False when either cannot be opened.
bool SameFile(const std::string& a, const std::string& b);

// The raw image of a value for a tag of the given data type (BOOL, SINT,
// INT, DINT, REAL, STRING), as WriteRawValue takes it; throws Failure with a
// description of what is wrong with the text.
std::vector<BYTE> EncodeValue(const std::string& type, const std::string& text);

}  // namespace vardel_cli
