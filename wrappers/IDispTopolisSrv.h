// Wrapper of the services server's bridge object to the network-configuration
// tool: asks whether the tool's project file exists, merges into it, and reads
// and sets its file name and the tool's online path. Every server member
// makes at most one call on the attached object and returns its status code
// (negative on failure, with the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispTopolisSrv : public VardelServicesDispatchDriver {
 public:
  IDispTopolisSrv();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispTopolisSrv(IDispatch* pDispatch, BOOL bHandOver);
  IDispTopolisSrv(const IDispTopolisSrv& other);
  ~IDispTopolisSrv();
  IDispTopolisSrv& operator=(const IDispTopolisSrv& other);

  bool SupportsErrorInfo() const;

  // --- Properties ---------------------------------------------------------

  long GetTopolisProjectFilename(BSTR* pFileName);
  long GetTopolisProjectFilename(CString* pFileName);
  long SetTopolisProjectFilename(LPCWSTR fileName);
  long GetTopolisOnlinePath(BSTR* pPath);
  long GetTopolisOnlinePath(CString* pPath);

  // --- Methods ------------------------------------------------------------

  // pExists travels by reference; the server's string result goes to the
  // fourth parameter. Both pointers are tested, pExists first, before
  // anything else.
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL flag, BOOL* pExists, BSTR* pResult);
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL flag, BOOL* pExists, CString* pResult);
  long MergeToTopolisProjectFile(BOOL flag1, BOOL flag2, BOOL flag3);
};
