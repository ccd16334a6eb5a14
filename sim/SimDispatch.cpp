/*
 * Carries one automation call from its raw DISPPARAMS to a result. DispatchCore::Check tests the
 * call against its member row and fills conv and arg, the handler reads them through the accessors
 * and answers through a Ret method, and Invoke then moves result_local_ out to the caller.
 * Whatever the call still owns is freed by its destructor. An Error thrown on the way becomes
 * EXCEPINFO in DispatchCore::Fail.
 */
#include "sim/SimDispatch.h"

#include "sim/VardelSimulator.h"

#include "platform/utf8.h"

namespace vardel_sim {

namespace {
std::atomic<long> g_live{0};

// The low six bits select the type and 0x40 marks a reference, so 0x43 gives VT_I4 here and true
// from IsByRef.
VARTYPE CodeType(char code) {
  switch (static_cast<unsigned char>(code) & 0x3F) {
    case 0x02: return VT_I2;
    case 0x03: return VT_I4;
    case 0x08: return VT_BSTR;
    case 0x0B: return VT_BOOL;
    case 0x0C: return VT_VARIANT;
    default: return VT_EMPTY;
  }
}
bool IsByRef(char code) { return (static_cast<unsigned char>(code) & 0x40) != 0; }
}  // namespace

void CountObject(int delta) { g_live += delta; }
long LiveObjects() { return g_live.load(); }

Call::~Call() {
  // Check sets count before it converts anything, so a call refused halfway still frees its
  // earlier copies; slots not reached are VT_EMPTY and clear harmlessly. By-reference arguments
  // are only pointed to by arg, so the caller's storage is untouched.
  for (UINT i = 0; i < count && i < 16; ++i) VariantClear(&conv[i]);
  VariantClear(&result_local_);
}

std::wstring Call::Str(int n) const {
  const BSTR b = Arg(n).bstrVal;
  // A null BSTR counts as the empty string; taking the length from SysStringLen keeps embedded
  // nulls.
  return b ? std::wstring(b, SysStringLen(b)) : std::wstring();
}

const VARIANT& Call::Var(int n) const { return Arg(n); }

void Call::SetPBstr(int n, const std::wstring& text) const {
  // Allocated before the old string is freed, so a failure leaves the caller's string intact.
  BSTR fresh = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!fresh) throw std::bad_alloc();
  BSTR& slot = *Arg(n).pbstrVal;
  SysFreeString(slot);
  slot = fresh;
}

void Call::RetI4(LONG v) {
  VariantClear(&result_local_);
  result_local_.vt = VT_I4;
  result_local_.lVal = v;
}
void Call::RetI2(SHORT v) {
  VariantClear(&result_local_);
  result_local_.vt = VT_I2;
  result_local_.iVal = v;
}
void Call::RetBool(bool v) {
  VariantClear(&result_local_);
  result_local_.vt = VT_BOOL;
  result_local_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}
void Call::RetStr(const std::wstring& s) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!b) throw std::bad_alloc();
  VariantClear(&result_local_);
  result_local_.vt = VT_BSTR;
  result_local_.bstrVal = b;
}
void Call::RetUtf8(std::string_view utf8) {
  const std::size_t n = platform_utf8::WideLength(utf8);
  // Must precede the narrowing to UINT: a truncated length would give a buffer shorter than the n
  // units the decoder may write.
  if (n > UINT32_MAX / sizeof(OLECHAR)) throw std::bad_alloc();
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!b) throw std::bad_alloc();
  platform_utf8::WideUnits units(b, n);
  if (platform_utf8::Decode(utf8, &units) || units.size() != n) {
    // Nothing owns b yet, so it has to be freed before the call below throws.
    SysFreeString(b);
    return RetStr(vardel_format::FromUtf8(std::string(utf8)));  // throws the reason
  }
  VariantClear(&result_local_);
  result_local_.vt = VT_BSTR;
  result_local_.bstrVal = b;
}
void Call::RetDispatch(IDispatch* object) {
  VariantClear(&result_local_);
  result_local_.vt = VT_DISPATCH;
  result_local_.pdispVal = object;
}
void Call::RetUnknown(IUnknown* object) {
  VariantClear(&result_local_);
  result_local_.vt = VT_UNKNOWN;
  result_local_.punkVal = object;
}
void Call::RetVariant(VARIANT& v) {
  VariantClear(&result_local_);
  result_local_ = v;
  // VariantInit, not VariantClear: the bitwise copy above now owns the content, and clearing v
  // would free it.
  VariantInit(&v);
}

HRESULT DispatchCore::Check(const MemberInfo& m, DISPPARAMS* params, Call& call, UINT* puArgErr) {
  const UINT expected = static_cast<UINT>(std::char_traits<char>::length(m.codes));
  // Named arguments: a put carries exactly DISPID_PROPERTYPUT, nothing else any.
  if (m.kind == DISPATCH_PROPERTYPUT) {
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  // The value being put is counted in cArgs too, so a put row's codes must include it.
  if (params->cArgs != expected) return DISP_E_BADPARAMCOUNT;
  if (expected > 0 && !params->rgvarg) return E_INVALIDARG;
  call.count = expected;
  for (UINT n = 0; n < expected; ++n) {
    // With three arguments, n = 0 reads rgvarg[2]. The same slot number is what puArgErr reports.
    const UINT slot = expected - 1 - n;  // arguments arrive last first
    const VARIANT& given = params->rgvarg[slot];
    const char code = m.codes[n];
    const VARTYPE want = CodeType(code);
    bool ok = true;
    if (IsByRef(code)) {
      // The type must match exactly, because the handler writes through this pointer into the
      // caller's variable and a converted copy would lose the write.
      ok = given.vt == (VT_BYREF | want) && given.byref != nullptr;
      call.arg[n] = &given;
    } else if (want == VT_VARIANT) {
      const VARIANT* v = &given;
      if (v->vt == (VT_BYREF | VT_VARIANT)) {
        v = v->pvarVal;
        ok = v != nullptr;
      }
      call.arg[n] = v;
    } else {
      // Numbers convert among the integer types (range-checked); strings and
      // flags must be exactly what the code says.
      const VARTYPE base = static_cast<VARTYPE>(given.vt & ~VT_BYREF);
      const bool integer = base == VT_I1 || base == VT_I2 || base == VT_I4 || base == VT_INT ||
                           base == VT_UI1 || base == VT_UI2 || base == VT_UI4 || base == VT_UINT;
      ok = (given.vt & VT_BYREF) ? given.byref != nullptr : true;
      // For a VT_I2 code, a VT_I4 holding 70000 passes here and fails in the conversion below; a
      // VT_R8 is refused at once.
      ok = ok && (want == VT_I4 || want == VT_I2 ? integer : base == want);
      if (ok) {
        const HRESULT hr = ChangeVariantType(&call.conv[n], given, want);
        // A copy that could not be made is no fault of the argument.
        if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
        ok = SUCCEEDED(hr) && call.conv[n].vt == want;
      }
      call.arg[n] = &call.conv[n];
    }
    if (!ok) {
      if (puArgErr) *puArgErr = slot;
      return DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

HRESULT DispatchCore::Fail(const Error& e, EXCEPINFO* info) {
  if (!info) return e.scode();
  // Without memory for its texts the failure cannot be described: say so
  // rather than hand out an exception with no description.
  ScopedBstr source(SysAllocString(L"VardelSim"));
  ScopedBstr description(SysAllocStringLen(e.text().data(), static_cast<UINT>(e.text().size())));
  if (!source.Get() || !description.Get()) return E_OUTOFMEMORY;
  info->wCode = 0;
  info->wReserved = 0;
  // Both strings exist before info is touched, so running out of memory leaves it unchanged.
  // Detach passes their ownership to the caller.
  info->bstrSource = source.Detach();
  info->bstrDescription = description.Detach();
  info->bstrHelpFile = nullptr;
  info->dwHelpContext = 0;
  info->pvReserved = nullptr;
  info->pfnDeferredFillIn = nullptr;
  info->scode = e.scode();
  return DISP_E_EXCEPTION;
}

namespace {
// Offers identity and lifetime only; the base counts it as live and starts it at one reference.
class PlainObject : public RefCounted<IUnknown> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
};
}  // namespace

// The first reference goes to the caller, which suits RetUnknown, as that adds none of its own.
IUnknown* NewPlainObject() { return new PlainObject(); }

}  // namespace vardel_sim
