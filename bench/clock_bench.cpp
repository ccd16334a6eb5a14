// The simulator's clock against its floors, in one run:
//   idle_real     10,000 items monitored at 100 ms, nobody reading, for N s of
//                 real time: CPU seconds per second, against the process
//                 sleeping with no project open
//   idle_virtual  the same items while virtual time moves on 60 s in 100 ms
//                 steps, against the same steps with no data server
//   reader        one data server's WaitForData through those 60 s of virtual
//                 time (work asked for: every sample of every item)
//   wake          WaitForData's wake-up after another thread's write in real
//                 time, rate 0 and rate 100 ms: median and 99th percentile,
//                 against a bare condition variable's wake between two threads
//   hour          one hour of virtual time for samples/live.vdx, every tag at
//                 1000 ms, against evaluating the same samples directly
//   vardel_clock_bench [--smoke] [--real-seconds N] [--samples N]
// --smoke: every case once, briefly (a second of real time, few samples).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VardelServicesWrappersV07.h"
#include "format/FileIO.h"
#include "format/Project.h"
#include "sim/VardelSimulator.h"
#include "sim/live/Evaluate.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const char* what, long status) {
  std::fprintf(stderr, "clock_bench: %s failed with 0x%08lX\n", what,
               static_cast<unsigned long>(status) & 0xFFFFFFFFul);
  std::exit(1);
}
void Check(const char* what, long status) {
  if (status < 0) Fail(what, status);
}

// A project of `n` DINT counters, one a second.
std::string CounterProject(int n) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VardelProject formatVersion=\"1\">\n"
      "  <Controller name=\"Bench\">\n    <Tags>\n";
  for (int k = 0; k < n; ++k)
    xml += "      <Tag name=\"C" + std::to_string(k) +
           "\" type=\"DINT\">\n        <Generator kind=\"counter\" />\n      </Tag>\n";
  return xml + "    </Tags>\n  </Controller>\n</VardelProject>\n";
}

// A project open with one data server holding an item per tag at `rateMs`.
struct Plant {
  IDispVardelServices root{vardel_sim::CreateServices(), TRUE};
  IDispController controller;
  IDispDataServer server;
  std::vector<IDispDataItem> items;

  Plant(const std::wstring& path, const std::vector<std::wstring>& tags, long rateMs) {
    IDispatch* d = nullptr;
    Check("Open", root.Open(path.c_str(), &d));
    controller.AttachDispatch(d, TRUE);
    Check("CreateDataServer", controller.CreateDataServer(&d));
    server.AttachDispatch(d, TRUE);
    items.resize(tags.size());
    for (size_t k = 0; k < tags.size(); ++k) {
      Check("Add", server.Add(0, tags[k].c_str(), rateMs, &d));
      items[k].AttachDispatch(d, TRUE);
    }
  }
};

std::vector<std::wstring> Names(int n) {
  std::vector<std::wstring> names;
  for (int k = 0; k < n; ++k) names.push_back(L"C" + std::to_wstring(k));
  return names;
}

struct Quantiles {
  double median, p99;
};
Quantiles Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// CPU per second while the process sleeps `seconds`.
double IdleCpu(double seconds) {
  const double cpu = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (CpuSeconds() - cpu) / seconds;
}

// CPU seconds for 60 s of virtual time in 100 ms steps.
double VirtualSteps() {
  const double cpu = CpuSeconds();
  for (int step = 0; step < 600; ++step) vardel_sim::AdvanceClock(100);
  return CpuSeconds() - cpu;
}

// Wake-ups after a write: the waiter's return minus the write's start, ms.
std::vector<double> WakeLatencies(const std::wstring& path, long rateMs, int samples) {
  Plant plant(path, {L"C0"}, rateMs);
  IDispatch* d = nullptr;
  Check("CreateDataServer", plant.controller.CreateDataServer(&d));
  IDispDataServer writer(d, TRUE);
  Check("Add", writer.Add(0, L"C0", 0, &d));
  IDispDataItem written(d, TRUE);
  std::vector<double> out;
  for (int k = 0; k < samples; ++k) {
    // The first sample, or what is left of the last write, seen.
    const long left = plant.server.WaitForData(0);
    if (left != vardel_sim::kWaitTimedOut) Check("WaitForData", left);
    std::atomic<bool> done{false};
    Clock::time_point woke;
    std::thread waiter([&] {
      Check("WaitForData", plant.server.WaitForData(10000));
      woke = Clock::now();
      done = true;
    });
    while (vardel_sim::ClockWaiters() == 0) std::this_thread::yield();
    const int32_t value = k + 1;
    const BYTE le[] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), 0, 0};
    const Clock::time_point wrote = Clock::now();
    Check("WriteRawValue", written.WriteRawValue(le, 4, 0));
    waiter.join();
    out.push_back(std::chrono::duration<double, std::milli>(woke - wrote).count());
  }
  return out;
}

// The floor of a wake: one thread notifies a condition variable another waits on.
std::vector<double> BareWakes(int samples) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<double> out;
  for (int k = 0; k < samples; ++k) {
    bool flag = false, waiting = false;
    Clock::time_point woke;
    std::thread waiter([&] {
      std::unique_lock<std::mutex> lock(m);
      waiting = true;
      cv.wait(lock, [&] { return flag; });
      woke = Clock::now();
    });
    for (;;) {
      std::lock_guard<std::mutex> lock(m);
      if (waiting) break;
    }
    const Clock::time_point wrote = Clock::now();
    {
      std::lock_guard<std::mutex> lock(m);
      flag = true;
    }
    cv.notify_all();
    waiter.join();
    out.push_back(std::chrono::duration<double, std::milli>(woke - wrote).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  double realSeconds = 60;
  int samples = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
      realSeconds = 1;
      samples = 20;
    } else if (std::strcmp(argv[i], "--real-seconds") == 0 && i + 1 < argc) {
      realSeconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: vardel_clock_bench [--smoke] [--real-seconds N] [--samples N]\n");
      return 2;
    }
  }
  const int kItems = 10000;
  const std::wstring path = L"/tmp/vardel_clock_bench_" + std::to_wstring(getpid()) + L".vdx";
  vardel_format::WriteFileAtomic(path, CounterProject(kItems));

  // Idle, real time.
  vardel_sim::UseRealClock();
  const double floorIdle = IdleCpu(realSeconds);
  double plantIdle = 0;
  {
    Plant plant(path, Names(kItems), 100);
    plantIdle = IdleCpu(realSeconds);
  }
  std::printf(
      "idle_real     %d items at 100 ms, %.0f s: %.6f CPU s/s (floor, nothing open: %.6f)\n",
      kItems, realSeconds, plantIdle, floorIdle);

  // Idle, virtual time.
  vardel_sim::UseVirtualClock();
  vardel_sim::SetVirtualTime(0);
  const double floorSteps = VirtualSteps();
  double plantSteps = 0, reader = 0;
  int wakes = 0;
  {
    vardel_sim::SetVirtualTime(0);
    Plant plant(path, Names(kItems), 100);
    plantSteps = VirtualSteps();
    // A reader through the same 60 s.
    const int64_t end = vardel_sim::ClockNow() + 60000;
    const double cpu = CpuSeconds();
    for (int64_t now = vardel_sim::ClockNow(); now < end; now = vardel_sim::ClockNow()) {
      const long status = plant.server.WaitForData(static_cast<long>(end - now));
      if (status != vardel_sim::kWaitTimedOut) Check("WaitForData", status);
      ++wakes;
    }
    reader = CpuSeconds() - cpu;
  }
  std::printf(
      "idle_virtual  %d items at 100 ms, 60 s in 600 steps: %.6f CPU s (floor, no data server: "
      "%.6f)\n",
      kItems, plantSteps, floorSteps);
  std::printf(
      "reader        the same 60 s through WaitForData: %.3f CPU s, %d wakes (%.1f us per "
      "item-sample)\n",
      reader, wakes, reader * 1e6 / (static_cast<double>(wakes) * kItems));

  // Wake-up latency, real time.
  vardel_sim::UseRealClock();
  const Quantiles bare = Of(BareWakes(samples));
  const Quantiles rate0 = Of(WakeLatencies(path, 0, samples));
  const Quantiles rate100 = Of(WakeLatencies(path, 100, smoke ? 5 : samples / 10));
  std::printf(
      "wake          rate 0: median %.3f ms, p99 %.3f ms; rate 100 ms: median %.3f ms, p99 "
      "%.3f ms (floor, bare condition variable: median %.3f ms, p99 %.3f ms)\n",
      rate0.median, rate0.p99, rate100.median, rate100.p99, bare.median, bare.p99);

  // One hour of the live sample, virtual time.
  const std::string livePath = VARDEL_SAMPLES_DIR "/live.vdx";
  const std::wstring live(livePath.begin(), livePath.end());
  const vardel_format::Project project = vardel_format::LoadProjectFile(live);
  std::vector<std::wstring> tags;
  for (const vardel_format::Tag& t : project.tags) tags.push_back(t.name.Wide());
  vardel_sim::UseVirtualClock();
  double hourWall = 0;
  long reads = 0;
  {
    vardel_sim::SetVirtualTime(0);
    Plant plant(live, tags, 1000);
    const Clock::time_point start = Clock::now();
    while (vardel_sim::ClockNow() < 3600000) {
      const long status =
          plant.server.WaitForData(static_cast<long>(3600000 - vardel_sim::ClockNow()));
      if (status == vardel_sim::kWaitTimedOut) break;
      Check("WaitForData", status);
      for (IDispDataItem& item : plant.items) {
        CString v;
        Check("GetFormattedValueString", item.GetFormattedValueString(0, &v));
        ++reads;
      }
    }
    hourWall = Seconds(Clock::now() - start);
  }
  // The floor: the same samples evaluated straight from the declarations.
  const Clock::time_point start = Clock::now();
  vardel_sim::live::NoInputs none;
  double sink = 0;
  for (int64_t t = 0; t <= 3600000; t += 1000)
    for (const vardel_format::Tag& tag : project.tags)
      if (const vardel_format::Generator* g = vardel_format::GeneratorOf(tag, 0)) {
        vardel_sim::live::SetpointState state;
        vardel_format::Element e;
        vardel_sim::live::Evaluate(*g, tag.type, t, none, &e, &state);
        sink += e.r + static_cast<double>(e.i);
      }
  const double floorHour = Seconds(Clock::now() - start);
  std::printf(
      "hour          samples/live.vdx, %zu tags at 1000 ms, 1 h virtual: %.3f s wall, %ld "
      "reads (floor, the same samples evaluated directly: %.3f s)%s\n",
      tags.size(), hourWall, reads, floorHour, sink == 0.5 ? " " : "");
  vardel_sim::UseRealClock();
  std::remove(std::string(path.begin(), path.end()).c_str());
  return 0;
}
