#include "wrappers/IDispDataItem.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispDataItem::IDispDataItem() = default;

IDispDataItem::IDispDataItem(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

IDispDataItem::IDispDataItem(const IDispDataItem& other) : VardelServicesDispatchDriver(other) {}

IDispDataItem::~IDispDataItem() = default;

IDispDataItem& IDispDataItem::operator=(const IDispDataItem& other) {
  VardelServicesDispatchDriver::operator=(other);
  return *this;
}

bool IDispDataItem::SupportsErrorInfo() const { return true; }

// --- Identity, place and ownership ---------------------------------------------

long IDispDataItem::GetBaseTagUId(long* pUId) { return GetLong(1, pUId); }
long IDispDataItem::GetBitLength(long* pLength) { return GetLong(3, pLength); }
long IDispDataItem::GetBitOffset(long* pOffset) { return GetLong(4, pOffset); }
long IDispDataItem::GetByteLength(long* pLength) { return GetLong(6, pLength); }
long IDispDataItem::GetByteOffset(long* pOffset) { return GetLong(7, pOffset); }
long IDispDataItem::GetCookie(long* pCookie) { return GetLong(9, pCookie); }
long IDispDataItem::SetCookie(long cookie) { return SetLong(9, cookie); }
long IDispDataItem::GetDataServer(IDispatch** ppDataServer) {
  return GetDispatch(10, ppDataServer);
}
long IDispDataItem::GetTagUId(long* pUId) { return GetLong(25, pUId); }
long IDispDataItem::GetDataUId(long* pUId) { return GetLong(30, pUId); }

// --- State and kind ------------------------------------------------------------

long IDispDataItem::GetBoolValue(BOOL* pValue) { return GetBOOL(5, pValue); }
long IDispDataItem::GetDataValid(BOOL* pValid) { return GetBOOL(11, pValid); }
long IDispDataItem::GetErrorStatus(long* pStatus) { return GetLong(12, pStatus); }
long IDispDataItem::GetForced(long* pForced) { return GetLong(13, pForced); }
long IDispDataItem::IsAtomic(BOOL* pAtomic) { return GetBOOL(17, pAtomic); }
long IDispDataItem::IsCommentable(BOOL* pCommentable) { return GetBOOL(18, pCommentable); }
long IDispDataItem::IsIndirect(BOOL* pIndirect) { return GetBOOL(19, pIndirect); }
long IDispDataItem::IsString(BOOL* pString) { return GetBOOL(20, pString); }
long IDispDataItem::GetMonitoring(BOOL* pMonitoring) { return GetBOOL(21, pMonitoring); }
long IDispDataItem::SetMonitoring(BOOL monitoring) { return SetBOOL(21, monitoring); }

// --- Text --------------------------------------------------------------------------

long IDispDataItem::GetBaseTagComment(BSTR* pComment) { return GetBSTR(2, pComment); }
long IDispDataItem::GetBaseTagComment(CString* pComment) { return GetString(2, pComment); }
long IDispDataItem::SetBaseTagComment(LPCWSTR comment) { return SetString(2, comment); }
long IDispDataItem::GetComment(BSTR* pComment) { return GetBSTR(8, pComment); }
long IDispDataItem::GetComment(CString* pComment) { return GetString(8, pComment); }
long IDispDataItem::SetComment(LPCWSTR comment) { return SetString(8, comment); }

long IDispDataItem::GetForceValueString(long format, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::RawString(*this, 14, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetForceValueString(long format, CString* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::StringObject(*this, 14, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetFormattedOperandString(BSTR* pOperand) { return GetBSTR(15, pOperand); }
long IDispDataItem::GetFormattedOperandString(CString* pOperand) { return GetString(15, pOperand); }

long IDispDataItem::GetFormattedValueString(long format, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::RawString(*this, 16, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetFormattedValueString(long format, CString* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::StringObject(*this, 16, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetQualifier(BSTR* pQualifier) { return GetBSTR(22, pQualifier); }
long IDispDataItem::GetQualifier(CString* pQualifier) { return GetString(22, pQualifier); }

// --- Raw values and writes -----------------------------------------------------

long IDispDataItem::GetRawForceValue(SAFEARRAY** ppFirst, SAFEARRAY** ppSecond) {
  static const BYTE parms[] = VTS_PVARIANT;
  return Shapes::TwoArrays(*this, 23, DISPATCH_PROPERTYGET, ppFirst, ppSecond, parms);
}

long IDispDataItem::GetRawForceValue(CDWordArray* pFirst, CDWordArray* pSecond) {
  return Shapes::PairedNumberLists(
      *this, pFirst, pSecond, [&](SAFEARRAY** a, SAFEARRAY** b) { return GetRawForceValue(a, b); });
}

long IDispDataItem::GetRawValue(SAFEARRAY** ppValue) {
  return Shapes::SafeArray(*this, 24, DISPATCH_PROPERTYGET, ppValue, nullptr);
}

long IDispDataItem::GetRawValue(CDWordArray* pValue) {
  return Shapes::NumberList(*this, pValue, [&](SAFEARRAY** a) { return GetRawValue(a); });
}

long IDispDataItem::CoerceChange() {
  return InvokeHelperHR(50, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispDataItem::WriteRawValue(VARIANT* pValue, long options) {
  static const BYTE parms[] = VTS_VARIANT VTS_I4;
  return InvokeHelperHR(51, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, pValue, options);
}

long IDispDataItem::WriteRawValue(const BYTE* pBuffer, long count, long options) {
  return Shapes::ByteBuffer(*this, pBuffer, count,
                            [&](VARIANT* v) { return WriteRawValue(v, options); });
}

long IDispDataItem::WriteBoolValue(BOOL value, long options) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(52, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, value, options);
}
