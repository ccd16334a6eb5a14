// Wrapper of the services server's root object: opens, creates, copies and
// converts controller projects (each handed out as a controller object with
// one reference), reads export files, saves recovery files, reads and sets
// the server's type value and logs a user in. Every server member makes one
// method call on the attached object and returns its status code (negative
// on failure, with the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispVardelServices : public VardelServicesDispatchDriver {
 public:
  IDispVardelServices();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispVardelServices(IDispatch* pDispatch, BOOL bHandOver);
  IDispVardelServices(const IDispVardelServices& other);
  ~IDispVardelServices();
  IDispVardelServices& operator=(const IDispVardelServices& other);

  bool SupportsErrorInfo() const;

  // Projects: each hands out a controller object carrying one reference.
  long Open(LPCWSTR fileName, IDispatch** ppController);
  long Create(LPCWSTR fileName, long processorType, IDispatch** ppController);
  long Convert(LPCWSTR fileName, LPCWSTR targetFileName, IDispatch** ppController);
  // A copy with no file name; markDirty marks it modified.
  long OpenCopyOf(LPCWSTR fileName, BOOL markDirty, IDispatch** ppController);
  // flags: 0 normal, 1 read-only. pFormatVersion travels by reference and
  // receives the file's format version.
  long OpenEx(LPCWSTR fileName, long flags, long* pFormatVersion, IDispatch** ppController);

  // Export files.
  long ProcessorTypeFromVDT(LPCWSTR fileName, long* pProcessorType);
  // The file's header fields as ten texts, numbers in decimal. The ten
  // strings travel by reference; whatever they hold afterwards is the
  // caller's, on failure as well as on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, BSTR* pFormatVersion, BSTR* pName, BSTR* pProcessorType,
                          BSTR* pProcessorTypeString, BSTR* pProcessorTypeDescription,
                          BSTR* pDescription, BSTR* pRevision, BSTR* pProjectCommPath,
                          BSTR* pTagCount, BSTR* pBusCount);
  // The same ten strings as string objects, filled only on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, CString* pFormatVersion, CString* pName,
                          CString* pProcessorType, CString* pProcessorTypeString,
                          CString* pProcessorTypeDescription, CString* pDescription,
                          CString* pRevision, CString* pProjectCommPath, CString* pTagCount,
                          CString* pBusCount);
  // Reads the recovery file and writes it to targetFileName.
  long SaveRecoveryFileAs(LPCWSTR recoveryFileName, LPCWSTR targetFileName);

  // Type value: three methods, not a property.
  long GetType(VARIANT* pType);
  long SetType(const VARIANT& type);
  // strict nonzero: the value must convert to a 32-bit number.
  long SetTypeEx(const VARIANT& type, BOOL strict);

  // Versions, rights and login.
  long IsInterfaceVersionSupported(long version, BOOL* pSupported);
  long CheckGlobalAccessRights(long rights);
  // On failure the server's message (or the empty text) goes to message; on
  // success message is left as it was.
  long LoginUser(BOOL interactive, CString& message);
  long LoginUserWithToken(LPCWSTR token, BOOL interactive, CString& message);
};
