#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's root object: opens, creates, copies and
/// converts controller projects (each handed out as a controller object with
/// one reference), reads export files, saves recovery files, reads and sets
/// the server's type value and logs a user in. Every server member makes one
/// method call on the attached object and returns its status code (negative
/// on failure, with the text in GetErrorDescription()).
class VARDEL_API IDispVardelServices : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispVardelServices();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispVardelServices(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispVardelServices(const IDispVardelServices& other);
  /// Releases the held object's reference.
  ~IDispVardelServices();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispVardelServices& operator=(const IDispVardelServices& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  /// @name Projects
  /// Each hands out a controller object carrying one reference.
  ///@{
  /// DISPID 100, method; direct call, result VT_DISPATCH.
  long Open(LPCWSTR fileName, IDispatch** ppController);
  /// DISPID 101, method; direct call, result VT_DISPATCH.
  long Create(LPCWSTR fileName, long processorType, IDispatch** ppController);
  /// DISPID 110, method; direct call, result VT_DISPATCH.
  long Convert(LPCWSTR fileName, LPCWSTR targetFileName, IDispatch** ppController);
  /// DISPID 111, method; direct call, result VT_DISPATCH.
  /// A copy with no file name; markDirty marks it modified.
  long OpenCopyOf(LPCWSTR fileName, BOOL markDirty, IDispatch** ppController);
  /// DISPID 120, method; direct call, result VT_DISPATCH.
  /// flags: 0 normal, 1 read-only. pFormatVersion travels by reference and
  /// receives the file's format version.
  long OpenEx(LPCWSTR fileName, long flags, long* pFormatVersion, IDispatch** ppController);
  ///@}

  /// @name Export files
  ///@{
  /// DISPID 102, method; direct call, result VT_I4.
  long ProcessorTypeFromVDT(LPCWSTR fileName, long* pProcessorType);
  /// DISPID 122, method; direct call, no result.
  /// The file's header fields as ten texts, numbers in decimal. The ten
  /// strings travel by reference; whatever they hold afterwards is the
  /// caller's, on failure as well as on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, BSTR* pFormatVersion, BSTR* pName, BSTR* pProcessorType,
                          BSTR* pProcessorTypeString, BSTR* pProcessorTypeDescription,
                          BSTR* pDescription, BSTR* pRevision, BSTR* pProjectCommPath,
                          BSTR* pTagCount, BSTR* pBusCount);
  /// DISPID 122, method; string objects, through the BSTR overload, no result.
  /// The same ten strings as string objects, filled only on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, CString* pFormatVersion, CString* pName,
                          CString* pProcessorType, CString* pProcessorTypeString,
                          CString* pProcessorTypeDescription, CString* pDescription,
                          CString* pRevision, CString* pProjectCommPath, CString* pTagCount,
                          CString* pBusCount);
  /// DISPID 121, method; direct call, no result.
  /// Reads the recovery file and writes it to targetFileName.
  long SaveRecoveryFileAs(LPCWSTR recoveryFileName, LPCWSTR targetFileName);
  ///@}

  /// @name Type value
  /// Three methods, not a property.
  ///@{
  /// DISPID 103, method; direct call, result VT_VARIANT.
  long GetType(VARIANT* pType);
  /// DISPID 104, method; direct call, no result.
  long SetType(const VARIANT& type);
  /// DISPID 125, method; direct call, no result.
  /// strict nonzero: the value must convert to a 32-bit number.
  long SetTypeEx(const VARIANT& type, BOOL strict);
  ///@}

  /// @name Versions, rights and login
  ///@{
  /// DISPID 105, method; direct call, result VT_BOOL.
  long IsInterfaceVersionSupported(long version, BOOL* pSupported);
  /// DISPID 112, method; direct call, no result.
  long CheckGlobalAccessRights(long rights);
  /// DISPID 123, method; message string, no result.
  /// On failure the server's message (or the empty text) goes to message; on
  /// success message is left as it was.
  long LoginUser(BOOL interactive, CString& message);
  /// DISPID 124, method; message string, no result.
  long LoginUserWithToken(LPCWSTR token, BOOL interactive, CString& message);
  ///@}
};
