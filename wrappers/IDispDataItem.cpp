/*
 * Turns typed C++ calls on a data item into late-bound Automation calls, picking the server member
 * by a numeric dispatch ID. Plain properties go through Shapes::Get or the base class setters;
 * members with arguments also pass a VTS_ table describing them. Where a CString or number-array
 * overload stands beside a BSTR or SAFEARRAY one, both end at the same ID and differ only in the
 * result's form. No property value is cached here, so a repeated get asks the object again.
 */
#include "wrappers/IDispDataItem.h"

#include "core/DispatchShapes.h"

using Shapes = vardel_core::DispatchShapes;

// --- Lifecycle -------------------------------------------------------------

IDispDataItem::IDispDataItem() = default;

IDispDataItem::IDispDataItem(IDispatch* pDispatch, BOOL bHandOver)
    : VardelServicesDispatchDriver(pDispatch, bHandOver) {}

// Copying is left to the base class, which holds the attached object. A raw interface pointer
// added as a member of this class would be copied without an AddRef, so it would need a
// written-out copy constructor and assignment.
IDispDataItem::IDispDataItem(const IDispDataItem&) = default;

IDispDataItem::~IDispDataItem() = default;

IDispDataItem& IDispDataItem::operator=(const IDispDataItem&) = default;

// A constant answer that makes no call, so it is the same whether or not an object is attached.
bool IDispDataItem::SupportsErrorInfo() const { return true; }

// --- Identity, place and ownership ---------------------------------------------

long IDispDataItem::GetBaseTagUId(long* pUId) { return Shapes::Get<VT_I4>(*this, 1, pUId); }
long IDispDataItem::GetBitLength(long* pLength) { return Shapes::Get<VT_I4>(*this, 3, pLength); }
long IDispDataItem::GetBitOffset(long* pOffset) { return Shapes::Get<VT_I4>(*this, 4, pOffset); }
long IDispDataItem::GetByteLength(long* pLength) { return Shapes::Get<VT_I4>(*this, 6, pLength); }
long IDispDataItem::GetByteOffset(long* pOffset) { return Shapes::Get<VT_I4>(*this, 7, pOffset); }
long IDispDataItem::GetCookie(long* pCookie) { return Shapes::Get<VT_I4>(*this, 9, pCookie); }
// Puts to the ID that GetCookie reads, 9; the two numbers must stay equal for a set value to be
// read back.
long IDispDataItem::SetCookie(long cookie) { return SetLong(9, cookie); }
long IDispDataItem::GetDataServer(IDispatch** ppDataServer) {
  return Shapes::Get<VT_DISPATCH>(*this, 10, ppDataServer);
}
long IDispDataItem::GetTagUId(long* pUId) { return Shapes::Get<VT_I4>(*this, 25, pUId); }
long IDispDataItem::GetDataUId(long* pUId) { return Shapes::Get<VT_I4>(*this, 30, pUId); }

// --- State and kind ------------------------------------------------------------

long IDispDataItem::GetBoolValue(BOOL* pValue) { return Shapes::Get<VT_BOOL>(*this, 5, pValue); }
long IDispDataItem::GetDataValid(BOOL* pValid) { return Shapes::Get<VT_BOOL>(*this, 11, pValid); }
long IDispDataItem::GetErrorStatus(long* pStatus) { return Shapes::Get<VT_I4>(*this, 12, pStatus); }
// Fetched as a VT_I4 number, unlike the VT_BOOL flags around it, so nothing here limits the result
// to 0 and 1.
long IDispDataItem::GetForced(long* pForced) { return Shapes::Get<VT_I4>(*this, 13, pForced); }
long IDispDataItem::IsAtomic(BOOL* pAtomic) { return Shapes::Get<VT_BOOL>(*this, 17, pAtomic); }
long IDispDataItem::IsCommentable(BOOL* pCommentable) {
  return Shapes::Get<VT_BOOL>(*this, 18, pCommentable);
}
long IDispDataItem::IsIndirect(BOOL* pIndirect) {
  return Shapes::Get<VT_BOOL>(*this, 19, pIndirect);
}
long IDispDataItem::IsString(BOOL* pString) { return Shapes::Get<VT_BOOL>(*this, 20, pString); }
long IDispDataItem::GetMonitoring(BOOL* pMonitoring) {
  return Shapes::Get<VT_BOOL>(*this, 21, pMonitoring);
}
long IDispDataItem::SetMonitoring(BOOL monitoring) { return SetBOOL(21, monitoring); }

// --- Text --------------------------------------------------------------------------

long IDispDataItem::GetBaseTagComment(BSTR* pComment) {
  return Shapes::Get<VT_BSTR>(*this, 2, pComment);
}
long IDispDataItem::GetBaseTagComment(CString* pComment) {
  return Shapes::Get<VT_BSTR>(*this, 2, pComment);
}
long IDispDataItem::SetBaseTagComment(LPCWSTR comment) { return SetString(2, comment); }
long IDispDataItem::GetComment(BSTR* pComment) { return Shapes::Get<VT_BSTR>(*this, 8, pComment); }
long IDispDataItem::GetComment(CString* pComment) {
  return Shapes::Get<VT_BSTR>(*this, 8, pComment);
}
long IDispDataItem::SetComment(LPCWSTR comment) { return SetString(8, comment); }

// This property takes an argument, so it can't use Shapes::Get. The table must match the trailing
// arguments in number, order and type: here one VTS_I4 for format.
long IDispDataItem::GetForceValueString(long format, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::RawString(*this, 14, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetForceValueString(long format, CString* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::StringObject(*this, 14, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetFormattedOperandString(BSTR* pOperand) {
  return Shapes::Get<VT_BSTR>(*this, 15, pOperand);
}
long IDispDataItem::GetFormattedOperandString(CString* pOperand) {
  return Shapes::Get<VT_BSTR>(*this, 15, pOperand);
}

long IDispDataItem::GetFormattedValueString(long format, BSTR* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::RawString(*this, 16, DISPATCH_PROPERTYGET, pValue, parms, format);
}

// With format 2, for example, this is a property get on ID 16 carrying the single I4 argument 2,
// just as in the BSTR overload.
long IDispDataItem::GetFormattedValueString(long format, CString* pValue) {
  static const BYTE parms[] = VTS_I4;
  return Shapes::StringObject(*this, 16, DISPATCH_PROPERTYGET, pValue, parms, format);
}

long IDispDataItem::GetQualifier(BSTR* pQualifier) {
  return Shapes::Get<VT_BSTR>(*this, 22, pQualifier);
}
long IDispDataItem::GetQualifier(CString* pQualifier) {
  return Shapes::Get<VT_BSTR>(*this, 22, pQualifier);
}

// --- Raw values and writes -----------------------------------------------------

long IDispDataItem::GetRawForceValue(SAFEARRAY** ppMask, SAFEARRAY** ppValues) {
  static const BYTE parms[] = VTS_PVARIANT;
  return Shapes::TwoArrays(*this, 23, DISPATCH_PROPERTYGET, ppMask, ppValues, parms);
}

// The lambda's SAFEARRAY** arguments select the overload above, so this doesn't call itself. The
// ID and table are thus kept in one place.
long IDispDataItem::GetRawForceValue(CDWordArray* pMask, CDWordArray* pValues) {
  return Shapes::PairedNumberLists(
      *this, pMask, pValues, [&](SAFEARRAY** a, SAFEARRAY** b) { return GetRawForceValue(a, b); });
}

long IDispDataItem::GetRawValue(SAFEARRAY** ppValue) {
  // The null table means that the property takes no arguments.
  return Shapes::SafeArray(*this, 24, DISPATCH_PROPERTYGET, ppValue, nullptr);
}

long IDispDataItem::GetRawValue(CDWordArray* pValue) {
  return Shapes::NumberList(*this, pValue, [&](SAFEARRAY** a) { return GetRawValue(a); });
}

long IDispDataItem::CoerceChange() {
  // VT_EMPTY with a null result pointer asks for no return value, so the status code is the only
  // outcome.
  return InvokeHelperHR(50, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}

long IDispDataItem::WriteRawValue(VARIANT* pValue, long offset) {
  // The adjacent literals join into one table of two entries. VTS_VARIANT stands for a pointer to
  // a VARIANT, which is why pValue is passed without dereferencing it.
  static const BYTE parms[] = VTS_VARIANT VTS_I4;
  return InvokeHelperHR(51, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, pValue, offset);
}

// ByteBuffer gets the bytes and count and hands the lambda a VARIANT, while offset bypasses it
// through the capture. For count 4 and offset 8, the 4 goes to ByteBuffer and the 8 becomes the
// second argument of call 51.
long IDispDataItem::WriteRawValue(const BYTE* pBuffer, long count, long offset) {
  return Shapes::ByteBuffer(*this, pBuffer, count,
                            [&](VARIANT* v) { return WriteRawValue(v, offset); });
}

long IDispDataItem::WriteBoolValue(BOOL value, long bit) {
  static const BYTE parms[] = VTS_BOOL VTS_I4;
  return InvokeHelperHR(52, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, value, bit);
}
