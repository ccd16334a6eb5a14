// How long replay makes a call take. Every wait of a replay goes through one
// Pacer, so that the time may come from the system's clock (SystemPacer) or
// from any other clock a host drives (a test's virtual clock, a simulator's
// clock): implement Wait and hand the object to the replay's options.
#pragma once

#include <chrono>
#include <memory>

namespace vardel_replay {

class Pacer {
 public:
  virtual ~Pacer() = default;
  // Returns once `duration` has passed on this pacer's clock (at once for 0).
  virtual void Wait(std::chrono::nanoseconds duration) = 0;
};

// Waits on the system's steady clock.
std::shared_ptr<Pacer> SystemPacer();

// What a replayed call's answer waits for.
struct Timing {
  enum class Kind {
    kAtOnce,    // no wait (the default)
    kRecorded,  // the call's recorded duration
    kScaled,    // the recorded duration times factor
  };
  Kind kind = Kind::kAtOnce;
  double factor = 1.0;

  // The wait for a call recorded as taking `recorded`.
  std::chrono::nanoseconds For(std::chrono::nanoseconds recorded) const;
};

}  // namespace vardel_replay
