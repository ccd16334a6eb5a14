// The allocation gate of the platform layer and its live counters.
#include "platform/alloc_control.h"

#include <atomic>
#include <cstdlib>

namespace platform_alloc {
namespace {

std::atomic<long> g_allocations{0};
// Requests left until the armed failure fires: 0 when disarmed, 1 when the
// next request fails.
std::atomic<long> g_countdown{0};
std::atomic<long> g_live_bstrs{0};
std::atomic<long> g_live_safe_arrays{0};

// Takes one step of the countdown; true when this request is the one that
// has to fail.
bool ArmedFailureFires() {
  long left = g_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 1;
  }
  return false;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (ArmedFailureFires()) return nullptr;
  // A zero-byte request still gets a block of its own, so that null always
  // means failure.
  return std::malloc(bytes != 0 ? bytes : 1);
}

void Free(void* block) {
  if (block != nullptr) std::free(block);
}

void FailNth(long n) { g_countdown.store(n > 0 ? n : 0, std::memory_order_relaxed); }

bool FailureArmed() { return g_countdown.load(std::memory_order_relaxed) > 0; }

long AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

long LiveBstrs() { return g_live_bstrs.load(std::memory_order_relaxed); }

long LiveSafeArrays() { return g_live_safe_arrays.load(std::memory_order_relaxed); }

void NoteBstr(int delta) { g_live_bstrs.fetch_add(delta, std::memory_order_relaxed); }

void NoteSafeArray(int delta) { g_live_safe_arrays.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace platform_alloc
