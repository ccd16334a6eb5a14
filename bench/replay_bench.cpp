// What a replayed call costs next to the same call on the in-process
// simulator, in the same run: a session of Open, CreateDataServer, Add and
// then N reads of the item's formatted value (GetFormattedValueString), the
// N reads timed, for N = 10^3 and 10^5, replayed in strict and in relaxed
// matching. Linear means the time per call stays put from 10^3 to 10^5: no
// call's cost depends on the recording's length.
//
//   vardel_replay_bench [benchmark flags]   timed run (figures: bench/README.md)
//   vardel_replay_bench --smoke             each case once, every answer checked
//   vardel_replay_bench --instructions      each case once between callgrind
//                                           markers (bench/callgrind_replay.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

#include "VardelServicesWrappersV07.h"
#include "sim/VardelSimulator.h"
#include "tests/support/recording_builder.h"
#include "tools/replay/Replay.h"

namespace {

using vardel_record::Call;
using vardel_record::Recording;
using vardel_record::Value;

const wchar_t* const kProject = L"samples/line3.vdx";
const wchar_t* const kTag = L"Line3_Temperature";

using recording_builder::AddCall;
using recording_builder::I4;
using recording_builder::Object;
using recording_builder::Str;

// The session as the tracing proxy records it, with n reads answering
// "21.5" (each a call of its own in the file).
Recording Session(long n) {
  Recording r;
  AddCall(&r, 1, 100, DISPATCH_METHOD, {Str(kProject)}, Object(2));
  AddCall(&r, 2, 150, DISPATCH_METHOD, {}, Object(3));
  AddCall(&r, 3, 100, DISPATCH_METHOD, {I4(0), Str(kTag), I4(0)}, Object(4));
  for (long k = 0; k < n; ++k) AddCall(&r, 4, 16, DISPATCH_PROPERTYGET, {I4(0)}, Str(L"21.5"));
  return r;
}

// The item of a session on root: Open, CreateDataServer, Add.
struct Item {
  explicit Item(IDispatch* root) : services(root, TRUE) {
    IDispatch* p = nullptr;
    if (services.Open(kProject, &p) < 0) throw std::runtime_error("Open failed");
    controller.AttachDispatch(p, TRUE);
    if (controller.CreateDataServer(&p) < 0) throw std::runtime_error("CreateDataServer failed");
    server.AttachDispatch(p, TRUE);
    if (server.Add(0, kTag, 0, &p) < 0) throw std::runtime_error("Add failed");
    item.AttachDispatch(p, TRUE);
  }
  IDispVardelServices services;
  IDispController controller;
  IDispDataServer server;
  IDispDataItem item;
};

// n reads; false when one did not answer 21.5.
bool Reads(IDispDataItem& item, long n) {
  bool right = true;
  for (long k = 0; k < n; ++k) {
    CString value;
    const long status = item.GetFormattedValueString(0, &value);
    right = right && status == S_OK && value == L"21.5";
    benchmark::DoNotOptimize(value);
  }
  return right;
}

void BM_Simulator(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  Item session(vardel_sim::CreateServices());
  for (auto _ : state)
    if (!Reads(session.item, n)) state.SkipWithError("a read failed");
  state.SetItemsProcessed(state.iterations() * n);
}

void Replayed(benchmark::State& state, vardel_replay::Matching matching) {
  const long n = static_cast<long>(state.range(0));
  const Recording recording = Session(n);
  vardel_replay::Options options;
  options.matching = matching;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto replay = vardel_replay::Replay::Create(recording, options);
      auto session = std::make_unique<Item>(replay->Root());
      state.ResumeTiming();
      const bool right = Reads(session->item, n);
      state.PauseTiming();
      if (!right) state.SkipWithError("a read failed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_ReplayStrict(benchmark::State& state) { Replayed(state, vardel_replay::Matching::kStrict); }
void BM_ReplayRelaxed(benchmark::State& state) {
  Replayed(state, vardel_replay::Matching::kRelaxed);
}

BENCHMARK(BM_Simulator)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayStrict)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayRelaxed)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Every case once, each answer checked: a wrong one fails the run. With
// counted, only the reads are collected, each case dumped under its name
// and n ("strict 1000").
int EveryCase(bool counted) {
  auto reads = [&](IDispDataItem& item, long n, const char* name) {
    if (counted) CALLGRIND_TOGGLE_COLLECT;
    const bool right = Reads(item, n);
    if (counted) {
      CALLGRIND_TOGGLE_COLLECT;
      const std::string label = std::string(name) + " " + std::to_string(n);
      CALLGRIND_DUMP_STATS_AT(label.c_str());
    }
    return right;
  };
  for (long n : {1000L, 100000L}) {
    Item sim(vardel_sim::CreateServices());
    if (!reads(sim.item, n, "simulator")) return std::fprintf(stderr, "simulator read failed\n"), 1;
    for (auto m : {vardel_replay::Matching::kStrict, vardel_replay::Matching::kRelaxed}) {
      vardel_replay::Options options;
      options.matching = m;
      auto replay = vardel_replay::Replay::Create(Session(n), options);
      {
        Item session(replay->Root());
        const char* name = m == vardel_replay::Matching::kStrict ? "strict" : "relaxed";
        if (!reads(session.item, n, name)) return std::fprintf(stderr, "replayed read failed\n"), 1;
      }
      if (!replay->Unused().empty() || replay->LiveObjects() != 0)
        return std::fprintf(stderr, "replay left calls or objects\n"), 1;
    }
  }
  if (!counted) std::puts("replay bench smoke: ok");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--smoke") == 0) return EveryCase(false);
  if (argc == 2 && std::strcmp(argv[1], "--instructions") == 0) return EveryCase(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
