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

  // Whether the file exists (the empty text: the project's own file;
  // relative nonzero: resolved against the project file's folder). pExists
  // travels by reference; pPath receives the path that was checked. Both
  // pointers are tested, pExists first, before anything else.
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists, BSTR* pPath);
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists, CString* pPath);
  // Writes the project's buses to the tool's project file: a missing file
  // needs create, an existing one overwrite; includeBuses FALSE writes none.
  long MergeToTopolisProjectFile(BOOL create, BOOL includeBuses, BOOL overwrite);
};
