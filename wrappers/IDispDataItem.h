// Wrapper of the services server's data item object: one monitored tag of a
// controller, held by a data server. It reads the tag's identity, place,
// value (as a flag, as text and as raw 32-bit words), force state, comments
// and kind, writes comments, the cookie, the monitoring switch and values,
// and hands out the data server it belongs to. Every server member makes one
// call on the attached object and returns its status code (negative on
// failure, with the text in GetErrorDescription()).
#pragma once

#include "core/VardelServicesDispatchDriver.h"

class VARDEL_API IDispDataItem : public VardelServicesDispatchDriver {
 public:
  IDispDataItem();
  // bHandOver nonzero: the caller's reference passes to the wrapper; zero:
  // the wrapper adds a reference of its own.
  IDispDataItem(IDispatch* pDispatch, BOOL bHandOver);
  IDispDataItem(const IDispDataItem& other);
  ~IDispDataItem();
  IDispDataItem& operator=(const IDispDataItem& other);

  bool SupportsErrorInfo() const;

  // --- Identity, place and ownership --------------------------------------

  long GetBaseTagUId(long* pUId);
  long GetBitLength(long* pLength);
  long GetBitOffset(long* pOffset);
  long GetByteLength(long* pLength);
  long GetByteOffset(long* pOffset);
  long GetCookie(long* pCookie);
  long SetCookie(long cookie);
  // The data server object, with one reference for the caller.
  long GetDataServer(IDispatch** ppDataServer);
  long GetTagUId(long* pUId);
  long GetDataUId(long* pUId);

  // --- State and kind -------------------------------------------------------

  long GetBoolValue(BOOL* pValue);
  long GetDataValid(BOOL* pValid);
  long GetErrorStatus(long* pStatus);
  // A number, not a flag.
  long GetForced(long* pForced);
  long IsAtomic(BOOL* pAtomic);
  long IsCommentable(BOOL* pCommentable);
  long IsIndirect(BOOL* pIndirect);
  long IsString(BOOL* pString);
  long GetMonitoring(BOOL* pMonitoring);
  long SetMonitoring(BOOL monitoring);

  // --- Text -----------------------------------------------------------------
  // A BSTR* receives a string that the caller frees; a CString* receives a
  // copy of the text.

  long GetBaseTagComment(BSTR* pComment);
  long GetBaseTagComment(CString* pComment);
  long SetBaseTagComment(LPCWSTR comment);
  long GetComment(BSTR* pComment);
  long GetComment(CString* pComment);
  long SetComment(LPCWSTR comment);
  long GetForceValueString(long format, BSTR* pValue);
  long GetForceValueString(long format, CString* pValue);
  long GetFormattedOperandString(BSTR* pOperand);
  long GetFormattedOperandString(CString* pOperand);
  long GetFormattedValueString(long format, BSTR* pValue);
  long GetFormattedValueString(long format, CString* pValue);
  long GetQualifier(BSTR* pQualifier);
  long GetQualifier(CString* pQualifier);

  // --- Raw values and writes ------------------------------------------------

  // The force as two arrays, which the caller destroys: the mask (all ones
  // for each forced element) from the call's by-reference variant, the
  // forced values in the raw-value layout from its result.
  long GetRawForceValue(SAFEARRAY** ppMask, SAFEARRAY** ppValues);
  // The same two arrays appended to the lists, which are not emptied first.
  long GetRawForceValue(CDWordArray* pMask, CDWordArray* pValues);
  // The raw value as an array of 32-bit words, which the caller destroys.
  long GetRawValue(SAFEARRAY** ppValue);
  // The same words in the list, which is emptied first.
  long GetRawValue(CDWordArray* pValue);
  long CoerceChange();
  // Writes an array of bytes at byte `offset` of the item's storage image,
  // or of 32-bit words at word `offset` of its raw value. The variant
  // travels by value; it is neither changed nor cleared.
  long WriteRawValue(VARIANT* pValue, long offset);
  // The bytes travel as an array of signed 8-bit elements; a null buffer is
  // refused only when count is above 0.
  long WriteRawValue(const BYTE* pBuffer, long count, long offset);
  // Sets one bit to value: bit `bit` of an integer item, element `bit` of a
  // BOOL array, or the BOOL itself (bit 0).
  long WriteBoolValue(BOOL value, long bit);
};
