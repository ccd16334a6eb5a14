// Wrapper of the profile-services interface of a controller object: every
// controller member, plus module profiles and types, buses, messaging
// objects and three module and connection actions. The members declared here
// hide the controller members of the same names and make the same calls;
// the controller's ModuleProfile and ModuleType stay callable beside
// GetModuleProfile and GetModuleType. Every server member makes one call on
// the attached object and returns its status code (negative on failure, with
// the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"
#include "wrappers/IDispController.h"

class VARDEL_API IDispPSController : public IDispController {
 public:
  IDispPSController();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispPSController(IDispatch* pDispatch, BOOL bHandOver);
  IDispPSController(const IDispPSController& other);
  ~IDispPSController();
  IDispPSController& operator=(const IDispPSController& other);

  // Module profiles: property gets that take the module as their argument.
  long GetModuleProfile(long module, IUnknown** ppProfile);
  long GetModuleType(long module, IUnknown** ppType);

  // Buses, to be attached to an IDispBus, as from the controller's members of
  // the same names: GetBus takes the bus's index (its other two numbers have
  // no known use: pass 0), GetNewBus a bus's name.
  long GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus);
  long GetNewBus(LPCWSTR name, IDispatch** ppBus);

  // Messaging objects.
  long CreateConnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                         IUnknown** ppMessaging);
  long CreateUnconnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                           IUnknown** ppMessaging);

  // Module and connection actions; a module is a bus entry, counted over the
  // entries of all buses.
  long ReconfigureModule(long module);
  long ForceReconnectModule(long module);
  long DiagnosticResetConnection(long module);
};
