// Wrapper of the services server's bus object: one bus of a controller's I/O
// configuration (a chassis or another kind of bus). It reads and edits the
// bus's entries, which sit at addresses written as strings, asks for free
// addresses and valid bus sizes, and reads port properties. Every server
// member makes at most one call on the attached object and returns its status
// code (negative on failure, with the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispBus : public VardelServicesDispatchDriver {
 public:
  IDispBus();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispBus(IDispatch* pDispatch, BOOL bHandOver);
  IDispBus(const IDispBus& other);
  ~IDispBus();
  IDispBus& operator=(const IDispBus& other);

  bool SupportsErrorInfo() const;

  // --- Properties ---------------------------------------------------------

  long GetFirstAddress(BSTR* pAddress);
  long GetFirstAddress(CString* pAddress);
  long GetBusSize(long* pSize);
  long SetBusSize(long size);
  long IsChassis(BOOL* pChassis);
  long HasReservedAddress(BOOL* pReserved);
  long GetCount(long* pCount);

  // --- Methods ------------------------------------------------------------
  // Pointers to long, BSTR and BOOL before the last parameter travel by
  // reference: the server reads the variable and may store a new value. A
  // BSTR variable must hold null or an automation string; afterwards the
  // caller owns what it holds.

  long Add(long value1, long value2, BOOL flag, LPCWSTR address, long value3, long value4);
  long Remove(LPCWSTR address);
  long Item(long index, long* pValue, BSTR* pAddress, long* pResult);
  // As above, with the address copied into a string object; only pAddress is
  // tested before the call.
  long Item(long index, long* pValue, CString* pAddress, long* pResult);
  long ItemByAddress(LPCWSTR address, long* pValue, long* pResult);
  // The free addresses as an array of strings, which the caller destroys.
  long EnumerateAvailableAddresses(LPCWSTR address, long value1, long value2,
                                   SAFEARRAY** ppAddresses);
  // The same addresses in the list, which is emptied first.
  long EnumerateAvailableAddresses(LPCWSTR address, long value1, long value2,
                                   CStringArray* pAddresses);
  // The valid bus sizes as an array of 32-bit numbers, which the caller destroys.
  long EnumerateValidBusSizes(SAFEARRAY** ppSizes);
  // The same sizes in the list, which is emptied first.
  long EnumerateValidBusSizes(CDWordArray* pSizes);
  long GetFirstAvailableAddress(LPCWSTR address, long value1, long value2, BSTR* pAddress);
  long GetFirstAvailableAddress(LPCWSTR address, long value1, long value2, CString* pAddress);
  long IsAddressAvailable(LPCWSTR text, LPCWSTR address, long value1, long value2,
                          BOOL* pAvailable);
  long IsCompatible(LPCWSTR text, BOOL* pCompatible);
  long IsValidBusSize(long size, BOOL* pValid);
  long GetUpstreamPort(long* pValue1, long* pValue2);
  // pFlag is tested before anything else; the other pointers when the call
  // is made.
  long GetPortProperties(long value1, long value2, BSTR* pText1, BSTR* pText2, BOOL* pFlag,
                         long* pValue3, long* pValue4);
  // As above, with the two strings copied into string objects; the string
  // objects are tested first, then pFlag.
  long GetPortProperties(long value1, long value2, CString* pText1, CString* pText2, BOOL* pFlag,
                         long* pValue3, long* pValue4);
};
