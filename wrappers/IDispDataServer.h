#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's data server object: the collection of
/// data items (monitored tags) of one controller. Items are added, looked up
/// and removed by number, object or variant key; monitoring is switched for
/// the whole collection. Every server member makes one call on the attached
/// object and returns its status code (negative on failure, with the text in
/// GetErrorDescription()).
class VARDEL_API IDispDataServer : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispDataServer();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispDataServer(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispDataServer(const IDispDataServer& other);
  /// Releases the held object's reference.
  ~IDispDataServer();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispDataServer& operator=(const IDispDataServer& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  // --- Collection properties ----------------------------------------------

  /// DISPID 0, property get; direct call, result VT_DISPATCH.
  /// The item of the key; a null pKey is refused before anything else.
  long GetItem(VARIANT* pKey, IDispatch** ppItem);
  /// DISPID 0, property get; number key, through the VARIANT overload.
  /// The item of a number key.
  long GetItem(long key, IDispatch** ppItem);
  /// DISPID 1, property get; plain property, VT_DISPATCH.
  long GetController(IDispatch** ppController);
  /// DISPID 2, property get; plain property, VT_I4.
  long GetCount(long* pCount);
  /// DISPID DISPID_NEWENUM (-4), property get; plain property, VT_UNKNOWN.
  long Get_NewEnum(IUnknown** ppEnum);
  /// DISPID 5, property get; plain property, VT_BOOL.
  long GetMonitoring(BOOL* pMonitoring);
  /// DISPID 5, property put; direct call (SetBOOL), no result.
  long SetMonitoring(BOOL monitoring);

  // --- Collection methods -------------------------------------------------

  /// @name Adding items
  /// Each Add hands out the new item object with one reference. The cookie is the caller's number,
  /// kept with the item; the operand is a tag's name or one element's (Tag[i]); updateRate is in
  /// milliseconds. AddString takes a STRING tag and shortens its text to maxLength characters (0:
  /// no limit); AddData takes the tag's UId and an element index (-1: the whole tag).
  ///@{
  /// DISPID 100, method; direct call, result VT_DISPATCH.
  long Add(long cookie, LPCWSTR operand, long updateRate, IDispatch** ppItem);
  /// DISPID 110, method; direct call, result VT_DISPATCH.
  long AddString(long cookie, LPCWSTR operand, long updateRate, long maxLength, IDispatch** ppItem);
  /// DISPID 120, method; direct call, result VT_DISPATCH.
  long AddData(long cookie, long tagUId, long element, long updateRate, IDispatch** ppItem);
  ///@}
  /// DISPID 101, method; direct call, no result.
  long RemoveItem(VARIANT* pKey);
  /// DISPID 101, method; number key, through the VARIANT overload, no result.
  long RemoveItem(long key);
  /// DISPID 101, method; object key, through the VARIANT overload, no result.
  /// The object key is sent without a reference taken on it.
  long RemoveItem(IDispatch* pItem);
  /// DISPID 102, method; direct call, no result.
  long RemoveAllItems();
  /// DISPID 103, method; direct call, no result.
  /// timeout in milliseconds.
  long WaitForData(long timeout);
};
