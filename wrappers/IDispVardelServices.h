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
  long OpenCopyOf(LPCWSTR fileName, BOOL flag, IDispatch** ppController);
  // pValue travels by reference: the server may store a new number in it.
  long OpenEx(LPCWSTR fileName, long options, long* pValue, IDispatch** ppController);

  // Export files.
  long ProcessorTypeFromVDT(LPCWSTR fileName, long* pProcessorType);
  // The ten strings travel by reference; whatever they hold afterwards is
  // the caller's, on failure as well as on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, BSTR* pInfo1, BSTR* pInfo2, BSTR* pInfo3, BSTR* pInfo4,
                          BSTR* pInfo5, BSTR* pInfo6, BSTR* pInfo7, BSTR* pInfo8, BSTR* pInfo9,
                          BSTR* pInfo10);
  // The same ten strings as string objects, filled only on success.
  long GetInfoFromVDXFile(LPCWSTR fileName, CString* pInfo1, CString* pInfo2, CString* pInfo3,
                          CString* pInfo4, CString* pInfo5, CString* pInfo6, CString* pInfo7,
                          CString* pInfo8, CString* pInfo9, CString* pInfo10);
  long SaveRecoveryFileAs(LPCWSTR fileName, LPCWSTR recoveryFileName);

  // Type value: three methods, not a property.
  long GetType(VARIANT* pType);
  long SetType(const VARIANT& type);
  long SetTypeEx(const VARIANT& type, BOOL flag);

  // Versions, rights and login.
  long IsInterfaceVersionSupported(long version, BOOL* pSupported);
  long CheckGlobalAccessRights(long rights);
  // On failure the server's message (or the empty text) goes to message; on
  // success message is left as it was.
  long LoginUser(BOOL flag, CString& message);
  long LoginUserWithToken(LPCWSTR token, BOOL flag, CString& message);
};
