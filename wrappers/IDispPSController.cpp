/*
 * Adds profile, bus, messaging and module calls on top of the controller wrapper, all sent to the
 * same attached object. Each method lists its argument types, then passes its own dispatch number
 * and the kind of result to InvokeHelperHR. Objects come back through the last parameter, while
 * the three module actions report through the status code alone. The class holds no data of its
 * own, so lifetime and attachment are left to the base classes.
 */
#include "wrappers/IDispPSController.h"

#include "core/DispatchShapes.h"

// --- Lifecycle -------------------------------------------------------------

IDispPSController::IDispPSController() = default;

IDispPSController::IDispPSController(IDispatch* pDispatch, BOOL bHandOver)
    : IDispController(pDispatch, bHandOver) {}

IDispPSController::IDispPSController(const IDispPSController&) = default;

IDispPSController::~IDispPSController() = default;

IDispPSController& IDispPSController::operator=(const IDispPSController&) = default;

// --- Module profiles -----------------------------------------------------------

long IDispPSController::GetModuleProfile(long module, IUnknown** ppProfile) {
  static const BYTE parms[] = VTS_I4;
  // A property get with an argument, so the request kind differs from the method calls below. The
  // result is a bare IUnknown: the caller queries it for the interface it needs and releases it.
  return InvokeHelperHR(400, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppProfile, parms, module);
}

long IDispPSController::GetModuleType(long module, IUnknown** ppType) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(401, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppType, parms, module);
}

// --- Buses -----------------------------------------------------------------------

long IDispPSController::GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus) {
  // All three numbers travel even though index alone selects the bus; leaving out the other two
  // would change the argument count that the server receives. GetBus(2, 0, 0, &p) sends 2, 0, 0.
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4;
  return InvokeHelperHR(410, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms, index, reserved1,
                        reserved2);
}

long IDispPSController::GetNewBus(LPCWSTR name, IDispatch** ppBus) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(411, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms, name);
}

// --- Messaging objects -------------------------------------------------------------

long IDispPSController::CreateConnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                                          IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  return InvokeHelperHR(420, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1, path, value2);
}

long IDispPSController::CreateUnconnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                                            IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  // Same argument list as the connected form; only number 421 instead of 420 tells the server
  // which kind to create. The path sits between the two numbers, and the type list has to keep
  // that order.
  return InvokeHelperHR(421, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1, path, value2);
}

// --- Module and connection actions ---------------------------------------------------

long IDispPSController::ReconfigureModule(long module) {
  // Module numbers do not restart at each bus: with 4 entries on the first bus, the first entry of
  // the second bus lies four places after the first entry of the first.
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(422, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispPSController::ForceReconnectModule(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(423, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispPSController::DiagnosticResetConnection(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(424, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}
