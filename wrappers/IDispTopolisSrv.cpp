/*
 * Passes project-file questions and a merge request to the attached bridge object. Text results
 * come in two forms, a raw BSTR or a CString, which send the same dispatch number and differ only
 * in the helper that delivers the text. The existence check has two outputs, so it tests both
 * pointers before it calls the server. The class keeps no copy of the file name or path; each read
 * asks the server again.
 */
#include "wrappers/IDispTopolisSrv.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispTopolisSrv::IDispTopolisSrv() = default;

IDispTopolisSrv::IDispTopolisSrv(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispTopolisSrv::IDispTopolisSrv(const IDispTopolisSrv&) = default;

IDispTopolisSrv::~IDispTopolisSrv() = default;

IDispTopolisSrv& IDispTopolisSrv::operator=(const IDispTopolisSrv&) = default;

bool IDispTopolisSrv::SupportsErrorInfo() const { return true; }

// --- Properties --------------------------------------------------------------

long IDispTopolisSrv::GetTopolisProjectFilename(BSTR* pFileName) {
  return Shapes::Get<VT_BSTR>(*this, 1, pFileName);
}
long IDispTopolisSrv::GetTopolisProjectFilename(CString* pFileName) {
  return Shapes::Get<VT_BSTR>(*this, 1, pFileName);
}
// Writes property 1, the same number that both getters above read.
long IDispTopolisSrv::SetTopolisProjectFilename(LPCWSTR fileName) { return SetString(1, fileName); }
long IDispTopolisSrv::GetTopolisOnlinePath(BSTR* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 2, pPath);
}
long IDispTopolisSrv::GetTopolisOnlinePath(CString* pPath) {
  return Shapes::Get<VT_BSTR>(*this, 2, pPath);
}

// --- Methods -----------------------------------------------------------------

long IDispTopolisSrv::TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists,
                                               BSTR* pPath) {
  // Both tested here, the flag first, before the test for an attached object.
  if (!pExists) return ReportBadPointerError();
  // The path is required even when only the flag matters, since it is the call's return value
  // while the flag is an argument.
  if (!pPath) return ReportBadPointerError();
  static const BYTE parms[] = VTS_BSTR VTS_BOOL VTS_PBOOL;
  // A missing file is reported in *pExists; the returned status tells whether the call itself
  // worked, so callers need to look at both.
  return Shapes::RawString(*this, 100, DISPATCH_METHOD, pPath, parms, fileName, relative, pExists);
}

long IDispTopolisSrv::TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists,
                                               CString* pPath) {
  if (!pExists) return ReportBadPointerError();
  if (!pPath) return ReportBadPointerError();
  static const BYTE parms[] = VTS_BSTR VTS_BOOL VTS_PBOOL;
  // Makes its own server call instead of forwarding to the BSTR form, so a change to the number or
  // the argument list has to be made in both.
  return Shapes::StringObject(*this, 100, DISPATCH_METHOD, pPath, parms, fileName, relative,
                              pExists);
}

long IDispTopolisSrv::MergeToTopolisProjectFile(BOOL create, BOOL includeBuses, BOOL overwrite) {
  // Three flags of one type, so a wrong order compiles unnoticed. To create a missing file with
  // its buses pass TRUE, TRUE, FALSE; to replace an existing one pass FALSE, TRUE, TRUE.
  static const BYTE parms[] = VTS_BOOL VTS_BOOL VTS_BOOL;
  return InvokeHelperHR(101, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, create, includeBuses,
                        overwrite);
}
