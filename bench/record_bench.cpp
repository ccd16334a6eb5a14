// Recording overhead: a session of N calls through the tracing proxy, with
// and without a recorder on its log, at N = 10^3 and 10^5. The plain proxy
// (its text lines built and dropped) is the floor; the recorded session
// adds the call's record, its JSON line, and a write and flush of that line
// per call. items/s counts calls, so the time per call is 1/items_per_second.
//   vardel_record_bench            the figures (bench/README.md)
//   vardel_record_bench --smoke    every case once, each recording read back and checked
//   vardel_record_bench --session proxy|recorded N
//                                  one session of N calls and nothing else, for
//                                  callgrind's instruction counts (bench/README.md)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "bench/null_server.h"
#include "tools/record/RecordReader.h"
#include "tools/record/Recorder.h"
#include "tools/trace/TraceDispatch.h"

namespace {

bool gSmoke = false;
bool gFailed = false;

std::string RecordingPath() {
  return (std::filesystem::temp_directory_path() / "vardel_record_bench.jsonl").string();
}

// A session's objects: the server, the proxy in front of it with its text
// lines dropped, and when recording the recorder on the proxy's log.
struct Setup {
  explicit Setup(bool record)
      : log(std::make_shared<vardel_trace::TraceLog>([](const std::string&) {})) {
    if (record) {
      writer = std::make_shared<vardel_record::RecordWriter>(RecordingPath(),
                                                             vardel_record::HeaderForNow());
      log->SetObserver(std::make_shared<vardel_record::Recorder>(writer));
    }
    item.AttachDispatch(vardel_trace::WrapDispatch(&server, FALSE, log), TRUE);
  }
  ~Setup() {
    item.ReleaseDispatch();
    log->SetObserver(nullptr);
    if (writer) writer->Commit();
  }

  vardel_bench::NullServer server;
  std::shared_ptr<vardel_trace::TraceLog> log;
  std::shared_ptr<vardel_record::RecordWriter> writer;
  IDispDataItem item;
};

// n calls on a data item, a string get and a string put taking turns.
void Calls(IDispDataItem& item, long n) {
  CString comment;
  for (long i = 0; i < n; ++i) {
    const long status =
        (i & 1) ? item.SetComment(L"Conveyor 3 motor speed setpoint") : item.GetComment(&comment);
    benchmark::DoNotOptimize(status);
  }
}

void Session(benchmark::State& state, bool record) {
  const long n = static_cast<long>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      Setup setup(record);
      state.ResumeTiming();
      Calls(setup.item, n);
      state.PauseTiming();
    }
    if (record && gSmoke &&
        vardel_record::ReadRecording(RecordingPath()).calls.size() != static_cast<std::size_t>(n))
      gFailed = true;
    state.ResumeTiming();
  }
  std::filesystem::remove(RecordingPath());
  state.SetItemsProcessed(state.iterations() * n);
}

void Plain(benchmark::State& state) { Session(state, false); }
void Recorded(benchmark::State& state) { Session(state, true); }

BENCHMARK(Plain)->Name("record/proxy")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Recorded)->Name("record/recorded")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--session") {
    {
      Setup setup(std::string(argv[2]) == "recorded");
      Calls(setup.item, std::atol(argv[3]));
    }
    std::filesystem::remove(RecordingPath());
    return 0;
  }
  std::vector<std::string> owned(argv, argv + argc);
  std::vector<char*> args;
  for (std::string& a : owned) {
    if (a == "--smoke")
      gSmoke = true;
    else
      args.push_back(a.data());
  }
  std::string once = "--benchmark_min_time=0.000001";
  if (gSmoke) args.push_back(once.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFailed) {
    std::fprintf(stderr, "a recording did not read back with every call\n");
    return 2;
  }
  return 0;
}
