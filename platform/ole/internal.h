// What the OLE Automation sources of this layer share among themselves. Not
// part of the layer's interface: only platform/ole/*.cpp include it.
#pragma once

#include "platform/ole/oleauto.h"

namespace ole_internal {

// A copy of s with its byte count; a null string is copied as an empty one
// (bstr.cpp).
BSTR CopyString(BSTR s);

// Whether vt is a type a variant may hold (variant.cpp).
bool IsValidVariantType(VARTYPE vt);
// Makes *view a by-value shallow image of src, following one reference (two
// when a variant reference leads to another reference). Owns nothing
// (variant.cpp).
HRESULT Dereference(const VARIANT* src, VARIANT* view);
// Deep copy of a by-value or reference variant into raw storage; on failure
// *out is VT_EMPTY (variant.cpp).
HRESULT CopyInto(VARIANT* out, const VARIANT* in);

}  // namespace ole_internal
