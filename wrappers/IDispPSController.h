#pragma once

#include "core/VardelServicesDispatchDriver.h"
#include "wrappers/IDispController.h"

/// Wrapper of the profile-services interface of a controller object: every
/// controller member, plus module profiles and types, buses, messaging
/// objects and three module and connection actions. The members declared here
/// hide the controller members of the same names and make the same calls;
/// the controller's ModuleProfile and ModuleType stay callable beside
/// GetModuleProfile and GetModuleType. Every server member makes one call on
/// the attached object and returns its status code (negative on failure, with
/// the text in GetErrorDescription()).
class VARDEL_API IDispPSController : public IDispController {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispPSController();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispPSController(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispPSController(const IDispPSController& other);
  /// Releases the held object's reference.
  ~IDispPSController();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispPSController& operator=(const IDispPSController& other);

  /// @name Module profiles
  /// Property gets that take the module as their argument.
  ///@{
  /// DISPID 400, property get; direct call, result VT_UNKNOWN.
  long GetModuleProfile(long module, IUnknown** ppProfile);
  /// DISPID 401, property get; direct call, result VT_UNKNOWN.
  long GetModuleType(long module, IUnknown** ppType);
  ///@}

  /// @name Buses
  /// Buses to be attached to an IDispBus, as from the controller's members of the same names:
  /// GetBus takes the bus's index (its other two numbers have no known use: pass 0), GetNewBus a
  /// bus's name.
  ///@{
  /// DISPID 410, method; direct call, result VT_DISPATCH.
  long GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus);
  /// DISPID 411, method; direct call, result VT_DISPATCH.
  long GetNewBus(LPCWSTR name, IDispatch** ppBus);
  ///@}

  /// @name Messaging objects
  ///@{
  /// DISPID 420, method; direct call, result VT_UNKNOWN.
  long CreateConnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                         IUnknown** ppMessaging);
  /// DISPID 421, method; direct call, result VT_UNKNOWN.
  long CreateUnconnectedMessagingInterface(long value1, LPCWSTR path, long value2,
                                           IUnknown** ppMessaging);
  ///@}

  /// @name Module and connection actions
  /// A module is a bus entry, counted over the entries of all buses.
  ///@{
  /// DISPID 422, method; direct call, no result.
  long ReconfigureModule(long module);
  /// DISPID 423, method; direct call, no result.
  long ForceReconnectModule(long module);
  /// DISPID 424, method; direct call, no result.
  long DiagnosticResetConnection(long module);
  ///@}
};
