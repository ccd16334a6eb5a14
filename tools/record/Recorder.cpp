// Turns the tracing proxy's notifications into recorded calls.
#include "tools/record/Recorder.h"

#include <chrono>

namespace vardel_record {

Recorder::Recorder(std::shared_ptr<RecordWriter> writer, Clock clock)
    : writer_(std::move(writer)), clock_(clock ? std::move(clock) : Clock(SteadyNanoseconds)) {
  origin_ = clock_();
}

std::unique_ptr<vardel_trace::CallObserver::Pending> Recorder::Begin(
    const vardel_trace::CallStart&) {
  return nullptr;
}

std::exception_ptr Recorder::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::uint64_t Recorder::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence_;
}

std::int64_t Recorder::SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Recorder::Finish(vardel_record::Call) {}
std::uint64_t Recorder::ThreadNumber() { return 0; }

Header HeaderForNow(const std::string& progId, const std::string& clsid) {
  Header h;
  h.progId = progId;
  h.clsid = clsid;
  return h;
}

}  // namespace vardel_record
