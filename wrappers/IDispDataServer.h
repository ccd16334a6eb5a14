// Wrapper of the services server's data server object: the collection of
// data items (monitored tags) of one controller. Items are added, looked up
// and removed by number, object or variant key; monitoring is switched for
// the whole collection. Every server member makes one call on the attached
// object and returns its status code (negative on failure, with the text in
// GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispDataServer : public VardelServicesDispatchDriver {
 public:
  IDispDataServer();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispDataServer(IDispatch* pDispatch, BOOL bHandOver);
  IDispDataServer(const IDispDataServer& other);
  ~IDispDataServer();
  IDispDataServer& operator=(const IDispDataServer& other);

  bool SupportsErrorInfo() const;

  // --- Collection properties ----------------------------------------------

  // The item of the key; a null pKey is refused before anything else.
  long GetItem(VARIANT* pKey, IDispatch** ppItem);
  // The item of a number key.
  long GetItem(long key, IDispatch** ppItem);
  long GetController(IDispatch** ppController);
  long GetCount(long* pCount);
  long Get_NewEnum(IUnknown** ppEnum);
  long GetMonitoring(BOOL* pMonitoring);
  long SetMonitoring(BOOL monitoring);

  // --- Collection methods -------------------------------------------------

  // Each Add hands out the new item object with one reference.
  long Add(long type, LPCWSTR name, long options, IDispatch** ppItem);
  long AddString(long type, LPCWSTR name, long options, long length, IDispatch** ppItem);
  long AddData(long type, long address, long options, long length, IDispatch** ppItem);
  long RemoveItem(VARIANT* pKey);
  long RemoveItem(long key);
  // The object key is sent without a reference taken on it.
  long RemoveItem(IDispatch* pItem);
  long RemoveAllItems();
  long WaitForData(long timeout);
};
