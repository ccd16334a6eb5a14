// Churn of the platform layer's objects next to malloc of the same size, at
// one thread and at several: an automation string made and freed, a safe
// array of four VT_I4 made and destroyed, an exception object made and
// deleted. Each thread churns its own objects; items/s is the total over the
// threads, so perfect scaling multiplies it by the number of threads.
//   vardel_churn_bench                 the figures (bench/README.md)
//   vardel_churn_bench --smoke         every case for a moment, no timing
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/alloc_control.h"
#include "platform/platform.h"

namespace {

// Sixteen characters: a short name or value, as the wrappers pass them.
constexpr OLECHAR kText[] = L"Line1.Temperatur";
constexpr UINT kChars = 16;
// A string's block: the byte count, the characters, the terminator.
constexpr std::size_t kBstrBlock = sizeof(UINT) + (kChars + 1) * sizeof(OLECHAR);

void Bstr(benchmark::State& state) {
  for (auto _ : state) {
    BSTR s = SysAllocStringLen(kText, kChars);
    benchmark::DoNotOptimize(s);
    SysFreeString(s);
  }
  state.SetItemsProcessed(state.iterations());
}

void BstrMalloc(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = static_cast<unsigned char*>(std::malloc(kBstrBlock));
    std::memcpy(block + sizeof(UINT), kText, kChars * sizeof(OLECHAR));
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void SafeArray(benchmark::State& state) {
  for (auto _ : state) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 4);
    benchmark::DoNotOptimize(psa);
    SafeArrayDestroy(psa);
  }
  state.SetItemsProcessed(state.iterations());
}

// The descriptor (with room for the element type in front) and the data.
void SafeArrayMalloc(benchmark::State& state) {
  for (auto _ : state) {
    void* descriptor = std::malloc(16 + sizeof(SAFEARRAY));
    void* data = std::malloc(4 * sizeof(LONG));
    std::memset(descriptor, 0, 16 + sizeof(SAFEARRAY));
    std::memset(data, 0, 4 * sizeof(LONG));
    benchmark::DoNotOptimize(descriptor);
    benchmark::DoNotOptimize(data);
    std::free(data);
    std::free(descriptor);
  }
  state.SetItemsProcessed(state.iterations());
}

void Exception(benchmark::State& state) {
  for (auto _ : state) {
    COleException* e = new COleException;
    benchmark::DoNotOptimize(e);
    e->Delete();
  }
  state.SetItemsProcessed(state.iterations());
}

void ExceptionMalloc(benchmark::State& state) {
  for (auto _ : state) {
    void* e = ::operator new(sizeof(COleException));
    benchmark::DoNotOptimize(e);
    ::operator delete(e);
  }
  state.SetItemsProcessed(state.iterations());
}

void Threads(benchmark::internal::Benchmark* b) {
  b->Threads(1)->Threads(2)->Threads(4)->Threads(12)->UseRealTime();
}

BENCHMARK(Bstr)->Name("churn/bstr/platform")->Apply(Threads);
BENCHMARK(BstrMalloc)->Name("churn/bstr/malloc")->Apply(Threads);
BENCHMARK(SafeArray)->Name("churn/safearray/platform")->Apply(Threads);
BENCHMARK(SafeArrayMalloc)->Name("churn/safearray/malloc")->Apply(Threads);
BENCHMARK(Exception)->Name("churn/exception/platform")->Apply(Threads);
BENCHMARK(ExceptionMalloc)->Name("churn/exception/malloc")->Apply(Threads);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> owned(argv, argv + argc);
  bool smoke = false;
  std::vector<char*> args;
  for (std::string& a : owned) {
    if (a == "--smoke")
      smoke = true;
    else
      args.push_back(a.data());
  }
  std::string minTime = "--benchmark_min_time=0.001";
  if (smoke) args.push_back(minTime.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Every object made was freed again, in every thread.
  if (platform_alloc::LiveBstrs() != 0 || platform_alloc::LiveSafeArrays() != 0 ||
      AfxLiveExceptionCount() != 0)
    return 2;
  return 0;
}
