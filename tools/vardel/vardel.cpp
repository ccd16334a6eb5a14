// vardel: reads and changes controller projects through the wrapper classes,
// with the in-process simulator (or a server given by name) as the services
// server.
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/vardel/Cli.h"

namespace {

using namespace vardel_cli;

void Run(const Options& o) {
  if (o.help) return Output(Usage(o.command));
  if (o.version) return Output("vardel " VARDEL_VERSION "\n");
  std::unique_ptr<ReplayRun> replay;
  if (!o.replay.empty()) replay = std::make_unique<ReplayRun>(o);
  Session session(o.trace, replay ? replay->Server() : o.server, o.record, o.recordRules);
  if (!replay) UseClock(session, o);  // a replay's clock: ReplayRun
  if (o.command == "info")
    Info(session, o);
  else if (o.command == "tags")
    Tags(session, o);
  else if (o.command == "read")
    Read(session, o);
  else if (o.command == "write")
    Write(session, o);
  else if (o.command == "export")
    Export(session, o);
  else if (o.command == "bus")
    Bus(session, o);
  else if (o.command == "verify")
    Verify(session, o);
  session.EndRecording();
  if (replay)
    replay->CheckAllUsed();
  else if (o.command == "watch")
    Watch(session, o);
}

// Runs the command line (the words after the program's name, from
// words()); the exit status, with the message on stderr.
// With --json the failure goes to stdout as an error object too.
template <typename Words>
int Main(Words words) {
  bool json = false;
  auto report = [&](const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", f.what());
    if (json) {
      try {
        Output(ErrorJson(f));
      } catch (const Failure&) {  // stdout itself failed: the message above is enough
      }
    }
    return f.code;
  };
  try {
    const std::vector<std::string> given = words();
    json = WantsJson(given);
    Run(Parse(given));
    return kExitOk;
  } catch (const Failure& f) {
    return report(f);
  } catch (const std::exception& e) {
    return report(Failure(std::string("vardel: ") + e.what(), kExitFailed));
  } catch (...) {
    return report(Failure("vardel: unexpected failure (out of memory?)", kExitFailed));
  }
}

// Ends the run: output that never reached its file is a failure too; after
// a failure the first message is enough.
int Finish(int code) {
  try {
    CloseOutput();
  } catch (const Failure& f) {
    if (code == kExitOk) {
      std::fprintf(stderr, "%s\n", f.what());
      code = f.code;
    }
  }
  return code;
}

}  // namespace

#ifdef _WIN32
// The arguments as the system holds them, in UTF-16 (never through the ANSI
// code page, which cannot carry every file name). Standard output in binary
// mode: the bytes written are the bytes of the text, LF line ends as on
// every system.
int wmain(int argc, wchar_t** argv) {
  std::setlocale(LC_ALL, "");  // as a command-line tool does; numbers do not depend on it
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);  // a project read from "-" keeps its bytes
  return Finish(Main([&] { return Utf8Arguments(argc, argv); }));
}
#else
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // as a command-line tool does; numbers do not depend on it
  return Finish(Main([&] {
    return argc > 0 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  }));
}
#endif
