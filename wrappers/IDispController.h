// Wrapper of the services server's controller object: one open controller
// project and the controller device it is bound to. Every server member makes
// one call on the attached object and returns its status code (negative on
// failure, with the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispController : public VardelServicesDispatchDriver {
 public:
  IDispController();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispController(IDispatch* pDispatch, BOOL bHandOver);
  IDispController(const IDispController& other);
  ~IDispController();
  IDispController& operator=(const IDispController& other);

  bool SupportsErrorInfo() const;

  // --- Properties --------------------------------------------------------

  // Identity and project file.
  long GetName(BSTR* pName);
  long GetName(CString* pName);
  long SetName(LPCWSTR name);
  long GetDescription(BSTR* pDescription);
  long GetDescription(CString* pDescription);
  long SetDescription(LPCWSTR description);
  long GetFilePath(BSTR* pFilePath);
  long GetFilePath(CString* pFilePath);
  long GetProjectIsDirty(BOOL* pDirty);
  long GetProjectIsDirtyFromAnotherWorkstation(BOOL* pDirty);
  long GetApplication(IDispatch** ppApplication);
  long GetUId(long* pUId);

  // Communication paths.
  long GetCurrentCommPath(BSTR* pPath);
  long GetCurrentCommPath(CString* pPath);
  long SetCurrentCommPath(LPCWSTR path);
  long GetProjectCommPath(BSTR* pPath);
  long GetProjectCommPath(CString* pPath);
  long SetProjectCommPath(LPCWSTR path);

  // Mode, status, edits and forces.
  long GetMode(long* pMode);
  long SetMode(long mode);
  long GetKeySwitchPosition(long* pPosition);
  long GetConnectedState(long* pState);
  long GetSystemTaskBandwidth(long* pBandwidth);
  long GetDeviceStatus(short* pStatus);
  long GetFaultState(long* pState);
  long GetGeneralStatus(long* pStatus);
  long GetPendingEditsExist(BOOL* pExist);
  long GetControllerEditsExist(BOOL* pExist);
  long GetIOMapLEDStatus(long* pStatus);
  long GetIOForcesEnabled(BOOL* pEnabled);
  long GetIOForcesExist(BOOL* pExist);
  long GetIsExecuting(BOOL* pExecuting);
  long GetSFCForcesEnabled(BOOL* pEnabled);
  long GetSFCForcesExist(BOOL* pExist);
  long GetControllerLockState(long* pState);

  // Processor and device identity.
  long GetProcessorType(long* pType);
  long GetProcessorTypeString(BSTR* pType);
  long GetProcessorTypeString(CString* pType);
  long GetProcessorTypeDescription(BSTR* pDescription);
  long GetProcessorTypeDescription(CString* pDescription);
  long GetDeviceName(BSTR* pName);
  long GetDeviceName(CString* pName);
  long GetProductCode(short* pCode);
  long GetProductRev(short* pRevision);
  long GetSerialNumber(long* pSerialNumber);
  long GetDeviceType(long* pType);
  long GetDeviceVendor(short* pVendor);
  long GetRootModuleUId(long* pUId);
  long GetImageID(long* pImageId);

  // Events.
  long GetEventsEnabled(BOOL* pEnabled);
  long SetEventsEnabled(BOOL enabled);
  long GetEventMask(long* pMask);
  long SetEventMask(long mask);
  long GetAutoFlushEvents(BOOL* pAutoFlush);
  long SetAutoFlushEvents(BOOL autoFlush);

  // Program names.
  long GetPowerLossProgramName(BSTR* pName);
  long GetPowerLossProgramName(CString* pName);
  long GetMajorFaultProgramName(BSTR* pName);
  long GetMajorFaultProgramName(CString* pName);

  // Error values.
  long GetErrorValueString(BSTR* pValue);
  long GetErrorValueString(CString* pValue);
  long SetErrorValueString(LPCWSTR value);
  long GetLastXPathErrorPosition(long* pPosition);

  // Module profiles: property gets that take the module as their argument.
  long ModuleProfile(long module, IUnknown** ppProfile);
  long ModuleType(long module, IUnknown** ppType);

  // --- Operations --------------------------------------------------------

  // Project file.
  long ExportVDTToFile(LPCWSTR filePath, BOOL flag);
  long ImportVDTFromFile(LPCWSTR filePath, BOOL flag);
  long Save();
  long SaveAs(LPCWSTR filePath);
  long ChangeProcessorType(long processorType, LPCWSTR text, BOOL* pResult);
  long ApplyPortChanges(BOOL flag, long value);

  // Controller transfer, state and access.
  long Download(BOOL flag1, BOOL flag2, long value, BOOL flag3);
  long ObsoleteUpload(BOOL flag);
  long Upload(BOOL flag, long value);
  long UploadTagData();
  long GoConnected();
  long GoOnline();
  long GoOffline();
  long CanCorrelate(BOOL* pFlag1, BOOL* pFlag2, long* pValue, BOOL* pResult);
  long ClearMemory();
  long LockController();
  long UnlockController();
  long CheckAccessRights(long rights);

  // XML import and export.
  long ExportXMLToString(long uid, LPCWSTR options, long flags, BOOL flag, BSTR* pXml);
  long ExportXMLToString(long uid, LPCWSTR options, long flags, BOOL flag, long* pValue,
                         CString* pXml);
  long ExportAOIsPublicXmlString(long uid, LPCWSTR options, long flags, long* pValue,
                                 CString* pXml);
  long ExportXMLToFile(long uid, LPCWSTR options, long flags, BOOL flag, LPCWSTR filePath,
                       long* pValue);
  long ImportXMLFromString(long uid, LPCWSTR text1, LPCWSTR xml, long flags, LPCWSTR text2,
                           BOOL flag, long* pValue, long* pResult);
  long ImportXMLFromFile(long uid, LPCWSTR text1, LPCWSTR filePath, long flags, LPCWSTR text2,
                         BOOL flag, long* pValue, long* pResult);
  long ImportRawXMLFromString(long uid, LPCWSTR text1, LPCWSTR xml, BOOL flag1, LPCWSTR text2,
                              long flags, LPCWSTR text3, BOOL flag2, long* pValue, long* pResult);
  long PartialImportFromVDXFile(long uid, LPCWSTR text1, LPCWSTR text2, LPCWSTR filePath,
                                long flags, LPCWSTR text3, LPCWSTR text4, BOOL flag, long* pValue,
                                long* pResult);

  // Program edits.
  long AcceptPendingProgramEdits(long uid, LPCWSTR name, BOOL flag);
  long CancelPendingProgramEdits(long uid, LPCWSTR name);
  long AssembleAcceptedProgramEdits(long uid, LPCWSTR name);
  long CancelAcceptedProgramEdits(long uid, LPCWSTR name);
  long TestAcceptedProgramEdits(long uid, LPCWSTR name);
  long UntestAcceptedProgramEdits(long uid, LPCWSTR name);
  long IsTestingAcceptedProgramEdits(long uid, LPCWSTR name, BOOL* pTesting);
  long FinalizeAllProgramEdits(long uid, LPCWSTR name, BOOL flag);

  // Properties by name and identifiers.
  long StringToUId(LPCWSTR text, long* pUId);
  long Delete(long uid, LPCWSTR name);
  long GetProperty(long uid, LPCWSTR path, LPCWSTR property, BSTR* pValue);
  long GetProperty(long uid, LPCWSTR path, LPCWSTR property, CString* pValue);
  long SetProperty(long uid, LPCWSTR path, LPCWSTR property, LPCWSTR value);
  long GetPropertyList(LPCWSTR path, BSTR* pList);
  long GetPropertyList(LPCWSTR path, CString* pList);
  long GetPropertyEnum(long uid, LPCWSTR path, LPCWSTR property, long value, BOOL flag,
                       SAFEARRAY** ppValues);
  long GetPropertyEnum(long uid, LPCWSTR path, LPCWSTR property, long value, BOOL flag,
                       CStringArray* pValues);
  long GetTagExternalAccess(LPCWSTR scope, LPCWSTR tag, long* pAccess);

  // Components and events.
  long RegisterComponent(long component, long value1, long value2);
  long UnregisterComponent(long component);
  long UnregisterAllComponents();
  long FlushPendingEvents();

  // Network configuration.
  long SaveNetworkConnectionInfoToTopolis(BOOL flag1, BOOL flag2);
  long UpdateNetworkConnectionInfoFromTopolis(BOOL flag);
  long GetTopolisSrv(long value, IDispatch** ppTopolisSrv);

  // Data servers and recovery.
  long CreateDataServer(IDispatch** ppDataServer);
  long DisconnectAllDataServers();
  long CreateRecoveryFile();

  // Buses, modules and messaging.
  long GetBus(long value1, long value2, long value3, IDispatch** ppBus);
  long GetNewBus(LPWSTR text, IDispatch** ppBus);
  long CreateConnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                         IUnknown** ppMessaging);
  long CreateUnconnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                           IUnknown** ppMessaging);
  long ReconfigureModule(long module);
  long ForceReconnectModule(long module);
  long DiagnosticResetConnection(long connection);
};
