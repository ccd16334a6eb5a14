#pragma once

#include "core/VardelServicesDispatchDriver.h"

/// Wrapper of the services server's data item object: one monitored tag of a
/// controller, held by a data server. It reads the tag's identity, place,
/// value (as a flag, as text and as raw 32-bit words), force state, comments
/// and kind, writes comments, the cookie, the monitoring switch and values,
/// and hands out the data server it belongs to. Every server member makes one
/// call on the attached object and returns its status code (negative on
/// failure, with the text in GetErrorDescription()).
class VARDEL_API IDispDataItem : public VardelServicesDispatchDriver {
 public:
  /// A wrapper with no object attached: every server member fails with E_POINTER.
  IDispDataItem();
  /// A wrapper of pDispatch. bHandOver nonzero: the caller's reference passes
  /// to the wrapper; zero: the wrapper adds a reference of its own.
  IDispDataItem(IDispatch* pDispatch, BOOL bHandOver);
  /// A wrapper of other's object, with a reference of its own, and a copy of
  /// other's error description.
  IDispDataItem(const IDispDataItem& other);
  /// Releases the held object's reference.
  ~IDispDataItem();
  /// Holds other's object, with a reference of its own, instead of its own
  /// object, and takes a copy of other's error description.
  IDispDataItem& operator=(const IDispDataItem& other);

  /// True: the server describes its failures (see GetErrorDescription()).
  bool SupportsErrorInfo() const;

  // --- Identity, place and ownership --------------------------------------

  /// DISPID 1, property get; plain property, VT_I4.
  long GetBaseTagUId(long* pUId);
  /// DISPID 3, property get; plain property, VT_I4.
  long GetBitLength(long* pLength);
  /// DISPID 4, property get; plain property, VT_I4.
  long GetBitOffset(long* pOffset);
  /// DISPID 6, property get; plain property, VT_I4.
  long GetByteLength(long* pLength);
  /// DISPID 7, property get; plain property, VT_I4.
  long GetByteOffset(long* pOffset);
  /// DISPID 9, property get; plain property, VT_I4.
  long GetCookie(long* pCookie);
  /// DISPID 9, property put; direct call (SetLong), no result.
  long SetCookie(long cookie);
  /// DISPID 10, property get; plain property, VT_DISPATCH.
  /// The data server object, with one reference for the caller.
  long GetDataServer(IDispatch** ppDataServer);
  /// DISPID 25, property get; plain property, VT_I4.
  long GetTagUId(long* pUId);
  /// DISPID 30, property get; plain property, VT_I4.
  long GetDataUId(long* pUId);

  // --- State and kind -------------------------------------------------------

  /// DISPID 5, property get; plain property, VT_BOOL.
  long GetBoolValue(BOOL* pValue);
  /// DISPID 11, property get; plain property, VT_BOOL.
  long GetDataValid(BOOL* pValid);
  /// DISPID 12, property get; plain property, VT_I4.
  long GetErrorStatus(long* pStatus);
  /// DISPID 13, property get; plain property, VT_I4.
  /// A number, not a flag.
  long GetForced(long* pForced);
  /// DISPID 17, property get; plain property, VT_BOOL.
  long IsAtomic(BOOL* pAtomic);
  /// DISPID 18, property get; plain property, VT_BOOL.
  long IsCommentable(BOOL* pCommentable);
  /// DISPID 19, property get; plain property, VT_BOOL.
  long IsIndirect(BOOL* pIndirect);
  /// DISPID 20, property get; plain property, VT_BOOL.
  long IsString(BOOL* pString);
  /// DISPID 21, property get; plain property, VT_BOOL.
  long GetMonitoring(BOOL* pMonitoring);
  /// DISPID 21, property put; direct call (SetBOOL), no result.
  long SetMonitoring(BOOL monitoring);

  // --- Text -----------------------------------------------------------------
  // A BSTR* receives a string that the caller frees; a CString* receives a
  // copy of the text.

  /// DISPID 2, property get; raw string.
  long GetBaseTagComment(BSTR* pComment);
  /// DISPID 2, property get; string object.
  long GetBaseTagComment(CString* pComment);
  /// DISPID 2, property put; direct call (SetString), no result.
  long SetBaseTagComment(LPCWSTR comment);
  /// DISPID 8, property get; raw string.
  long GetComment(BSTR* pComment);
  /// DISPID 8, property get; string object.
  long GetComment(CString* pComment);
  /// DISPID 8, property put; direct call (SetString), no result.
  long SetComment(LPCWSTR comment);
  /// DISPID 14, property get; raw string.
  long GetForceValueString(long format, BSTR* pValue);
  /// DISPID 14, property get; string object.
  long GetForceValueString(long format, CString* pValue);
  /// DISPID 15, property get; raw string.
  long GetFormattedOperandString(BSTR* pOperand);
  /// DISPID 15, property get; string object.
  long GetFormattedOperandString(CString* pOperand);
  /// DISPID 16, property get; raw string.
  long GetFormattedValueString(long format, BSTR* pValue);
  /// DISPID 16, property get; string object.
  long GetFormattedValueString(long format, CString* pValue);
  /// DISPID 22, property get; raw string.
  long GetQualifier(BSTR* pQualifier);
  /// DISPID 22, property get; string object.
  long GetQualifier(CString* pQualifier);

  // --- Raw values and writes ------------------------------------------------

  /// DISPID 23, property get; two arrays.
  /// The force as two arrays, which the caller destroys: the mask (all ones
  /// for each forced element) from the call's by-reference variant, the
  /// forced values in the raw-value layout from its result.
  long GetRawForceValue(SAFEARRAY** ppMask, SAFEARRAY** ppValues);
  /// DISPID 23, property get; paired number lists, through the SAFEARRAY overload.
  /// The same two arrays appended to the lists, which are not emptied first.
  long GetRawForceValue(CDWordArray* pMask, CDWordArray* pValues);
  /// DISPID 24, property get; safe array.
  /// The raw value as an array of 32-bit words, which the caller destroys.
  long GetRawValue(SAFEARRAY** ppValue);
  /// DISPID 24, property get; number list, through the SAFEARRAY overload.
  /// The same words in the list, which is emptied first.
  long GetRawValue(CDWordArray* pValue);
  /// DISPID 50, method; direct call, no result.
  long CoerceChange();
  /// DISPID 51, method; direct call, no result.
  /// Writes an array of bytes at byte `offset` of the item's storage image,
  /// or of 32-bit words at word `offset` of its raw value. The variant
  /// travels by value; it is neither changed nor cleared.
  long WriteRawValue(VARIANT* pValue, long offset);
  /// DISPID 51, method; byte buffer, through the VARIANT overload, no result.
  /// The bytes travel as an array of signed 8-bit elements; a null buffer is
  /// refused only when count is above 0.
  long WriteRawValue(const BYTE* pBuffer, long count, long offset);
  /// DISPID 52, method; direct call, no result.
  /// Sets one bit to value: bit `bit` of an integer item, element `bit` of a
  /// BOOL array, or the BOOL itself (bit 0).
  long WriteBoolValue(BOOL value, long bit);
};
