// vardel: reads and changes controller projects through the wrapper classes,
// with the in-process simulator (or a server given by name) as the services
// server.
#include <clocale>
#include <cstdio>
#include <exception>

#include "tools/vardel/Cli.h"

namespace {

using namespace vardel_cli;

void Run(const Options& o) {
  if (o.help) return Output(Usage(o.command));
  if (o.version) return Output("vardel " VARDEL_VERSION "\n");
  Session session(o.trace, o.server);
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
}

// Runs the command line; the exit status, with the message on stderr.
int Main(int argc, char** argv) {
  try {
    Run(Parse(argc, argv));
    return kExitOk;
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", f.what());
    return f.code;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vardel: %s\n", e.what());
    return kExitFailed;
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "vardel: unexpected failure (out of memory?)\n");
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // as a command-line tool does; numbers do not depend on it
  int code = Main(argc, argv);
  // Output that never reached its file is a failure too; after a failure
  // the first message is enough.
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
