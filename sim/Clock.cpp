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

class Clock {
 public:
  int64_t Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return NowLocked();
  }
  void Choose(ClockKind kind, double factor) {
    std::lock_guard<std::mutex> lock(mutex_);
    Rebase();
    kind_ = kind;
    factor_ = kind == ClockKind::kVirtual ? 0.0 : kind == ClockKind::kReal ? 1.0 : factor;
  }
  ClockKind Kind() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kind_;
  }
  double Factor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return factor_;
  }
  // Virtual only: the time becomes `t` when `earlier` allows it or it is later.
  bool Set(int64_t t, bool earlier) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != ClockKind::kVirtual || t < 0) return false;
    if (t < baseMs_ && earlier) ++epoch_;
    if (t > baseMs_ || earlier) baseMs_ = t;
    return true;
  }
  uint64_t Epoch() {
    std::lock_guard<std::mutex> lock(mutex_);
    return epoch_;
  }
  int64_t WallMsFor(int64_t clockMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clockMs <= 0 || factor_ <= 0.0) return 0;
    return static_cast<int64_t>(std::ceil(static_cast<double>(clockMs) / factor_));
  }

 private:
  // The reading and the wall time it was taken at become the new base.
  void Rebase() {
    const Steady::time_point now = Steady::now();
    baseMs_ = NowLocked(now);
    baseWall_ = now;
  }
  int64_t NowLocked(Steady::time_point now = Steady::now()) const {
    if (kind_ == ClockKind::kVirtual) return baseMs_;
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - baseWall_).count();
    return baseMs_ + static_cast<int64_t>(std::floor(elapsedMs * factor_));
  }

  std::mutex mutex_;
  ClockKind kind_ = ClockKind::kReal;
  double factor_ = 1.0;
  int64_t baseMs_ = 0;
  Steady::time_point baseWall_ = Steady::now();
  uint64_t epoch_ = 0;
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
