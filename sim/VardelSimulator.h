// In-process services server. CreateServices hands out the root services
// object; everything else is reached from it through automation calls.
// Project files, value styles and the meaning of every member: sim/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardel_sim {

// A new root services object carrying one reference, which the caller owns
// (attach it to IDispVardelServices with hand-over TRUE).
IDispatch* CreateServices();

// Number of simulator objects alive now, of every kind (class factories
// included); 0 once every reference has been released.
long LiveObjects();

// The simulator's class, {3E323DFC-51C4-4747-9ADC-17E430DADEBB}, and its ProgID.
extern const CLSID kServicesClsid;
constexpr const wchar_t kServicesProgId[] = L"VardelSim.Services";

// The simulator's clock: one per process, shared by every project, in whole
// milliseconds since its zero (the first time the simulator reads it). Time
// never goes back. Real (the default) follows the system's steady clock;
// scaled runs `factor` times as fast; virtual stands still until told to
// move. Every kind starts from where the clock stands when it is chosen.
enum class ClockKind { kReal, kScaled, kVirtual };
void UseRealClock();
// factor > 0; false (nothing changed) otherwise.
bool UseScaledClock(double factor);
void UseVirtualClock();
// Virtual clock only, and only while no data server is alive: sets the
// time, earlier too (a test's fresh start). False when refused.
bool SetVirtualTime(int64_t ms);
ClockKind CurrentClockKind();
double ClockFactor();  // 1 for real, the factor for scaled, 0 for virtual
int64_t ClockNow();

// Something that came due on the clock: its time and what it is (an
// item's operand with its data server's new sample, a tag's generator, a
// scenario event).
struct ClockChange {
  int64_t timeMs;
  std::wstring what;
};
// Virtual clock only (nothing happens otherwise). AdvanceClock moves the
// time on by `ms` (>= 0) and nothing else: what changes on the way is
// computed when it is read or waited for, so items nobody reads cost
// nothing. AdvanceClockToNextChange moves it to the next time something
// changes (not at all when nothing will) and answers what came due then.
void AdvanceClock(int64_t ms);
std::vector<ClockChange> AdvanceClockToNextChange();

// What WaitForData answers when its time ran out with no new data:
// HRESULT_FROM_WIN32(ERROR_TIMEOUT), a failure with the description
// "WaitForData: no new data within N ms", so that a caller tells it from
// S_OK (new data) and from the refusals (E_INVALIDARG, E_UNEXPECTED).
constexpr HRESULT kWaitTimedOut = static_cast<HRESULT>(0x800705B4u);

// Calls (WaitForData) waiting on the clock now, in every thread.
long ClockWaiters();

// The clock as an automation object (members in sim/README.md), one
// reference for the caller; the object that the ProgID below gives.
IDispatch* CreateClockControl();
extern const CLSID kClockClsid;
constexpr const wchar_t kClockProgId[] = L"VardelSim.Clock";

// A new class factory whose CreateInstance hands out new root services
// objects (no aggregation). One reference, which the caller owns.
IClassFactory* CreateClassFactory();

// LockServer(TRUE) calls minus LockServer(FALSE) calls, over every factory of
// the process. A server process may end when this and LiveObjects() are 0.
long ServerLocks();

// The class factory whose CreateInstance hands out new clock control
// objects: one for the process, not counted in LiveObjects() (its
// references are not counted either).
IClassFactory* CreateClockClassFactory();

// Makes the simulator reachable by CLSID in this process while it lives: a
// new class factory registered with CoRegisterClassObject (in-process,
// multiple use) for the services class and for the clock, and on Linux
// their ProgIDs in the platform's process table too
// (on Windows the ProgIDs come from the registry). Revokes them when
// destroyed, which must happen in the apartment that made it. COM must be
// initialised on the thread, or the process must have a multithreaded
// apartment; status() tells whether the registration holds.
class ProcessRegistration {
 public:
  ProcessRegistration();
  ~ProcessRegistration();
  ProcessRegistration(const ProcessRegistration&) = delete;
  ProcessRegistration& operator=(const ProcessRegistration&) = delete;

  // S_OK, or the status of the registration that failed.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_ = E_FAIL;
  DWORD classCookie_ = 0;
  DWORD progIdCookie_ = 0;  // Linux only
  DWORD clockCookie_ = 0;
  DWORD clockProgIdCookie_ = 0;  // Linux only
};

}  // namespace vardel_sim
