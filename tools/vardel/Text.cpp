// Command line, help texts, text conversions and value encoding.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "platform/utf8.h"
#include "tools/vardel/Cli.h"

namespace vardel_cli {

namespace {

struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* summary;
  const char* text;
};

const CommandHelp kCommands[] = {
    {"info", "info PROJECT",
     "the controller's properties",
     "Opens the project and prints the controller's properties: name, description,\n"
     "file, processor, communication path, mode, connected state, the numbers of\n"
     "tags and buses and the network-configuration file name.\n"},
    {"tags", "tags PROJECT",
     "every tag with its type, value and comment",
     "Lists every tag of the project in file order: name, data type, value\n"
     "(decimal), external access and comment. A tag whose external access is\n"
     "None shows '(no access)' in place of its value. One tag is one line: a\n"
     "newline, tab or other control character in a cell is shown as \\n, \\t,\n"
     "\\r, \\xHH or \\u00HH.\n"},
    {"read", "read PROJECT TAG [--style dec|hex|bin|oct|float|ascii]",
     "one tag's formatted value",
     "Reads one tag's formatted value through a data item: root Open, controller\n"
     "CreateDataServer, data server Add, data item GetFormattedValueString.\n"
     "TAG is a tag name or one element of an array tag, e.g. Speeds[1].\n"
     "  --style S   dec (the default), hex, bin, oct, float or ascii\n"},
    {"write", "write PROJECT TAG VALUE [--save]",
     "a new value for a tag",
     "Writes a new value into a tag through a data item (WriteBoolValue for a\n"
     "BOOL, WriteRawValue otherwise) and prints the value read back.\n"
     "VALUE: BOOL 0, 1, true or false; SINT, INT, DINT a number, decimal or\n"
     "16#, 8#, 2# followed by digits; REAL a decimal number; STRING the text\n"
     "(at most 82 characters). An array tag is written one element at a time\n"
     "(TAG[i]). A VALUE that begins with -- goes after --, which ends the\n"
     "options: vardel write PROJECT TAG -- --text\n"
     "  --save      write the project file back (controller Save); without it\n"
     "              the change ends with the tool\n"},
    {"export", "export PROJECT [--tag NAME] [--project] [--output FILE [--force]]",
     "the tags as XML",
     "Prints the project's tags as XML, in the project file format\n"
     "(controller ExportXMLToString).\n"
     "  --tag NAME     one tag only\n"
     "  --project      the whole project, not only its tags\n"
     "  --output FILE  write to FILE instead (controller ExportXMLToFile); FILE\n"
     "                 must not exist yet, and it is never the project file itself\n"
     "                 (by any path, link or symbolic link)\n"
     "  --force        let --output write over an existing FILE other than the\n"
     "                 project file\n"},
    {"bus", "bus PROJECT",
     "the I/O buses and their entries",
     "Lists the project's I/O buses: kind, size, first address, entries\n"
     "(address, module type, size), free addresses and valid sizes.\n"},
};

const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

Failure BadUsage(const std::string& message) { return Failure("vardel: " + message + "\nTry 'vardel --help'.", kExitUsage); }

// Which options each command takes.
bool Takes(const std::string& command, const std::string& option) {
  if (option == "--trace" || option == "--help" || option == "--version") return true;
  if (option == "--style") return command == "read";
  if (option == "--save") return command == "write";
  if (option == "--tag" || option == "--project" || option == "--output" || option == "--force")
    return command == "export";
  return false;
}

std::size_t PositionalCount(const std::string& command) {
  if (command == "read") return 2;
  if (command == "write") return 3;
  return 1;
}

}  // namespace

std::string Usage(const std::string& command) {
  if (const CommandHelp* c = FindCommand(command)) {
    return std::string("Usage: vardel ") + c->synopsis + " [--trace]\n\n" + c->text +
           "  --trace     print every automation call the wrappers make (to stderr)\n";
  }
  std::string out =
      "Usage: vardel COMMAND PROJECT [ARGUMENTS] [--trace]\n"
      "\n"
      "Reads and changes a controller project through the services wrapper\n"
      "classes, with the in-process simulator as the services server.\n"
      "\n"
      "Commands:\n";
  for (const CommandHelp& c : kCommands)
    out += std::string("  ") + c.synopsis + "\n      " + c.summary + "\n";
  out +=
      "\n"
      "Options:\n"
      "  --trace   print every automation call the wrappers make, with its DISPID,\n"
      "            kind, arguments, status and error description (to stderr)\n"
      "  --help    this text; 'vardel COMMAND --help' for one command\n"
      "  --version the tool's version\n"
      "  --        ends the options: every word after it is an argument\n"
      "\n"
      "An option that takes a value needs a non-empty one (--style hex or\n"
      "--style=hex).\n"
      "\n"
      "Exit status: 0 done; 1 a member call failed (the member, its status and the\n"
      "error description are printed), a value was refused, a file was not written\n"
      "over or standard output could not be written; 2 wrong command line.\n";
  return out;
}

Options Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> words(argv + 1, argv + argc);
  std::vector<std::pair<std::string, std::string>> options;  // name, value
  bool optionsEnded = false;  // after "--" every word is positional
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!optionsEnded && w == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (w == "-h" || w == "--help")) {
      o.help = true;
    } else if (!optionsEnded && w.rfind("--", 0) == 0) {
      std::string name = w, value;
      const std::size_t eq = w.find('=');
      if (eq != std::string::npos) {
        name = w.substr(0, eq);
        value = w.substr(eq + 1);
      }
      const bool needsValue = name == "--style" || name == "--tag" || name == "--output";
      if (needsValue && eq == std::string::npos) {
        if (i + 1 >= words.size()) throw BadUsage("option " + name + " needs a value");
        value = words[++i];
      } else if (!needsValue && eq != std::string::npos) {
        throw BadUsage("option " + name + " takes no value");
      }
      // An empty value would quietly mean the default (or no file at all).
      if (needsValue && value.empty()) throw BadUsage("option " + name + " needs a value");
      options.emplace_back(name, value);
    } else if (o.command.empty()) {
      o.command = w;
    } else {
      o.args.push_back(w);
    }
  }
  if (o.command == "help") {  // vardel help [COMMAND]
    o.help = true;
    o.command = o.args.empty() ? "" : o.args[0];
    o.args.clear();
  }
  if (!o.command.empty() && !FindCommand(o.command)) throw BadUsage("unknown command '" + o.command + "'");
  static const char* const kKnown[] = {"--trace", "--version", "--save",  "--project",
                                       "--force", "--style",   "--tag",   "--output"};
  for (const auto& opt : options) {
    bool known = false;
    for (const char* k : kKnown) known = known || opt.first == k;
    if (!known) throw BadUsage("unknown option " + opt.first);
    if (!o.command.empty() && !Takes(o.command, opt.first))
      throw BadUsage("option " + opt.first + " is not an option of '" + o.command + "'");
    if (opt.first == "--trace") o.trace = true;
    else if (opt.first == "--version") o.version = true;
    else if (opt.first == "--save") o.save = true;
    else if (opt.first == "--project") o.project = true;
    else if (opt.first == "--force") o.force = true;
    else if (opt.first == "--style") o.style = opt.second;
    else if (opt.first == "--tag") o.tag = opt.second;
    else if (opt.first == "--output") o.output = opt.second;
  }
  if (o.help || o.version) return o;
  if (o.command.empty()) throw BadUsage("no command given");
  const std::size_t want = PositionalCount(o.command);
  if (o.args.size() != want) {
    throw BadUsage(std::string("'") + o.command + "' takes " + std::to_string(want) +
                (want == 1 ? " argument" : " arguments") + ": vardel " +
                FindCommand(o.command)->synopsis);
  }
  return o;
}

// --- Text conversions --------------------------------------------------------

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  const platform_utf8::Stop stop = platform_utf8::Decode(utf8, &out);
  if (!stop) return out;
  // The text up to the fault, the bad bytes as \xNN.
  std::string shown = utf8.substr(0, stop.at);
  const platform_utf8::Sequence bad = platform_utf8::DecodeAt(utf8, stop.at);
  for (std::size_t k = 0; k < bad.length; ++k) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(utf8[stop.at + k])));
    shown += hex;
  }
  if (stop.at + bad.length < utf8.size()) shown += "...";
  throw Failure("vardel: '" + shown + "' is not UTF-8 (" + platform_utf8::Describe(stop.fault) +
                    " at byte offset " + std::to_string(stop.at) + ")",
                kExitUsage);
}

std::string Narrow(const wchar_t* text) {
  return text ? vardel_trace::Utf8(text, std::wcslen(text)) : std::string();
}

// --- Values --------------------------------------------------------------------

namespace {

Failure Refused(const std::string& type, const std::string& text, const std::string& why) {
  return Failure("vardel: '" + text + "' is no " + type + " value: " + why, kExitFailed);
}

// An integer of the given width in bits: decimal with a sign, or 16#, 8#, 2#
// (also 0x) followed by digits, which may also give the unsigned bit pattern.
long long ParseInteger(const std::string& type, const std::string& text, int bits) {
  const long long lo = -(1LL << (bits - 1));
  const long long hi = (1LL << (bits - 1)) - 1;
  int radix = 10;
  std::string digits = text;
  if (text.rfind("16#", 0) == 0) radix = 16, digits = text.substr(3);
  else if (text.rfind("8#", 0) == 0) radix = 8, digits = text.substr(2);
  else if (text.rfind("2#", 0) == 0) radix = 2, digits = text.substr(2);
  else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) radix = 16, digits = text.substr(2);
  std::string clean;
  for (char c : digits)
    if (c != '_') clean += c;
  if (clean.empty()) throw Refused(type, text, "no digits");
  if (radix != 10 && (clean[0] == '-' || clean[0] == '+')) throw Refused(type, text, "a sign before radix digits");
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(clean.c_str(), &end, radix);
  if (*end != '\0') throw Refused(type, text, "not a number");
  if (errno == ERANGE) throw Refused(type, text, "out of range");
  if (radix != 10 && value > hi && value <= (hi - lo))  // the unsigned bit pattern
    return value - (hi - lo) - 1;
  if (value < lo || value > hi)
    throw Refused(type, text, "out of range " + std::to_string(lo) + " to " + std::to_string(hi));
  return value;
}

void PutLittleEndian(std::vector<BYTE>& out, unsigned long long bits, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>((bits >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<BYTE> EncodeValue(const std::string& type, const std::string& text) {
  std::vector<BYTE> out;
  if (type == "BOOL") {
    if (text == "1" || text == "true" || text == "TRUE") out.push_back(1);
    else if (text == "0" || text == "false" || text == "FALSE") out.push_back(0);
    else throw Refused(type, text, "use 0, 1, true or false");
  } else if (type == "SINT" || type == "INT" || type == "DINT") {
    const int bits = type == "SINT" ? 8 : type == "INT" ? 16 : 32;
    const long long v = ParseInteger(type, text, bits);
    PutLittleEndian(out, static_cast<unsigned long long>(v), bits / 8);
  } else if (type == "REAL") {
    errno = 0;
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw Refused(type, text, "not a number");
    if (!std::isfinite(f) || errno == ERANGE) throw Refused(type, text, "out of range for a REAL");
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutLittleEndian(out, bits, 4);
  } else if (type == "STRING") {
    const std::wstring chars = Wide(text);
    constexpr std::size_t kMaxChars = 82;
    if (chars.size() > kMaxChars) throw Refused(type, text, "longer than 82 characters");
    PutLittleEndian(out, chars.size(), 4);
    for (wchar_t c : chars) {
      if (static_cast<unsigned long>(c) > 0xFF) throw Refused(type, text, "a character above U+00FF");
      out.push_back(static_cast<BYTE>(c));
    }
    out.resize(4 + kMaxChars, 0);
  } else {
    throw Failure("vardel: cannot write a tag of type " + type, kExitFailed);
  }
  return out;
}

}  // namespace vardel_cli
