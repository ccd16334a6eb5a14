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

  // Project file. An export over an existing file needs overwrite; an import
  // with merge keeps the tags that the file does not hold.
  long ExportVDTToFile(LPCWSTR filePath, BOOL overwrite);
  long ImportVDTFromFile(LPCWSTR filePath, BOOL merge);
  long Save();
  long SaveAs(LPCWSTR filePath);
  // pChanged: whether the type or its text differed from the current ones.
  long ChangeProcessorType(long processorType, LPCWSTR processorTypeString, BOOL* pChanged);
  long ApplyPortChanges(BOOL flag, long value);

  // Controller transfer, state and access.
  long Download(BOOL keepMode, BOOL keepValues, long timeout, BOOL ignoreWarnings);
  long ObsoleteUpload(BOOL flag);
  long Upload(BOOL flag, long timeout);
  long UploadTagData();
  long GoConnected();
  long GoOnline();
  long GoOffline();
  // The first three travel by reference and receive whether the controller's
  // image matches the project, whether there are newer (accepted) edits, and
  // the image's number.
  long CanCorrelate(BOOL* pMatch, BOOL* pNewer, long* pImageId, BOOL* pCanCorrelate);
  long ClearMemory();
  long LockController();
  long UnlockController();
  long CheckAccessRights(long rights);

  // XML import and export. scope 0 is the whole project, 1 its tags (for
  // PartialImportFromVDXFile also 2, its buses). An export's name is the
  // empty text for every tag or one tag's name; withValues FALSE writes
  // default values. pTagCount travels by reference and receives the number of
  // tags written.
  long ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues, BSTR* pXml);
  long ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues, long* pTagCount,
                         CString* pXml);
  long ExportAOIsPublicXmlString(long scope, LPCWSTR name, long options, long* pTagCount,
                                 CString* pXml);
  long ExportXMLToFile(long scope, LPCWSTR name, long options, BOOL withValues, LPCWSTR filePath,
                       long* pTagCount);
  // An import takes the tags of a project document, all or none. A filter is
  // the empty text for every tag (or bus) or one name; mode 0 adds (a tag
  // that exists is refused), 1 replaces existing ones, 2 skips them; source
  // names the text in error descriptions; dryRun only checks. pErrorLine
  // travels by reference and receives the line of a refused import (0 after a
  // good one); pImported receives the number of tags (and buses) taken.
  long ImportXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter, long mode, LPCWSTR source,
                           BOOL dryRun, long* pErrorLine, long* pImported);
  long ImportXMLFromFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter, long mode, LPCWSTR source,
                         BOOL dryRun, long* pErrorLine, long* pImported);
  // The text may also be a bare Tags or Tag fragment; keepComments FALSE
  // drops the imported comments.
  long ImportRawXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter, BOOL keepComments,
                              LPCWSTR source, long mode, LPCWSTR reserved, BOOL dryRun,
                              long* pErrorLine, long* pImported);
  long PartialImportFromVDXFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter, LPCWSTR busFilter,
                                long mode, LPCWSTR reserved1, LPCWSTR reserved2, BOOL dryRun,
                                long* pErrorLine, long* pImported);

  // Program edits: program is one program's name, or the empty text for all.
  // IsTestingAcceptedProgramEdits answers through its by-reference pTesting.
  long AcceptPendingProgramEdits(long scope, LPCWSTR program, BOOL flag);
  long CancelPendingProgramEdits(long scope, LPCWSTR program);
  long AssembleAcceptedProgramEdits(long scope, LPCWSTR program);
  long CancelAcceptedProgramEdits(long scope, LPCWSTR program);
  long TestAcceptedProgramEdits(long scope, LPCWSTR program);
  long UntestAcceptedProgramEdits(long scope, LPCWSTR program);
  long IsTestingAcceptedProgramEdits(long scope, LPCWSTR program, BOOL* pTesting);
  long FinalizeAllProgramEdits(long scope, LPCWSTR program, BOOL flag);

  // Properties by name and identifiers. scope 0 is the controller (object
  // unused), 1 a tag (object: its name or one element's operand), 2 a bus
  // (object: its name); Delete takes 1 or 2. className is Controller (or the
  // empty text), Tag or Bus; the list has one property name a line.
  long StringToUId(LPCWSTR tag, long* pUId);
  long Delete(long scope, LPCWSTR name);
  long GetProperty(long scope, LPCWSTR object, LPCWSTR property, BSTR* pValue);
  long GetProperty(long scope, LPCWSTR object, LPCWSTR property, CString* pValue);
  long SetProperty(long scope, LPCWSTR object, LPCWSTR property, LPCWSTR value);
  long GetPropertyList(LPCWSTR className, BSTR* pList);
  long GetPropertyList(LPCWSTR className, CString* pList);
  // The values of a list property (Tags, Buses, Programs, Elements, ...): at
  // most maxCount of them (0: all), in alphabetical order when sorted.
  long GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount, BOOL sorted,
                       SAFEARRAY** ppValues);
  long GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount, BOOL sorted,
                       CStringArray* pValues);
  // pAccess: 0 ReadWrite, 1 ReadOnly, 2 None.
  long GetTagExternalAccess(LPCWSTR scope, LPCWSTR tag, long* pAccess);

  // Components and events.
  long RegisterComponent(long component, long type, long flags);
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

  // Buses, modules and messaging. GetBus takes the bus's index in the
  // project (0 the first); its other two numbers have no known use (pass 0).
  // GetNewBus hands out the bus of that name, made when there is none.
  // A module is a bus entry, counted over the entries of all buses.
  //
  // The string of GetNewBus and of the two messaging members is declared
  // LPWSTR but only read: it travels as a copy and is never written. A
  // literal needs a cast (without one it is ill-formed C++ and compilers warn
  // with -Wwrite-strings): GetNewBus(const_cast<LPWSTR>(L"Spare"), &bus).
  // IDispPSController declares the same three members with LPCWSTR.
  long GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus);
  long GetNewBus(LPWSTR name, IDispatch** ppBus);
  long CreateConnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                         IUnknown** ppMessaging);
  long CreateUnconnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                           IUnknown** ppMessaging);
  long ReconfigureModule(long module);
  long ForceReconnectModule(long module);
  long DiagnosticResetConnection(long module);
};
