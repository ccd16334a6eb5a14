/*
 * Forwards project, export-file, type-value and login requests to the attached root object, each
 * under its own dispatch number. The project calls return a controller object through their last
 * parameter, which is where work on a project continues with another wrapper. Calls with several
 * outputs send pointers by reference, and the string-object forms rely on shared helpers to move
 * text between BSTR and CString. The class itself stores nothing between calls.
 */
#include "wrappers/IDispVardelServices.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispVardelServices::IDispVardelServices() = default;

IDispVardelServices::IDispVardelServices(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispVardelServices::IDispVardelServices(const IDispVardelServices&) = default;

IDispVardelServices::~IDispVardelServices() = default;

IDispVardelServices& IDispVardelServices::operator=(const IDispVardelServices&) = default;

// A constant answer that does not ask the server, so it holds even with no object attached.
bool IDispVardelServices::SupportsErrorInfo() const { return true; }

// --- Projects --------------------------------------------------------------

long IDispVardelServices::Open(LPCWSTR fileName, IDispatch** ppController) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(100, DISPATCH_METHOD, VT_DISPATCH, ppController, parms, fileName);
}

long IDispVardelServices::Create(LPCWSTR fileName, long processorType, IDispatch** ppController) {
  static const BYTE parms[] = VTS_BSTR VTS_I4;
  return InvokeHelperHR(101, DISPATCH_METHOD, VT_DISPATCH, ppController, parms, fileName,
                        processorType);
}

long IDispVardelServices::Convert(LPCWSTR fileName, LPCWSTR targetFileName,
                                  IDispatch** ppController) {
  // Source first, target second: both are plain strings, so the compiler cannot catch a swap.
  static const BYTE parms[] = VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(110, DISPATCH_METHOD, VT_DISPATCH, ppController, parms, fileName,
                        targetFileName);
}

long IDispVardelServices::OpenCopyOf(LPCWSTR fileName, BOOL markDirty, IDispatch** ppController) {
  static const BYTE parms[] = VTS_BSTR VTS_BOOL;
  return InvokeHelperHR(111, DISPATCH_METHOD, VT_DISPATCH, ppController, parms, fileName,
                        markDirty);
}

long IDispVardelServices::OpenEx(LPCWSTR fileName, long flags, long* pFormatVersion,
                                 IDispatch** ppController) {
  // The last code marks a pointer to a 32-bit number, which lets the server write the format
  // version into the caller's variable. The controller is not in this list because it travels as
  // the call's result.
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_PI4;
  return InvokeHelperHR(120, DISPATCH_METHOD, VT_DISPATCH, ppController, parms, fileName, flags,
                        pFormatVersion);
}

// --- Export files ----------------------------------------------------------

long IDispVardelServices::ProcessorTypeFromVDT(LPCWSTR fileName, long* pProcessorType) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(102, DISPATCH_METHOD, VT_I4, pProcessorType, parms, fileName);
}

long IDispVardelServices::GetInfoFromVDXFile(LPCWSTR fileName, BSTR* pFormatVersion, BSTR* pName,
                                             BSTR* pProcessorType, BSTR* pProcessorTypeString,
                                             BSTR* pProcessorTypeDescription, BSTR* pDescription,
                                             BSTR* pRevision, BSTR* pProjectCommPath,
                                             BSTR* pTagCount, BSTR* pBusCount) {
  // One input string followed by ten string pointers, eleven codes for the eleven arguments below.
  // By automation convention a server may free the old string behind such a pointer before storing
  // a new one, so each BSTR should start as null or as a valid string, never uninitialized.
  static const BYTE parms[] = VTS_BSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR
      VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR;
  return InvokeHelperHR(122, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, fileName, pFormatVersion,
                        pName, pProcessorType, pProcessorTypeString, pProcessorTypeDescription,
                        pDescription, pRevision, pProjectCommPath, pTagCount, pBusCount);
}

long IDispVardelServices::GetInfoFromVDXFile(
    LPCWSTR fileName, CString* pFormatVersion, CString* pName, CString* pProcessorType,
    CString* pProcessorTypeString, CString* pProcessorTypeDescription, CString* pDescription,
    CString* pRevision, CString* pProjectCommPath, CString* pTagCount, CString* pBusCount) {
  // The helper supplies ten temporary BSTRs, and position alone links them to the string objects:
  // t[0] fills pFormatVersion, t[8] pTagCount and t[9] pBusCount. Adding or moving a field means
  // changing the count, this list, the indexes below and the BSTR overload together, as every
  // entry has the same type and a mismatch would compile.
  return Shapes::StringObjects<10>(
      *this,
      {pFormatVersion, pName, pProcessorType, pProcessorTypeString, pProcessorTypeDescription,
       pDescription, pRevision, pProjectCommPath, pTagCount, pBusCount},
      [&](BSTR* t) {
        // The arguments are BSTR pointers, so this resolves to the raw overload above and does not
        // call itself.
        return GetInfoFromVDXFile(fileName, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7],
                                  &t[8], &t[9]);
      });
}

long IDispVardelServices::SaveRecoveryFileAs(LPCWSTR recoveryFileName, LPCWSTR targetFileName) {
  static const BYTE parms[] = VTS_BSTR VTS_BSTR;
  return InvokeHelperHR(121, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, recoveryFileName,
                        targetFileName);
}

// --- Type value ------------------------------------------------------------

long IDispVardelServices::GetType(VARIANT* pType) {
  // No argument list is needed, hence the null descriptor. The variant may come back holding a
  // string or an object, so the caller clears it with VariantClear when done.
  return InvokeHelperHR(103, DISPATCH_METHOD, VT_VARIANT, pType, nullptr);
}

long IDispVardelServices::SetType(const VARIANT& type) {
  static const BYTE parms[] = VTS_VARIANT;
  // The descriptor's variant code takes a pointer, so the address of the reference is passed.
  return InvokeHelperHR(104, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, &type);
}

long IDispVardelServices::SetTypeEx(const VARIANT& type, BOOL strict) {
  static const BYTE parms[] = VTS_VARIANT VTS_BOOL;
  return InvokeHelperHR(125, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, &type, strict);
}

// --- Versions, rights and login ----------------------------------------------

long IDispVardelServices::IsInterfaceVersionSupported(long version, BOOL* pSupported) {
  static const BYTE parms[] = VTS_I4;
  // The yes or no arrives in *pSupported, separately from the status, which only tells whether the
  // question could be asked.
  return InvokeHelperHR(105, DISPATCH_METHOD, VT_BOOL, pSupported, parms, version);
}

long IDispVardelServices::CheckGlobalAccessRights(long rights) {
  static const BYTE parms[] = VTS_I4;
  // There is no output flag here, unlike the version check above: the status code is the whole
  // answer.
  return InvokeHelperHR(112, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, rights);
}

long IDispVardelServices::LoginUser(BOOL interactive, CString& message) {
  // Two codes, but only interactive is passed as a value: the trailing string pointer is the slot
  // for the server's message, which the helper handles through the message parameter. That slot
  // has to stay last in the list.
  static const BYTE parms[] = VTS_BOOL VTS_PBSTR;
  return Shapes::MessageString(*this, 123, message, parms, interactive);
}

long IDispVardelServices::LoginUserWithToken(LPCWSTR token, BOOL interactive, CString& message) {
  // The token comes before the flag, and the message slot again closes the list. Apart from the
  // token and number 124, the call works like LoginUser.
  static const BYTE parms[] = VTS_BSTR VTS_BOOL VTS_PBSTR;
  return Shapes::MessageString(*this, 124, message, parms, token, interactive);
}
