// Benchmarks of the wrapper library against the floor: each wrapper call
// against its hand-written twin, and each list shape against a plain loop,
// on the same do-nothing server in the same run.
//
//   vardel_bench [benchmark flags]   timed run; ends with the table of ratios
//   vardel_bench --smoke             every case once, results checked, no timing
//   vardel_bench --instructions      fixed call counts between callgrind
//                                    markers (run under valgrind, see callgrind.sh)
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VARDEL_BENCH_HAVE_CALLGRIND 1
#endif
#endif
#ifndef VARDEL_BENCH_HAVE_CALLGRIND
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

#include "bench/cases.h"
#include "bench/heap_count.h"

namespace vardel_bench {
namespace {

struct CallCase {
  const char* name;
  Operation wrapper;
  Operation hand;
};

const CallCase kCalls[] = {
    {"get_long", WrapperGetLong, HandGetLong},
    {"add", WrapperAdd, HandAdd},
    {"put_string", WrapperPutString, HandPutString},
    {"get_raw_string", WrapperGetRawString, HandGetRawString},
    {"get_string_object", WrapperGetStringObject, HandGetStringObject},
};

struct ListCase {
  const char* name;
  VARTYPE vt;
  Operation shape;
  Operation loop;
};

const ListCase kLists[] = {
    {"string_list", VT_BSTR, WrapperStringList, HandStringList},
    {"number_list", VT_I4, WrapperNumberList, HandNumberList},
};

const long kSizes[] = {1000, 10000, 100000, 1000000};

Fixture*& FixtureSlot() {
  static Fixture* fixture = nullptr;
  return fixture;
}

Fixture& TheFixture() {
  Fixture*& fixture = FixtureSlot();
  if (!fixture) fixture = new Fixture;
  return *fixture;
}

std::map<std::pair<VARTYPE, long>, SAFEARRAY*>& Prototypes() {
  static std::map<std::pair<VARTYPE, long>, SAFEARRAY*> made;
  return made;
}

// Frees what the benchmarks kept between runs.
void ReleaseAll() {
  for (auto& entry : Prototypes()) SafeArrayDestroy(entry.second);
  Prototypes().clear();
  delete FixtureSlot();
  FixtureSlot() = nullptr;
}

// The array a list call receives, made once per type and size; each call
// gets its own copy.
SAFEARRAY* Prototype(VARTYPE vt, long n) {
  SAFEARRAY*& array = Prototypes()[{vt, n}];
  if (array) return array;
  array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(n));
  if (!array) return nullptr;
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  for (long i = 0; i < n; ++i) {
    if (vt == VT_BSTR) {
      // Addresses as a bus lists them: "rack/slot", a dozen characters.
      wchar_t text[32];
      std::swprintf(text, 32, L"Rack%ld/Slot%02ld", i / 100, i % 100);
      static_cast<BSTR*>(data)[i] = SysAllocString(text);
    } else {
      static_cast<DWORD*>(data)[i] = static_cast<DWORD>(i * 2654435761u);
    }
  }
  SafeArrayUnaccessData(array);
  return array;
}

// Before a list call: the server gets a fresh copy of the prototype to hand
// out, and the call a fresh, empty list to fill.
bool PrepareList(Fixture& f, VARTYPE vt, long n) {
  SAFEARRAY* copy = nullptr;
  if (FAILED(SafeArrayCopy(Prototype(vt, n), &copy))) return false;
  f.server.SetNextArray(copy);
  f.strings = new CStringArray;
  f.numbers = new CDWordArray;
  f.expected = n;
  return true;
}

// After a list call: the lists go.
void DropLists(Fixture& f) {
  delete f.strings;
  delete f.numbers;
  f.strings = nullptr;
  f.numbers = nullptr;
}

// The list that the call made holds exactly the prototype's elements, in
// order.
bool ListMatches(const Fixture& f, VARTYPE vt, long n) {
  SAFEARRAY* array = Prototype(vt, n);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return false;
  bool same = true;
  if (vt == VT_BSTR) {
    const CStringArray& list = *f.strings;
    same = list.GetSize() == n;
    for (long i = 0; same && i < n; ++i) same = list[i] == static_cast<BSTR*>(data)[i];
  } else {
    const CDWordArray& list = *f.numbers;
    same = list.GetSize() == n;
    for (long i = 0; same && i < n; ++i) same = list[i] == static_cast<DWORD*>(data)[i];
  }
  SafeArrayUnaccessData(array);
  return same;
}

bool CheckList(Fixture& f, Operation op, VARTYPE vt, long n) {
  const bool ok = PrepareList(f, vt, n) && op(f) && ListMatches(f, vt, n);
  DropLists(f);
  return ok;
}

// --- Timed benchmarks ------------------------------------------------------------

template <Operation kOp>
void RunCall(benchmark::State& state) {
  Fixture& f = TheFixture();
  const ULONG refs = f.server.RefCount();
  if (!kOp(f)) {
    state.SkipWithError("the call did not deliver the expected result");
    return;
  }
  for (auto _ : state) {
    if (!kOp(f)) {
      state.SkipWithError("the call did not deliver the expected result");
      break;
    }
  }
  // Allocations per call, the caller's and the server's apart.
  constexpr int kCounted = 100;
  f.server.SetCounting(true);
  const long serverBefore = f.server.OwnAllocations();
  const long before = HeapAllocations();
  for (int i = 0; i < kCounted; ++i) kOp(f);
  const long all = HeapAllocations() - before;
  const long server = f.server.OwnAllocations() - serverBefore;
  f.server.SetCounting(false);
  state.counters["heap/call"] = static_cast<double>(all - server) / kCounted;
  state.counters["server heap/call"] = static_cast<double>(server) / kCounted;
  if (f.server.RefCount() != refs) state.SkipWithError("server references out of balance");
}

template <Operation kOp, VARTYPE kVt>
void RunList(benchmark::State& state) {
  Fixture& f = TheFixture();
  const long n = static_cast<long>(state.range(0));
  if (!CheckList(f, kOp, kVt, n)) {
    state.SkipWithError("the list does not hold the array's elements");
    return;
  }
  // Only the call is timed: the server's copy of the array and the list are
  // made before it, and the list is destroyed after it.
  for (auto _ : state) {
    const bool prepared = PrepareList(f, kVt, n);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = prepared && kOp(f);
    const auto stop = std::chrono::steady_clock::now();
    DropLists(f);
    if (!ok) {
      state.SkipWithError("the list call failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  PrepareList(f, kVt, n);
  const long before = HeapAllocations();
  kOp(f);
  state.counters["heap/call"] = static_cast<double>(HeapAllocations() - before);
  DropLists(f);
  state.counters["n"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * n);
}

template <Operation kOp>
void RegisterCall(const std::string& name) {
  benchmark::RegisterBenchmark(name.c_str(), &RunCall<kOp>);
}

void RegisterAll() {
  // One registration per operation: the function is a template argument, so
  // that the timed loop calls it directly.
  RegisterCall<WrapperGetLong>("call/get_long/wrapper");
  RegisterCall<HandGetLong>("call/get_long/hand");
  RegisterCall<WrapperAdd>("call/add/wrapper");
  RegisterCall<HandAdd>("call/add/hand");
  RegisterCall<WrapperPutString>("call/put_string/wrapper");
  RegisterCall<HandPutString>("call/put_string/hand");
  RegisterCall<WrapperGetRawString>("call/get_raw_string/wrapper");
  RegisterCall<HandGetRawString>("call/get_raw_string/hand");
  RegisterCall<WrapperGetStringObject>("call/get_string_object/wrapper");
  RegisterCall<HandGetStringObject>("call/get_string_object/hand");
  for (long n : kSizes) {
    benchmark::RegisterBenchmark("list/string_list/shape", &RunList<WrapperStringList, VT_BSTR>)
        ->Arg(n)
        ->UseManualTime();
    benchmark::RegisterBenchmark("list/string_list/loop", &RunList<HandStringList, VT_BSTR>)
        ->Arg(n)
        ->UseManualTime();
    benchmark::RegisterBenchmark("list/number_list/shape", &RunList<WrapperNumberList, VT_I4>)
        ->Arg(n)
        ->UseManualTime();
    benchmark::RegisterBenchmark("list/number_list/loop", &RunList<HandNumberList, VT_I4>)
        ->Arg(n)
        ->UseManualTime();
  }
}

// --- The table of ratios -----------------------------------------------------------

// Console output as usual, and the figures kept: the median of each
// benchmark when it ran with repetitions, its one run otherwise.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_ = true;
        continue;
      }
      std::string name = run.run_name.str();
      const std::string manual = "/manual_time";
      if (name.size() > manual.size() &&
          name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
        name.erase(name.size() - manual.size());
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      Figure& fig = figures_[name];
      if (median || !fig.median) {
        fig.time = run.GetAdjustedRealTime();  // nanoseconds of wall-clock time
        fig.median = median;
        auto it = run.counters.find("heap/call");
        if (it != run.counters.end()) fig.heap = it->second.value;
        it = run.counters.find("server heap/call");
        if (it != run.counters.end()) fig.serverHeap = it->second.value;
      }
    }
  }

  bool Failed() const { return failed_; }

  void PrintTable() const {
    std::printf(
        "\nCall overhead (medians, ns per call; heap allocations per call: caller + server)\n");
    std::printf("%-20s %10s %10s %7s %12s %12s\n", "call", "wrapper", "hand", "ratio",
                "heap wrapper", "heap hand");
    for (const CallCase& c : kCalls) {
      const Figure* w = Find(std::string("call/") + c.name + "/wrapper");
      const Figure* h = Find(std::string("call/") + c.name + "/hand");
      if (!w || !h) continue;
      std::printf("%-20s %10.2f %10.2f %7.3f %7.0f + %.0f %7.0f + %.0f\n", c.name, w->time, h->time,
                  w->time / h->time, w->heap, w->serverHeap, h->heap, h->serverHeap);
    }
    std::printf("\nList conversions (medians, ns per element; heap allocations per call)\n");
    std::printf("%-12s %8s %10s %10s %7s %12s %12s\n", "list", "n", "shape", "loop", "ratio",
                "heap shape", "heap loop");
    for (const ListCase& c : kLists) {
      for (long n : kSizes) {
        const Figure* s = FindList(c.name, "shape", n);
        const Figure* l = FindList(c.name, "loop", n);
        if (!s || !l) continue;
        std::printf("%-12s %8ld %10.3f %10.3f %7.3f %12.0f %12.0f\n", c.name, n, s->time / n,
                    l->time / n, s->time / l->time, s->heap, l->heap);
      }
    }
    std::printf("\nLinearity (ns per element at n=10^6 over n=10^3)\n");
    std::printf("%-12s %10s %10s %7s\n", "list", "shape", "loop", "ratio");
    for (const ListCase& c : kLists) {
      const long lo = kSizes[0];
      const long hi = kSizes[sizeof kSizes / sizeof kSizes[0] - 1];
      const Figure* s0 = FindList(c.name, "shape", lo);
      const Figure* s1 = FindList(c.name, "shape", hi);
      const Figure* l0 = FindList(c.name, "loop", lo);
      const Figure* l1 = FindList(c.name, "loop", hi);
      if (!s0 || !s1 || !l0 || !l1) continue;
      const double shapeGrowth = (s1->time / hi) / (s0->time / lo);
      const double loopGrowth = (l1->time / hi) / (l0->time / lo);
      std::printf("%-12s %10.3f %10.3f %7.3f\n", c.name, shapeGrowth, loopGrowth,
                  shapeGrowth / loopGrowth);
    }
    bool medians = true;
    for (const auto& entry : figures_) medians = medians && entry.second.median;
    if (!medians)
      std::printf("\n(single runs, not medians: use --benchmark_repetitions for figures)\n");
  }

 private:
  struct Figure {
    double time = 0;
    double heap = 0;
    double serverHeap = 0;
    bool median = false;
  };
  const Figure* Find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }
  const Figure* FindList(const char* list, const char* side, long n) const {
    return Find(std::string("list/") + list + "/" + side + "/" + std::to_string(n));
  }

  std::map<std::string, Figure> figures_;
  bool failed_ = false;
};

// --- Instruction counts ------------------------------------------------------------

// Runs op `reps` times with callgrind collecting, then dumps the counts under
// "name reps". Preparation runs outside the collected part.
void CountCall(Fixture& f, const std::string& name, Operation op, int reps, bool* ok) {
  for (int i = 0; i < 10; ++i) *ok = op(f) && *ok;  // warm the caches and lazy bindings
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < reps; ++i) op(f);
  CALLGRIND_TOGGLE_COLLECT;
  const std::string label = name + " " + std::to_string(reps);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

void CountList(Fixture& f, const std::string& name, Operation op, VARTYPE vt, long n, int reps,
               bool* ok) {
  *ok = CheckList(f, op, vt, n) && *ok;
  for (int i = 0; i < reps; ++i) {
    *ok = PrepareList(f, vt, n) && *ok;
    CALLGRIND_TOGGLE_COLLECT;
    *ok = op(f) && *ok;
    CALLGRIND_TOGGLE_COLLECT;
    DropLists(f);
  }
  const std::string label = name + "/" + std::to_string(n) + " " + std::to_string(reps);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

bool CountInstructions(int callReps) {
  Fixture& f = TheFixture();
  bool ok = true;
  for (const CallCase& c : kCalls) {
    CountCall(f, std::string("call/") + c.name + "/wrapper", c.wrapper, callReps, &ok);
    CountCall(f, std::string("call/") + c.name + "/hand", c.hand, callReps, &ok);
  }
  for (const ListCase& c : kLists) {
    for (long n : kSizes) {
      const int reps = callReps > 1 && n < 20000 ? static_cast<int>(20000 / n) : 1;
      CountList(f, std::string("list/") + c.name + "/shape", c.shape, c.vt, n, reps, &ok);
      CountList(f, std::string("list/") + c.name + "/loop", c.loop, c.vt, n, reps, &ok);
    }
  }
  return ok;
}

}  // namespace
}  // namespace vardel_bench

int main(int argc, char** argv) {
  using namespace vardel_bench;
  // Freed memory stays mapped, so that a call at steady state pays for its
  // own work and not for the kernel's page faults (both sides alike).
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  bool smoke = false;
  bool instructions = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strcmp(argv[i], "--instructions") == 0) {
      instructions = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (instructions) {
    const bool ok = CountInstructions(1000);
    ReleaseAll();
    std::printf(ok ? "instruction counts dumped\n" : "a counted call failed\n");
    return ok ? 0 : 1;
  }
  // The smoke run: every case once (one iteration each), results checked.
  std::string minTime = "--benchmark_min_time=0.000001";
  if (smoke) {
    args.push_back(&minTime[0]);
    if (!CountInstructions(1)) {
      std::fprintf(stderr, "smoke: an instruction-count pass failed\n");
      ReleaseAll();
      return 1;
    }
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    ReleaseAll();
    return 2;
  }
  RegisterAll();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  ReleaseAll();
  if (reporter.Failed()) {
    std::fprintf(stderr, "a benchmark failed its check\n");
    return 1;
  }
  if (smoke) std::printf("smoke: every benchmark built, ran and checked its results\n");
  return 0;
}
