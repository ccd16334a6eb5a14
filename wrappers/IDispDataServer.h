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

  // Each Add hands out the new item object with one reference. The cookie
  // is the caller's number, kept with the item; the operand is a tag's name
  // or one element's (Tag[i]); updateRate is in milliseconds. AddString
  // takes a STRING tag and shortens its text to maxLength characters (0: no
  // limit); AddData takes the tag's UId and an element index (-1: the whole
  // tag).
  long Add(long cookie, LPCWSTR operand, long updateRate, IDispatch** ppItem);
  long AddString(long cookie, LPCWSTR operand, long updateRate, long maxLength, IDispatch** ppItem);
  long AddData(long cookie, long tagUId, long element, long updateRate, IDispatch** ppItem);
  long RemoveItem(VARIANT* pKey);
  long RemoveItem(long key);
  // The object key is sent without a reference taken on it.
  long RemoveItem(IDispatch* pItem);
  long RemoveAllItems();
  // timeout in milliseconds.
  long WaitForData(long timeout);
};
