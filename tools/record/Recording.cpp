// Values of a recording and the VARIANTs they stand for.
#include "tools/record/Recording.h"

namespace vardel_record {

bool operator==(const Value&, const Value&) { return false; }

const char* CallKindName(CallKind) { return "invoke"; }

Value ValueFromVariant(const VARIANT&, const std::function<long(IUnknown*)>&) { return Value(); }

HRESULT VariantFromValue(const Value&, VARIANT*, const std::function<IUnknown*(long, VARTYPE)>&) {
  return E_NOTIMPL;
}

HRESULT StoreByReference(const Value&, const VARIANT&,
                         const std::function<IUnknown*(long, VARTYPE)>&) {
  return E_NOTIMPL;
}

}  // namespace vardel_record
