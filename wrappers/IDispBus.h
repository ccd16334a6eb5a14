#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's bus object: one bus of a controller's I/O
/// configuration (a chassis or another kind of bus). It reads and edits the
/// bus's entries, which sit at addresses written as strings, asks for free
/// addresses and valid bus sizes, and reads port properties. Every server
/// member makes at most one call on the attached object and returns its status
/// code (negative on failure, with the text in GetErrorDescription()).
class VARDEL_API IDispBus : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispBus();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispBus(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispBus(const IDispBus& other);
  /// Releases the held object's reference.
  ~IDispBus();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispBus& operator=(const IDispBus& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  // --- Properties ---------------------------------------------------------

  /// DISPID 1, property get; raw string.
  long GetFirstAddress(BSTR* pAddress);
  /// DISPID 1, property get; string object.
  long GetFirstAddress(CString* pAddress);
  /// DISPID 2, property get; plain property, VT_I4.
  long GetBusSize(long* pSize);
  /// DISPID 2, property put; direct call (SetLong), no result.
  long SetBusSize(long size);
  /// DISPID 3, property get; plain property, VT_BOOL.
  long IsChassis(BOOL* pChassis);
  /// DISPID 4, property get; plain property, VT_BOOL.
  long HasReservedAddress(BOOL* pReserved);
  /// DISPID 5, property get; plain property, VT_I4.
  long GetCount(long* pCount);

  // --- Methods ------------------------------------------------------------
  // Pointers to long, BSTR and BOOL before the last parameter travel by
  // reference: the server reads the variable and may store a new value. A
  // BSTR variable must hold null or an automation string; afterwards the
  // caller owns what it holds.
  //
  // An entry is one module on the bus: it starts at an address and takes
  // `size` consecutive addresses. `index` counts the bus's entries from 0.

  /// DISPID 30, method; direct call, no result.
  /// Adds a module of type `moduleType` and revision major.minor at `address`;
  /// replace nonzero removes the entries in its way first.
  long Add(long moduleType, long size, BOOL replace, LPCWSTR address, long major, long minor);
  /// DISPID 31, method; direct call, no result.
  long Remove(LPCWSTR address);
  /// DISPID 32, method; direct call, result VT_I4.
  /// The entry's module type and address; pSize receives its size.
  long Item(long index, long* pModuleType, BSTR* pAddress, long* pSize);
  /// DISPID 32, method; string objects, through the BSTR overload.
  /// As above, with the address copied into a string object; only pAddress is
  /// tested before the call.
  long Item(long index, long* pModuleType, CString* pAddress, long* pSize);
  /// DISPID 33, method; direct call, result VT_I4.
  /// The module type of the entry that covers `address`; pIndex receives the
  /// entry's index.
  long ItemByAddress(LPCWSTR address, long* pModuleType, long* pIndex);
  /// DISPID 34, method; safe array.
  /// The addresses where an entry of `size` fits, from `from` on (the empty
  /// text: from the first address), at most maxCount of them (0: all), as an
  /// array of strings, which the caller destroys.
  long EnumerateAvailableAddresses(LPCWSTR from, long size, long maxCount, SAFEARRAY** ppAddresses);
  /// DISPID 34, method; string list, through the SAFEARRAY overload.
  /// The same addresses in the list, which is emptied first.
  long EnumerateAvailableAddresses(LPCWSTR from, long size, long maxCount,
                                   CStringArray* pAddresses);
  /// DISPID 35, method; safe array.
  /// The valid bus sizes as an array of 32-bit numbers, which the caller destroys.
  long EnumerateValidBusSizes(SAFEARRAY** ppSizes);
  /// DISPID 35, method; number list, through the SAFEARRAY overload.
  /// The same sizes in the list, which is emptied first.
  long EnumerateValidBusSizes(CDWordArray* pSizes);
  /// DISPID 36, method; raw string.
  /// The first address where an entry of `size` fits, from `from` on; the
  /// third number has no known use (pass 0).
  long GetFirstAvailableAddress(LPCWSTR from, long size, long reserved, BSTR* pAddress);
  /// DISPID 36, method; string object.
  long GetFirstAvailableAddress(LPCWSTR from, long size, long reserved, CString* pAddress);
  /// DISPID 37, method; direct call, result VT_BOOL.
  /// Whether an entry of `size` fits at `address`, leaving out the entry at
  /// ignoreAddress (the empty text: none); the fourth number has no known use
  /// (pass 0).
  long IsAddressAvailable(LPCWSTR ignoreAddress, LPCWSTR address, long size, long reserved,
                          BOOL* pAvailable);
  /// DISPID 38, method; direct call, result VT_BOOL.
  /// Whether the bus is of the kind named (Chassis or Network).
  long IsCompatible(LPCWSTR kind, BOOL* pCompatible);
  /// DISPID 39, method; direct call, result VT_BOOL.
  long IsValidBusSize(long size, BOOL* pValid);
  /// DISPID 40, method; direct call, no result.
  /// The entry, counted over the entries of all buses of the controller, that
  /// this bus hangs off (-1 for none), and the port on it.
  long GetUpstreamPort(long* pEntry, long* pPort);
  /// DISPID 41, method; direct call, no result.
  /// What is at `port` of the entry at `index`: port 1 is the entry's own bus,
  /// a higher port a bus that hangs off the entry. It receives that bus's name
  /// and kind, whether the port is connected, and a position and a width: for
  /// port 1 the entry's address index and size, otherwise the other bus's
  /// index and size. pConnected is tested before anything else; the other
  /// pointers when the call is made.
  long GetPortProperties(long index, long port, BSTR* pBusName, BSTR* pBusKind, BOOL* pConnected,
                         long* pPosition, long* pWidth);
  /// DISPID 41, method; string objects, through the BSTR overload, no result.
  /// As above, with the two strings copied into string objects; the string
  /// objects are tested first, then pConnected.
  long GetPortProperties(long index, long port, CString* pBusName, CString* pBusKind,
                         BOOL* pConnected, long* pPosition, long* pWidth);
};
