// Replaces the global allocation functions of the benchmark binary with
// counting ones over malloc and free (and, with VARDEL_HEAP_BYTES, ones that
// also add up the bytes while asked to).
#include "bench/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef VARDEL_HEAP_BYTES
#include <malloc.h>
#endif

#include "platform/alloc_control.h"

namespace {

// Relaxed order is enough for a plain tally that guards no other data. It counts requests, so one
// that malloc then refuses is included.
std::atomic<long> g_newCount{0};

#ifdef VARDEL_HEAP_BYTES
// One HeapBytes at a time. The peak is exact for allocations from one
// thread, as an open makes them.
std::atomic<bool> g_counting{false};
// A net figure that can go below zero: freeing a block made before counting began subtracts bytes
// that were never added.
std::atomic<long long> g_bytes{0};
std::atomic<long long> g_peak{0};
#endif

// Adds the block's usable size, not the requested one, because Freed can ask malloc for that same
// figure again without a stored header. Null passes through uncounted, leaving the failure to the
// caller.
void* Tracked(void* block) {
#ifdef VARDEL_HEAP_BYTES
  if (block && g_counting.load(std::memory_order_relaxed)) {
    const auto size = static_cast<long long>(malloc_usable_size(block));
    // fetch_add returns the total before this block, so size is added again: with 100 held and a
    // block of 24, now is 124.
    const long long now = g_bytes.fetch_add(size) + size;
    if (now > g_peak.load(std::memory_order_relaxed)) g_peak.store(now);
  }
#endif
  return block;
}

void Freed(void* block) {
#ifdef VARDEL_HEAP_BYTES
  // The size has to be read before std::free, while the block is still valid.
  if (block && g_counting.load(std::memory_order_relaxed))
    g_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
#endif
  std::free(block);
}

// A request for zero bytes becomes one, since malloc(0) may return null and CountedOrThrow would
// take that for exhausted memory.
void* Counted(std::size_t bytes) {
  g_newCount.fetch_add(1, std::memory_order_relaxed);
  return Tracked(std::malloc(bytes != 0 ? bytes : 1));
}

void* CountedOrThrow(std::size_t bytes) {
  void* p = Counted(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

void* CountedAligned(std::size_t bytes, std::align_val_t align) {
  g_newCount.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 give 163 /
  // 64 * 64 = 128. Zero stays zero here and is replaced by one full alignment unit below.
  const std::size_t rounded = (bytes + a - 1) / a * a;
  return Tracked(std::aligned_alloc(a, rounded != 0 ? rounded : a));
}

void* CountedAlignedOrThrow(std::size_t bytes, std::align_val_t align) {
  void* p = CountedAligned(bytes, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t bytes) { return CountedOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return CountedOrThrow(bytes); }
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

// Every form of delete can share Freed, because blocks from malloc and aligned_alloc both go back
// through free, which needs neither size nor alignment.
void operator delete(void* p) noexcept { Freed(p); }
void operator delete[](void* p) noexcept { Freed(p); }
void operator delete(void* p, std::size_t) noexcept { Freed(p); }
void operator delete[](void* p, std::size_t) noexcept { Freed(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Freed(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Freed(p); }
void operator delete(void* p, std::align_val_t) noexcept { Freed(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Freed(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Freed(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Freed(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Freed(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Freed(p); }

namespace vardel_bench {

long OperatorNewCount() { return g_newCount.load(std::memory_order_relaxed); }

long HeapAllocations() { return OperatorNewCount() + platform_alloc::AllocationCount(); }

#ifdef VARDEL_HEAP_BYTES
HeapBytes::HeapBytes() {
  // Both totals are cleared before counting is switched on, so no block counted for this object is
  // wiped by the reset.
  g_bytes = 0;
  g_peak = 0;
  g_counting = true;
}
HeapBytes::~HeapBytes() { g_counting = false; }
long long HeapBytes::Now() const { return g_bytes.load(); }
// Starts at zero and is only ever raised, so it stays at zero even while Now is negative.
long long HeapBytes::Peak() const { return g_peak.load(); }
#endif

// Feeds the byte totals but leaves g_newCount alone, so these blocks do not appear in
// OperatorNewCount.
void* TrackedAlloc(std::size_t bytes) { return Tracked(std::malloc(bytes)); }
void TrackedFree(void* block) { Freed(block); }

}  // namespace vardel_bench
