// The allocation gate of the platform layer and its live counters.
//
// Counting must not slow down code that never looks at the counts, least of
// all with threads: a locked add on one shared cache line per allocation
// made automation strings slower in twelve threads than in one. So every
// thread counts into its own block in thread-local storage with plain loads
// and stores, and a reader sums the blocks. A thread's counts are folded into
// the totals when the thread ends, so nothing it counted is lost.
#include "platform/alloc_control.h"

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

// Initial-exec: a counter is reached with one segment-relative access instead
// of a call that looks the block up. The block is small, so a host that
// loads this library at run time still finds room for it.
#if defined(__ELF__)
#define PLATFORM_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define PLATFORM_FAST_TLS
#endif

namespace platform_alloc {
namespace {

// A string or array block counts as one request when it is made; live is
// made minus freed.
enum Slot { kRequests, kBstrsMade, kBstrsFreed, kArraysMade, kArraysFreed, kExceptions, kSlots };

// One thread's counts. Only the owner writes them; readers load them under
// the registry lock. `fast` is set while the block is linked and no failure
// is armed: one test of it lets a request skip everything else. `linked`
// and `retired` are the owner's alone.
struct ThreadCounts {
  std::atomic<long> count[kSlots] = {};
  std::atomic<bool> fast{false};
  bool linked = false;
  bool retired = false;
  ThreadCounts* prev = nullptr;
  ThreadCounts* next = nullptr;
};

thread_local ThreadCounts t_counts PLATFORM_FAST_TLS;

// The blocks of the live threads and what the ended ones counted.
std::mutex g_registryLock;
ThreadCounts* g_firstThread = nullptr;
long g_retired[kSlots] = {};

// Requests left until the armed failure fires: 0 when disarmed, 1 when the
// next request fails.
std::atomic<long> g_countdown{0};

inline void Bump(ThreadCounts& t, Slot slot, long delta) {
  std::atomic<long>& c = t.count[slot];
  c.store(c.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Folds the thread's counts into the totals when the thread ends.
struct Retirer {
  ~Retirer() {
    ThreadCounts& t = t_counts;
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (int s = 0; s < kSlots; ++s) {
      g_retired[s] += t.count[s].load(std::memory_order_relaxed);
      t.count[s].store(0, std::memory_order_relaxed);
    }
    if (t.prev)
      t.prev->next = t.next;
    else
      g_firstThread = t.next;
    if (t.next) t.next->prev = t.prev;
    t.prev = t.next = nullptr;
    t.fast.store(false, std::memory_order_relaxed);
    t.linked = false;
    t.retired = true;
  }
};

// Everything but the fast path: the first count of a thread links its block
// and arranges for the fold at its end; counts made after the fold (by later
// thread-exit code) go to the totals directly; the block turns fast again
// once no failure is armed.
__attribute__((noinline)) void CountSlow(Slot slot, long delta) {
  ThreadCounts& t = t_counts;
  if (!t.linked && !t.retired) {
    thread_local Retirer retirer;
    (void)retirer;
    std::lock_guard<std::mutex> lock(g_registryLock);
    t.next = g_firstThread;
    if (g_firstThread) g_firstThread->prev = &t;
    g_firstThread = &t;
    t.linked = true;
  }
  std::lock_guard<std::mutex> lock(g_registryLock);
  if (!t.linked) {
    g_retired[slot] += delta;
    return;
  }
  Bump(t, slot, delta);
  t.fast.store(g_countdown.load(std::memory_order_relaxed) == 0, std::memory_order_relaxed);
}

inline void Count(Slot slot, long delta) {
  ThreadCounts& t = t_counts;
  if (__builtin_expect(t.fast.load(std::memory_order_relaxed), 1))
    Bump(t, slot, delta);
  else
    CountSlow(slot, delta);
}

// The sum over every thread of the counts in `plus` less those in `minus`,
// taken under one hold of the lock.
long Total(std::initializer_list<Slot> plus, std::initializer_list<Slot> minus = {}) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  long sum = 0;
  auto add = [&](Slot slot, long sign) {
    sum += sign * g_retired[slot];
    for (const ThreadCounts* t = g_firstThread; t; t = t->next)
      sum += sign * t->count[slot].load(std::memory_order_relaxed);
  };
  for (Slot slot : plus) add(slot, 1);
  for (Slot slot : minus) add(slot, -1);
  return sum;
}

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

// A zero-byte request still gets a block of its own, so that null always
// means failure.
inline void* Take(std::size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }

__attribute__((noinline)) void* AllocateSlow(std::size_t bytes, Slot made) {
  if (ArmedFailureFires()) {
    CountSlow(kRequests, 1);
    return nullptr;
  }
  void* block = Take(bytes);
  CountSlow(block != nullptr ? made : kRequests, 1);
  return block;
}

// The fast path of a request: one test of the thread's block, one count.
template <Slot kMade>
inline void* AllocateCounted(std::size_t bytes) {
  ThreadCounts& t = t_counts;
  if (__builtin_expect(!t.fast.load(std::memory_order_relaxed), 0))
    return AllocateSlow(bytes, kMade);
  Bump(t, kMade, 1);
  void* block = Take(bytes);
  if (kMade != kRequests && __builtin_expect(block == nullptr, 0)) {
    // Out of memory: a request, but nothing made.
    Count(kMade, -1);
    Count(kRequests, 1);
  }
  return block;
}

__attribute__((noinline)) void FreeSlow(void* block, Slot freed) {
  CountSlow(freed, 1);
  std::free(block);
}

template <Slot kFreed>
inline void FreeCounted(void* block) {
  if (block == nullptr) return;
  ThreadCounts& t = t_counts;
  if (__builtin_expect(!t.fast.load(std::memory_order_relaxed), 0)) return FreeSlow(block, kFreed);
  Bump(t, kFreed, 1);
  std::free(block);
}

}  // namespace

void* Allocate(std::size_t bytes) { return AllocateCounted<kRequests>(bytes); }

void Free(void* block) {
  if (block != nullptr) std::free(block);
}

void* AllocateBstr(std::size_t bytes) { return AllocateCounted<kBstrsMade>(bytes); }
void FreeBstr(void* block) { FreeCounted<kBstrsFreed>(block); }
void* AllocateSafeArray(std::size_t bytes) { return AllocateCounted<kArraysMade>(bytes); }
void FreeSafeArray(void* block) { FreeCounted<kArraysFreed>(block); }

void FailNth(long n) {
  g_countdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
  if (n <= 0) return;
  // Every thread takes the slow path, which counts down, until the
  // countdown is over.
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (ThreadCounts* t = g_firstThread; t; t = t->next)
    t->fast.store(false, std::memory_order_relaxed);
}

bool FailureArmed() { return g_countdown.load(std::memory_order_relaxed) > 0; }

long AllocationCount() { return Total({kRequests, kBstrsMade, kArraysMade}); }

long LiveBstrs() { return Total({kBstrsMade}, {kBstrsFreed}); }

long LiveSafeArrays() { return Total({kArraysMade}, {kArraysFreed}); }

long LiveExceptions() { return Total({kExceptions}); }

void NoteException(int delta) { Count(kExceptions, delta); }

}  // namespace platform_alloc
