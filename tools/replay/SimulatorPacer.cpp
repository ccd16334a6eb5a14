#include "tools/replay/SimulatorPacer.h"

#include <mutex>
#include <thread>

#include "sim/VardelSimulator.h"

namespace vardel_replay {

namespace {

class SimulatorPacer final : public Pacer {
 public:
  void Wait(std::chrono::nanoseconds duration) override {
    if (duration.count() <= 0) return;
    switch (vardel_sim::CurrentClockKind()) {
      case vardel_sim::ClockKind::kVirtual: {
        std::int64_t ms = 0;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          carried_ += duration;
          ms = std::chrono::duration_cast<std::chrono::milliseconds>(carried_).count();
          carried_ -= std::chrono::milliseconds(ms);
        }
        if (ms > 0) vardel_sim::AdvanceClock(ms);
        return;
      }
      case vardel_sim::ClockKind::kScaled: {
        const double factor = vardel_sim::ClockFactor();
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::nano>(static_cast<double>(duration.count()) /
                                                     factor)));
        return;
      }
      case vardel_sim::ClockKind::kReal: break;
    }
    std::this_thread::sleep_for(duration);
  }

 private:
  std::mutex mutex_;
  std::chrono::nanoseconds carried_{0};
};

}  // namespace

std::shared_ptr<Pacer> SimulatorClockPacer() { return std::make_shared<SimulatorPacer>(); }

}  // namespace vardel_replay
