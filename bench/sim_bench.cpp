// How the simulator's cost grows with the size of a project: open, the
// listing of `vardel tags`, a data server with one item per tag, and save,
// for 10^3, 10^4 and 10^5 tags, and a refused open of one start tag of as
// many attributes. Linear means the time per tag stays put.
//
//   vardel_sim_bench [benchmark flags]     timed run (figures: bench/README.md)
//   vardel_sim_bench --smoke               10^3 and 10^4 once each, results checked
//   vardel_sim_bench --once N              every case once at N tags (callgrind_sim.sh)
//   vardel_sim_bench --write N PATH        writes the generated project of N tags
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "sim/VardelSimulator.h"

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

// The file of the project of n tags, made on first use.
std::wstring ProjectFile(long n) {
  const std::string path = TheFolder().path + "/big" + std::to_string(n) + ".vdx";
  if (access(path.c_str(), R_OK) != 0) std::ofstream(path, std::ios::binary) << GenerateProject(n);
  return Wide(path);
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

// What `vardel tags` asks: open, the list of names, then for each tag its
// type, access, value (through a data item for a STRING) and comment.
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
  Session s;
  if (!s.Open(ProjectFile(n))) return Fail(state, "Open failed");
  const std::wstring target = Wide(TheFolder().path + "/saved" + std::to_string(n) + ".vdx");
  for (auto _ : state)
    if (const char* why = SaveStep(s.ctl, target)) return Fail(state, why);
  std::ifstream in(std::string(target.begin(), target.end()), std::ios::binary);
  std::string line;
  long tags = 0;
  while (std::getline(in, line)) tags += line.find("<Tag ") != std::string::npos;
  if (tags != n) return Fail(state, "the saved file does not hold every tag");
  state.counters["per_tag"] = PerTag(n);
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
  const std::vector<long> sizes = once > 0 ? std::vector<long>{once}
                                  : smoke  ? std::vector<long>{1000, 10000}
                                           : std::vector<long>{1000, 10000, 100000};
  for (long n : sizes) ProjectFile(n);  // generated before anything is measured
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } cases[] = {{"open", Opening<OpenStep>},
               {"tags", Opening<TagsStep>},
               {"items", Items},
               {"save", Save},
               {"attributes", Attributes}};
  for (const auto& c : cases)
    for (long n : sizes) {
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name, c.run)->Arg(n);
      b->Unit(benchmark::kMillisecond);
      if (smoke || once > 0) b->Iterations(1);
    }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_failed) {
    std::fprintf(stderr, "vardel_sim_bench: a case failed\n");
    return 1;
  }
  if (smoke) std::printf("smoke: every simulator benchmark ran and checked its results\n");
  return 0;
}
