// How the simulator's cost grows with the size of a project, each case next
// to its floor in the same run: open against pugixml's parse alone of the
// same bytes, the listing of `vardel tags` against a minimal program that
// prints the same table from pugixml's tree, and save against a write and
// fsync of the saved bytes; a data server with one item per tag; a refused
// open of one start tag of as many attributes; and the heap of an open
// against the file's size. For 10^4, 10^5 and 10^6 tags. Linear means the
// time per tag stays put.
//
//   vardel_sim_bench [benchmark flags]     timed run (figures: bench/README.md)
//   vardel_sim_bench --smoke               10^3 and 10^4 once each, results checked
//   vardel_sim_bench --once N              every case once at N tags (callgrind_sim.sh)
//   vardel_sim_bench --write N PATH        writes the generated project of N tags
//
// A project file larger than the open's limit (kMaxProjectFileBytes; the
// generated 10^6 tags are) cannot be opened: at that size only the floors run,
// and save, which then writes the project loaded through the format library.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "VardelServicesWrappersV07.h"
#include "bench/heap_count.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "sim/VardelSimulator.h"
#include "tools/vardel/Cli.h"

namespace {

// A project of `n` tags: DINT, REAL, BOOL, STRING and INT[4] in turn, with a
// comment on every third, in the file format.
std::string GenerateProject(long n) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VardelProject formatVersion=\"1\">\n"
      "  <Controller name=\"Big\" projectCommPath=\"SIM/0\">\n    <Tags>\n";
  for (long k = 0; k < n; ++k) {
    const std::string name = "Tag_" + std::to_string(k);
    const std::string comment =
        k % 3 == 0 ? " comment=\"tag number " + std::to_string(k) + "\"" : "";
    switch (k % 5) {
      case 0:
        out += "      <Tag name=\"" + name + "\" type=\"DINT\" value=\"" + std::to_string(k) +
               "\"" + comment + "/>\n";
        break;
      case 1:
        out += "      <Tag name=\"" + name + "\" type=\"REAL\" value=\"" + std::to_string(k) +
               ".5\"" + comment + "/>\n";
        break;
      case 2:
        out += "      <Tag name=\"" + name + "\" type=\"BOOL\" value=\"1\"" + comment + "/>\n";
        break;
      case 3:
        out += "      <Tag name=\"" + name + "\" type=\"STRING\" value=\"text " +
               std::to_string(k) + "\"" + comment + "/>\n";
        break;
      default:
        out += "      <Tag name=\"" + name + "\" type=\"INT\" dim=\"4\"" + comment + ">\n";
        for (int e = 0; e < 4; ++e)
          out += "        <Element value=\"" + std::to_string(e) + "\"/>\n";
        out += "      </Tag>\n";
    }
  }
  out +=
      "    </Tags>\n    <Programs>\n      <Program name=\"MainProgram\"/>\n    </Programs>\n"
      "  </Controller>\n</VardelProject>\n";
  return out;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool g_failed = false;

// Seconds per tag (or item): constant when the cost is linear.
benchmark::Counter PerTag(long n) {
  return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void Fail(benchmark::State& state, const std::string& what) {
  g_failed = true;
  state.SkipWithError(what.c_str());
}

// A temporary folder holding the generated projects, removed at exit.
struct Folder {
  std::string path;
  Folder() {
    char dir[] = "/tmp/vardel_sim_bench_XXXXXX";
    if (mkdtemp(dir)) path = dir;
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

std::string InFolder(const std::string& name, long n) {
  return TheFolder().path + "/" + name + std::to_string(n) + ".vdx";
}

// The file of the project of n tags, made on first use.
std::string ProjectPath(long n) {
  const std::string path = InFolder("big", n);
  if (access(path.c_str(), R_OK) != 0) std::ofstream(path, std::ios::binary) << GenerateProject(n);
  return path;
}
std::wstring ProjectFile(long n) { return Wide(ProjectPath(n)); }

// The bytes of that file, read once.
const std::string& ProjectBytes(long n) {
  static std::map<long, std::string> bytes;
  auto it = bytes.find(n);
  if (it == bytes.end()) it = bytes.emplace(n, ReadFile(ProjectPath(n))).first;
  return it->second;
}

// Whether the simulator can open the project of n tags.
bool Openable(long n) { return ProjectBytes(n).size() <= vardel_format::kMaxProjectFileBytes; }

// The project of n tags as the format library loads it, without the file
// size limit of an open.
vardel_format::Project LoadedModel(long n) {
  return vardel_format::LoadProjectText(vardel_format::FromUtf8(ProjectBytes(n)), L"generated");
}

// What a save of the project of n tags writes, made once.
const std::string& SavedBytes(long n) {
  static std::map<long, std::string> bytes;
  auto it = bytes.find(n);
  if (it == bytes.end())
    it =
        bytes.emplace(n, vardel_format::ToUtf8(vardel_format::ProjectToText(LoadedModel(n)))).first;
  return it->second;
}

// A root object and a controller on the project of n tags.
struct Session {
  IDispVardelServices root;
  IDispController ctl;
  bool Open(const std::wstring& path) {
    root.AttachDispatch(vardel_sim::CreateServices(), TRUE);
    IDispatch* d = nullptr;
    if (root.Open(path.c_str(), &d) != S_OK) return false;
    ctl.AttachDispatch(d, TRUE);
    return true;
  }
};

// --- The minimal listing: `vardel tags` from pugixml's tree --------------------

// A STRING as the ascii style (5) shows it: in single quotes, printable
// ASCII as it is but $ and ', every other character (U+0001 to U+00FF) as $HH.
void AppendAscii(std::string_view utf8, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '\'';
  for (size_t k = 0; k < utf8.size(); ++k) {
    unsigned c = static_cast<unsigned char>(utf8[k]);
    if (c >= 0xC0 && k + 1 < utf8.size())  // two bytes: U+0080 to U+00FF
      c = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++k]) & 0x3Fu);
    if (c >= 0x20 && c <= 0x7E && c != '$' && c != '\'') {
      *out += static_cast<char>(c);
    } else {
      *out += '$';
      *out += kHex[c >> 4];
      *out += kHex[c & 0xF];
    }
  }
  *out += '\'';
}

// The VALUE cell: the value text as the file has it (the generated files hold
// the shortest forms the simulator prints), the default where there is none,
// an array in brackets.
std::string ValueCell(pugi::xml_node tag, const std::string& type) {
  const bool text = type == "STRING";
  const char* const dflt = type == "REAL" ? "0.0" : "0";
  std::string out;
  const auto one = [&](pugi::xml_node n) {
    const pugi::xml_attribute v = n.attribute("value");
    if (text)
      AppendAscii(v.value(), &out);
    else
      out += v ? v.value() : dflt;
  };
  if (!tag.attribute("dim")) {
    one(tag);
    return out;
  }
  out += '[';
  for (pugi::xml_node e = tag.child("Element"); e; e = e.next_sibling("Element")) {
    if (out.size() > 1) out += ", ";
    one(e);
  }
  return out + ']';
}

// The table of `vardel tags` for a project file's bytes: NAME, TYPE, VALUE,
// FORCED, ACCESS and COMMENT, each column as wide as its widest cell plus
// two spaces, no trailing spaces. False when pugixml refuses the bytes.
[[gnu::noinline]] bool ListTagsStep(const std::string& bytes, std::string* table) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8))
    return false;
  using Row = std::array<std::string, 6>;
  std::vector<Row> rows{{"NAME", "TYPE", "VALUE", "FORCED", "ACCESS", "COMMENT"}};
  const pugi::xml_node tags = doc.child("VardelProject").child("Controller").child("Tags");
  for (pugi::xml_node t = tags.child("Tag"); t; t = t.next_sibling("Tag")) {
    const std::string type = t.attribute("type").value();
    const pugi::xml_attribute dim = t.attribute("dim");
    const std::string access = t.attribute("access").as_string("ReadWrite");
    rows.push_back({t.attribute("name").value(), dim ? type + "[" + dim.value() + "]" : type,
                    access == "None" ? "(no access)" : ValueCell(t, type),
                    t.attribute("force").value(), access, t.attribute("comment").value()});
  }
  const auto characters = [](const std::string& s) {
    size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::array<size_t, 6> widths{};
  for (Row& row : rows)
    for (size_t c = 0; c < row.size(); ++c) {
      row[c] = vardel_cli::EscapeCell(row[c]);
      widths[c] = std::max(widths[c], characters(row[c]));
    }
  table->clear();
  for (const Row& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      *table += row[c];
      if (c + 1 < row.size()) table->append(widths[c] - characters(row[c]) + 2, ' ');
    }
    while (!table->empty() && table->back() == ' ') table->pop_back();
    *table += '\n';
  }
  return true;
}

// --- Steps -------------------------------------------------------------------
// Each step is one measured repetition; it answers null, or what went wrong.
// (Steps are functions of their own so that callgrind counts them apart:
// bench/callgrind_sim.sh.)

[[gnu::noinline]] const char* OpenStep(const std::wstring& path, long n) {
  Session s;
  if (!s.Open(path)) return "Open failed";
  CString count;
  if (s.ctl.GetProperty(0, L"", L"TagCount", &count) != S_OK ||
      std::wstring(count.GetString()) != std::to_wstring(n))
    return "TagCount is not the number of tags";
  return nullptr;
}

// What `vardel tags` asked before it read one export: open, the list of
// names, then for each tag its type, access, value (through a data item for
// a STRING) and comment: the cost of the per-tag property calls.
[[gnu::noinline]] const char* TagsStep(const std::wstring& path, long n) {
  Session s;
  if (!s.Open(path)) return "Open failed";
  CStringArray names;
  if (s.ctl.GetPropertyEnum(0, L"", L"Tags", 0, FALSE, &names) != S_OK || names.GetSize() != n)
    return "GetPropertyEnum did not list every tag";
  IDispDataServer ds;
  long values = 0;
  for (INT_PTR k = 0; k < names.GetSize(); ++k) {
    const LPCWSTR tag = names[k].GetString();
    CString type, access, value, comment;
    if (s.ctl.GetProperty(1, tag, L"DataType", &type) != S_OK ||
        s.ctl.GetProperty(1, tag, L"ExternalAccess", &access) != S_OK)
      return "GetProperty failed";
    if (std::wstring(type.GetString()) == L"STRING") {
      IDispatch* p = nullptr;
      if (!ds.GetDispatch()) {
        if (s.ctl.CreateDataServer(&p) != S_OK) return "CreateDataServer failed";
        ds.AttachDispatch(p, TRUE);
      }
      if (ds.Add(0, tag, 0, &p) != S_OK) return "Add failed";
      IDispDataItem item(p, TRUE);
      if (item.GetFormattedValueString(5, &value) != S_OK) return "reading the text failed";
    } else if (s.ctl.GetProperty(1, tag, L"Value", &value) != S_OK) {
      return "GetProperty Value failed";
    }
    if (s.ctl.GetProperty(1, tag, L"Comment", &comment) != S_OK) return "GetProperty failed";
    values += value.GetLength() > 0;
  }
  return values == n ? nullptr : "a tag has no value";
}

// A data server with one item per tag: Add each, then find each again by
// its operand and read its value.
[[gnu::noinline]] const char* ItemsStep(IDispController& ctl,
                                        const std::vector<std::wstring>& operands) {
  IDispatch* p = nullptr;
  if (ctl.CreateDataServer(&p) != S_OK) return "CreateDataServer failed";
  IDispDataServer ds(p, TRUE);
  for (const std::wstring& operand : operands) {
    if (ds.Add(0, operand.c_str(), 0, &p) != S_OK) return "Add failed";
    p->Release();
  }
  for (const std::wstring& operand : operands) {
    VARIANT key;
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(operand.c_str());
    const long hr = ds.GetItem(&key, &p);
    VariantClear(&key);
    if (hr != S_OK) return "Item by operand failed";
    IDispDataItem item(p, TRUE);
    CString value;
    if (item.GetFormattedValueString(0, &value) != S_OK) return "reading an item failed";
  }
  long count = 0;
  if (ds.GetCount(&count) != S_OK || count != static_cast<long>(operands.size()))
    return "Count is not the number of items";
  return nullptr;
}

[[gnu::noinline]] const char* SaveStep(IDispController& ctl, const std::wstring& target) {
  return ctl.SaveAs(target.c_str()) == S_OK ? nullptr : "SaveAs failed";
}

// The save of a project the simulator cannot open: the same serializer and
// atomic write, without the one automation call.
[[gnu::noinline]] const char* SaveModelStep(const vardel_format::Project& project,
                                            const std::wstring& target) {
  try {
    vardel_format::SaveProjectFile(project, target);
    return nullptr;
  } catch (const vardel_format::Error&) {
    return "SaveProjectFile failed";
  }
}

[[gnu::noinline]] const char* ParseStep(const std::string& bytes) {
  pugi::xml_document doc;
  return doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8)
             ? nullptr
             : "pugixml refused the project";
}

// Owns one file descriptor.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The least a durable write of the bytes takes: into one file (replaced
// each time) in the folder of the save, then fsync.
[[gnu::noinline]] const char* WriteSyncStep(const std::string& path, const std::string& bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return "open failed";
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return "write failed";
    done += static_cast<size_t>(put);
  }
  return ::fsync(f.fd) == 0 ? nullptr : "fsync failed";
}

// --- Cases -------------------------------------------------------------------

// A case whose every repetition opens the project itself.
template <const char* (*Step)(const std::wstring&, long)>
void Opening(benchmark::State& state) {
  const long n = state.range(0);
  const std::wstring path = ProjectFile(n);
  for (auto _ : state)
    if (const char* why = Step(path, n)) return Fail(state, why);
  state.counters["per_tag"] = PerTag(n);
}

void Items(benchmark::State& state) {
  const long n = state.range(0);
  Session s;
  if (!s.Open(ProjectFile(n))) return Fail(state, "Open failed");
  std::vector<std::wstring> operands;  // every fifth tag is an INT[4]: its element 2
  for (long k = 0; k < n; ++k)
    operands.push_back(L"Tag_" + std::to_wstring(k) + (k % 5 == 4 ? L"[2]" : L""));
  for (auto _ : state)
    if (const char* why = ItemsStep(s.ctl, operands)) return Fail(state, why);
  state.counters["per_item"] = PerTag(n);
}

void Save(benchmark::State& state) {
  const long n = state.range(0);
  const std::string target = InFolder("saved", n);
  if (Openable(n)) {
    Session s;
    if (!s.Open(ProjectFile(n))) return Fail(state, "Open failed");
    for (auto _ : state)
      if (const char* why = SaveStep(s.ctl, Wide(target))) return Fail(state, why);
  } else {
    const vardel_format::Project project = LoadedModel(n);
    for (auto _ : state)
      if (const char* why = SaveModelStep(project, Wide(target))) return Fail(state, why);
  }
  if (ReadFile(target) != SavedBytes(n)) return Fail(state, "the saved file is not the save");
  state.counters["per_tag"] = PerTag(n);
}

// Floor of open: pugixml's parse of the file's bytes, held in memory.
void Parse(benchmark::State& state) {
  const long n = state.range(0);
  const std::string& bytes = ProjectBytes(n);
  for (auto _ : state)
    if (const char* why = ParseStep(bytes)) return Fail(state, why);
  state.counters["per_tag"] = PerTag(n);
}

// Floor of tags: the table from pugixml's tree.
void ListTags(benchmark::State& state) {
  const long n = state.range(0);
  const std::string& bytes = ProjectBytes(n);
  std::string table;
  for (auto _ : state)
    if (!ListTagsStep(bytes, &table)) return Fail(state, "pugixml refused the project");
  if (std::count(table.begin(), table.end(), '\n') != n + 1)
    return Fail(state, "the table does not have a line per tag");
  state.counters["per_tag"] = PerTag(n);
}

// Floor of save: the saved bytes written and synced.
void WriteSync(benchmark::State& state) {
  const long n = state.range(0);
  const std::string& bytes = SavedBytes(n);
  const std::string target = InFolder("floor", n);
  for (auto _ : state)
    if (const char* why = WriteSyncStep(target, bytes)) return Fail(state, why);
  if (ReadFile(target) != bytes) return Fail(state, "the file does not hold the bytes");
  state.counters["per_tag"] = PerTag(n);
}

// The heap of an open against the file's size: the most it held at once
// while opening (peak_ratio), and what the open project holds afterwards
// (held_ratio; held_per_tag in bytes). Every operator new and pugixml's
// allocations count (bench/heap_count.cpp).
void Memory(benchmark::State& state) {
  const long n = state.range(0);
  const double size = static_cast<double>(ProjectBytes(n).size());
  long long peak = 0, held = 0;
  for (auto _ : state) {
    Session s;
    const vardel_bench::HeapBytes heap;
    if (!s.Open(ProjectFile(n))) return Fail(state, "Open failed");
    peak = heap.Peak();
    held = heap.Now();
  }
  if (peak <= 0 || held <= 0 || held > peak) return Fail(state, "the heap was not counted");
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_ratio"] = static_cast<double>(peak) / size;
  state.counters["held_ratio"] = static_cast<double>(held) / size;
  state.counters["held_per_tag"] = static_cast<double>(held) / static_cast<double>(n);
}

// A refused open of a file whose one start tag holds n attributes: the
// scanner's check for a repeated attribute, then the loader's refusal of the
// first unknown one. Linear means the time per attribute stays put.
void Attributes(benchmark::State& state) {
  const long n = state.range(0);
  const std::string path = TheFolder().path + "/attributes" + std::to_string(n) + ".vdx";
  {
    std::string doc = "<VardelProject formatVersion=\"1\">\n<Controller name=\"C\"";
    for (long k = 0; k < n; ++k) doc += " a" + std::to_string(k) + "=\"\"";
    std::ofstream(path, std::ios::binary) << doc << "/>\n</VardelProject>\n";
  }
  IDispVardelServices root(vardel_sim::CreateServices(), TRUE);
  for (auto _ : state) {
    IDispatch* d = nullptr;
    if (root.Open(Wide(path).c_str(), &d) >= 0) return Fail(state, "the file was not refused");
    if (std::wstring(root.GetErrorDescription().GetString()).find(L"unknown attribute 'a0'") ==
        std::wstring::npos)
      return Fail(state, "not refused for its first unknown attribute");
  }
  state.counters["per_attribute"] = PerTag(n);
}

// --- The smoke run's check of the listing ----------------------------------

// While alive, the process's standard output goes to a file.
class StdoutTo {
 public:
  explicit StdoutTo(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    ok_ = saved_ >= 0 && file.fd >= 0 && ::dup2(file.fd, STDOUT_FILENO) >= 0;
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;
  ~StdoutTo() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

// Runs the tool's own `vardel tags PROJECT` with its standard output sent to
// `out`; false with *why when it failed.
bool RunVardelTags(const std::string& project, const std::string& out, std::string* why) {
  try {
    const StdoutTo redirect(out);
    if (!redirect.ok()) {
      *why = "standard output cannot be redirected";
      return false;
    }
    vardel_cli::Session session(false);
    vardel_cli::Options options;
    options.command = "tags";
    options.args = {project};
    vardel_cli::Tags(session, options);
  } catch (const vardel_cli::Failure& f) {
    *why = f.what();
    return false;
  }
  return true;
}

// What `vardel tags PROJECT` prints, through the tool's own command.
std::string VardelTags(const std::string& project, std::string* why) {
  const std::string out = TheFolder().path + "/tags.txt";
  return RunVardelTags(project, out, why) ? ReadFile(out) : std::string();
}

// What `vardel tags` does, the tool's own command, its table sent to
// /dev/null: the case against list_tags.
[[gnu::noinline]] const char* VardelTagsStep(const std::wstring& path, long) {
  std::string why;
  return RunVardelTags(std::string(path.begin(), path.end()), "/dev/null", &why)
             ? nullptr
             : "vardel tags failed";
}

// The minimal listing prints exactly what `vardel tags` prints.
bool ListingMatches(long n) {
  std::string why, table;
  const std::string expected = VardelTags(ProjectPath(n), &why);
  if (!why.empty()) {
    std::fprintf(stderr, "vardel_sim_bench: vardel tags failed: %s\n", why.c_str());
    return false;
  }
  if (!ListTagsStep(ProjectBytes(n), &table) || table != expected) {
    size_t at = 0;
    while (at < table.size() && at < expected.size() && table[at] == expected[at]) ++at;
    const size_t line = expected.rfind('\n', at) + 1;
    std::fprintf(stderr,
                 "vardel_sim_bench: at %ld tags the listing differs from vardel tags at byte %zu:\n"
                 "  vardel tags: %s\n  listing:     %s\n",
                 n, at, expected.substr(line, expected.find('\n', at) - line).c_str(),
                 table.substr(line, table.find('\n', at) - line).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    std::ofstream(argv[3], std::ios::binary) << GenerateProject(std::atol(argv[2]));
    return 0;
  }
  bool smoke = false;
  long once = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0)
      smoke = true;
    else if (std::strcmp(argv[i], "--once") == 0 && i + 1 < argc)
      once = std::atol(argv[++i]);
    else
      args.push_back(argv[i]);
  }
  if (TheFolder().path.empty()) {
    std::fprintf(stderr, "vardel_sim_bench: cannot make a temporary folder\n");
    return 1;
  }
  // pugixml's blocks count in the memory case as operator new's do.
  pugi::set_memory_management_functions(vardel_bench::TrackedAlloc, vardel_bench::TrackedFree);
  const std::vector<long> sizes = once > 0 ? std::vector<long>{once}
                                  : smoke  ? std::vector<long>{1000, 10000}
                                           : std::vector<long>{10000, 100000, 1000000};
  for (long n : sizes) ProjectBytes(n);  // generated before anything is measured
  if (smoke)
    for (long n : sizes) g_failed = !ListingMatches(n) || g_failed;
  struct Case {
    const char* name;
    void (*run)(benchmark::State&);
    bool opens;  // needs a project the simulator can open
  };
  const Case cases[] = {{"open", Opening<OpenStep>, true},
                        {"parse", Parse, false},
                        {"tags", Opening<VardelTagsStep>, true},
                        {"tag_properties", Opening<TagsStep>, true},
                        {"list_tags", ListTags, false},
                        {"save", Save, false},
                        {"write_fsync", WriteSync, false},
                        {"memory", Memory, true},
                        {"items", Items, true},
                        {"attributes", Attributes, false}};
  for (const Case& c : cases)
    for (long n : sizes) {
      if (c.opens && !Openable(n)) continue;
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name, c.run)->Arg(n);
      b->Unit(benchmark::kMillisecond);
      if (smoke || once > 0 || c.run == Memory) b->Iterations(1);
    }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_failed) {
    std::fprintf(stderr, "vardel_sim_bench: a case failed\n");
    return 1;
  }
  if (smoke)
    std::printf(
        "smoke: every simulator benchmark ran and checked its results, and the minimal "
        "listing equals vardel tags\n");
  return 0;
}
