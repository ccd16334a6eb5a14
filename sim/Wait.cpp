// Waits on a project's changes: a condition variable, or on Windows in a
// single-threaded apartment a wait that dispatches incoming calls.
#include "sim/Wait.h"

#include <chrono>

#include "platform/platform.h"

namespace vardel_sim {

#if defined(_WIN32)
namespace {

bool InSingleThreadedApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

Waker::Waker() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
Waker::~Waker() {
  if (event_) CloseHandle(event_);
}

void Waker::Wait(std::recursive_mutex& lock, int64_t wallMs) {
  const DWORD ms = wallMs >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(wallMs);
  if (event_ && InSingleThreadedApartment()) {
    // Reset while the lock is held, so that a Wake after the unlock is kept.
    ResetEvent(event_);
    lock.unlock();
    DWORD index = 0;
    HANDLE handle = event_;
    CoWaitForMultipleHandles(COWAIT_DISPATCH_CALLS, ms, 1, &handle, &index);
    lock.lock();
    return;
  }
  cv_.wait_for(lock, std::chrono::milliseconds(ms));
}

void Waker::Wake() {
  if (event_) SetEvent(event_);
  cv_.notify_all();
}

#else

Waker::Waker() = default;
Waker::~Waker() = default;

void Waker::Wait(std::recursive_mutex& lock, int64_t wallMs) {
  cv_.wait_for(lock, std::chrono::milliseconds(wallMs));
}

void Waker::Wake() { cv_.notify_all(); }

#endif

}  // namespace vardel_sim
