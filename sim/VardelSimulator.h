// In-process services server. CreateServices hands out the root services
// object; everything else is reached from it through automation calls.
// Project files, value styles and the meaning of every member: sim/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform_ole {
class ScopedClassRegistration;
}

/// The in-process simulator: its root object, its class factory and its
/// registration for the process.
namespace vardel_sim {

/// A new root services object carrying one reference, which the caller owns
/// (attach it to IDispVardelServices with hand-over TRUE).
IDispatch* CreateServices();

/// Number of simulator objects alive now, of every kind (class factories
/// included); 0 once every reference has been released.
long LiveObjects();

/// The simulator's class, {3E323DFC-51C4-4747-9ADC-17E430DADEBB}.
extern const CLSID kServicesClsid;
/// The simulator's ProgID.
constexpr const wchar_t kServicesProgId[] = L"VardelSim.Services";

/// @name The clock
/// The simulator's clock: one per process, shared by every project, in whole
/// milliseconds since its zero (the first time the simulator reads it). Time
/// never goes back. Real (the default) follows the system's steady clock;
/// scaled runs `factor` times as fast; virtual stands still until told to
/// move. Every kind starts from where the clock stands when it is chosen.
///@{

/// The clock's kinds.
enum class ClockKind {
  kReal,    ///< the system's steady clock
  kScaled,  ///< the steady clock, `factor` times as fast
  kVirtual  ///< moves only when told
};
/// Chooses the real clock.
void UseRealClock();
/// Chooses the scaled clock; factor > 0, false (nothing changed) otherwise.
bool UseScaledClock(double factor);
/// Chooses the virtual clock.
void UseVirtualClock();
/// Virtual clock only, and only while no data server is alive: sets the
/// time, earlier too (a test's fresh start). False when refused.
bool SetVirtualTime(int64_t ms);
/// The kind chosen last.
ClockKind CurrentClockKind();
/// 1 for real, the factor for scaled, 0 for virtual.
double ClockFactor();
/// The time now, in ms since the clock's zero.
int64_t ClockNow();

/// Something that came due on the clock: its time and what it is (an
/// item's operand with its data server's new sample, a tag's generator, a
/// scenario event).
struct ClockChange {
  int64_t timeMs;     ///< when, on the clock
  std::wstring what;  ///< what came due
};
/// Virtual clock only (nothing happens otherwise): moves the time on by
/// `ms` (>= 0) and nothing else. What changes on the way is computed when
/// it is read or waited for, so items nobody reads cost nothing.
void AdvanceClock(int64_t ms);
/// Virtual clock only: moves the time to the next time something changes
/// (not at all when nothing will) and answers what came due then.
std::vector<ClockChange> AdvanceClockToNextChange();

/// What WaitForData answers when its time ran out with no new data:
/// HRESULT_FROM_WIN32(ERROR_TIMEOUT), a failure with the description
/// "WaitForData: no new data within N ms", so that a caller tells it from
/// S_OK (new data) and from the refusals (E_INVALIDARG, E_UNEXPECTED).
constexpr HRESULT kWaitTimedOut = static_cast<HRESULT>(0x800705B4u);

/// Calls (WaitForData) waiting on the clock now, in every thread.
long ClockWaiters();

/// The clock as an automation object (members in sim/README.md), one
/// reference for the caller; the object that kClockProgId gives.
IDispatch* CreateClockControl();
/// The clock control's class.
extern const CLSID kClockClsid;
/// The clock control's ProgID.
constexpr const wchar_t kClockProgId[] = L"VardelSim.Clock";
///@}

/// A new class factory whose CreateInstance hands out new root services
/// objects (no aggregation). One reference, which the caller owns.
IClassFactory* CreateClassFactory();

/// LockServer(TRUE) calls minus LockServer(FALSE) calls, over every factory of
/// the process. A server process may end when this and LiveObjects() are 0.
long ServerLocks();

/// The class factory whose CreateInstance hands out new clock control
/// objects: one for the process, not counted in LiveObjects() (its
/// references are not counted either).
IClassFactory* CreateClockClassFactory();

/// Makes the simulator reachable by CLSID in this process while it lives: a
/// new class factory registered with CoRegisterClassObject (in-process,
/// multiple use) for the services class and for the clock, and on Linux
/// their ProgIDs in the platform's process table too (on Windows the
/// ProgIDs come from the registry). Revokes them when
/// destroyed, which must happen in the apartment that made it. COM must be
/// initialised on the thread, or the process must have a multithreaded
/// apartment; status() tells whether the registration holds.
class ProcessRegistration {
 public:
  /// Registers; status() tells whether the registration holds.
  ProcessRegistration();
  /// Revokes what the registration made.
  ~ProcessRegistration();
  ProcessRegistration(const ProcessRegistration&) = delete;
  ProcessRegistration& operator=(const ProcessRegistration&) = delete;

  /// S_OK, or the status of the registration that failed.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_ = E_FAIL;
  std::unique_ptr<platform_ole::ScopedClassRegistration> registration_;
  std::unique_ptr<platform_ole::ScopedClassRegistration> clockRegistration_;
};

}  // namespace vardel_sim
