// What the registry says of a server that could not be created: there is
// none here; the built-in simulator is registered in the process.
#include "tools/vardel/Cli.h"

namespace vardel_cli {

std::string RegisteredServers(const std::string&, bool* serverPresent) {
  *serverPresent = false;
  return "";
}

}  // namespace vardel_cli
