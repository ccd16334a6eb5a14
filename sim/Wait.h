// A wait for a change of a project's values or of the clock, which lets go
// of the project's lock meanwhile. Internal to vardel_sim.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vardel_sim {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Lets go of `lock` (which this thread holds once) until Wake or for
  // `wallMs` at most, then takes it again. A thread in a single-threaded
  // apartment (Windows) goes on dispatching incoming calls meanwhile, so
  // that the other clients of a local server are served while one waits.
  void Wait(std::recursive_mutex& lock, int64_t wallMs);
  // Ends every wait under way; called with the lock held.
  void Wake();

 private:
  std::condition_variable_any cv_;
#if defined(_WIN32)
  void* event_;  // manual reset, for the waits that dispatch calls
#endif
};

}  // namespace vardel_sim
