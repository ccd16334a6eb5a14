#include "wrappers/IDispController.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispController::IDispController() = default;

IDispController::IDispController(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispController::IDispController(const IDispController&) = default;

IDispController::~IDispController() = default;

IDispController& IDispController::operator=(const IDispController&) = default;

bool IDispController::SupportsErrorInfo() const { return true; }

// --- Properties: identity and project file ----------------------------------

long IDispController::GetName(BSTR* pName) { return Shapes::Get<VT_BSTR>(*this, 1, pName); }
long IDispController::GetName(CString* pName) { return Shapes::Get<VT_BSTR>(*this, 1, pName); }
long IDispController::SetName(LPCWSTR name) { return SetString(1, name); }
long IDispController::GetDescription(BSTR* pDescription) {
  return Shapes::Get<VT_BSTR>(*this, 2, pDescription);
}
long IDispController::GetDescription(CString* pDescription) {
  return Shapes::Get<VT_BSTR>(*this, 2, pDescription);
}
long IDispController::SetDescription(LPCWSTR description) { return SetString(2, description); }
long IDispController::GetFilePath(BSTR* pFilePath) {
  return Shapes::Get<VT_BSTR>(*this, 3, pFilePath);
}
long IDispController::GetFilePath(CString* pFilePath) {
  return Shapes::Get<VT_BSTR>(*this, 3, pFilePath);
}
long IDispController::GetProjectIsDirty(BOOL* pDirty) {
  return Shapes::Get<VT_BOOL>(*this, 4, pDirty);
}
long IDispController::GetProjectIsDirtyFromAnotherWorkstation(BOOL* pDirty) {
  return Shapes::Get<VT_BOOL>(*this, 5, pDirty);
}
long IDispController::GetApplication(IDispatch** ppApplication) {
  return Shapes::Get<VT_DISPATCH>(*this, 20, ppApplication);
}
long IDispController::GetUId(long* pUId) { return Shapes::Get<VT_I4>(*this, 21, pUId); }

// --- Properties: communication paths ----------------------------------------

long IDispController::GetCurrentCommPath(BSTR* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 6, pPath);
}
long IDispController::GetCurrentCommPath(CString* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 6, pPath);
}
long IDispController::SetCurrentCommPath(LPCWSTR path) { return SetString(6, path); }
long IDispController::GetProjectCommPath(BSTR* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 7, pPath);
}
long IDispController::GetProjectCommPath(CString* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 7, pPath);
}
long IDispController::SetProjectCommPath(LPCWSTR path) { return SetString(7, path); }

// --- Properties: mode, status, edits and forces -----------------------------

long IDispController::GetMode(long* pMode) { return Shapes::Get<VT_I4>(*this, 8, pMode); }
long IDispController::SetMode(long mode) { return SetLong(8, mode); }
long IDispController::GetKeySwitchPosition(long* pPosition) {
  return Shapes::Get<VT_I4>(*this, 9, pPosition);
}
long IDispController::GetConnectedState(long* pState) {
  return Shapes::Get<VT_I4>(*this, 10, pState);
}
long IDispController::GetSystemTaskBandwidth(long* pBandwidth) {
  return Shapes::Get<VT_I4>(*this, 24, pBandwidth);
}
long IDispController::GetDeviceStatus(short* pStatus) {
  return Shapes::Get<VT_I2>(*this, 25, pStatus);
}
long IDispController::GetFaultState(long* pState) { return Shapes::Get<VT_I4>(*this, 26, pState); }
long IDispController::GetGeneralStatus(long* pStatus) {
  return Shapes::Get<VT_I4>(*this, 27, pStatus);
}
long IDispController::GetPendingEditsExist(BOOL* pExist) {
  return Shapes::Get<VT_BOOL>(*this, 28, pExist);
}
long IDispController::GetControllerEditsExist(BOOL* pExist) {
  return Shapes::Get<VT_BOOL>(*this, 29, pExist);
}
long IDispController::GetIOMapLEDStatus(long* pStatus) {
  return Shapes::Get<VT_I4>(*this, 30, pStatus);
}
long IDispController::GetIOForcesEnabled(BOOL* pEnabled) {
  return Shapes::Get<VT_BOOL>(*this, 31, pEnabled);
}
long IDispController::GetIOForcesExist(BOOL* pExist) {
  return Shapes::Get<VT_BOOL>(*this, 32, pExist);
}
long IDispController::GetIsExecuting(BOOL* pExecuting) {
  return Shapes::Get<VT_BOOL>(*this, 33, pExecuting);
}
long IDispController::GetSFCForcesEnabled(BOOL* pEnabled) {
  return Shapes::Get<VT_BOOL>(*this, 34, pEnabled);
}
long IDispController::GetSFCForcesExist(BOOL* pExist) {
  return Shapes::Get<VT_BOOL>(*this, 35, pExist);
}
long IDispController::GetControllerLockState(long* pState) {
  return Shapes::Get<VT_I4>(*this, 44, pState);
}

// --- Properties: processor and device identity ------------------------------

long IDispController::GetProcessorType(long* pType) { return Shapes::Get<VT_I4>(*this, 11, pType); }
long IDispController::GetProcessorTypeString(BSTR* pType) {
  return Shapes::Get<VT_BSTR>(*this, 12, pType);
}
long IDispController::GetProcessorTypeString(CString* pType) {
  return Shapes::Get<VT_BSTR>(*this, 12, pType);
}
long IDispController::GetProcessorTypeDescription(BSTR* pDescription) {
  return Shapes::Get<VT_BSTR>(*this, 13, pDescription);
}
long IDispController::GetProcessorTypeDescription(CString* pDescription) {
  return Shapes::Get<VT_BSTR>(*this, 13, pDescription);
}
long IDispController::GetDeviceName(BSTR* pName) { return Shapes::Get<VT_BSTR>(*this, 36, pName); }
long IDispController::GetDeviceName(CString* pName) {
  return Shapes::Get<VT_BSTR>(*this, 36, pName);
}
long IDispController::GetProductCode(short* pCode) { return Shapes::Get<VT_I2>(*this, 37, pCode); }
long IDispController::GetProductRev(short* pRevision) {
  return Shapes::Get<VT_I2>(*this, 38, pRevision);
}
long IDispController::GetSerialNumber(long* pSerialNumber) {
  return Shapes::Get<VT_I4>(*this, 39, pSerialNumber);
}
long IDispController::GetDeviceType(long* pType) { return Shapes::Get<VT_I4>(*this, 40, pType); }
long IDispController::GetDeviceVendor(short* pVendor) {
  return Shapes::Get<VT_I2>(*this, 41, pVendor);
}
long IDispController::GetRootModuleUId(long* pUId) { return Shapes::Get<VT_I4>(*this, 42, pUId); }
long IDispController::GetImageID(long* pImageId) { return Shapes::Get<VT_I4>(*this, 46, pImageId); }

// --- Properties: events ------------------------------------------------------

long IDispController::GetEventsEnabled(BOOL* pEnabled) {
  return Shapes::Get<VT_BOOL>(*this, 14, pEnabled);
}
long IDispController::SetEventsEnabled(BOOL enabled) { return SetBOOL(14, enabled); }
long IDispController::GetEventMask(long* pMask) { return Shapes::Get<VT_I4>(*this, 15, pMask); }
long IDispController::SetEventMask(long mask) { return SetLong(15, mask); }
long IDispController::GetAutoFlushEvents(BOOL* pAutoFlush) {
  return Shapes::Get<VT_BOOL>(*this, 45, pAutoFlush);
}
long IDispController::SetAutoFlushEvents(BOOL autoFlush) { return SetBOOL(45, autoFlush); }

// --- Properties: program names -----------------------------------------------

long IDispController::GetPowerLossProgramName(BSTR* pName) {
  return Shapes::Get<VT_BSTR>(*this, 22, pName);
}
long IDispController::GetPowerLossProgramName(CString* pName) {
  return Shapes::Get<VT_BSTR>(*this, 22, pName);
}
long IDispController::GetMajorFaultProgramName(BSTR* pName) {
  return Shapes::Get<VT_BSTR>(*this, 23, pName);
}
long IDispController::GetMajorFaultProgramName(CString* pName) {
  return Shapes::Get<VT_BSTR>(*this, 23, pName);
}

// --- Properties: error values ------------------------------------------------

long IDispController::GetErrorValueString(BSTR* pValue) {
  return Shapes::Get<VT_BSTR>(*this, 43, pValue);
}
long IDispController::GetErrorValueString(CString* pValue) {
  return Shapes::Get<VT_BSTR>(*this, 43, pValue);
}
long IDispController::SetErrorValueString(LPCWSTR value) { return SetString(43, value); }
long IDispController::GetLastXPathErrorPosition(long* pPosition) {
  return Shapes::Get<VT_I4>(*this, 47, pPosition);
}

// --- Properties: module profiles (gets with one argument) ---------------------

long IDispController::ModuleProfile(long module, IUnknown** ppProfile) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(400, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppProfile, parms, module);
}

long IDispController::ModuleType(long module, IUnknown** ppType) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(401, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppType, parms, module);
}

// --- Operations: project file ------------------------------------------------

long IDispController::ExportVDTToFile(LPCWSTR filePath, BOOL flag) {
  static const BYTE parms[] = VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(100, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath, flag);
}

long IDispController::ImportVDTFromFile(LPCWSTR filePath, BOOL flag) {
  static const BYTE parms[] = VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(101, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath, flag);
}

long IDispController::Save() {
  return InvokeHelperHR(102, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::SaveAs(LPCWSTR filePath) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(129, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath);
}

long IDispController::ChangeProcessorType(long processorType, LPCWSTR text, BOOL* pResult) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(130, DISPATCH_METHOD, VT_BOOL, pResult, parms, processorType, text);
}

long IDispController::ApplyPortChanges(BOOL flag, long value) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(131, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag, value);
}

// --- Operations: controller transfer, state and access -----------------------

long IDispController::Download(BOOL flag1, BOOL flag2, long value, BOOL flag3) {
  static const BYTE parms[] = VTS_BOOL VTS_BOOL VTS_I4 VTS_BOOL;
  return InvokeHelperHR(103, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag1, flag2, value, flag3);
}

long IDispController::ObsoleteUpload(BOOL flag) {
  static const BYTE parms[] = VTS_BOOL;
  return InvokeHelperHR(104, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag);
}

long IDispController::Upload(BOOL flag, long value) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(142, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag, value);
}

long IDispController::UploadTagData() {
  return InvokeHelperHR(105, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::GoConnected() {
  return InvokeHelperHR(106, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::GoOnline() {
  return InvokeHelperHR(107, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::GoOffline() {
  return InvokeHelperHR(108, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::CanCorrelate(BOOL* pFlag1, BOOL* pFlag2, long* pValue, BOOL* pResult) {
  static const BYTE parms[] = VTS_PBOOL VTS_PBOOL VTS_PI4;
  return InvokeHelperHR(162, DISPATCH_METHOD, VT_BOOL, pResult, parms, pFlag1, pFlag2, pValue);
}

long IDispController::ClearMemory() {
  return InvokeHelperHR(132, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::LockController() {
  return InvokeHelperHR(133, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::UnlockController() {
  return InvokeHelperHR(134, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::CheckAccessRights(long rights) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(135, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, rights);
}

// --- Operations: XML import and export ---------------------------------------

long IDispController::ExportXMLToString(long uid, LPCWSTR options, long flags, BOOL flag,
                                        BSTR* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL;
  return Shapes::RawString(*this, 121, DISPATCH_METHOD, pXml, parms, uid, options, flags, flag);
}

long IDispController::ExportXMLToString(long uid, LPCWSTR options, long flags, BOOL flag,
                                        long* pValue, CString* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_PI4;
  return Shapes::StringObject(*this, 121, DISPATCH_METHOD, pXml, parms, uid, options, flags, flag,
                              pValue);
}

long IDispController::ExportAOIsPublicXmlString(long uid, LPCWSTR options, long flags, long* pValue,
                                                CString* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_PI4;
  return Shapes::StringObject(*this, 175, DISPATCH_METHOD, pXml, parms, uid, options, flags,
                              pValue);
}

long IDispController::ExportXMLToFile(long uid, LPCWSTR options, long flags, BOOL flag,
                                      LPCWSTR filePath, long* pValue) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_BSTR VTS_PI4;
  return InvokeHelperHR(122, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, options, flags, flag,
                        filePath, pValue);
}

long IDispController::ImportXMLFromString(long uid, LPCWSTR text1, LPCWSTR xml, long flags,
                                          LPCWSTR text2, BOOL flag, long* pValue, long* pResult) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  return InvokeHelperHR(123, DISPATCH_METHOD, VT_I4, pResult, parms, uid, text1, xml, flags, text2,
                        flag, pValue);
}

long IDispController::ImportXMLFromFile(long uid, LPCWSTR text1, LPCWSTR filePath, long flags,
                                        LPCWSTR text2, BOOL flag, long* pValue, long* pResult) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  return InvokeHelperHR(124, DISPATCH_METHOD, VT_I4, pResult, parms, uid, text1, filePath, flags,
                        text2, flag, pValue);
}

long IDispController::ImportRawXMLFromString(long uid, LPCWSTR text1, LPCWSTR xml, BOOL flag1,
                                             LPCWSTR text2, long flags, LPCWSTR text3, BOOL flag2,
                                             long* pValue, long* pResult) {
  static const BYTE parms[] =
      VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  return InvokeHelperHR(160, DISPATCH_METHOD, VT_I4, pResult, parms, uid, text1, xml, flag1, text2,
                        flags, text3, flag2, pValue);
}

long IDispController::PartialImportFromVDXFile(long uid, LPCWSTR text1, LPCWSTR text2,
                                               LPCWSTR filePath, long flags, LPCWSTR text3,
                                               LPCWSTR text4, BOOL flag, long* pValue,
                                               long* pResult) {
  static const BYTE parms[] =
      VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_PI4;
  return InvokeHelperHR(163, DISPATCH_METHOD, VT_I4, pResult, parms, uid, text1, text2, filePath,
                        flags, text3, text4, flag, pValue);
}

// --- Operations: program edits -------------------------------------------------

long IDispController::AcceptPendingProgramEdits(long uid, LPCWSTR name, BOOL flag) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(164, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name, flag);
}

long IDispController::CancelPendingProgramEdits(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(165, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::AssembleAcceptedProgramEdits(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(166, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::CancelAcceptedProgramEdits(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(167, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::TestAcceptedProgramEdits(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(168, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::UntestAcceptedProgramEdits(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(169, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::IsTestingAcceptedProgramEdits(long uid, LPCWSTR name, BOOL* pTesting) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_PBOOL;
  return InvokeHelperHR(170, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name, pTesting);
}

long IDispController::FinalizeAllProgramEdits(long uid, LPCWSTR name, BOOL flag) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(171, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name, flag);
}

// --- Operations: properties by name and identifiers ----------------------------

long IDispController::StringToUId(LPCWSTR text, long* pUId) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(120, DISPATCH_METHOD, VT_I4, pUId, parms, text);
}

long IDispController::Delete(long uid, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(125, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, name);
}

long IDispController::GetProperty(long uid, LPCWSTR path, LPCWSTR property, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR;
  return Shapes::RawString(*this, 126, DISPATCH_METHOD, pValue, parms, uid, path, property);
}

long IDispController::GetProperty(long uid, LPCWSTR path, LPCWSTR property, CString* pValue) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR;
  return Shapes::StringObject(*this, 126, DISPATCH_METHOD, pValue, parms, uid, path, property);
}

long IDispController::SetProperty(long uid, LPCWSTR path, LPCWSTR property, LPCWSTR value) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(127, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, uid, path, property, value);
}

long IDispController::GetPropertyList(LPCWSTR path, BSTR* pList) {
  static const BYTE parms[] = VTS_BSTR;
  return Shapes::RawString(*this, 128, DISPATCH_METHOD, pList, parms, path);
}

long IDispController::GetPropertyList(LPCWSTR path, CString* pList) {
  static const BYTE parms[] = VTS_BSTR;
  return Shapes::StringObject(*this, 128, DISPATCH_METHOD, pList, parms, path);
}

long IDispController::GetPropertyEnum(long uid, LPCWSTR path, LPCWSTR property, long value,
                                      BOOL flag, SAFEARRAY** ppValues) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BOOL;
  return Shapes::SafeArray(*this, 173, DISPATCH_METHOD, ppValues, parms, uid, path, property, value,
                           flag);
}

long IDispController::GetPropertyEnum(long uid, LPCWSTR path, LPCWSTR property, long value,
                                      BOOL flag, CStringArray* pValues) {
  return Shapes::StringList(*this, pValues, [&](SAFEARRAY** array) {
    return GetPropertyEnum(uid, path, property, value, flag, array);
  });
}

long IDispController::GetTagExternalAccess(LPCWSTR scope, LPCWSTR tag, long* pAccess) {
  static const BYTE parms[] = VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(172, DISPATCH_METHOD, VT_I4, pAccess, parms, scope, tag);
}

// --- Operations: components and events ------------------------------------------

long IDispController::RegisterComponent(long component, long value1, long value2) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4;
  return InvokeHelperHR(136, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, component, value1, value2);
}

long IDispController::UnregisterComponent(long component) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(137, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, component);
}

long IDispController::UnregisterAllComponents() {
  return InvokeHelperHR(138, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::FlushPendingEvents() {
  return InvokeHelperHR(139, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

// --- Operations: network configuration -------------------------------------------

long IDispController::SaveNetworkConnectionInfoToTopolis(BOOL flag1, BOOL flag2) {
  static const BYTE parms[] = VTS_BOOL VTS_BOOL;
  return InvokeHelperHR(140, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag1, flag2);
}

long IDispController::UpdateNetworkConnectionInfoFromTopolis(BOOL flag) {
  static const BYTE parms[] = VTS_BOOL;
  return InvokeHelperHR(141, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag);
}

long IDispController::GetTopolisSrv(long value, IDispatch** ppTopolisSrv) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(174, DISPATCH_METHOD, VT_DISPATCH, ppTopolisSrv, parms, value);
}

// --- Operations: data servers and recovery ---------------------------------------

long IDispController::CreateDataServer(IDispatch** ppDataServer) {
  return InvokeHelperHR(150, DISPATCH_METHOD, VT_DISPATCH, ppDataServer, nullptr);
}

long IDispController::DisconnectAllDataServers() {
  return InvokeHelperHR(151, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::CreateRecoveryFile() {
  return InvokeHelperHR(161, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

// --- Operations: buses, modules and messaging ------------------------------------
// The LPWSTR inputs are only read; they travel as the const text that VTS_BSTR
// expects.

long IDispController::GetBus(long value1, long value2, long value3, IDispatch** ppBus) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4;
  return InvokeHelperHR(410, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms, value1, value2, value3);
}

long IDispController::GetNewBus(LPWSTR text, IDispatch** ppBus) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(411, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms,
                        static_cast<LPCWSTR>(text));
}

long IDispController::CreateConnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                                        IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  return InvokeHelperHR(420, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1,
                        static_cast<LPCWSTR>(path), value2);
}

long IDispController::CreateUnconnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                                          IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  return InvokeHelperHR(421, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1,
                        static_cast<LPCWSTR>(path), value2);
}

long IDispController::ReconfigureModule(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(422, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispController::ForceReconnectModule(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(423, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispController::DiagnosticResetConnection(long connection) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(424, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, connection);
}
