// The process's clock and what changes on it. Internal to vardel_sim; the
// public face is in sim/VardelSimulator.h.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/VardelSimulator.h"

namespace vardel_sim {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The shortest update rate sampled; a rate from 1 to this is raised to it.
constexpr int32_t kMinimumRateMs = 10;

// Something whose values change on the clock (an open project with data
// servers). Called from any thread: each one locks what it reads.
class Timeline {
 public:
  // The earliest time after `t` at which something of it changes; kNever
  // for none.
  virtual int64_t NextChangeAfter(int64_t t) = 0;
  // Appends what changes at exactly `t`.
  virtual void ChangesAt(int64_t t, std::vector<ClockChange>* out) = 0;
  // Wakes whoever waits on it: the clock moved or changed its kind.
  virtual void ClockMoved() = 0;

 protected:
  ~Timeline() = default;
};

// Puts a timeline on the clock's list until it goes (held weakly).
void AddTimeline(const std::shared_ptr<Timeline>& timeline);

// Sets the virtual clock forward to `t` (no earlier than now) without
// asking the timelines; for a wait that knows its own next change.
void AdvanceVirtualTo(int64_t t);

// Wall milliseconds that `clockMs` of clock time take now (rounded up; at
// least 0). Not for the virtual clock.
int64_t WallMsFor(int64_t clockMs);

// Counts the times SetVirtualTime set the time back: what was computed for
// a time before (a setpoint's ramp, a scenario's counted calls) starts over.
uint64_t ClockEpoch();

// Data servers alive, which SetVirtualTime waits to see at 0.
void CountDataServer(int delta);

// Calls waiting now, for ClockWaiters(); RAII.
class WaitCount {
 public:
  WaitCount();
  ~WaitCount();
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;
};

}  // namespace vardel_sim
