// The process's clock: its kinds, its reading, and moving virtual time on.
#include "sim/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace vardel_sim {
namespace {

using Steady = std::chrono::steady_clock;

// Read on every sampled call from any thread, set seldom: the reading takes
// no lock. Writers (under a mutex) publish a new state through a sequence
// number, odd while they write; a reader that sees it change reads again.
class Clock {
 public:
  int64_t Now() { return NowOf(Read(), Steady::now()); }
  void Choose(ClockKind kind, double factor) {
    std::lock_guard<std::mutex> lock(mutex_);
    State s = Read();
    const Steady::time_point now = Steady::now();
    s.baseMs = NowOf(s, now);  // the new kind starts where the clock stands
    s.baseWallNs = WallNs(now);
    s.kind = kind;
    s.factor = kind == ClockKind::kVirtual ? 0.0 : kind == ClockKind::kReal ? 1.0 : factor;
    Write(s);
  }
  ClockKind Kind() { return Read().kind; }
  double Factor() { return Read().factor; }
  // Virtual only: the time becomes `t` when `earlier` allows it or it is later.
  bool Set(int64_t t, bool earlier) {
    std::lock_guard<std::mutex> lock(mutex_);
    State s = Read();
    if (s.kind != ClockKind::kVirtual || t < 0) return false;
    if (t < s.baseMs && earlier) epoch_.fetch_add(1, std::memory_order_relaxed);
    if (t > s.baseMs || earlier) {
      s.baseMs = t;
      Write(s);
    }
    return true;
  }
  uint64_t Epoch() { return epoch_.load(std::memory_order_relaxed); }
  int64_t WallMsFor(int64_t clockMs) {
    const double factor = Read().factor;
    if (clockMs <= 0 || factor <= 0.0) return 0;
    return static_cast<int64_t>(std::ceil(static_cast<double>(clockMs) / factor));
  }

 private:
  struct State {
    ClockKind kind;
    double factor;
    int64_t baseMs;      // the reading at baseWallNs
    int64_t baseWallNs;  // steady clock, nanoseconds
  };
  static int64_t WallNs(Steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }
  static int64_t NowOf(const State& s, Steady::time_point now) {
    if (s.kind == ClockKind::kVirtual) return s.baseMs;
    const double elapsedMs = static_cast<double>(WallNs(now) - s.baseWallNs) / 1e6;
    return s.baseMs + static_cast<int64_t>(std::floor(elapsedMs * s.factor));
  }
  // Every access in one total order (sequentially consistent: plain loads
  // on x86), so that no fence is needed.
  State Read() const {
    for (;;) {
      const uint64_t before = seq_.load();
      if (before & 1) continue;  // a writer is under way
      State s;
      s.kind = static_cast<ClockKind>(kind_.load());
      s.factor = factor_.load();
      s.baseMs = baseMs_.load();
      s.baseWallNs = baseWallNs_.load();
      if (seq_.load() == before) return s;
    }
  }
  // Under mutex_.
  void Write(const State& s) {
    ++seq_;
    kind_ = static_cast<int>(s.kind);
    factor_ = s.factor;
    baseMs_ = s.baseMs;
    baseWallNs_ = s.baseWallNs;
    ++seq_;
  }

  std::mutex mutex_;
  std::atomic<uint64_t> seq_{0};
  std::atomic<int> kind_{static_cast<int>(ClockKind::kReal)};
  std::atomic<double> factor_{1.0};
  std::atomic<int64_t> baseMs_{0};
  std::atomic<int64_t> baseWallNs_{WallNs(Steady::now())};
  std::atomic<uint64_t> epoch_{0};
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

std::mutex g_timelinesMutex;
std::vector<std::weak_ptr<Timeline>>& TimelineList() {
  static std::vector<std::weak_ptr<Timeline>> list;
  return list;
}

// The timelines alive now (the list pruned of those gone).
std::vector<std::shared_ptr<Timeline>> LiveTimelines() {
  std::lock_guard<std::mutex> lock(g_timelinesMutex);
  auto& list = TimelineList();
  std::vector<std::shared_ptr<Timeline>> live;
  for (auto it = list.begin(); it != list.end();) {
    if (auto t = it->lock()) {
      live.push_back(std::move(t));
      ++it;
    } else {
      it = list.erase(it);
    }
  }
  return live;
}

void TellTimelines() {
  for (auto& t : LiveTimelines()) t->ClockMoved();
}

std::atomic<long> g_dataServers{0};
std::atomic<long> g_waiters{0};

// Moves the virtual clock to the next change and collects what comes due.
std::vector<ClockChange> AdvanceToNext() {
  std::vector<ClockChange> fired;
  if (TheClock().Kind() != ClockKind::kVirtual) return fired;
  const auto timelines = LiveTimelines();
  const int64_t now = TheClock().Now();
  int64_t next = kNever;
  for (auto& t : timelines) next = std::min(next, t->NextChangeAfter(now));
  if (next == kNever) return fired;
  TheClock().Set(next, false);
  for (auto& t : timelines) t->ChangesAt(next, &fired);
  for (auto& t : timelines) t->ClockMoved();
  return fired;
}

}  // namespace

void AddTimeline(const std::shared_ptr<Timeline>& timeline) {
  std::lock_guard<std::mutex> lock(g_timelinesMutex);
  TimelineList().push_back(timeline);
}

void AdvanceVirtualTo(int64_t t) { TheClock().Set(t, false); }

int64_t WallMsFor(int64_t clockMs) { return TheClock().WallMsFor(clockMs); }

void CountDataServer(int delta) { g_dataServers += delta; }

uint64_t ClockEpoch() { return TheClock().Epoch(); }

WaitCount::WaitCount() { ++g_waiters; }
WaitCount::~WaitCount() { --g_waiters; }

void UseRealClock() {
  TheClock().Choose(ClockKind::kReal, 1.0);
  TellTimelines();
}

bool UseScaledClock(double factor) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return false;
  TheClock().Choose(ClockKind::kScaled, factor);
  TellTimelines();
  return true;
}

void UseVirtualClock() {
  TheClock().Choose(ClockKind::kVirtual, 0.0);
  TellTimelines();
}

bool SetVirtualTime(int64_t ms) { return g_dataServers == 0 && TheClock().Set(ms, true); }

ClockKind CurrentClockKind() { return TheClock().Kind(); }
double ClockFactor() { return TheClock().Factor(); }
int64_t ClockNow() { return TheClock().Now(); }

void AdvanceClock(int64_t ms) {
  if (ms < 0 || TheClock().Kind() != ClockKind::kVirtual) return;
  const int64_t now = TheClock().Now();
  TheClock().Set(ms > kNever - 1 - now ? kNever - 1 : now + ms, false);
  TellTimelines();
}

std::vector<ClockChange> AdvanceClockToNextChange() { return AdvanceToNext(); }

long ClockWaiters() { return g_waiters.load(); }

}  // namespace vardel_sim
