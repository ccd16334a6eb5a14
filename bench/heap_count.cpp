// Replaces the global allocation functions of the benchmark binary with
// counting ones over malloc and free.
#include "bench/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/alloc_control.h"

namespace {

// Counts requests and never goes down on a free. Relaxed order is enough, since no other data is
// published through it.
std::atomic<long> g_newCount{0};

// Counts before allocating, so a failed request counts too. A request for 0 bytes becomes 1,
// because malloc(0) may return null, which CountedOrThrow would take for exhausted memory.
void* Counted(std::size_t bytes) {
  g_newCount.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(bytes != 0 ? bytes : 1);
}

void* CountedOrThrow(std::size_t bytes) {
  void* p = Counted(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

// aligned_alloc is given a multiple of the alignment, so the size is rounded up: 100 bytes at
// alignment 64 give 163 / 64 * 64 = 128. A size of 0 stays 0 after rounding and is replaced by one
// full alignment unit.
void* CountedAligned(std::size_t bytes, std::align_val_t align) {
  g_newCount.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  const std::size_t rounded = (bytes + a - 1) / a * a;
  return std::aligned_alloc(a, rounded != 0 ? rounded : a);
}

void* CountedAlignedOrThrow(std::size_t bytes, std::align_val_t align) {
  void* p = CountedAligned(bytes, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t bytes) { return CountedOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return CountedOrThrow(bytes); }
// The nothrow forms hand a null on to the caller instead of throwing.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Counted(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Counted(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) {
  return CountedAlignedOrThrow(bytes, a);
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return CountedAlignedOrThrow(bytes, a);
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAligned(bytes, a);
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAligned(bytes, a);
}

// Every form of delete ends in free, which takes blocks from both malloc and aligned_alloc, so
// size and alignment can be ignored. Keep these in step with the operators above: a block must go
// back to the allocator it came from.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace vardel_bench {

long OperatorNewCount() { return g_newCount.load(std::memory_order_relaxed); }

// A running total, useful as the difference of two readings. The two counters are read one after
// the other, so allocations by other threads in between can blur the sum.
long HeapAllocations() { return OperatorNewCount() + platform_alloc::AllocationCount(); }

}  // namespace vardel_bench
