#include "testing/fake_server.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>
#include <stdexcept>

#include "platform/ole/scoped.h"
#include "platform/ole/vartype_names.h"
#include "platform/unaligned.h"

namespace vardel_testing {

using platform_ole::ScopedBstr;
using platform_ole::ScopedSafeArray;
using platform_ole::ScopedVariant;

namespace {

// Nesting limit for variants inside arrays and references while reading or
// building; deeper structures are recorded as raw bits.
constexpr int kMaxDepth = 32;

// These types keep their number in Value::i, and WriteByRef converts freely among them. VT_CY uses
// i as well but is left out, so it prints as bits and takes no by-reference write.
bool IsIntegerType(VARTYPE t) {
  switch (t) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_BOOL: return true;
    default: return false;
  }
}

// These keep their number in Value::r; a date is a double like VT_R8.
bool IsRealType(VARTYPE t) { return t == VT_R4 || t == VT_R8 || t == VT_DATE; }

bool IsObjectType(VARTYPE t) { return t == VT_DISPATCH || t == VT_UNKNOWN; }

// Size of one value of type t as an array element or behind a reference;
// 0 when this code does not know how to read it (DECIMAL it does not read).
std::size_t ElemSize(VARTYPE t) {
  return t == VT_DECIMAL ? 0 : platform_ole::VarTypeElementSize(t);
}

using platform_bytes::Load;
using platform_bytes::Store;

// Takes at most the first eight bytes; a shorter value leaves the upper ones zero. The two bytes
// 34 12 give 0x1234 on a little-endian machine.
unsigned long long RawBits(const void* p, std::size_t cb) {
  unsigned long long bits = 0;
  std::memcpy(&bits, p, cb < sizeof bits ? cb : sizeof bits);
  return bits;
}

// A null BSTR and an empty one mean the same to most COM code, but they are kept apart here so
// that a test can tell which was sent.
Value StringValue(BSTR b) {
  Value v;
  v.vt = VT_BSTR;
  if (b == nullptr) {
    v.isNull = true;
  } else {
    // The length comes from the BSTR's own prefix, so zero characters inside the text are kept.
    v.s.assign(b, SysStringLen(b));
  }
  return v;
}

// Declared early because ReadElement and ReadVariantAt call each other for variants held in arrays
// or behind references.
Value ReadVariantAt(const VARIANT& var, int depth);

// Reads one value of type t stored at p.
Value ReadElement(VARTYPE t, const void* p, int depth) {
  Value v;
  v.vt = t;
  // The type chosen for Load decides the sign extension into i: the byte 0xFF becomes -1 as VT_I1
  // and 255 as VT_UI1.
  switch (t) {
    case VT_I1: v.i = Load<int8_t>(p); break;
    case VT_UI1: v.i = Load<uint8_t>(p); break;
    case VT_I2:
    case VT_BOOL: v.i = Load<int16_t>(p); break;
    case VT_UI2: v.i = Load<uint16_t>(p); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: v.i = Load<int32_t>(p); break;
    case VT_UI4:
    case VT_UINT: v.i = Load<uint32_t>(p); break;
    // An unsigned value above the signed range keeps its bits and is negative in i; printing casts
    // it back.
    case VT_I8:
    case VT_UI8:
    case VT_CY: v.i = Load<long long>(p); break;
    case VT_R4: v.r = Load<float>(p); break;
    case VT_R8:
    case VT_DATE: v.r = Load<double>(p); break;
    case VT_BSTR: return StringValue(Load<BSTR>(p));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Pointer bits as they are: no cast, no reference.
      std::memcpy(&v.object, p, sizeof(void*));
      break;
    // Only this step into a nested variant raises the depth here. A variant that refers to itself
    // therefore ends as raw bits at depth 33 instead of recursing for good.
    case VT_VARIANT: return ReadVariantAt(*static_cast<const VARIANT*>(p), depth + 1);
    default: v.i = static_cast<long long>(RawBits(p, 8)); break;
  }
  return v;
}

// What the array says of itself goes before the type in the VARIANT, because the array determines
// how its data is laid out. Arrays without a recorded type are judged by their feature flags, and
// the declared type is the last resort.
VARTYPE ArrayElementType(SAFEARRAY* psa, VARTYPE declared) {
  VARTYPE t = VT_EMPTY;
  if (SUCCEEDED(SafeArrayGetVartype(psa, &t))) return t;
  if (psa->fFeatures & FADF_BSTR) return VT_BSTR;
  if (psa->fFeatures & FADF_UNKNOWN) return VT_UNKNOWN;
  if (psa->fFeatures & FADF_DISPATCH) return VT_DISPATCH;
  if (psa->fFeatures & FADF_VARIANT) return VT_VARIANT;
  return declared;
}

Value ReadArray(SAFEARRAY* psa, VARTYPE arrayVt, int depth) {
  Value v;
  v.vt = arrayVt;
  if (psa == nullptr) {
    v.nullArray = true;
    return v;
  }
  const UINT dims = SafeArrayGetDim(psa);
  // An array without dimensions must count as empty; starting the product at 1 would read one
  // element that is not there.
  std::size_t count = dims > 0 ? 1 : 0;
  for (UINT d = 1; d <= dims; ++d) {
    LONG lb = 0;
    LONG ub = 0;
    // Half-read bounds would look like an array of fewer dimensions, so they are dropped
    // altogether.
    if (FAILED(SafeArrayGetLBound(psa, d, &lb)) || FAILED(SafeArrayGetUBound(psa, d, &ub))) {
      v.bounds.clear();
      return v;
    }
    SAFEARRAYBOUND b;
    b.lLbound = lb;
    // Widened before subtracting, as ub - lb can overflow a LONG. Bounds 1 to 3 give 3 elements,
    // and an empty dimension with lb 0 and ub -1 gives 0.
    b.cElements = static_cast<ULONG>(static_cast<long long>(ub) - lb + 1);
    // Dimension 1 comes first, the order in which SafeArrayCreate takes the bounds in MakeArray.
    v.bounds.push_back(b);
    count *= b.cElements;
  }
  // The bounds stay in the result even where no elements are read, so an empty array still shows
  // its shape.
  if (psa->pvData == nullptr || count == 0 || depth > kMaxDepth) return v;
  const VARTYPE elemVt = ArrayElementType(psa, static_cast<VARTYPE>(arrayVt & VT_TYPEMASK));
  const std::size_t cb = psa->cbElements;
  const char* data = static_cast<const char*>(psa->pvData);
  v.elements.reserve(count);
  // Elements are taken in memory order, where the first dimension runs fastest. In a 2 by 3 array
  // with lower bounds 0, elements[3] has index 1 in both dimensions. MakeArray writes in the same
  // order.
  for (std::size_t k = 0; k < count; ++k) {
    const char* p = data + k * cb;
    // Where the array's element size disagrees with the type, reading by type could run past the
    // element or miss part of it, so only its bits are recorded.
    if (cb != ElemSize(elemVt)) {
      v.elements.push_back(Value::Raw(elemVt, RawBits(p, cb)));
    } else {
      v.elements.push_back(ReadElement(elemVt, p, depth));
    }
  }
  return v;
}

Value ReadVariantAt(const VARIANT& var, int depth) {
  const VARTYPE vt = var.vt;
  if (depth > kMaxDepth) return Value::Raw(vt, static_cast<unsigned long long>(var.llVal));
  if (vt & VT_BYREF) {
    Value v;
    v.vt = vt;
    v.ref = var.byref;
    const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    // A null reference is recorded with no target, since there is nothing to read behind it.
    if (v.ref != nullptr) {
      if (base & VT_ARRAY) {
        v.target.push_back(ReadArray(*var.pparray, base, depth + 1));
      } else if (ElemSize(base) != 0) {
        // A type of unknown size is not read at all: its address is kept and target stays empty.
        v.target.push_back(ReadElement(base, v.ref, depth));
      }
    }
    return v;
  }
  if (vt & VT_ARRAY) return ReadArray(var.parray, vt, depth);
  // The payload of these two has no meaning and may hold leftovers, so it is not recorded.
  if (vt == VT_EMPTY || vt == VT_NULL) {
    Value v;
    v.vt = vt;
    return v;
  }
  // The members of the VARIANT's union share one address, so &var.llVal serves for every type read
  // here. VT_CY and a bare VT_VARIANT, which is not valid without VT_BYREF, go on to the raw form.
  if (vt != VT_VARIANT && vt != VT_CY && ElemSize(vt) != 0)
    return ReadElement(vt, &var.llVal, depth);
  return Value::Raw(vt, static_cast<unsigned long long>(var.llVal));
}

// Stores element e of array type t at p, which holds zeros. On failure the
// storage may hold a partly built value that the array's destruction frees.
HRESULT WriteElement(VARTYPE t, void* p, const Value& e) {
  // A variant element takes a Value of whatever type, wrapped as it is. The other element types
  // need an exact match below, and WriteByRef does its conversions before it comes here.
  if (t == VT_VARIANT) return MakeVariant(e, static_cast<VARIANT*>(p));
  if (e.vt != t) return E_INVALIDARG;
  switch (t) {
    // Narrowing keeps the low bits: 300 stored as VT_UI1 becomes 44.
    case VT_I1: Store(p, static_cast<int8_t>(e.i)); break;
    case VT_UI1: Store(p, static_cast<uint8_t>(e.i)); break;
    case VT_I2:
    case VT_BOOL: Store(p, static_cast<int16_t>(e.i)); break;
    case VT_UI2: Store(p, static_cast<uint16_t>(e.i)); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: Store(p, static_cast<int32_t>(e.i)); break;
    case VT_UI4:
    case VT_UINT: Store(p, static_cast<uint32_t>(e.i)); break;
    case VT_I8:
    case VT_UI8:
    case VT_CY: Store(p, static_cast<long long>(e.i)); break;
    case VT_R4: Store(p, static_cast<float>(e.r)); break;
    case VT_R8:
    case VT_DATE: Store(p, e.r); break;
    case VT_BSTR: {
      BSTR b = nullptr;
      // A null string stores a null BSTR, while an empty one gets an allocated BSTR of length 0.
      if (!e.isNull) {
        b = SysAllocStringLen(e.s.data(), static_cast<UINT>(e.s.size()));
        if (b == nullptr) return E_OUTOFMEMORY;
      }
      Store(p, b);
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // The stored pointer owns a reference of its own, which is released when the array or
      // variant that holds it is cleared.
      if (e.object != nullptr) e.object->AddRef();
      std::memcpy(p, &e.object, sizeof(void*));
      break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// Builds a new array that the caller owns. A null array is a success with *out left null, so the
// status alone does not tell whether there is an array.
HRESULT MakeArray(const Value& v, SAFEARRAY** out) {
  *out = nullptr;
  if (v.nullArray) return S_OK;
  const VARTYPE elemVt = v.ElementType();
  if (ElemSize(elemVt) == 0) return DISP_E_BADVARTYPE;
  if (v.bounds.empty()) return E_INVALIDARG;
  std::size_t count = 1;
  for (const SAFEARRAYBOUND& b : v.bounds) count *= b.cElements;
  // The bounds must account for exactly the elements given: bounds of 2 and 3 need six. Otherwise
  // the loop below would run past the elements or leave some out.
  if (count != v.elements.size()) return E_INVALIDARG;
  // SafeArrayCreate takes a pointer to non-const bounds, hence the copy.
  std::vector<SAFEARRAYBOUND> bounds(v.bounds);
  ScopedSafeArray psa(SafeArrayCreate(elemVt, static_cast<UINT>(bounds.size()), bounds.data()));
  if (!psa) return E_OUTOFMEMORY;
  void* data = nullptr;
  // Access locks the array, and a locked array cannot be destroyed. The unlock below therefore
  // runs after a failed element too, before psa lets go of the array.
  HRESULT hr = SafeArrayAccessData(psa.Get(), &data);
  if (SUCCEEDED(hr)) {
    const std::size_t cb = psa.Get()->cbElements;
    // Elements not reached after a failure must be null pointers or empty variants, as destroying
    // the array frees what it finds in them.
    std::memset(data, 0, count * cb);
    for (std::size_t k = 0; k < count && SUCCEEDED(hr); ++k)
      hr = WriteElement(elemVt, static_cast<char*>(data) + k * cb, v.elements[k]);
    SafeArrayUnaccessData(psa.Get());
  }
  if (FAILED(hr)) return hr;
  *out = psa.Detach();
  return S_OK;
}

// Builds in tmp and copies to *out only at the end. The old content of *out is overwritten without
// being cleared, so it may be uninitialised but must not own anything.
HRESULT MakeVariantAt(const Value& v, VARIANT* out, int depth) {
  VARIANT tmp;
  std::memset(&tmp, 0, sizeof tmp);
  const VARTYPE vt = v.vt;
  HRESULT hr = S_OK;
  if (depth > kMaxDepth) {
    hr = E_INVALIDARG;
  } else if (vt & VT_BYREF) {
    // Only the address goes in; a target held by the Value is not written through it.
    tmp.byref = v.ref;
  } else if (vt & VT_ARRAY) {
    hr = MakeArray(v, &tmp.parray);
  } else if (vt == VT_EMPTY || vt == VT_NULL) {
    // no payload
  } else if (vt != VT_VARIANT && vt != VT_CY && ElemSize(vt) != 0) {
    hr = WriteElement(vt, &tmp.llVal, v);
  } else {
    // Currency and types unknown here get their eight bytes unchanged. This is how Value::Raw
    // produces a variant of an arbitrary type.
    tmp.llVal = v.i;
  }
  if (FAILED(hr)) {
    // The caller gets an empty variant on failure, which it can clear without harm.
    VariantInit(out);
    return hr;
  }
  tmp.vt = vt;
  *out = tmp;
  return S_OK;
}

// Escapes a wide string for printing: printable ASCII as is, the rest as \x{..}.
void PrintWide(std::ostream& os, const std::wstring& s) {
  os << "L\"";
  for (wchar_t ch : s) {
    const unsigned long c = static_cast<unsigned long>(ch);
    if (ch == L'"' || ch == L'\\') {
      os << '\\' << static_cast<char>(ch);
    } else if (c >= 0x20 && c < 0x7f) {
      os << static_cast<char>(ch);
    } else {
      // Each UTF-16 unit is escaped on its own, and the braces end the number: U+00E9 followed by
      // "a" prints as \x{e9}a. The stream goes back to decimal for what follows.
      os << "\\x{" << std::hex << c << std::dec << "}";
    }
  }
  os << '"';
}

// Formats in a stream of its own so that the base and the fill character do not stick to os. The
// width counts digits after "0x": 0x409 with width 4 prints as 0x0409, and width 0 adds no
// padding.
void PrintHex(std::ostream& os, unsigned long long v, int width) {
  std::ostringstream t;
  t << "0x" << std::hex << std::setw(width) << std::setfill('0') << v;
  os << t.str();
}

void PrintPointer(std::ostream& os, const void* p) {
  if (p == nullptr) {
    os << "null";
  } else {
    PrintHex(os, reinterpret_cast<uintptr_t>(p), 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Value
// ---------------------------------------------------------------------------
static Value Typed(VARTYPE vt) {
  Value v;
  v.vt = vt;
  return v;
}
static Value Integer(VARTYPE vt, long long i) {
  Value v = Typed(vt);
  v.i = i;
  return v;
}
static Value Real(VARTYPE vt, double r) {
  Value v = Typed(vt);
  v.r = r;
  return v;
}

Value Value::Empty() { return Typed(VT_EMPTY); }
Value Value::Null() { return Typed(VT_NULL); }
// Cast to the real width first, so that the Value equals what ReadElement records for the same
// bits: I1(200) holds -56.
Value Value::I1(int v) { return Integer(VT_I1, static_cast<int8_t>(v)); }
Value Value::UI1(unsigned v) { return Integer(VT_UI1, static_cast<uint8_t>(v)); }
Value Value::I2(int v) { return Integer(VT_I2, static_cast<int16_t>(v)); }
Value Value::UI2(unsigned v) { return Integer(VT_UI2, static_cast<uint16_t>(v)); }
Value Value::I4(LONG v) { return Integer(VT_I4, v); }
Value Value::UI4(ULONG v) { return Integer(VT_UI4, v); }
Value Value::I8(long long v) { return Integer(VT_I8, v); }
Value Value::Int(int v) { return Integer(VT_INT, static_cast<int32_t>(v)); }
Value Value::UInt(unsigned v) { return Integer(VT_UINT, static_cast<uint32_t>(v)); }
// VARIANT_TRUE is -1, which is also what ReadElement gets from a true VT_BOOL.
Value Value::Bool(bool v) { return Integer(VT_BOOL, v ? VARIANT_TRUE : VARIANT_FALSE); }
Value Value::R4(float v) { return Real(VT_R4, v); }
Value Value::R8(double v) { return Real(VT_R8, v); }
Value Value::Date(double v) { return Real(VT_DATE, v); }
Value Value::Error(SCODE sc) { return Integer(VT_ERROR, sc); }

// This form ends at the first zero character and turns a null pointer into a null BSTR. The
// std::wstring form keeps inner zeros and cannot express null.
Value Value::Str(const wchar_t* s) {
  Value v = Typed(VT_BSTR);
  if (s == nullptr) {
    v.isNull = true;
  } else {
    v.s = s;
  }
  return v;
}

Value Value::Str(const std::wstring& s) {
  Value v = Typed(VT_BSTR);
  v.s = s;
  return v;
}

// No reference is taken here. The object must live until the Value has been used; WriteElement and
// WriteByRef add a reference for the receiver.
Value Value::Dispatch(IDispatch* p) {
  Value v = Typed(VT_DISPATCH);
  v.object = p;
  return v;
}

Value Value::Unknown(IUnknown* p) {
  Value v = Typed(VT_UNKNOWN);
  v.object = p;
  return v;
}

Value Value::Array(VARTYPE elemVt, LONG lbound, std::vector<Value> elements) {
  SAFEARRAYBOUND b;
  b.lLbound = lbound;
  // The size is read before the elements are moved away in the return.
  b.cElements = static_cast<ULONG>(elements.size());
  return Array(elemVt, std::vector<SAFEARRAYBOUND>{b}, std::move(elements));
}

// Whether the bounds and the number of elements agree is not checked here; MakeArray refuses a
// mismatch with E_INVALIDARG.
Value Value::Array(VARTYPE elemVt, std::vector<SAFEARRAYBOUND> bounds,
                   std::vector<Value> elements) {
  Value v = Typed(static_cast<VARTYPE>(VT_ARRAY | elemVt));
  v.bounds = std::move(bounds);
  v.elements = std::move(elements);
  return v;
}

Value Value::NullArray(VARTYPE elemVt) {
  Value v = Typed(static_cast<VARTYPE>(VT_ARRAY | elemVt));
  v.nullArray = true;
  return v;
}

Value Value::ByRef(VARTYPE vt, void* address) {
  // The address is not read, so target stays empty. Such a Value differs from one that ReadVariant
  // made of the same reference when that one holds a target.
  Value v = Typed(static_cast<VARTYPE>(vt | VT_BYREF));
  v.ref = address;
  return v;
}

Value Value::Raw(VARTYPE vt, unsigned long long bits) {
  return Integer(vt, static_cast<long long>(bits));
}

// Currency comes out unscaled, as its integer count of ten-thousandths: an amount of 1.5 gives
// 15000.
double Value::AsDouble() const { return IsRealType(vt) ? r : static_cast<double>(i); }

const Value& Value::Target() const {
  if (target.empty()) throw std::logic_error("Value has no referenced value");
  return target.front();
}

// Compares strictly by type, without conversion: I2(1) and I4(1) differ. Fields that the type does
// not use are ignored.
bool operator==(const Value& a, const Value& b) {
  if (a.vt != b.vt) return false;
  if (a.vt & VT_BYREF) return a.ref == b.ref && a.target == b.target;
  if (a.vt & VT_ARRAY) {
    if (a.nullArray != b.nullArray) return false;
    if (a.nullArray) return true;
    if (a.bounds.size() != b.bounds.size()) return false;
    for (std::size_t d = 0; d < a.bounds.size(); ++d) {
      // The lower bound counts too: the same elements starting at 0 and at 1 are different arrays
      // to a caller that indexes them.
      if (a.bounds[d].cElements != b.bounds[d].cElements ||
          a.bounds[d].lLbound != b.bounds[d].lLbound)
        return false;
    }
    return a.elements == b.elements;
  }
  if (a.vt == VT_EMPTY || a.vt == VT_NULL) return true;
  // NaN is never equal to itself in C++, but a recorded NaN should match an expected one.
  if (IsRealType(a.vt)) return a.r == b.r || (std::isnan(a.r) && std::isnan(b.r));
  if (a.vt == VT_BSTR) return a.isNull == b.isNull && (a.isNull || a.s == b.s);
  if (IsObjectType(a.vt)) return a.object == b.object;
  return a.i == b.i;
}

std::string TypeName(VARTYPE vt) {
  std::string out = platform_ole::VarTypeFlagsText(vt);
  const VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  if (const char* name = platform_ole::VarTypeName(base)) {
    out += name;
  } else {
    std::ostringstream t;
    PrintHex(t, base, 0);
    out += t.str();
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
  const VARTYPE vt = v.vt;
  os << TypeName(vt);
  if (vt & VT_BYREF) {
    os << '@';
    PrintPointer(os, v.ref);
    os << " -> ";
    if (v.target.empty()) {
      os << '?';
    } else {
      os << v.target.front();
    }
    return os;
  }
  if (vt & VT_ARRAY) {
    if (v.nullArray) return os << "(null)";
    os << '[';
    // Each dimension prints as count@lower bound, so three elements starting at 1 show as [3@1].
    for (std::size_t d = 0; d < v.bounds.size(); ++d)
      os << (d ? "," : "") << v.bounds[d].cElements << '@' << v.bounds[d].lLbound;
    os << "]{";
    for (std::size_t k = 0; k < v.elements.size(); ++k) os << (k ? ", " : "") << v.elements[k];
    return os << '}';
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return os;
    case VT_BOOL:
      // A boolean holding neither of the two OLE values prints as a number, so a caller that sends
      // 1 for true shows up as (1).
      if (v.i == VARIANT_TRUE) return os << "(true)";
      if (v.i == VARIANT_FALSE) return os << "(false)";
      return os << '(' << v.i << ')';
    case VT_ERROR:
      os << '(';
      // Cast to 32 bits first: a failure code is negative in i and would otherwise print with
      // sixteen digits.
      PrintHex(os, static_cast<uint32_t>(v.i), 8);
      return os << ')';
    case VT_UI8: return os << '(' << static_cast<unsigned long long>(v.i) << ')';
    case VT_BSTR:
      if (v.isNull) return os << "(null)";
      os << '(';
      PrintWide(os, v.s);
      return os << ')';
    case VT_DISPATCH:
    case VT_UNKNOWN:
      os << '(';
      PrintPointer(os, v.object);
      return os << ')';
    default: break;
  }
  if (IsRealType(vt)) {
    std::ostringstream t;
    t.imbue(std::locale::classic());  // '.' whatever the host's global locale
    // Seventeen significant digits tell two different doubles apart. The price is longer text: 0.1
    // prints as 0.10000000000000001.
    t << std::setprecision(17) << v.r;
    return os << '(' << t.str() << ')';
  }
  if (IsIntegerType(vt)) return os << '(' << v.i << ')';
  // What is left is currency and types this code cannot read, so the full 64 bits are shown.
  os << " bits=";
  PrintHex(os, static_cast<unsigned long long>(v.i), 16);
  return os;
}

void PrintTo(const Value& v, std::ostream* os) { *os << v; }

std::ostream& operator<<(std::ostream& os, const RecordedArg& a) {
  // Here a.value is what stood behind the reference, so the reference type and its address are
  // printed from the argument itself.
  if (a.vt & VT_BYREF) {
    os << TypeName(a.vt) << '@';
    PrintPointer(os, a.byref);
    return os << " -> " << a.value;
  }
  if (a.vt != a.value.vt) os << "sent " << TypeName(a.vt) << " as ";
  return os << a.value;
}

void PrintTo(const RecordedArg& a, std::ostream* os) { *os << a; }

std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << "Call{dispid=" << c.dispid << " flags=" << c.flags << " lcid=";
  PrintHex(os, c.lcid, 4);
  os << " args=[";
  for (std::size_t k = 0; k < c.args.size(); ++k) os << (k ? ", " : "") << c.args[k];
  os << "] named=[";
  for (std::size_t k = 0; k < c.named.size(); ++k) os << (k ? ", " : "") << c.named[k];
  os << "] result=" << (c.hadResult ? "yes" : "no")
     << " excepinfo=" << (c.hadExcepInfo ? "yes" : "no")
     << " argerr=" << (c.hadArgErr ? "yes" : "no") << " answered=";
  PrintHex(os, static_cast<uint32_t>(c.answered), 8);
  return os << '}';
}

void PrintTo(const Call& c, std::ostream* os) { *os << c; }

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
HRESULT MakeVariant(const Value& v, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  return MakeVariantAt(v, out, 0);
}

Value ReadVariant(const VARIANT& v) { return ReadVariantAt(v, 0); }

// ---------------------------------------------------------------------------
// Answer
// ---------------------------------------------------------------------------
Answer Answer::Ok(Value result) {
  Answer a;
  a.result = std::move(result);
  return a;
}

Answer Answer::Fail(HRESULT hr) {
  Answer a;
  a.hr = hr;
  return a;
}

Answer Answer::Exception(SCODE scode, const wchar_t* description, WORD wCode,
                         const wchar_t* source) {
  Answer a;
  // This status tells a caller of Invoke to look into its EXCEPINFO; Respond fills that only if
  // the caller passed one.
  a.hr = DISP_E_EXCEPTION;
  ExceptionFill e;
  e.scode = scode;
  e.wCode = wCode;
  // A null text leaves the optional empty and gives a null BSTR, while L"" gives an allocated
  // empty one.
  if (description != nullptr) e.description = std::wstring(description);
  if (source != nullptr) e.source = std::wstring(source);
  a.exception = std::move(e);
  return a;
}

// callerIndex counts in the order the caller wrote the arguments, with the first as 0; Respond
// maps it to the reversed rgvarg. Writes are applied in the order they were added.
Answer& Answer::Write(std::size_t callerIndex, Value v) {
  ByRefWrite w;
  w.index = callerIndex;
  w.value = std::move(v);
  writes.push_back(std::move(w));
  return *this;
}

Answer& Answer::Result(Value v) {
  result = std::move(v);
  return *this;
}

Answer& Answer::ResultOnFailure(Value v) {
  result = std::move(v);
  // Without this flag Respond leaves the caller's result variable alone when the status is a
  // failure.
  storeResultOnFailure = true;
  return *this;
}

// Adds exception details if there are none, but leaves hr as it is. The texts then reach the
// caller only when it calls the fill-in function.
Answer& Answer::Deferred() {
  if (!exception) exception.emplace();
  exception->deferred = true;
  return *this;
}

Answer& Answer::HelpFile(const wchar_t* file, DWORD context) {
  if (!exception) exception.emplace();
  if (file != nullptr) {
    exception->helpFile = std::wstring(file);
  } else {
    exception->helpFile.reset();
  }
  exception->helpContext = context;
  return *this;
}

// The index is passed on unchanged, so it is a position in rgvarg and not in the caller's order as
// in Write.
Answer& Answer::ArgErr(UINT index) {
  argErr = index;
  return *this;
}

// ---------------------------------------------------------------------------
// FakeServer
// ---------------------------------------------------------------------------
namespace {

HRESULT AllocOptional(const std::optional<std::wstring>& s, BSTR* out) {
  *out = nullptr;
  if (!s) return S_OK;
  *out = SysAllocStringLen(s->data(), static_cast<UINT>(s->size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Fills *out (all fields) from e, ignoring e.deferred. On failure *out holds
// zeros and nothing stays allocated.
HRESULT BuildExcepInfo(const ExceptionFill& e, EXCEPINFO* out) {
  std::memset(out, 0, sizeof *out);
  // The three holders keep the strings until all allocations have succeeded, so a failure of the
  // third also frees the first two.
  ScopedBstr source;
  ScopedBstr description;
  ScopedBstr helpFile;
  if (FAILED(AllocOptional(e.source, source.Out())) ||
      FAILED(AllocOptional(e.description, description.Out())) ||
      FAILED(AllocOptional(e.helpFile, helpFile.Out())))
    return E_OUTOFMEMORY;
  out->wCode = e.wCode;
  out->scode = e.scode;
  out->bstrSource = source.Detach();
  out->bstrDescription = description.Detach();
  out->bstrHelpFile = helpFile.Detach();
  out->dwHelpContext = e.helpContext;
  return S_OK;
}

void ReleaseObject(IUnknown* p) {
  if (p != nullptr) p->Release();
}

// Writes v into the by-reference argument arg. DISP_E_TYPEMISMATCH when the
// write cannot be applied; E_OUTOFMEMORY (or MakeVariant's status) when the
// new value cannot be built, in which case the argument is unchanged.
HRESULT WriteByRef(VARIANT& arg, const Value& v) {
  // A missing reference cannot be written through. For the types below, the new value is built
  // before the old one is freed, which keeps the argument intact when building fails.
  if (!(arg.vt & VT_BYREF) || arg.byref == nullptr) return DISP_E_TYPEMISMATCH;
  const VARTYPE base = static_cast<VARTYPE>(arg.vt & ~VT_BYREF);
  void* p = arg.byref;
  if (IsIntegerType(base)) {
    if (!IsIntegerType(v.vt)) return DISP_E_TYPEMISMATCH;
    Value converted = v;
    // WriteElement insists on equal types, so the copy is relabelled first. The low bits are kept:
    // 70000 written to a VT_I2 becomes 4464.
    converted.vt = base;
    return WriteElement(base, p, converted);
  }
  if (IsRealType(base)) {
    // Integers may be written to a real argument, but a real is refused for an integer one, where
    // its fraction would be lost.
    if (!IsRealType(v.vt) && !IsIntegerType(v.vt)) return DISP_E_TYPEMISMATCH;
    Value converted = Real(base, v.AsDouble());
    return WriteElement(base, p, converted);
  }
  if (base == VT_BSTR) {
    if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    BSTR fresh = nullptr;
    if (!v.isNull) {
      fresh = SysAllocStringLen(v.s.data(), static_cast<UINT>(v.s.size()));
      if (fresh == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(*arg.pbstrVal);
    *arg.pbstrVal = fresh;
    return S_OK;
  }
  if (IsObjectType(base)) {
    if (!IsObjectType(v.vt)) return DISP_E_TYPEMISMATCH;
    IUnknown* old = nullptr;
    std::memcpy(&old, p, sizeof old);
    // The new reference is added before the old one is released: if both are the same object, its
    // last reference could go in between.
    if (v.object != nullptr) v.object->AddRef();
    std::memcpy(p, &v.object, sizeof(void*));
    ReleaseObject(old);
    return S_OK;
  }
  if (base & VT_ARRAY) {
    // The whole array type must match, since elements are not converted one by one.
    if (v.vt != base) return DISP_E_TYPEMISMATCH;
    SAFEARRAY* fresh = nullptr;
    const HRESULT hr = MakeArray(v, &fresh);
    if (FAILED(hr)) return hr;
    if (*arg.pparray != nullptr) SafeArrayDestroy(*arg.pparray);
    *arg.pparray = fresh;
    return S_OK;
  }
  if (base == VT_VARIANT) {
    VARIANT fresh;
    const HRESULT hr = MakeVariant(v, &fresh);
    if (FAILED(hr)) return hr;
    // A variant argument may change its type, so what it held is cleared according to its old type
    // before the new content is copied in.
    VariantClear(arg.pvarVal);
    *arg.pvarVal = fresh;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

FakeServer::FakeServer() = default;
FakeServer::~FakeServer() = default;

// Queued answers are used once each, oldest first, and go before those set with On, whatever
// member the call names.
void FakeServer::Push(Answer a) { queue_.push_back(std::move(a)); }

// Flags 0 makes the entry a fallback for calls to this dispid whose exact flags have no entry.
void FakeServer::On(DISPID dispid, Answer a) { On(dispid, 0, std::move(a)); }

void FakeServer::On(DISPID dispid, WORD flags, Answer a) {
  // A second answer for the same dispid and flags replaces the first, and it stays in force for
  // repeated calls.
  byDispid_[std::make_pair(dispid, flags)] = std::move(a);
}

void FakeServer::SetDefault(Answer a) { default_ = std::move(a); }

void FakeServer::SetHandler(Handler h) { handler_ = std::move(h); }

const Call& FakeServer::LastCall() const {
  if (calls_.empty()) throw std::logic_error("FakeServer received no call");
  return calls_.back();
}

STDMETHODIMP FakeServer::QueryInterface(REFIID riid, void** ppv) {
  // Counted before the checks, so refused requests are included.
  ++qiCount_;
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeServer::AddRef() {
  ++addRefCount_;
  return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) FakeServer::Release() {
  ++releaseCount_;
  // The object is never deleted here, as the test owns it. refs_ may go below zero when a caller
  // releases too often, while the returned count stops at 0.
  --refs_;
  return refs_ > 0 ? static_cast<ULONG>(refs_) : 0;
}

STDMETHODIMP FakeServer::GetTypeInfoCount(UINT* pctinfo) {
  // Zero says that there is no type information, so callers have to work with dispids;
  // GetIDsOfNames is not offered either.
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

STDMETHODIMP FakeServer::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FakeServer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// popped is storage lent by the caller: a queued answer leaves the queue at once, and the returned
// reference needs somewhere for it to live. Other answers are returned in place and are not used
// up.
const Answer& FakeServer::Choose(DISPID dispid, WORD flags, Answer& popped) {
  if (!queue_.empty()) {
    popped = std::move(queue_.front());
    queue_.pop_front();
    return popped;
  }
  auto it = byDispid_.find(std::make_pair(dispid, flags));
  // The exact flags are tried first and the entry for flags 0 second; the default answers only
  // when both are absent.
  if (it == byDispid_.end()) it = byDispid_.find(std::make_pair(dispid, WORD{0}));
  if (it != byDispid_.end()) return it->second;
  return default_;
}

STDMETHODIMP FakeServer::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                UINT* puArgErr) {
  std::size_t index = 0;
  HRESULT invalid = S_OK;
  Handler handler;
  // A C++ exception must not cross the COM boundary, so running out of memory while recording
  // becomes a status.
  try {
    Call c;
    c.dispid = dispIdMember;
    c.flags = wFlags;
    c.lcid = lcid;
    c.riid = riid;
    c.hadResult = pVarResult != nullptr;
    c.hadExcepInfo = pExcepInfo != nullptr;
    c.hadArgErr = puArgErr != nullptr;
    if (pDispParams == nullptr) {
      invalid = E_POINTER;
    } else {
      const UINT n = pDispParams->cArgs;
      const UINT named = pDispParams->cNamedArgs;
      if (n > 0 && pDispParams->rgvarg == nullptr) {
        invalid = E_POINTER;
      } else {
        c.args.reserve(n);
        for (UINT k = 0; k < n; ++k) {
          // COM passes arguments last to first, and they are recorded in the caller's order. With
          // three arguments, k = 0 reads rgvarg[2].
          const VARIANT& arg = pDispParams->rgvarg[n - 1 - k];
          RecordedArg rec;
          rec.vt = arg.vt;
          Value v = ReadVariant(arg);
          if (arg.vt & VT_BYREF) {
            rec.byref = v.ref;
            // The value behind the reference is copied now, before an answer can overwrite it.
            if (!v.target.empty()) rec.value = std::move(v.target.front());
          } else {
            rec.value = std::move(v);
          }
          c.args.push_back(std::move(rec));
        }
      }
      if (named > 0 && pDispParams->rgdispidNamedArgs == nullptr) {
        invalid = E_POINTER;
      } else if (named > 0) {
        // Named dispids keep the order in which they were passed; only the arguments are reversed.
        c.named.assign(pDispParams->rgdispidNamedArgs, pDispParams->rgdispidNamedArgs + named);
      }
      // Named arguments are part of cArgs, so there cannot be more of them than arguments.
      if (SUCCEEDED(invalid) && named > n) invalid = E_INVALIDARG;
    }
    // A malformed call is recorded as well, with its error as the answer, but it returns below
    // before a queued answer is used up.
    c.answered = invalid;
    // An index is kept instead of a reference, because calls made while answering append to
    // calls_.
    index = calls_.size();
    calls_.push_back(std::move(c));
    // A copy, so that a handler may replace itself while it runs.
    if (SUCCEEDED(invalid)) handler = handler_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(invalid)) return invalid;

  const InvokeParams params{dispIdMember, &riid,      lcid,       wFlags,
                            pDispParams,  pVarResult, pExcepInfo, puArgErr};
  HRESULT hr;
  if (handler) {
    // The handler may call back into this server, so it gets its own copy.
    const Call copy = calls_[index];
    hr = handler(copy, params);
  } else {
    // Must outlive Respond, which reads the answer through the reference that Choose returns.
    Answer popped;
    hr = Respond(Choose(dispIdMember, wFlags, popped), params);
  }
  // The handler may have shortened the list of calls, so the entry is checked before it is marked.
  if (index < calls_.size()) calls_[index].answered = hr;
  return hr;
}

HRESULT FakeServer::Respond(const Answer& a, const InvokeParams& p) {
  const UINT n = p.params != nullptr ? p.params->cArgs : 0;
  // By-reference writes take effect one by one, and those already made stay if a later step fails.
  // The result and the exception details are first built in locals and reach the caller only when
  // both are complete.
  for (const ByRefWrite& w : a.writes) {
    HRESULT hr = DISP_E_TYPEMISMATCH;
    if (w.index < n) hr = WriteByRef(p.params->rgvarg[n - 1 - w.index], w.value);
    if (FAILED(hr)) {
      // The position reported is the one in rgvarg: with three arguments, a mismatch in caller
      // index 0 gives 2. An index beyond the arguments has no position to report.
      if (hr == DISP_E_TYPEMISMATCH && p.argErr != nullptr && w.index < n)
        *p.argErr = static_cast<UINT>(n - 1 - w.index);
      return hr;
    }
  }

  ScopedVariant result;
  const bool storeResult = p.result != nullptr && (SUCCEEDED(a.hr) || a.storeResultOnFailure);
  if (storeResult) {
    const HRESULT hr = MakeVariant(a.result, result.Get());
    if (FAILED(hr)) return hr;
  }

  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  const bool fillException = a.exception.has_value() && p.excepInfo != nullptr;
  if (fillException) {
    if (a.exception->deferred) {
      try {
        // The record holds its own copy of the details, since a queued answer is gone when Invoke
        // returns. The server owns the record and must outlive the caller's use of the fill-in
        // function.
        deferred_.push_back(
            std::unique_ptr<DeferredRecord>(new DeferredRecord{this, *a.exception}));
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      info.pvReserved = deferred_.back().get();
      info.pfnDeferredFillIn = &FakeServer::DeferredFillIn;
    } else {
      const HRESULT hr = BuildExcepInfo(*a.exception, &info);
      if (FAILED(hr)) return hr;
    }
  }

  // The caller's variable is overwritten without being cleared, as Invoke expects it to be empty;
  // from here the caller owns the content.
  if (storeResult) *p.result = result.Detach();
  if (fillException) *p.excepInfo = info;
  if (a.argErr && p.argErr != nullptr) *p.argErr = *a.argErr;
  return a.hr;
}

// COM calls this with nothing but the EXCEPINFO, so the record and its server are found through
// pvReserved.
HRESULT STDAPICALLTYPE FakeServer::DeferredFillIn(EXCEPINFO* info) {
  if (info == nullptr) return E_POINTER;
  DeferredRecord* rec = static_cast<DeferredRecord*>(info->pvReserved);
  if (rec == nullptr) return E_UNEXPECTED;
  ++rec->owner->deferredFills_;
  // Built apart from *info, as BuildExcepInfo zeroes its target first. On failure pvReserved
  // therefore survives and the call can be repeated; after a success it is null, and a repeat
  // gives E_UNEXPECTED.
  EXCEPINFO filled;
  const HRESULT hr = BuildExcepInfo(rec->fill, &filled);
  if (FAILED(hr)) return hr;
  *info = filled;
  return S_OK;
}

}  // namespace vardel_testing
