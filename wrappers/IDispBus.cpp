/*
 * Turns calls on one controller bus into numbered calls on an attached automation object. Property
 * reads go through Shapes::Get, methods through InvokeHelperHR or, where a string or an array is
 * handed back, through a matching Shapes helper. Overloads that differ only in the receiving type
 * reach the same server member and so share its number. Each parms string describes the arguments
 * passed after it, and must agree with them in kind, count and order. The class keeps no data of
 * its own; the attachment lives in the base class.
 */
#include "wrappers/IDispBus.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispBus::IDispBus() = default;

IDispBus::IDispBus(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispBus::IDispBus(const IDispBus&) = default;

IDispBus::~IDispBus() = default;

IDispBus& IDispBus::operator=(const IDispBus&) = default;

bool IDispBus::SupportsErrorInfo() const { return true; }

// --- Properties ----------------------------------------------------------------

long IDispBus::GetFirstAddress(BSTR* pAddress) { return Shapes::Get<VT_BSTR>(*this, 1, pAddress); }
long IDispBus::GetFirstAddress(CString* pAddress) {
  return Shapes::Get<VT_BSTR>(*this, 1, pAddress);
}
long IDispBus::GetBusSize(long* pSize) { return Shapes::Get<VT_I4>(*this, 2, pSize); }
// Writes under number 2, the one GetBusSize reads, so the two must change together. The size is
// not tested here; IsValidBusSize can be asked first.
long IDispBus::SetBusSize(long size) { return SetLong(2, size); }
long IDispBus::IsChassis(BOOL* pChassis) { return Shapes::Get<VT_BOOL>(*this, 3, pChassis); }
long IDispBus::HasReservedAddress(BOOL* pReserved) {
  return Shapes::Get<VT_BOOL>(*this, 4, pReserved);
}
long IDispBus::GetCount(long* pCount) { return Shapes::Get<VT_I4>(*this, 5, pCount); }

// --- Methods -----------------------------------------------------------------------

long IDispBus::Add(long moduleType, long size, BOOL replace, LPCWSTR address, long major,
                   long minor) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_BOOL VTS_BSTR VTS_I4 VTS_I4;
  // Nothing is returned besides the status, hence VT_EMPTY with a null result pointer. moduleType
  // and size are both long, so swapping them would still compile and still match parms.
  return InvokeHelperHR(30, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, moduleType, size, replace,
                        address, major, minor);
}

long IDispBus::Remove(LPCWSTR address) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(31, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, address);
}

long IDispBus::Item(long index, long* pModuleType, BSTR* pAddress, long* pSize) {
  static const BYTE parms[] = VTS_I4 VTS_PI4 VTS_PBSTR;
  // The size is the call's result, so pSize stands before parms and has no entry in it: three
  // entries serve a method with four parameters.
  return InvokeHelperHR(32, DISPATCH_METHOD, VT_I4, pSize, parms, index, pModuleType, pAddress);
}

long IDispBus::Item(long index, long* pModuleType, CString* pAddress, long* pSize) {
  // The template argument 1 is the number of strings in the braces. &t[0] is a BSTR*, so the inner
  // call picks the overload above instead of calling this one again.
  return Shapes::StringObjects<1>(*this, {pAddress},
                                  [&](BSTR* t) { return Item(index, pModuleType, &t[0], pSize); });
}

long IDispBus::ItemByAddress(LPCWSTR address, long* pModuleType, long* pIndex) {
  static const BYTE parms[] = VTS_BSTR VTS_PI4;
  return InvokeHelperHR(33, DISPATCH_METHOD, VT_I4, pIndex, parms, address, pModuleType);
}

long IDispBus::EnumerateAvailableAddresses(LPCWSTR from, long size, long maxCount,
                                           SAFEARRAY** ppAddresses) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  return Shapes::SafeArray(*this, 34, DISPATCH_METHOD, ppAddresses, parms, from, size, maxCount);
}

long IDispBus::EnumerateAvailableAddresses(LPCWSTR from, long size, long maxCount,
                                           CStringArray* pAddresses) {
  return Shapes::StringList(*this, pAddresses, [&](SAFEARRAY** a) {
    // The lambda's SAFEARRAY** selects the array overload, which makes the server call; parms and
    // the number 34 therefore stand in one place only.
    return EnumerateAvailableAddresses(from, size, maxCount, a);
  });
}

long IDispBus::EnumerateValidBusSizes(SAFEARRAY** ppSizes) {
  // A null parms means that the member takes no arguments; the array is its result.
  return Shapes::SafeArray(*this, 35, DISPATCH_METHOD, ppSizes, nullptr);
}

long IDispBus::EnumerateValidBusSizes(CDWordArray* pSizes) {
  return Shapes::NumberList(*this, pSizes,
                            [&](SAFEARRAY** a) { return EnumerateValidBusSizes(a); });
}

long IDispBus::GetFirstAvailableAddress(LPCWSTR from, long size, long reserved, BSTR* pAddress) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  return Shapes::RawString(*this, 36, DISPATCH_METHOD, pAddress, parms, from, size, reserved);
}

long IDispBus::GetFirstAvailableAddress(LPCWSTR from, long size, long reserved, CString* pAddress) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  // Calls number 36 directly instead of going through the BSTR overload, so the number, parms and
  // argument order are written twice and have to be kept equal.
  return Shapes::StringObject(*this, 36, DISPATCH_METHOD, pAddress, parms, from, size, reserved);
}

long IDispBus::IsAddressAvailable(LPCWSTR ignoreAddress, LPCWSTR address, long size, long reserved,
                                  BOOL* pAvailable) {
  static const BYTE parms[] = VTS_BSTR VTS_BSTR VTS_I4 VTS_I4;
  // The address to leave out goes first and the address to test second. Both are plain strings, so
  // the compiler cannot notice an exchange.
  return InvokeHelperHR(37, DISPATCH_METHOD, VT_BOOL, pAvailable, parms, ignoreAddress, address,
                        size, reserved);
}

long IDispBus::IsCompatible(LPCWSTR kind, BOOL* pCompatible) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(38, DISPATCH_METHOD, VT_BOOL, pCompatible, parms, kind);
}

long IDispBus::IsValidBusSize(long size, BOOL* pValid) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(39, DISPATCH_METHOD, VT_BOOL, pValid, parms, size);
}

long IDispBus::GetUpstreamPort(long* pEntry, long* pPort) {
  static const BYTE parms[] = VTS_PI4 VTS_PI4;
  // Both answers are by-reference arguments and there is no result, so each pointer has its own
  // entry in parms.
  return InvokeHelperHR(40, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, pEntry, pPort);
}

long IDispBus::GetPortProperties(long index, long port, BSTR* pBusName, BSTR* pBusKind,
                                 BOOL* pConnected, long* pPosition, long* pWidth) {
  // Tested here, before the test for an attached object.
  if (!pConnected) return ReportBadPointerError();
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_PBSTR VTS_PBSTR VTS_PBOOL VTS_PI4 VTS_PI4;
  return InvokeHelperHR(41, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, index, port, pBusName,
                        pBusKind, pConnected, pPosition, pWidth);
}

long IDispBus::GetPortProperties(long index, long port, CString* pBusName, CString* pBusKind,
                                 BOOL* pConnected, long* pPosition, long* pWidth) {
  // The string objects are tested by the conversion, the flag by the overload it calls.
  return Shapes::StringObjects<2>(*this, {pBusName, pBusKind}, [&](BSTR* t) {
    // t[0] belongs to pBusName and t[1] to pBusKind, following the order in the braces.
    return GetPortProperties(index, port, &t[0], &t[1], pConnected, pPosition, pWidth);
  });
}
