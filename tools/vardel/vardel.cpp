// vardel: reads and changes controller projects through the wrapper classes,
// with the in-process simulator as the services server.
#include <clocale>
#include <cstdio>
#include <exception>

#include "tools/vardel/Cli.h"

int main(int argc, char** argv) {
  using namespace vardel_cli;
  std::setlocale(LC_ALL, "");
  try {
    const Options o = Parse(argc, argv);
    if (o.help) {
      std::fputs(Usage(o.command).c_str(), stdout);
      return kExitOk;
    }
    Session session(o.trace);
    if (o.command == "info") Info(session, o);
    else if (o.command == "tags") Tags(session, o);
    else if (o.command == "read") Read(session, o);
    else if (o.command == "write") Write(session, o);
    else if (o.command == "export") Export(session, o);
    else if (o.command == "bus") Bus(session, o);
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
