#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's bridge object to the network-configuration
/// tool: asks whether the tool's project file exists, merges into it, and reads
/// and sets its file name and the tool's online path. Every server member
/// makes at most one call on the attached object and returns its status code
/// (negative on failure, with the text in GetErrorDescription()).
class VARDEL_API IDispTopolisSrv : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispTopolisSrv();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispTopolisSrv(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispTopolisSrv(const IDispTopolisSrv& other);
  /// Releases the held object's reference.
  ~IDispTopolisSrv();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispTopolisSrv& operator=(const IDispTopolisSrv& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  // --- Properties ---------------------------------------------------------

  /// DISPID 1, property get; raw string.
  long GetTopolisProjectFilename(BSTR* pFileName);
  /// DISPID 1, property get; string object.
  long GetTopolisProjectFilename(CString* pFileName);
  /// DISPID 1, property put; direct call (SetString), no result.
  long SetTopolisProjectFilename(LPCWSTR fileName);
  /// DISPID 2, property get; raw string.
  long GetTopolisOnlinePath(BSTR* pPath);
  /// DISPID 2, property get; string object.
  long GetTopolisOnlinePath(CString* pPath);

  // --- Methods ------------------------------------------------------------

  /// DISPID 100, method; raw string.
  /// Whether the file exists (the empty text: the project's own file;
  /// relative nonzero: resolved against the project file's folder). pExists
  /// travels by reference; pPath receives the path that was checked. Both
  /// pointers are tested, pExists first, before anything else.
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists, BSTR* pPath);
  /// DISPID 100, method; string object.
  long TopolisProjectFileExists(LPCWSTR fileName, BOOL relative, BOOL* pExists, CString* pPath);
  /// DISPID 101, method; direct call, no result.
  /// Writes the project's buses to the tool's project file: a missing file
  /// needs create, an existing one overwrite; includeBuses FALSE writes none.
  long MergeToTopolisProjectFile(BOOL create, BOOL includeBuses, BOOL overwrite);
};
