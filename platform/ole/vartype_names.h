// What the platform's users need to know of a variant type beside the system's
// own functions: its name without the VT_ prefix ("I4", "BSTR"), for the
// texts that show variants (the fake server's records, the trace), and the
// size of one element of it in an array. Header-only: on Windows they speak
// of the system's own types.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform_ole {

inline const char* VarTypeName(VARTYPE base) {
  switch (base) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_ERROR: return "ERROR";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_DECIMAL: return "DECIMAL";
    case VT_I1: return "I1";
    case VT_UI1: return "UI1";
    case VT_UI2: return "UI2";
    case VT_UI4: return "UI4";
    case VT_I8: return "I8";
    case VT_UI8: return "UI8";
    case VT_INT: return "INT";
    case VT_UINT: return "UINT";
    case VT_VOID: return "VOID";
    case VT_HRESULT: return "HRESULT";
    case VT_RECORD: return "RECORD";
    default: return nullptr;
  }
}

// The flags of a type as the texts write them before its base type's name:
// "BYREF|", "ARRAY|", "VECTOR|", "RESERVED|", in that order ("" for none).
inline std::string VarTypeFlagsText(VARTYPE vt) {
  std::string out;
  if (vt & VT_BYREF) out += "BYREF|";
  if (vt & VT_ARRAY) out += "ARRAY|";
  if (vt & VT_VECTOR) out += "VECTOR|";
  if (vt & VT_RESERVED) out += "RESERVED|";
  return out;
}

// Size of one element of type vt in an array (SafeArrayCreate's cbElements),
// which is also the size of the value behind a VT_BYREF of vt; 0 when an
// array cannot hold that type.
inline ULONG VarTypeElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

}  // namespace platform_ole
