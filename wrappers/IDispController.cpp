/*
 * Forwards calls on a controller project to an attached automation object by fixed dispatch
 * numbers. Plain properties are read through Shapes::Get and written through SetString, SetLong or
 * SetBOOL under the same number. Operations go to InvokeHelperHR with a parms string that
 * describes their arguments, or to a Shapes helper when a string or an array is handed back. A
 * value that the server returns as its result is left out of parms, while further outputs travel
 * as by-reference arguments. The C++ return value is the status of the call, so answers come back
 * through pointers.
 */
#include "wrappers/IDispController.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispController::IDispController() = default;

// Both arguments go on to the base class, which alone deals with the reference. Releasing
// pDispatch here as well would interfere with what bHandOver decides.
IDispController::IDispController(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispController::IDispController(const IDispController&) = default;

IDispController::~IDispController() = default;

IDispController& IDispController::operator=(const IDispController&) = default;

// A fixed answer that does not consult the attached object, so it is the same whether or not one
// is attached.
bool IDispController::SupportsErrorInfo() const { return true; }

// --- Properties: identity and project file ----------------------------------

long IDispController::GetName(BSTR* pName) { return Shapes::Get<VT_BSTR>(*this, 1, pName); }
// Only the pointer type tells this overload from the one above. A bare nullptr would fit both and
// not compile, so a caller who means null has to cast it.
long IDispController::GetName(CString* pName) { return Shapes::Get<VT_BSTR>(*this, 1, pName); }
// Uses number 1 like the two getters: to the server, reading and writing are two kinds of access
// to one property. A changed number has to be changed in all three methods.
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
// Hands out a bare IDispatch pointer, not a wrapper object; the caller has to attach a wrapper to
// it before using typed methods.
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
// Number 6 is the current path and number 7 the project's path. They are separate properties with
// the same types, so exchanging the numbers would compile and quietly read or change the other
// path.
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
// No range test is made here: the number is passed on as given, and a refusal by the server shows
// only in the returned status.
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
// The type in angle brackets has to fit the receiving variable: VT_I2 goes with a short, VT_I4
// with a long. Changing one without the other would make the types disagree.
long IDispController::GetDeviceStatus(short* pStatus) {
  return Shapes::Get<VT_I2>(*this, 25, pStatus);
}
long IDispController::GetFaultState(long* pState) { return Shapes::Get<VT_I4>(*this, 26, pState); }
long IDispController::GetGeneralStatus(long* pStatus) {
  return Shapes::Get<VT_I4>(*this, 27, pStatus);
}
// Numbers 28 and 29, and 31 to 35, are all read into a BOOL. A mistyped number among them would
// raise no compile error and would simply return a different flag.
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
// The methods are grouped by subject, not by number: 44 stands here after 35, and 36 follows
// further down. Before giving a new member a number, search the whole file for it.
long IDispController::GetControllerLockState(long* pState) {
  return Shapes::Get<VT_I4>(*this, 44, pState);
}

// --- Properties: processor and device identity ------------------------------

long IDispController::GetProcessorType(long* pType) { return Shapes::Get<VT_I4>(*this, 11, pType); }
// The processor type is read in three forms: number 11 gives a long, 12 and 13 give strings. Each
// is a separate call, so reading all three takes three trips to the server.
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
// Goes through SetBOOL because the property is read as VT_BOOL. BOOL converts to long without
// complaint, so SetLong would compile too but describe the value as another type.
long IDispController::SetEventsEnabled(BOOL enabled) { return SetBOOL(14, enabled); }
long IDispController::GetEventMask(long* pMask) { return Shapes::Get<VT_I4>(*this, 15, pMask); }
// Replaces the mask with the value given. To change single bits, a caller has to read the mask
// with GetEventMask, combine, and write the whole value back.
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
// Writes the property that both GetErrorValueString overloads read, number 43.
long IDispController::SetErrorValueString(LPCWSTR value) { return SetString(43, value); }
long IDispController::GetLastXPathErrorPosition(long* pPosition) {
  return Shapes::Get<VT_I4>(*this, 47, pPosition);
}

// --- Properties: module profiles (gets with one argument) ---------------------

long IDispController::ModuleProfile(long module, IUnknown** ppProfile) {
  static const BYTE parms[] = VTS_I4;
  // This is a property read that takes an argument, so it needs parms and cannot use Shapes::Get,
  // which is given just a number and a receiver. DISPATCH_PROPERTYGET has to stay: with
  // DISPATCH_METHOD the same number would be asked for as a method.
  return InvokeHelperHR(400, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppProfile, parms, module);
}

long IDispController::ModuleType(long module, IUnknown** ppType) {
  static const BYTE parms[] = VTS_I4;
  // Has the same shape as ModuleProfile, down to the IUnknown result, so only the number 401
  // decides which of the two objects arrives.
  return InvokeHelperHR(401, DISPATCH_PROPERTYGET, VT_UNKNOWN, ppType, parms, module);
}

// --- Operations: project file ------------------------------------------------

long IDispController::ExportVDTToFile(LPCWSTR filePath, BOOL overwrite) {
  static const BYTE parms[] = VTS_BSTR VTS_BOOL;
  // The adjacent VTS strings are joined by the compiler into one zero-ended array, without commas.
  // Its two entries stand for filePath and overwrite, in that order.
  return InvokeHelperHR(100, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath, overwrite);
}

long IDispController::ImportVDTFromFile(LPCWSTR filePath, BOOL merge) {
  static const BYTE parms[] = VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(101, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath, merge);
}

long IDispController::Save() {
  // With no arguments and no result, parms and the result pointer are both null and the type is
  // VT_EMPTY. The other operations without parameters and outputs repeat this form.
  return InvokeHelperHR(102, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::SaveAs(LPCWSTR filePath) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(129, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, filePath);
}

long IDispController::ChangeProcessorType(long processorType, LPCWSTR processorTypeString,
                                          BOOL* pChanged) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  // The type is sent both as a number and as text, and the two are not compared here. pChanged
  // receives the call's result, so parms has two entries for three parameters.
  return InvokeHelperHR(130, DISPATCH_METHOD, VT_BOOL, pChanged, parms, processorType,
                        processorTypeString);
}

long IDispController::ApplyPortChanges(BOOL flag, long value) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(131, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag, value);
}

// --- Operations: controller transfer, state and access -----------------------

long IDispController::Download(BOOL keepMode, BOOL keepValues, long timeout, BOOL ignoreWarnings) {
  static const BYTE parms[] = VTS_BOOL VTS_BOOL VTS_I4 VTS_BOOL;
  // The four arguments are all integer types, so the compiler accepts them in a wrong order.
  // Download(TRUE, 5000, FALSE, TRUE), for example, would send 5000 as keepValues and 0 as
  // timeout.
  return InvokeHelperHR(103, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, keepMode, keepValues,
                        timeout, ignoreWarnings);
}

long IDispController::ObsoleteUpload(BOOL flag) {
  static const BYTE parms[] = VTS_BOOL;
  return InvokeHelperHR(104, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag);
}

// Number 142 is a member apart from number 104, which ObsoleteUpload calls with the flag alone.
// The timeout therefore cannot simply be added to or dropped from either call.
long IDispController::Upload(BOOL flag, long timeout) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(142, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag, timeout);
}

long IDispController::UploadTagData() {
  return InvokeHelperHR(105, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

// Keeps no record of the connection and does not look at the present state. Whether the change is
// possible is for the server to decide, and the status returned is the only sign of it here. The
// same goes for GoOnline and GoOffline.
long IDispController::GoConnected() {
  return InvokeHelperHR(106, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::GoOnline() {
  return InvokeHelperHR(107, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispController::GoOffline() {
  return InvokeHelperHR(108, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

// Gives four answers in two ways: pCanCorrelate receives the call's result, and the other three
// are by-reference arguments. Since the server can read by-reference variables, set them to known
// values before the call.
long IDispController::CanCorrelate(BOOL* pMatch, BOOL* pNewer, long* pImageId,
                                   BOOL* pCanCorrelate) {
  static const BYTE parms[] = VTS_PBOOL VTS_PBOOL VTS_PI4;
  return InvokeHelperHR(162, DISPATCH_METHOD, VT_BOOL, pCanCorrelate, parms, pMatch, pNewer,
                        pImageId);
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

// There is no output for a yes or no, so the answer can show only in the returned status. A caller
// who ignores the status learns nothing.
long IDispController::CheckAccessRights(long rights) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(135, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, rights);
}

// --- Operations: XML import and export ---------------------------------------

long IDispController::ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues,
                                        BSTR* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL;
  // Sends four arguments to number 121, where the CString overload sends five. This form leaves
  // the tag count off, so a caller who needs the count has to use the other one.
  return Shapes::RawString(*this, 121, DISPATCH_METHOD, pXml, parms, scope, name, options,
                           withValues);
}

// Differs from the overload above by more than the string type: it also passes pTagCount, by
// reference, as a fifth argument. For that reason it makes its own call and does not wrap the
// other.
long IDispController::ExportXMLToString(long scope, LPCWSTR name, long options, BOOL withValues,
                                        long* pTagCount, CString* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_PI4;
  return Shapes::StringObject(*this, 121, DISPATCH_METHOD, pXml, parms, scope, name, options,
                              withValues, pTagCount);
}

// Looks like ExportXMLToString but has no withValues, so pTagCount is the fourth argument and not
// the fifth. Copying the parms string from the other method would shift the last entry.
long IDispController::ExportAOIsPublicXmlString(long scope, LPCWSTR name, long options,
                                                long* pTagCount, CString* pXml) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_PI4;
  return Shapes::StringObject(*this, 175, DISPATCH_METHOD, pXml, parms, scope, name, options,
                              pTagCount);
}

long IDispController::ExportXMLToFile(long scope, LPCWSTR name, long options, BOOL withValues,
                                      LPCWSTR filePath, long* pTagCount) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_BSTR VTS_PI4;
  // The text goes to a file, so there is no result to receive and the type is VT_EMPTY. The tag
  // count is an ordinary by-reference argument at the end.
  return InvokeHelperHR(122, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, name, options,
                        withValues, filePath, pTagCount);
}

long IDispController::ImportXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter, long mode,
                                          LPCWSTR source, BOOL dryRun, long* pErrorLine,
                                          long* pImported) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  // pImported receives the result and stays out of parms, while pErrorLine is the seventh and last
  // argument, passed by reference. Both are long pointers, so an exchange would compile and swap
  // the two numbers.
  return InvokeHelperHR(123, DISPATCH_METHOD, VT_I4, pImported, parms, scope, xml, tagFilter, mode,
                        source, dryRun, pErrorLine);
}

// Takes the same argument list as ImportXMLFromString, but the second string is a path and not the
// XML itself. Both are LPCWSTR, so the compiler cannot tell when the wrong one of the two methods
// is called.
long IDispController::ImportXMLFromFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter, long mode,
                                        LPCWSTR source, BOOL dryRun, long* pErrorLine,
                                        long* pImported) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  return InvokeHelperHR(124, DISPATCH_METHOD, VT_I4, pImported, parms, scope, filePath, tagFilter,
                        mode, source, dryRun, pErrorLine);
}

// The order differs from ImportXMLFromString: keepComments comes after the filter, and mode
// follows source instead of preceding it. Moving a call from one method to the other therefore
// means reordering the arguments.
long IDispController::ImportRawXMLFromString(long scope, LPCWSTR xml, LPCWSTR tagFilter,
                                             BOOL keepComments, LPCWSTR source, long mode,
                                             LPCWSTR reserved, BOOL dryRun, long* pErrorLine,
                                             long* pImported) {
  static const BYTE parms[] =
      VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4;
  // Nine arguments for nine entries in parms. The reserved string is sent as well, because leaving
  // it out would move dryRun and pErrorLine forward by one place.
  return InvokeHelperHR(160, DISPATCH_METHOD, VT_I4, pImported, parms, scope, xml, tagFilter,
                        keepComments, source, mode, reserved, dryRun, pErrorLine);
}

long IDispController::PartialImportFromVDXFile(long scope, LPCWSTR filePath, LPCWSTR tagFilter,
                                               LPCWSTR busFilter, long mode, LPCWSTR reserved1,
                                               LPCWSTR reserved2, BOOL dryRun, long* pErrorLine,
                                               long* pImported) {
  static const BYTE parms[] =
      VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_PI4;
  // Four of the nine arguments in front of dryRun and pErrorLine are filters or reserved texts of
  // one C++ type, so their order is held by this line alone: tagFilter, busFilter, then mode, then
  // the two reserved strings.
  return InvokeHelperHR(163, DISPATCH_METHOD, VT_I4, pImported, parms, scope, filePath, tagFilter,
                        busFilter, mode, reserved1, reserved2, dryRun, pErrorLine);
}

// --- Operations: program edits -------------------------------------------------

long IDispController::AcceptPendingProgramEdits(long scope, LPCWSTR program, BOOL flag) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BOOL;
  // scope and program together name what is acted on, and the other methods for program edits
  // begin with the same pair. The meaning of flag is left to the server.
  return InvokeHelperHR(164, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program, flag);
}

long IDispController::CancelPendingProgramEdits(long scope, LPCWSTR program) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(165, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program);
}

long IDispController::AssembleAcceptedProgramEdits(long scope, LPCWSTR program) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(166, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program);
}

// Works on accepted edits, number 167, where CancelPendingProgramEdits works on pending ones,
// number 165. The signatures are the same, so only the name and the number keep them apart.
long IDispController::CancelAcceptedProgramEdits(long scope, LPCWSTR program) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(167, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program);
}

long IDispController::TestAcceptedProgramEdits(long scope, LPCWSTR program) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(168, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program);
}

long IDispController::UntestAcceptedProgramEdits(long scope, LPCWSTR program) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(169, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program);
}

// The answer arrives through a by-reference argument and not as the call's result, unlike in
// CanCorrelate. Hence VTS_PBOOL in parms, with VT_EMPTY and a null result pointer.
long IDispController::IsTestingAcceptedProgramEdits(long scope, LPCWSTR program, BOOL* pTesting) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_PBOOL;
  return InvokeHelperHR(170, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program, pTesting);
}

long IDispController::FinalizeAllProgramEdits(long scope, LPCWSTR program, BOOL flag) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(171, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, program, flag);
}

// --- Operations: properties by name and identifiers ----------------------------

long IDispController::StringToUId(LPCWSTR tag, long* pUId) {
  static const BYTE parms[] = VTS_BSTR;
  // The identifier is the call's result, so only the tag's text is described in parms.
  return InvokeHelperHR(120, DISPATCH_METHOD, VT_I4, pUId, parms, tag);
}

long IDispController::Delete(long scope, LPCWSTR name) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  return InvokeHelperHR(125, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, name);
}

long IDispController::GetProperty(long scope, LPCWSTR object, LPCWSTR property, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR;
  // The property is chosen by text at run time, so this is a method call with its own number 126,
  // not a dispatch property. SetProperty accordingly has a different number, 127, where the plain
  // properties share one.
  return Shapes::RawString(*this, 126, DISPATCH_METHOD, pValue, parms, scope, object, property);
}

long IDispController::GetProperty(long scope, LPCWSTR object, LPCWSTR property, CString* pValue) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR;
  return Shapes::StringObject(*this, 126, DISPATCH_METHOD, pValue, parms, scope, object, property);
}

// The value is always sent as text, whatever the property holds. object, property and value are
// three neighbouring strings, so an exchange among them compiles.
long IDispController::SetProperty(long scope, LPCWSTR object, LPCWSTR property, LPCWSTR value) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(127, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, scope, object, property,
                        value);
}

long IDispController::GetPropertyList(LPCWSTR className, BSTR* pList) {
  static const BYTE parms[] = VTS_BSTR;
  return Shapes::RawString(*this, 128, DISPATCH_METHOD, pList, parms, className);
}

// Repeats number 128 and the one-string parms of the BSTR overload, so a change to the server call
// has to be made in both.
long IDispController::GetPropertyList(LPCWSTR className, CString* pList) {
  static const BYTE parms[] = VTS_BSTR;
  return Shapes::StringObject(*this, 128, DISPATCH_METHOD, pList, parms, className);
}

long IDispController::GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount,
                                      BOOL sorted, SAFEARRAY** ppValues) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BOOL;
  // The array is the result, which leaves five entries for six parameters. maxCount and sorted are
  // passed on as they are, without a test here.
  return Shapes::SafeArray(*this, 173, DISPATCH_METHOD, ppValues, parms, scope, object, property,
                           maxCount, sorted);
}

long IDispController::GetPropertyEnum(long scope, LPCWSTR object, LPCWSTR property, long maxCount,
                                      BOOL sorted, CStringArray* pValues) {
  // The lambda's SAFEARRAY** picks the overload above, which holds the only copy of the call. The
  // captures are by reference, which suits a lambda used while this method is still running.
  return Shapes::StringList(*this, pValues, [&](SAFEARRAY** array) {
    return GetPropertyEnum(scope, object, property, maxCount, sorted, array);
  });
}

// The scope is text here, while the other methods in this group that take a scope pass it as a
// long. parms therefore starts with VTS_BSTR.
long IDispController::GetTagExternalAccess(LPCWSTR scope, LPCWSTR tag, long* pAccess) {
  static const BYTE parms[] = VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(172, DISPATCH_METHOD, VT_I4, pAccess, parms, scope, tag);
}

// --- Operations: components and events ------------------------------------------

long IDispController::RegisterComponent(long component, long type, long flags) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4;
  return InvokeHelperHR(136, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, component, type, flags);
}

// Names the component by the same first number that RegisterComponent sends; type and flags are
// not needed again. No list of components is kept here.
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

// Takes one flag where the saving method takes two, so the calls are not mirror images of each
// other.
long IDispController::UpdateNetworkConnectionInfoFromTopolis(BOOL flag) {
  static const BYTE parms[] = VTS_BOOL;
  return InvokeHelperHR(141, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, flag);
}

long IDispController::GetTopolisSrv(long value, IDispatch** ppTopolisSrv) {
  static const BYTE parms[] = VTS_I4;
  // VT_DISPATCH matches the IDispatch** receiver. The messaging methods further down use
  // VT_UNKNOWN because their receiver is an IUnknown**.
  return InvokeHelperHR(174, DISPATCH_METHOD, VT_DISPATCH, ppTopolisSrv, parms, value);
}

// --- Operations: data servers and recovery ---------------------------------------

long IDispController::CreateDataServer(IDispatch** ppDataServer) {
  // An object is returned although there are no arguments, so the result pointer is set while
  // parms is null. The wrapper does not remember the object it hands out.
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

long IDispController::GetBus(long index, long reserved1, long reserved2, IDispatch** ppBus) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4;
  // The two reserved numbers are sent too, as parms describes three arguments. The result is a
  // bare IDispatch pointer, the kind that the IDispBus constructor takes.
  return InvokeHelperHR(410, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms, index, reserved1,
                        reserved2);
}

long IDispController::GetNewBus(LPWSTR name, IDispatch** ppBus) {
  static const BYTE parms[] = VTS_BSTR;
  // The cast changes only the constness, so that the argument has exactly the type its entry
  // stands for.
  return InvokeHelperHR(411, DISPATCH_METHOD, VT_DISPATCH, ppBus, parms,
                        static_cast<LPCWSTR>(name));
}

long IDispController::CreateConnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                                        IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  // path stands between the two numbers, in the call as in parms. The result is an IUnknown, so a
  // caller has to query it for the interface wanted.
  return InvokeHelperHR(420, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1,
                        static_cast<LPCWSTR>(path), value2);
}

long IDispController::CreateUnconnectedMessagingInterface(long value1, LPWSTR path, long value2,
                                                          IUnknown** ppMessaging) {
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_I4;
  // Passes the same arguments as the connected form; the number 421 in place of 420 is all that
  // selects the other kind of interface.
  return InvokeHelperHR(421, DISPATCH_METHOD, VT_UNKNOWN, ppMessaging, parms, value1,
                        static_cast<LPCWSTR>(path), value2);
}

// This method and the two below send one module number and differ only in the dispatch number, 422
// to 424. A wrong number would start another action on the same module without any compile error.
long IDispController::ReconfigureModule(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(422, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispController::ForceReconnectModule(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(423, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}

long IDispController::DiagnosticResetConnection(long module) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(424, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, module);
}
