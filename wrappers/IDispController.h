#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's controller object: one open controller
/// project and the controller device it is bound to. Every server member makes
/// one call on the attached object and returns its status code (negative on
/// failure, with the text in GetErrorDescription()).
class VARDEL_API IDispController : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispController();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispController(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispController(const IDispController& other);
  /// Releases the held object's reference.
  ~IDispController();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispController& operator=(const IDispController& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  // --- Properties --------------------------------------------------------

  /// @name Identity and project file
  ///@{
  /// DISPID 1, property get; raw string.
  long GetName(BSTR* pName);
  /// DISPID 1, property get; string object.
  long GetName(CString* pName);
  /// DISPID 1, property put; direct call (SetString), no result.
  long SetName(LPCWSTR name);
  /// DISPID 2, property get; raw string.
  long GetDescription(BSTR* pDescription);
  /// DISPID 2, property get; string object.
  long GetDescription(CString* pDescription);
  /// DISPID 2, property put; direct call (SetString), no result.
  long SetDescription(LPCWSTR description);
  /// DISPID 3, property get; raw string.
  long GetFilePath(BSTR* pFilePath);
  /// DISPID 3, property get; string object.
  long GetFilePath(CString* pFilePath);
  /// DISPID 4, property get; plain property, VT_BOOL.
  long GetProjectIsDirty(BOOL* pDirty);
  /// DISPID 5, property get; plain property, VT_BOOL.
  long GetProjectIsDirtyFromAnotherWorkstation(BOOL* pDirty);
  /// DISPID 20, property get; plain property, VT_DISPATCH.
  long GetApplication(IDispatch** ppApplication);
  /// DISPID 21, property get; plain property, VT_I4.
  long GetUId(long* pUId);
  ///@}

  /// @name Communication paths
  ///@{
  /// DISPID 6, property get; raw string.
  long GetCurrentCommPath(BSTR* pPath);
  /// DISPID 6, property get; string object.
  long GetCurrentCommPath(CString* pPath);
  /// DISPID 6, property put; direct call (SetString), no result.
  long SetCurrentCommPath(LPCWSTR path);
  /// DISPID 7, property get; raw string.
  long GetProjectCommPath(BSTR* pPath);
  /// DISPID 7, property get; string object.
  long GetProjectCommPath(CString* pPath);
  /// DISPID 7, property put; direct call (SetString), no result.
  long SetProjectCommPath(LPCWSTR path);
  ///@}

  /// @name Mode, status, edits and forces
  ///@{
  /// DISPID 8, property get; plain property, VT_I4.
  long GetMode(long* pMode);
  /// DISPID 8, property put; direct call (SetLong), no result.
  long SetMode(long mode);
  /// DISPID 9, property get; plain property, VT_I4.
  long GetKeySwitchPosition(long* pPosition);
  /// DISPID 10, property get; plain property, VT_I4.
  long GetConnectedState(long* pState);
  /// DISPID 24, property get; plain property, VT_I4.
  long GetSystemTaskBandwidth(long* pBandwidth);
  /// DISPID 25, property get; plain property, VT_I2.
  long GetDeviceStatus(short* pStatus);
  /// DISPID 26, property get; plain property, VT_I4.
  long GetFaultState(long* pState);
  /// DISPID 27, property get; plain property, VT_I4.
  long GetGeneralStatus(long* pStatus);
  /// DISPID 28, property get; plain property, VT_BOOL.
  long GetPendingEditsExist(BOOL* pExist);
  /// DISPID 29, property get; plain property, VT_BOOL.
  long GetControllerEditsExist(BOOL* pExist);
  /// DISPID 30, property get; plain property, VT_I4.
  long GetIOMapLEDStatus(long* pStatus);
  /// DISPID 31, property get; plain property, VT_BOOL.
  long GetIOForcesEnabled(BOOL* pEnabled);
  /// DISPID 32, property get; plain property, VT_BOOL.
  long GetIOForcesExist(BOOL* pExist);
  /// DISPID 33, property get; plain property, VT_BOOL.
  long GetIsExecuting(BOOL* pExecuting);
  /// DISPID 34, property get; plain property, VT_BOOL.
  long GetSFCForcesEnabled(BOOL* pEnabled);
  /// DISPID 35, property get; plain property, VT_BOOL.
  long GetSFCForcesExist(BOOL* pExist);
  /// DISPID 44, property get; plain property, VT_I4.
  long GetControllerLockState(long* pState);
  ///@}

  /// @name Processor and device identity
  ///@{
  /// DISPID 11, property get; plain property, VT_I4.
  long GetProcessorType(long* pType);
  /// DISPID 12, property get; raw string.
  long GetProcessorTypeString(BSTR* pType);
  /// DISPID 12, property get; string object.
  long GetProcessorTypeString(CString* pType);
  /// DISPID 13, property get; raw string.
  long GetProcessorTypeDescription(BSTR* pDescription);
  /// DISPID 13, property get; string object.
  long GetProcessorTypeDescription(CString* pDescription);
  /// DISPID 36, property get; raw string.
  long GetDeviceName(BSTR* pName);
  /// DISPID 36, property get; string object.
  long GetDeviceName(CString* pName);
  /// DISPID 37, property get; plain property, VT_I2.
  long GetProductCode(short* pCode);
  /// DISPID 38, property get; plain property, VT_I2.
  long GetProductRev(short* pRevision);
  /// DISPID 39, property get; plain property, VT_I4.
  long GetSerialNumber(long* pSerialNumber);
  /// DISPID 40, property get; plain property, VT_I4.
  long GetDeviceType(long* pType);
  /// DISPID 41, property get; plain property, VT_I2.
  long GetDeviceVendor(short* pVendor);
  /// DISPID 42, property get; plain property, VT_I4.
  long GetRootModuleUId(long* pUId);
  /// DISPID 46, property get; plain property, VT_I4.
  long GetImageID(long* pImageId);
  ///@}

  /// @name Events
  ///@{
  /// DISPID 14, property get; plain property, VT_BOOL.
  long GetEventsEnabled(BOOL* pEnabled);
  /// DISPID 14, property put; direct call (SetBOOL), no result.
  long SetEventsEnabled(BOOL enabled);
  /// DISPID 15, property get; plain property, VT_I4.
  long GetEventMask(long* pMask);
  /// DISPID 15, property put; direct call (SetLong), no result.
  long SetEventMask(long mask);
  /// DISPID 45, property get; plain property, VT_BOOL.
  long GetAutoFlushEvents(BOOL* pAutoFlush);
  /// DISPID 45, property put; direct call (SetBOOL), no result.
  long SetAutoFlushEvents(BOOL autoFlush);
  ///@}

  /// @name Program names
  ///@{
  /// DISPID 22, property get; raw string.
  long GetPowerLossProgramName(BSTR* pName);
  /// DISPID 22, property get; string object.
  long GetPowerLossProgramName(CString* pName);
  /// DISPID 23, property get; raw string.
  long GetMajorFaultProgramName(BSTR* pName);
  /// DISPID 23, property get; string object.
  long GetMajorFaultProgramName(CString* pName);
  ///@}

  /// @name Error values
  ///@{
  /// DISPID 43, property get; raw string.
  long GetErrorValueString(BSTR* pValue);
  /// DISPID 43, property get; string object.
  long GetErrorValueString(CString* pValue);
  /// DISPID 43, property put; direct call (SetString), no result.
  long SetErrorValueString(LPCWSTR value);
  /// DISPID 47, property get; plain property, VT_I4.
  long GetLastXPathErrorPosition(long* pPosition);
  ///@}

  /// @name Module profiles
  /// Property gets that take the module as their argument.
  ///@{
  /// DISPID 400, property get; direct call, result VT_UNKNOWN.
  long ModuleProfile(long module, IUnknown** ppProfile);
  /// DISPID 401, property get; direct call, result VT_UNKNOWN.
  long ModuleType(long module, IUnknown** ppType);
  ///@}

  // --- Operations --------------------------------------------------------

  /// @name Project file
  /// An export over an existing file needs overwrite; an import with merge keeps the tags that the
  /// file does not hold.
  ///@{
  /// DISPID 100, method; direct call, no result.
  long ExportVDTToFile(LPCWSTR filePath, BOOL overwrite);
  /// DISPID 101, method; direct call, no result.
  long ImportVDTFromFile(LPCWSTR filePath, BOOL merge);
  /// DISPID 102, method; direct call, no result.
  long Save();
  /// DISPID 129, method; direct call, no result.
  long SaveAs(LPCWSTR filePath);
  /// DISPID 130, method; direct call, result VT_BOOL.
  /// pChanged: whether the type or its text differed from the current ones.
  long ChangeProcessorType(long processorType, LPCWSTR processorTypeString, BOOL* pChanged);
  /// DISPID 131, method; direct call, no result.
  long ApplyPortChanges(BOOL flag, long value);
  ///@}

  /// @name Controller transfer, state and access
  ///@{
  /// DISPID 103, method; direct call, no result.
  long Download(BOOL keepMode, BOOL keepValues, long timeout, BOOL ignoreWarnings);
  /// DISPID 104, method; direct call, no result.
  long ObsoleteUpload(BOOL flag);
  /// DISPID 142, method; direct call, no result.
  long Upload(BOOL flag, long timeout);
  /// DISPID 105, method; direct call, no result.
  long UploadTagData();
  /// DISPID 106, method; direct call, no result.
  long GoConnected();
  /// DISPID 107, method; direct call, no result.
  long GoOnline();
  /// DISPID 108, method; direct call, no result.
  long GoOffline();
  /// DISPID 162, method; direct call, result VT_BOOL.
  /// The first three travel by reference and receive whether the controller's
  /// image matches the project, whether there are newer (accepted) edits, and
  /// the image's number.
  long CanCorrelate(BOOL* pMatch, BOOL* pNewer, long* pImageId, BOOL* pCanCorrelate);
  /// DISPID 132, method; direct call, no result.
  long ClearMemory();
  /// DISPID 133, method; direct call, no result.
  long LockController();
  /// DISPID 134, method; direct call, no result.
  long UnlockController();
  /// DISPID 135, method; direct call, no result.
  long CheckAccessRights(long rights);
  ///@}

  /// @name XML import and export
  /// scope 0 is the whole project, 1 its tags (for PartialImportFromVDXFile also 2, its buses). An
  /// export's name is the empty text for every tag or one tag's name; withValues FALSE writes
  /// default values. pTagCount travels by reference and receives the number of tags written.
  ///
  /// An import takes the tags of a project document, all or none. A filter is
  /// the empty text for every tag (or bus) or one name; mode 0 adds (a tag
  /// that exists is refused), 1 replaces existing ones, 2 skips them; source
  /// names the text in error descriptions; dryRun only checks. pErrorLine
  /// travels by reference and receives the line of a refused import (0 after a
  /// good one); pImported receives the number of tags (and buses) taken.
  ///@{
  /// DISPID 121, method; raw string.
  long ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues, BSTR* pXml);
  /// DISPID 121, method; string object.
  long ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues, long* pTagCount,
                         CString* pXml);
  /// DISPID 175, method; string object.
  long ExportAOIsPublicXmlString(long scope, LPCWSTR name, long options, long* pTagCount,
                                 CString* pXml);
  /// DISPID 122, method; direct call, no result.
  long ExportXMLToFile(long scope, LPCWSTR name, long options, BOOL withValues, LPCWSTR filePath,
                       long* pTagCount);
  /// DISPID 123, method; direct call, result VT_I4.
  long ImportXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter, long mode, LPCWSTR source,
                           BOOL dryRun, long* pErrorLine, long* pImported);
  /// DISPID 124, method; direct call, result VT_I4.
  long ImportXMLFromFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter, long mode, LPCWSTR source,
                         BOOL dryRun, long* pErrorLine, long* pImported);
  /// DISPID 160, method; direct call, result VT_I4.
  /// The text may also be a bare Tags or Tag fragment; keepComments FALSE
  /// drops the imported comments.
  long ImportRawXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter, BOOL keepComments,
                              LPCWSTR source, long mode, LPCWSTR reserved, BOOL dryRun,
                              long* pErrorLine, long* pImported);
  /// DISPID 163, method; direct call, result VT_I4.
  long PartialImportFromVDXFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter, LPCWSTR busFilter,
                                long mode, LPCWSTR reserved1, LPCWSTR reserved2, BOOL dryRun,
                                long* pErrorLine, long* pImported);
  ///@}

  /// @name Program edits
  /// program is one program's name, or the empty text for all. IsTestingAcceptedProgramEdits
  /// answers through its by-reference pTesting.
  ///@{
  /// DISPID 164, method; direct call, no result.
  long AcceptPendingProgramEdits(long scope, LPCWSTR program, BOOL flag);
  /// DISPID 165, method; direct call, no result.
  long CancelPendingProgramEdits(long scope, LPCWSTR program);
  /// DISPID 166, method; direct call, no result.
  long AssembleAcceptedProgramEdits(long scope, LPCWSTR program);
  /// DISPID 167, method; direct call, no result.
  long CancelAcceptedProgramEdits(long scope, LPCWSTR program);
  /// DISPID 168, method; direct call, no result.
  long TestAcceptedProgramEdits(long scope, LPCWSTR program);
  /// DISPID 169, method; direct call, no result.
  long UntestAcceptedProgramEdits(long scope, LPCWSTR program);
  /// DISPID 170, method; direct call, no result.
  long IsTestingAcceptedProgramEdits(long scope, LPCWSTR program, BOOL* pTesting);
  /// DISPID 171, method; direct call, no result.
  long FinalizeAllProgramEdits(long scope, LPCWSTR program, BOOL flag);
  ///@}

  /// @name Properties by name and identifiers
  /// scope 0 is the controller (object unused), 1 a tag (object: its name or one element's
  /// operand), 2 a bus (object: its name); Delete takes 1 or 2. className is Controller (or the
  /// empty text), Tag or Bus; the list has one property name a line.
  ///@{
  /// DISPID 120, method; direct call, result VT_I4.
  long StringToUId(LPCWSTR tag, long* pUId);
  /// DISPID 125, method; direct call, no result.
  long Delete(long scope, LPCWSTR name);
  /// DISPID 126, method; raw string.
  long GetProperty(long scope, LPCWSTR object, LPCWSTR property, BSTR* pValue);
  /// DISPID 126, method; string object.
  long GetProperty(long scope, LPCWSTR object, LPCWSTR property, CString* pValue);
  /// DISPID 127, method; direct call, no result.
  long SetProperty(long scope, LPCWSTR object, LPCWSTR property, LPCWSTR value);
  /// DISPID 128, method; raw string.
  long GetPropertyList(LPCWSTR className, BSTR* pList);
  /// DISPID 128, method; string object.
  long GetPropertyList(LPCWSTR className, CString* pList);
  /// DISPID 173, method; safe array.
  /// The values of a list property (Tags, Buses, Programs, Elements, ...): at
  /// most maxCount of them (0: all), in alphabetical order when sorted.
  long GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount, BOOL sorted,
                       SAFEARRAY** ppValues);
  /// DISPID 173, method; string list, through the SAFEARRAY overload.
  long GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount, BOOL sorted,
                       CStringArray* pValues);
  /// DISPID 172, method; direct call, result VT_I4.
  /// pAccess: 0 ReadWrite, 1 ReadOnly, 2 None.
  long GetTagExternalAccess(LPCWSTR scope, LPCWSTR tag, long* pAccess);
  ///@}

  /// @name Components and events
  ///@{
  /// DISPID 136, method; direct call, no result.
  long RegisterComponent(long component, long type, long flags);
  /// DISPID 137, method; direct call, no result.
  long UnregisterComponent(long component);
  /// DISPID 138, method; direct call, no result.
  long UnregisterAllComponents();
  /// DISPID 139, method; direct call, no result.
  long FlushPendingEvents();
  ///@}

  /// @name Network configuration
  ///@{
  /// DISPID 140, method; direct call, no result.
  long SaveNetworkConnectionInfoToTopolis(BOOL flag1, BOOL flag2);
  /// DISPID 141, method; direct call, no result.
  long UpdateNetworkConnectionInfoFromTopolis(BOOL flag);
  /// DISPID 174, method; direct call, result VT_DISPATCH.
  long GetTopolisSrv(long value, IDispatch** ppTopolisSrv);
  ///@}

  /// @name Data servers and recovery
  ///@{
  /// DISPID 150, method; direct call, result VT_DISPATCH.
  long CreateDataServer(IDispatch** ppDataServer);
  /// DISPID 151, method; direct call, no result.
  long DisconnectAllDataServers();
  /// DISPID 161, method; direct call, no result.
  long CreateRecoveryFile();
  ///@}

  /// @name Buses, modules and messaging
  /// GetBus takes the bus's index in the project (0 the first); its other two numbers have no known
  /// use (pass 0). GetNewBus hands out the bus of that name, made when there is none. A module is a
  /// bus entry, counted over the entries of all buses.
  ///
  /// The string of GetNewBus and of the two messaging members is declared LPWSTR but only read: it
  /// travels as a copy and is never written. A literal needs a cast (without one it is ill-formed
  /// C++ and compilers warn with -Wwrite-strings): GetNewBus(const_cast<LPWSTR>(L"Spare"), &bus).
  /// IDispPSController declares the same three members with LPCWSTR.
  ///@{
  /// DISPID 410, method; direct call, result VT_DISPATCH.
  long GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus);
  /// DISPID 411, method; direct call, result VT_DISPATCH.
  long GetNewBus(LPWSTR name, IDispatch** ppBus);
  /// DISPID 420, method; direct call, result VT_UNKNOWN.
  long CreateConnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                         IUnknown** ppMessaging);
  /// DISPID 421, method; direct call, result VT_UNKNOWN.
  long CreateUnconnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                           IUnknown** ppMessaging);
  /// DISPID 422, method; direct call, no result.
  long ReconfigureModule(long module);
  /// DISPID 423, method; direct call, no result.
  long ForceReconnectModule(long module);
  /// DISPID 424, method; direct call, no result.
  long DiagnosticResetConnection(long module);
  ///@}
};
