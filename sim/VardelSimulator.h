// In-process services server. CreateServices hands out the root services
// object; everything else is reached from it through automation calls.
// Project files, value styles and the meaning of every member: sim/README.md.
#pragma once

#include <memory>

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

/// A new class factory whose CreateInstance hands out new root services
/// objects (no aggregation). One reference, which the caller owns.
IClassFactory* CreateClassFactory();

/// LockServer(TRUE) calls minus LockServer(FALSE) calls, over every factory of
/// the process. A server process may end when this and LiveObjects() are 0.
long ServerLocks();

/// Makes the simulator reachable by CLSID in this process while it lives: a
/// new class factory registered with CoRegisterClassObject (in-process,
/// multiple use), and on Linux the ProgID in the platform's process table too
/// (on Windows the ProgID comes from the registry). Revokes both when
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
};

}  // namespace vardel_sim
