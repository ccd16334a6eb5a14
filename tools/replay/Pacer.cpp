// Waits of a replay on the system's clock, and the wait a call gets.
#include "tools/replay/Pacer.h"

#include <cmath>
#include <thread>

namespace vardel_replay {

namespace {

class SteadyPacer final : public Pacer {
 public:
  void Wait(std::chrono::nanoseconds duration) override {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<Pacer> SystemPacer() { return std::make_shared<SteadyPacer>(); }

std::chrono::nanoseconds Timing::For(std::chrono::nanoseconds recorded) const {
  switch (kind) {
    case Kind::kAtOnce: return std::chrono::nanoseconds(0);
    case Kind::kRecorded: return recorded;
    case Kind::kScaled: break;
  }
  const double scaled = static_cast<double>(recorded.count()) * factor;
  if (!(scaled > 0)) return std::chrono::nanoseconds(0);  // a factor of 0, negative or NaN
  return std::chrono::nanoseconds(static_cast<long long>(std::llround(scaled)));
}

}  // namespace vardel_replay
