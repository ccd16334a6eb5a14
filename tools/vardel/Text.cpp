// Command line, help texts, text conversions and value encoding.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "format/Project.h"
#include "tools/replay/ReplayServer.h"
#include "tools/vardel/Cli.h"

namespace vardel_cli {

namespace {

// Turns the words of the command line into checked Options, builds the help texts, converts
// between UTF-8 and wide strings and encodes a value for writing. Parse works in two passes: the
// first splits the words into command, arguments and name-value pairs, the second applies the
// pairs once the command is known, and the checks on combinations come last. One table of commands
// feeds both the help and the test for a known command, so a command missing from it cannot be
// run. Faults leave as a Failure: kExitUsage for a wrong command line or text that cannot be
// converted, kExitFailed for a type or value that cannot be written.
struct CommandHelp {
  // The exact word that FindCommand compares. Takes, PositionalCount and Usage spell some of these
  // names again, so a rename has to reach them too.
  const char* name;
  // Printed in three places: after "Usage: vardel" in a command's own help, in the command list,
  // and in the message about a wrong number of arguments.
  const char* synopsis;
  const char* summary;
  // Has to end in a newline, since Usage appends the common options straight after it.
  const char* text;
};

// What --json gives for a value, in tags and read.
#define VARDEL_JSON_VALUES                                                           \
  "              A value: BOOL true or false; SINT, INT and DINT integers; REAL a\n" \
  "              number, the shortest that reads back to the same 32-bit float\n"    \
  "              (21.5, 0.1, 1e+20); STRING its text; an array tag a JSON array\n"   \
  "              of its elements.\n"

// The order here is the order of the command list in the general help. An entry alone does not
// complete a new command: until PositionalCount and Takes name it, it gets one argument and only
// the options that are not tied to a particular command. VARDEL_JSON_VALUES is a string literal
// that joins the literal before it, so no comma may stand between them.
const CommandHelp kCommands[] = {
    {"info", "info PROJECT [--json]", "the controller's properties",
     "Opens the project and prints the controller's properties: name, description,\n"
     "file, processor, communication path, mode, connected state, the numbers of\n"
     "tags and buses and the network-configuration file name.\n"
     "  --json      one JSON object instead, with the fields name, description,\n"
     "              file, processorType (a number), processorTypeString,\n"
     "              processorTypeDescription, commPath, mode (a number), modeName\n"
     "              (Program, Run, Test), connectedState (a number),\n"
     "              connectedStateName (offline, connected, online), tagCount,\n"
     "              busCount (numbers) and networkFile\n"},
    {"tags", "tags PROJECT [--json]", "every tag with its type, value, force and comment",
     "Lists every tag of the project in file order: name, data type, value\n"
     "(decimal; a STRING in the ascii style), forced value (empty when the tag is\n"
     "not forced), external access and comment. A tag whose external access is\n"
     "None shows '(no access)' in place of its value. One tag is one line: a\n"
     "newline, tab or other control character in a cell is shown as \\n, \\t,\n"
     "\\r, \\xHH or \\u00HH.\n"
     "  --json      one JSON object instead: tags, an array with one object per\n"
     "              tag in file order, with the fields name, type (the data type\n"
     "              as the table shows it, e.g. INT[3]), value (null for access\n"
     "              None), force (the forced value, null when not forced), access\n"
     "              (ReadWrite, ReadOnly, None) and comment.\n" VARDEL_JSON_VALUES},
    {"read", "read PROJECT TAG [--style dec|hex|bin|oct|float|ascii] [--json]",
     "one tag's formatted value",
     "Reads one tag's formatted value through a data item: root Open, controller\n"
     "CreateDataServer, data server Add, data item GetFormattedValueString.\n"
     "TAG is a tag name or one element of an array tag, e.g. Speeds[1].\n"
     "Without --style a STRING prints its text as it is (no quotes, no escapes),\n"
     "an array of STRING its elements in the ascii style, any other value in the\n"
     "dec style.\n"
     "  --style S   dec, hex, bin, oct, float or ascii\n"
     "  --json      one JSON object instead, with the fields operand (TAG), type\n"
     "              (the data item's qualifier, e.g. REAL or REAL[4]), style (the\n"
     "              style used; text for a STRING's text), value (the value\n"
     "              itself, the same whatever the style) and text (what read\n"
     "              prints without --json, in that style).\n" VARDEL_JSON_VALUES},
    {"write", "write PROJECT TAG VALUE [--save] [--json]", "a new value for a tag",
     "Writes a new value into a tag through a data item (WriteBoolValue for a\n"
     "BOOL, WriteRawValue otherwise) and prints the value read back, as read\n"
     "prints it.\n"
     "VALUE, as the project file's value= takes it (no spaces, the same in\n"
     "every locale):\n"
     "  BOOL    0, 1, true or false (or an integer form below of 0 or 1)\n"
     "  SINT, INT, DINT  decimal with an optional sign (-5, +7), or 16#, 8#, 2#\n"
     "          and digits without a sign, which may also give the unsigned\n"
     "          bit pattern (16#FF is -1 for a SINT)\n"
     "  REAL    an optional sign, digits with an optional '.' and fraction (.5\n"
     "          and 5. too), an optional exponent e or E, sign, digits (1.5e-3);\n"
     "          rounded to the nearest float, subnormals included; beyond the\n"
     "          largest float (about 3.4028235e+38) refused; no inf, nan, hex\n"
     "  STRING  the text, at most 82 characters from U+0001 to U+00FF\n"
     "An array tag is written one element at a time (TAG[i]). A VALUE that\n"
     "begins with -- goes after --, which ends the options:\n"
     "  vardel write PROJECT TAG -- --text\n"
     "  --save      write the project file back (controller Save); without it\n"
     "              the change ends with the tool. 'saved to FILE' goes to stderr,\n"
     "              so that stdout holds the value alone\n"
     "  --json      one JSON object instead, with the fields operand (TAG), type\n"
     "              (the qualifier), value, text (what write prints after '=')\n"
     "              and savedTo (the file, null without --save)\n"},
    {"export", "export PROJECT [--tag NAME] [--project] [--output FILE [--force]] [--json]",
     "the tags as XML",
     "Prints the project's tags as XML, in the project file format\n"
     "(controller ExportXMLToString).\n"
     "  --tag NAME     one tag only\n"
     "  --project      the whole project, not only its tags\n"
     "  --output FILE  write to FILE instead (controller ExportXMLToFile); FILE\n"
     "                 must not exist yet, and it is never the project file itself\n"
     "                 (by any path, link or symbolic link) nor a folder; '-' is\n"
     "                 standard output\n"
     "  --force        let --output write over an existing FILE other than the\n"
     "                 project file (refused without --output FILE)\n"
     "  --json         one JSON object instead, with the fields count (the tags\n"
     "                 exported) and xml (the text), or with --output FILE count\n"
     "                 and output (FILE)\n"},
    {"watch", "watch PROJECT TAG... [--rate MS] [--for DURATION] [--clock real|virtual] [--json]",
     "the changes of tags as a data server sees them",
     "Adds each TAG to one data server at the update rate and prints one line per\n"
     "change it sees (data server WaitForData, then each item's value): the time\n"
     "in milliseconds on the simulator's clock, the tag and its value as read\n"
     "prints it. The first line of each tag is its value at the start.\n"
     "  --rate MS      the items' update rate (default 1000; 0: every change)\n"
     "  --for DURATION how long to watch, on the simulator's clock: 500ms, 10s,\n"
     "                 2min, 1h (default: until stopped; needed with --clock\n"
     "                 virtual)\n"
     "  --clock real|virtual\n"
     "                 the simulator's clock; with virtual the time moves from\n"
     "                 change to change at once, and every run prints the same\n"
     "  --json         one JSON object a line instead, with the fields time_ms (a\n"
     "                 number), tag and value (as read --json gives it)\n"},
    {"bus", "bus PROJECT [--json]", "the I/O buses and their entries",
     "Lists the project's I/O buses: kind, size, first address, entries\n"
     "(address, module type, size, module name), free addresses and valid sizes.\n"
     "  --json      one JSON object instead: buses, an array with one object per\n"
     "              bus, with the fields index, name, kind (Chassis or Network),\n"
     "              size, firstAddress, firstAddressReserved (true or false),\n"
     "              entries (an array of objects with address, type, size and\n"
     "              module), freeAddresses (strings) and validSizes (numbers)\n"},
    {"verify", "verify RECORDING [--rules FILE] [--json]",
     "a recording's requests against a live server, and where its answers differ",
     "Sends every call of the recording RECORDING (made with --record) again, in\n"
     "order, to the server (the built-in simulator, or the one --server names),\n"
     "and prints each answer that differs from the recorded one: the call's line\n"
     "and the part that differs (status, result, argN.out, exception.scode,\n"
     "exception.source, exception.description), recorded and live side by side,\n"
     "then each member that answered otherwise with its count. Exit status 0 when\n"
     "every answer is the same, 1 when one differs.\n"
     "  --rules FILE   volatile values (not compared) from a rules file\n"
     "  --json      one JSON object instead, with the fields calls (the calls\n"
     "              sent) and differences (an array of objects with line, call,\n"
     "              place, recorded and live)\n"},
};

const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  // Null for an unknown or empty name: BadUsage and Usage then turn to the general help, and Parse
  // refuses the command.
  return nullptr;
}

// A wrong command line, with the help to read: the command's own where
// the command is known.
Failure BadUsage(const std::string& command, const std::string& message) {
  // An empty or unknown command gives "Try 'vardel --help'.", while "read" gives "Try 'vardel read
  // --help'.", so callers may pass a command that has not been checked yet.
  const std::string help = FindCommand(command) ? command + " --help" : "--help";
  return Failure("vardel: " + message + "\nTry 'vardel " + help + "'.", kExitUsage);
}

// Which options each command takes.
bool Takes(const std::string& command, const std::string& option) {
  // Open to every command; whether such an option fits the others given is settled at the end of
  // Parse.
  if (option == "--trace" || option == "--server" || option == "--help" || option == "--version" ||
      option == "--json" || option == "--record" || option == "--record-rules" ||
      option == "--clock")
    return true;
  // verify takes its recording as the argument and needs a live server to send it to, so no replay
  // may stand in for that server.
  if (option == "--replay" || option == "--match" || option == "--replay-time" ||
      option == "--forward")
    return command != "verify";
  if (option == "--rules") return true;
  if (option == "--rate" || option == "--for") return command == "watch";
  if (option == "--style") return command == "read";
  if (option == "--save") return command == "write";
  if (option == "--tag" || option == "--project" || option == "--output" || option == "--force")
    return command == "export";
  // An option not named above is refused for every command, so a new one has to be entered here as
  // well as in Parse.
  return false;
}

// The options of --replay and verify, each with a value.
bool IsReplayOption(const std::string& option) {
  // Parse asks this twice: to know that a value follows, and to accept the name as known.
  // --forward goes with --replay but takes no value, so it is left out here and tested on its own.
  return option == "--replay" || option == "--match" || option == "--replay-time" ||
         option == "--rules";
}

// --rate: milliseconds, 0 or more.
long RateOption(const std::string& command, const std::string& text) {
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  // strtol alone would take leading spaces and a sign, so the first character has to be a digit: "
  // 5", "+5" and "-5" are refused. The test of *end refuses a tail, as in "10s". A number too big
  // for long comes back as LONG_MAX, which the upper limit refuses, so errno need not be looked
  // at.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || ms < 0 ||
      ms > 86400000)
    throw BadUsage(command,
                   "--rate is a number of milliseconds (0 to 86400000), not '" + text + "'");
  return ms;
}

// --for: a duration as the project file writes one.
int64_t DurationOption(const std::string& command, const std::string& text) {
  int64_t ms = 0;
  // Widening byte by byte is exact for ASCII, in which durations such as 500ms are written.
  if (!vardel_format::ParseDuration(std::wstring(text.begin(), text.end()), &ms))
    throw BadUsage(command, "--for is a duration (500ms, 10s, 2min, 1h), not '" + text + "'");
  return ms;
}

std::size_t PositionalCount(const std::string& command) {
  // For watch this is the least number, the project and one tag, and more tags may follow; for the
  // other commands it is exact. The last return covers those that take a project or a recording
  // alone.
  if (command == "read" || command == "watch") return 2;
  if (command == "write") return 3;
  return 1;
}

}  // namespace

std::string Usage(const std::string& command) {
  if (const CommandHelp* c = FindCommand(command)) {
    // The leading std::string is needed, since two char pointers cannot be added. verify leaves
    // out the --replay lines, in step with Takes, and its name is wrapped in std::string so that
    // characters are compared and not addresses.
    return std::string("Usage: vardel [--server NAME] [--trace] ") + c->synopsis + "\n\n" +
           c->text + "  --trace     print every automation call the wrappers make (to stderr)\n" +
           "  --server NAME  the services server by ProgID or {CLSID} (default: the\n" +
           "              built-in simulator)\n" +
           "  --record FILE  also write every automation call into the recording FILE\n" +
           "  --record-rules FILE  the recording's volatile and secret rules\n" +
           (c->name == std::string("verify")
                ? ""
                : "  --replay RECORDING  answer from the recording instead of a server\n"
                  "              (--match, --replay-time, --forward, --rules: vardel --help)\n");
  }
  std::string out =
      "Usage: vardel [--server NAME] [--trace] COMMAND PROJECT [ARGUMENTS] [--json]\n"
      "\n"
      "Reads and changes a controller project through the services wrapper\n"
      "classes, with the in-process simulator as the services server unless\n"
      "--server names another. Options go before or after the command. PROJECT '-'\n"
      "is standard input, for every command but write --save.\n"
      "\n"
      "Commands:\n";
  // This part comes from kCommands, so a new command shows up by itself, while the options before
  // and after it are written by hand.
  for (const CommandHelp& c : kCommands)
    out += std::string("  ") + c.synopsis + "\n      " + c.summary + "\n";
  // Nothing ties this text to the code: a change to the options in Parse and Takes, or to the exit
  // codes, has to be carried over here by hand.
  out +=
      "\n"
      "Options:\n"
      "  --json    one JSON document on stdout, for every command (its help lists\n"
      "            the fields); a failure gives {\"error\": {message, exitCode,\n"
      "            status, statusName, description}} there too, status and its\n"
      "            name and description null when no member call failed\n"
      "  --trace   print every automation call the wrappers make, with its DISPID,\n"
      "            kind, arguments, status and error description (to stderr)\n"
      "  --server NAME\n"
      "            the services server that the ProgID or {CLSID} NAME gives, created\n"
      "            as an application creates it (COleDispatchDriver::CreateDispatch);\n"
      "            on Linux the built-in simulator is VardelSim.Services\n"
      "  --replay RECORDING\n"
      "            answer every call from the recording RECORDING instead of a\n"
      "            server (the project file need not exist); the first call that\n"
      "            differs from the recording fails with a report of where and how\n"
      "            (expected and actual side by side), and a recorded call that the\n"
      "            command did not make fails the run at its end\n"
      "  --match strict|relaxed\n"
      "            with --replay: calls in their recorded order on each object\n"
      "            (strict, the default), or in any order, the n-th of identical\n"
      "            calls taking the n-th answer (relaxed)\n"
      "  --replay-time at-once|recorded|FACTOR\n"
      "            with --replay: answer at once (the default), after each call's\n"
      "            recorded duration, or after that times FACTOR (0.5, 2)\n"
      "  --forward with --replay: a call that the recording does not answer goes to\n"
      "            the server instead (the built-in simulator, or --server NAME);\n"
      "            --record keeps the whole session\n"
      "  --rules FILE\n"
      "            with --replay and verify: the values that rules file calls\n"
      "            volatile are not compared\n"
      "  --record FILE\n"
      "            also write every automation call of the run into the recording\n"
      "            FILE (JSON lines; tools/record/README.md), changing nothing the\n"
      "            command prints or returns\n"
      "  --record-rules FILE\n"
      "            the volatile and secret rules for --record: secrets are replaced\n"
      "            by placeholders, and a recording that still holds one is refused\n"
      "  --help    this text; 'vardel COMMAND --help' for one command\n"
      "  --clock real|virtual\n"
      "            the simulator's clock for the run (default: real); virtual\n"
      "            time moves only when the tool waits (watch)\n"
      "  --version\n"
      "            the tool's version\n"
      "  --        ends the options: every word after it is an argument\n"
      "\n"
      "An option that takes a value needs a non-empty one (--style hex or\n"
      "--style=hex).\n"
      "\n"
      "Exit status:\n"
      "  0  done\n"
      "  1  the server or a file failed: a member call failed for another cause\n"
      "     than 3 or 4 (the member, its status and the error description are\n"
      "     printed), the server could not be created, a value was refused, a file\n"
      "     was not written over, or standard input or output failed\n"
      "  2  the command line is wrong\n"
      "  3  not found: no such tag, bus or other object (status ERROR_NOT_FOUND,\n"
      "     0x80070490, or DISP_E_UNKNOWNNAME)\n"
      "  4  refused by access: the tag's external access, a project opened\n"
      "     read-only, missing rights (status E_ACCESSDENIED, 0x80070005)\n"
      "\n"
      "Environment:\n"
      "  LC_ALL, LANG\n"
      "            the locale; values and numbers are read and written the same in\n"
      "            every locale\n"
      "  TMPDIR    where PROJECT '-' is copied while the command runs (on Windows\n"
      "            TMP or TEMP)\n"
      "\n"
      "Examples:\n"
      "  vardel read samples/line3.vdx Line3_Temperature\n"
      "            one tag's value: 21.5\n"
      "  vardel write copy.vdx Line3_Temperature 30 --save\n"
      "            a new value, written to the file\n"
      "  vardel --server VardelSim.Services tags samples/line3.vdx --json\n"
      "            every tag as JSON, from the server registered as VardelSim.Services\n"
      "  vardel --replay r.jsonl read samples/line3.vdx Line3_Temperature\n"
      "            the read answered from a recording made with --record\n"
      "  vardel verify r.jsonl\n"
      "            where the simulator answers otherwise than the recording\n"
      "  vardel watch samples/live.vdx Live_Counter --clock virtual --for 10s --json\n"
      "            the counter's changes over ten seconds of virtual time, at once\n"
      "  vardel export samples/line3.vdx --project --output line3-export.vdx\n"
      "            the whole project as XML into a new file\n"
      "  cat samples/line3.vdx | vardel info -\n"
      "            the project read from standard input\n"
      "\n"
      "See also:\n"
      "  README.md of the package (the tool, --json, --trace, --server);\n"
      "  sim/README.md (the simulator's project file and value grammar)\n";
  return out;
}

Options Parse(const std::vector<std::string>& words) {
  Options o;
  // Kept as pairs in the order given, because an option may come before the command and can be
  // judged only once the command is known: in "--style hex read P T" the word read comes last but
  // two.
  std::vector<std::pair<std::string, std::string>> options;  // name, value
  bool optionsEnded = false;                                 // after "--" every word is positional
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!optionsEnded && w == "--") {
      // Only the first -- is dropped. A second one is an ordinary word: "write P T -- --" passes
      // "--" as the value.
      optionsEnded = true;
    } else if (!optionsEnded && (w == "-h" || w == "--help")) {
      o.help = true;
    } else if (!optionsEnded && w.rfind("--", 0) == 0) {
      // Words with a single dash do not come here, and apart from -h they are positional: "-"
      // names standard input and "-5" is a value that needs no -- before it.
      std::string name = w, value;
      // Splits at the first '=' only: "--tag=a=b" gives --tag and "a=b".
      const std::size_t eq = w.find('=');
      if (eq != std::string::npos) {
        name = w.substr(0, eq);
        value = w.substr(eq + 1);
      }
      // Decides whether the next word belongs to the option. A new option with a value has to be
      // entered here too, or its value would be taken for the command or an argument.
      const bool needsValue = name == "--style" || name == "--tag" || name == "--output" ||
                              name == "--server" || name == "--record" ||
                              name == "--record-rules" || IsReplayOption(name) ||
                              name == "--clock" || name == "--rate" || name == "--for";
      if (needsValue && eq == std::string::npos) {
        if (i + 1 >= words.size()) throw BadUsage(o.command, "option " + name + " needs a value");
        // The next word is taken whatever it looks like, so "--tag --save" asks for a tag named
        // --save. Moving i on keeps the loop from reading that word again.
        value = words[++i];
      } else if (!needsValue && eq != std::string::npos) {
        throw BadUsage(o.command, "option " + name + " takes no value");
      }
      // An empty value would quietly mean the default (or no file at all).
      if (needsValue && value.empty())
        throw BadUsage(o.command, "option " + name + " needs a value");
      options.emplace_back(name, value);
    } else if (o.command.empty()) {
      o.command = w;
    } else {
      o.args.push_back(w);
    }
  }
  if (o.command == "help") {  // vardel help [COMMAND]
    o.help = true;
    // "help read" becomes the command read with help set, the same as "read --help"; words after
    // it are dropped. The name is copied out before args is cleared.
    o.command = o.args.empty() ? "" : o.args[0];
    o.args.clear();
  }
  // Comes after the help rewrite, so that "help nosuch" is refused too. An empty command passes,
  // since --help and --version need none; otherwise it is refused further down.
  if (!o.command.empty() && !FindCommand(o.command))
    throw BadUsage("", "unknown command '" + o.command + "'");
  // The names that IsReplayOption and the test for --forward do not cover. The list sets an option
  // that does not exist apart from one that belongs to another command: "tags P --nosuch" and
  // "tags P --save" get different messages.
  static const char* const kKnown[] = {"--trace",  "--version", "--save",   "--project",
                                       "--force",  "--json",    "--style",  "--tag",
                                       "--output", "--server",  "--record", "--record-rules",
                                       "--clock",  "--rate",    "--for"};
  // Applied in the order given, so the last of a repeated option wins: "--style hex --style dec"
  // leaves dec. A --rate or --for that is overridden later is still checked.
  for (const auto& opt : options) {
    bool known = false;
    for (const char* k : kKnown) known = known || opt.first == k;
    known = known || IsReplayOption(opt.first) || opt.first == "--forward";
    if (!known) throw BadUsage(o.command, "unknown option " + opt.first);
    // Without a command there is nothing to judge the option by, and the missing command is told
    // later.
    if (!o.command.empty() && !Takes(o.command, opt.first))
      throw BadUsage(o.command, "option " + opt.first + " is not an option of '" + o.command + "'");
    // The chain has no final else: a name accepted as known but without a branch here would pass
    // and do nothing.
    if (opt.first == "--trace")
      o.trace = true;
    else if (opt.first == "--version")
      o.version = true;
    else if (opt.first == "--save")
      o.save = true;
    else if (opt.first == "--project")
      o.project = true;
    else if (opt.first == "--force")
      o.force = true;
    else if (opt.first == "--json")
      o.json = true;
    else if (opt.first == "--style")
      o.style = opt.second;
    else if (opt.first == "--tag")
      o.tag = opt.second;
    else if (opt.first == "--output")
      o.output = opt.second;
    else if (opt.first == "--server")
      o.server = opt.second;
    else if (opt.first == "--replay")
      o.replay = opt.second;
    else if (opt.first == "--match")
      o.match = opt.second;
    else if (opt.first == "--replay-time")
      o.replayTime = opt.second;
    else if (opt.first == "--rules")
      o.rules = opt.second;
    else if (opt.first == "--forward")
      o.forward = true;
    else if (opt.first == "--record")
      o.record = opt.second;
    else if (opt.first == "--record-rules")
      o.recordRules = opt.second;
    else if (opt.first == "--clock")
      o.clock = opt.second;
    else if (opt.first == "--rate")
      o.rateMs = RateOption(o.command, opt.second);
    else if (opt.first == "--for")
      o.forMs = DurationOption(o.command, opt.second);
  }
  // Help and version need no arguments, so none of the checks below run for them: Options returned
  // here may lack arguments or hold values that were not checked.
  if (o.help || o.version) return o;
  if (o.command.empty()) throw BadUsage("", "no command given");
  const std::size_t want = PositionalCount(o.command);
  // watch takes one tag or more; the others must match exactly, so "read P" and "read P T U" both
  // fail.
  if (o.command == "watch" ? o.args.size() < want : o.args.size() != want) {
    throw BadUsage(o.command, std::string("'") + o.command + "' takes " + std::to_string(want) +
                                  (want == 1 ? " argument" : " arguments") + ": vardel " +
                                  FindCommand(o.command)->synopsis);
  }
  // "-" is standard output, so with it there is no file to replace either.
  if (o.force && (o.output.empty() || o.output == "-"))
    throw BadUsage(o.command, "--force needs --output FILE: there is no file to write over");
  // args[0] exists here: every command needs at least one argument, and the count was checked
  // above.
  if (o.save && o.args[0] == kStdin)
    throw BadUsage(o.command, "--save needs a project file: standard input ('-') cannot be saved");
  if (!o.server.empty()) CheckServerName(o.server, o.command);
  if (!o.recordRules.empty() && o.record.empty())
    throw BadUsage(o.command, "--record-rules needs --record FILE: there is no recording");
  CheckReplayOptions(o);
  // Empty means that --clock was not given, since the first pass refuses an empty value.
  if (!o.clock.empty() && o.clock != "real" && o.clock != "virtual")
    throw BadUsage(o.command, "--clock is real or virtual, not '" + o.clock + "'");
  // A negative forMs is read here as no --for.
  if (o.command == "watch" && o.clock == "virtual" && o.forMs < 0)
    throw BadUsage(o.command, "--clock virtual needs --for DURATION: virtual time never ends");
  return o;
}

void CheckServerName(const std::string& server, const std::string& command) {
  CLSID clsid{};
  // Only a name that starts with '{' is checked. A ProgID cannot be judged by its form and is left
  // to the creation of the server. Wide throws a Failure of its own when such a name is not UTF-8.
  if (server[0] == '{' && FAILED(CLSIDFromString(Wide(server).c_str(), &clsid))) {
    throw BadUsage(command, "'" + server +
                                "' is no CLSID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} with 32 hex "
                                "digits");
  }
}

void CheckReplayOptions(const Options& o) {
  if (o.replay.empty()) {
    // Names the first option that depends on --replay, in this fixed order and not in the order
    // typed: "--replay-time 2 --match strict" complains of --match. The empty string means that
    // none was given.
    const char* alone = !o.match.empty()        ? "--match"
                        : !o.replayTime.empty() ? "--replay-time"
                        : o.forward             ? "--forward"
                                                : "";
    if (*alone) throw BadUsage(o.command, std::string(alone) + " needs --replay RECORDING");
  } else if (!o.server.empty() && !o.forward) {
    throw BadUsage(o.command,
                   "--replay answers from the recording: --server names a server only for "
                   "--forward");
  }
  // ReplayRun takes every word but relaxed as strict, so a misspelt one has to be stopped here.
  if (!o.match.empty() && o.match != "strict" && o.match != "relaxed")
    throw BadUsage(o.command, "--match is strict or relaxed, not '" + o.match + "'");
  // ReplayRun dereferences the result of ParseTiming without a test, and for a value given on the
  // command line this check is what allows it.
  if (!o.replayTime.empty() && !vardel_replay::ParseTiming(o.replayTime)) {
    throw BadUsage(o.command, "--replay-time is at-once, recorded or a factor (0.5, 2), not '" +
                                  o.replayTime + "'");
  }
}

bool WantsJson(const std::vector<std::string>& words) {
  // Looks at the raw words, so it has an answer even for a command line that Parse refuses. After
  // -- the word is an argument: "write P T -- --json" asks for no JSON.
  for (const std::string& w : words) {
    if (w == "--") return false;
    if (w == "--json") return true;
  }
  return false;
}

// --- Text conversions --------------------------------------------------------

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  const platform_utf8::Stop stop = platform_utf8::Decode(utf8, &out);
  if (!stop) return out;
  // The text up to the fault, the bad bytes as \xNN.
  std::string shown = utf8.substr(0, stop.at);
  // DecodeAt tells how many bytes the faulty sequence has, and each is shown in hex. With one bad
  // byte 80 between "ab" and "cd", the message shows 'ab\x80...' and byte offset 2.
  const platform_utf8::Sequence bad = platform_utf8::DecodeAt(utf8, stop.at);
  for (std::size_t k = 0; k < bad.length; ++k)
    shown += "\\x" + platform_ascii::Hex(static_cast<unsigned char>(utf8[stop.at + k]), 2);
  if (stop.at + bad.length < utf8.size()) shown += "...";
  throw Failure("vardel: '" + shown + "' is not UTF-8 (" + platform_utf8::Describe(stop.fault) +
                    " at byte offset " + std::to_string(stop.at) + ")",
                kExitUsage);
}

std::vector<std::string> Utf8Arguments(int argc, const wchar_t* const* argv) {
  std::vector<std::string> words;
  // Starts at 1, because argv[0] is the program's name and not a word of the command line.
  for (int i = 1; i < argc; ++i) {
    std::string word;
    const platform_utf8::Stop stop = platform_utf8::Encode(argv[i], &word);
    if (stop) {
      // The text up to the fault, the unit as \uXXXX.
      const std::string unit = "\\u" + platform_ascii::Hex(static_cast<uint32_t>(stop.unit), 4);
      // word holds what Encode converted before the fault. stop.at is the index of the lone
      // surrogate, which is not the terminator, so reading the unit after it stays inside the
      // string: at worst it is the terminating zero, and then no dots are added.
      throw Failure("vardel: '" + word + unit + (argv[i][stop.at + 1] ? "..." : "") +
                        "' is not UTF-16 (a lone surrogate at unit " + std::to_string(stop.at) +
                        ")",
                    kExitUsage);
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string Narrow(const wchar_t* text) {
  // Null gives an empty string. The length comes from wcslen, so the text ends at the first zero.
  return text ? vardel_trace::Utf8(text, std::wcslen(text)) : std::string();
}

// --- Values --------------------------------------------------------------------

std::vector<BYTE> EncodeValue(const std::string& type, const std::string& text) {
  vardel_format::DataType t;
  if (!vardel_format::ParseTypeName(Wide(type), &t))
    throw Failure("vardel: cannot write a tag of type " + type, kExitFailed);
  // The project file's own value grammar, so that the tool takes exactly
  // what a file may hold.
  const std::wstring value = Wide(text);
  vardel_format::Element e;
  std::wstring reason;
  // A refused value ends with kExitFailed, not kExitUsage: the command line was well formed, and
  // only the value does not fit the tag's type.
  if (!vardel_format::ParseValueText(t, value, &e, &reason)) {
    // "'abc' is not a REAL number", "'99999' is out of range for INT"; a
    // STRING's reason is a sentence of its own.
    const std::string why = Narrow(reason.c_str());
    // Chooses between two sentences: "vardel: '99999' is out of range for INT" when the reason can
    // follow "is", and "is refused: " before a reason that stands alone. The choice rests on how
    // the reason begins, so rewording the reasons of ParseValueText can change it.
    const bool predicate = why.rfind("not ", 0) == 0 || why.rfind("out of range", 0) == 0;
    throw Failure("vardel: " + Narrow(vardel_format::QuotedExcerpt(value).c_str()) +
                      (predicate ? " is " : " is refused: ") + why,
                  kExitFailed);
  }
  // One element, because an array tag is written one element at a time, through TAG[i].
  const std::vector<std::uint8_t> raw = vardel_format::RawBytes(t, &e, 1);
  return std::vector<BYTE>(raw.begin(), raw.end());
}

}  // namespace vardel_cli
