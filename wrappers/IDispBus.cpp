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
long IDispBus::SetBusSize(long size) { return SetLong(2, size); }
long IDispBus::IsChassis(BOOL* pChassis) { return Shapes::Get<VT_BOOL>(*this, 3, pChassis); }
long IDispBus::HasReservedAddress(BOOL* pReserved) {
  return Shapes::Get<VT_BOOL>(*this, 4, pReserved);
}
long IDispBus::GetCount(long* pCount) { return Shapes::Get<VT_I4>(*this, 5, pCount); }

// --- Methods -----------------------------------------------------------------------

long IDispBus::Add(long value1, long value2, BOOL flag, LPCWSTR address, long value3, long value4) {
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_BOOL VTS_BSTR VTS_I4 VTS_I4;
  return InvokeHelperHR(30, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, value1, value2, flag,
                        address, value3, value4);
}

long IDispBus::Remove(LPCWSTR address) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(31, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, address);
}

long IDispBus::Item(long index, long* pValue, BSTR* pAddress, long* pResult) {
  static const BYTE parms[] = VTS_I4 VTS_PI4 VTS_PBSTR;
  return InvokeHelperHR(32, DISPATCH_METHOD, VT_I4, pResult, parms, index, pValue, pAddress);
}

long IDispBus::Item(long index, long* pValue, CString* pAddress, long* pResult) {
  return Shapes::StringObjects<1>(*this, {pAddress},
                                  [&](BSTR* t) { return Item(index, pValue, &t[0], pResult); });
}

long IDispBus::ItemByAddress(LPCWSTR address, long* pValue, long* pResult) {
  static const BYTE parms[] = VTS_BSTR VTS_PI4;
  return InvokeHelperHR(33, DISPATCH_METHOD, VT_I4, pResult, parms, address, pValue);
}

long IDispBus::EnumerateAvailableAddresses(LPCWSTR address, long value1, long value2,
                                           SAFEARRAY** ppAddresses) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  return Shapes::SafeArray(*this, 34, DISPATCH_METHOD, ppAddresses, parms, address, value1, value2);
}

long IDispBus::EnumerateAvailableAddresses(LPCWSTR address, long value1, long value2,
                                           CStringArray* pAddresses) {
  return Shapes::StringList(*this, pAddresses, [&](SAFEARRAY** a) {
    return EnumerateAvailableAddresses(address, value1, value2, a);
  });
}

long IDispBus::EnumerateValidBusSizes(SAFEARRAY** ppSizes) {
  return Shapes::SafeArray(*this, 35, DISPATCH_METHOD, ppSizes, nullptr);
}

long IDispBus::EnumerateValidBusSizes(CDWordArray* pSizes) {
  return Shapes::NumberList(*this, pSizes,
                            [&](SAFEARRAY** a) { return EnumerateValidBusSizes(a); });
}

long IDispBus::GetFirstAvailableAddress(LPCWSTR address, long value1, long value2, BSTR* pAddress) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  return Shapes::RawString(*this, 36, DISPATCH_METHOD, pAddress, parms, address, value1, value2);
}

long IDispBus::GetFirstAvailableAddress(LPCWSTR address, long value1, long value2,
                                        CString* pAddress) {
  static const BYTE parms[] = VTS_BSTR VTS_I4 VTS_I4;
  return Shapes::StringObject(*this, 36, DISPATCH_METHOD, pAddress, parms, address, value1, value2);
}

long IDispBus::IsAddressAvailable(LPCWSTR text, LPCWSTR address, long value1, long value2,
                                  BOOL* pAvailable) {
  static const BYTE parms[] = VTS_BSTR VTS_BSTR VTS_I4 VTS_I4;
  return InvokeHelperHR(37, DISPATCH_METHOD, VT_BOOL, pAvailable, parms, text, address, value1,
                        value2);
}

long IDispBus::IsCompatible(LPCWSTR text, BOOL* pCompatible) {
  static const BYTE parms[] = VTS_BSTR;
  return InvokeHelperHR(38, DISPATCH_METHOD, VT_BOOL, pCompatible, parms, text);
}

long IDispBus::IsValidBusSize(long size, BOOL* pValid) {
  static const BYTE parms[] = VTS_I4;
  return InvokeHelperHR(39, DISPATCH_METHOD, VT_BOOL, pValid, parms, size);
}

long IDispBus::GetUpstreamPort(long* pValue1, long* pValue2) {
  static const BYTE parms[] = VTS_PI4 VTS_PI4;
  return InvokeHelperHR(40, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, pValue1, pValue2);
}

long IDispBus::GetPortProperties(long value1, long value2, BSTR* pText1, BSTR* pText2, BOOL* pFlag,
                                 long* pValue3, long* pValue4) {
  // Tested here, before the test for an attached object.
  if (!pFlag) return ReportBadPointerError();
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_PBSTR VTS_PBSTR VTS_PBOOL VTS_PI4 VTS_PI4;
  return InvokeHelperHR(41, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, value1, value2, pText1,
                        pText2, pFlag, pValue3, pValue4);
}

long IDispBus::GetPortProperties(long value1, long value2, CString* pText1, CString* pText2,
                                 BOOL* pFlag, long* pValue3, long* pValue4) {
  // The string objects are tested by the conversion, the flag by the overload it calls.
  return Shapes::StringObjects<2>(*this, {pText1, pText2}, [&](BSTR* t) {
    return GetPortProperties(value1, value2, &t[0], &t[1], pFlag, pValue3, pValue4);
  });
}
