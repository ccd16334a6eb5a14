/*
 * Turns the bytes of a fuzz input into the answers of an automation server and into arguments for
 * the members that call it. Each choice is drawn from a Bytes cursor, so one draw more or less
 * shifts the meaning of what follows. FuzzServer::Invoke first checks how the call was made, then
 * draws a status, by-reference writes, a result and exception details, and has ValueMaker build
 * the values. ValueMaker also owns the targets of by-reference variants, so it has to outlive the
 * calls that see them. A broken rule ends the process through Finding.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/alloc_control.h"

namespace vardel_fuzz {

// Aborting stops the run at the input that broke the rule, and it lets callers with a return type
// end on this call.
void Finding(const char* what) {
  std::fprintf(stderr, "\n*** finding: %s\n", what);
  std::abort();
}

// --- Bytes ---------------------------------------------------------------------

uint8_t Bytes::U8() { return at_ < size_ ? data_[at_++] : 0; }

uint16_t Bytes::U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }

uint32_t Bytes::U32() {
  return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16);
}

uint64_t Bytes::U64() {
  return static_cast<uint64_t>(U32()) | (static_cast<uint64_t>(U32()) << 32);
}

// U8 gives 0 past the end, so a short input zero-fills the rest: with 3 bytes left and n = 8, five
// zeros follow. With n = 0 the pointer is not touched, so an empty buffer's null pointer will do.
void Bytes::Fill(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < n; ++i) p[i] = U8();
}

// --- CountedObject ----------------------------------------------------------------

HRESULT CountedObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Even a supported interface is refused now and then, with *ppv already null. Without bytes,
  // outside an input, the object answers by the plain rules.
  if (bytes_ && bytes_->OneIn(8)) return bytes_->OneIn(2) ? E_NOINTERFACE : E_FAIL;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  // The pointer handed out carries its own reference, which the caller has to release.
  AddRef();
  return S_OK;
}

ULONG CountedObject::AddRef() { return static_cast<ULONG>(++refs_); }

// The count only measures balance and nothing is deleted here: from 2 it drops to 1, and a release
// at 1 is a finding.
ULONG CountedObject::Release() {
  // The owner's reference is never handed to the library.
  if (refs_ <= 1) Finding("an object was released more often than it was referenced");
  return static_cast<ULONG>(--refs_);
}

// A caller that works with fixed DISPIDs needs neither type information nor names, so this member
// and the two below end the run.
HRESULT CountedObject::GetTypeInfoCount(UINT*) {
  Finding("the library asked for type information");
}

HRESULT CountedObject::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  Finding("the library asked for type information");
}

HRESULT CountedObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  Finding("the library asked for names");
}

// Serves the object that is merely passed around; FuzzServer has its own Invoke. The platform's
// value probe is turned away as by an object with no default property, and any other call is a
// finding.
HRESULT CountedObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO*, UINT*) {
  // VariantChangeType asks an object that came back where a scalar or a
  // string was expected for its value; this object has none.
  if (dispid == DISPID_VALUE && flags == DISPATCH_PROPERTYGET && params && params->cArgs == 0 &&
      result && result->vt == VT_EMPTY)
    return DISP_E_MEMBERNOTFOUND;
  Finding("the library called an object that it only handed on");
}

// --- ValueMaker -------------------------------------------------------------------

struct ValueMaker::Storage {
  // Large and aligned enough for each type in kScalarTypes, up to DECIMAL, so one buffer can back
  // any by-reference scalar.
  alignas(16) unsigned char raw[sizeof(DECIMAL) > 16 ? sizeof(DECIMAL) : 16] = {};
  BSTR string = nullptr;
  IDispatch* object = nullptr;  // borrowed: the objects outlive every call
  SAFEARRAY* array = nullptr;
  VARIANT variant;
  Storage() { VariantInit(&variant); }
  // By-reference variants do not own their targets, so these are freed here. The object gets no
  // Release because it was stored without an AddRef.
  ~Storage() {
    SysFreeString(string);
    if (array) SafeArrayDestroy(array);
    VariantClear(&variant);
  }
};

ValueMaker::ValueMaker(Bytes& bytes, CountedObject& server, CountedObject& child)
    : bytes_(bytes), server_(server), child_(child) {}

ValueMaker::~ValueMaker() = default;  // here, where Storage is complete

namespace {

// Texts that the conversions read as numbers, booleans or nearly so.
const wchar_t* const kTexts[] = {L"0",
                                 L"-1",
                                 L"12",
                                 L" 3.5 ",
                                 L"2147483647",
                                 L"2147483648",
                                 L"-2147483649",
                                 L"4294967295",
                                 L"&HFF",
                                 L"&o777",
                                 L"&H",
                                 L"1e400",
                                 L"1e-400",
                                 L"-0",
                                 L"0.5",
                                 L"2.5",
                                 L"true",
                                 L"False",
                                 L"1.e5",
                                 L"+.5",
                                 L"e5",
                                 L"123456789012345678901234567890",
                                 L"9223372036854775807",
                                 L"-9223372036854775808",
                                 L"18446744073709551616",
                                 L"1d3"};

// The halves show how a conversion rounds (1.5 and 2.5 both give 2 when rounding to even), others
// sit at the limits of the integer types, and 3.5e38 is just beyond the largest float.
const double kReals[] = {0.0,
                         -0.0,
                         0.5,
                         1.5,
                         2.5,
                         -2.5,
                         32767.5,
                         -32768.5,
                         2147483647.5,
                         -2147483648.5,
                         4294967295.5,
                         9.2233720368547758e18,
                         1.8446744073709552e19,
                         1e300,
                         -1e300,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(),
                         3.4028235e38,
                         3.5e38,
                         2958465.9999,
                         -657434.5};

// None of these holds a pointer, so ByReference may back them with random bytes.
const VARTYPE kScalarTypes[] = {VT_I1,  VT_UI1,  VT_I2,   VT_UI2, VT_BOOL,   VT_I4,
                                VT_UI4, VT_INT,  VT_UINT, VT_R4,  VT_ERROR,  VT_R8,
                                VT_CY,  VT_DATE, VT_I8,   VT_UI8, VT_DECIMAL};

// Unlike kScalarTypes this list has types that own something, such as strings, objects and
// variants; FillElement has to build those instead of drawing their bits.
const VARTYPE kElementTypes[] = {VT_I1,      VT_UI1,     VT_I2,     VT_UI2, VT_BOOL,  VT_I4,
                                 VT_UI4,     VT_INT,     VT_UINT,   VT_R4,  VT_ERROR, VT_R8,
                                 VT_CY,      VT_DATE,    VT_I8,     VT_UI8, VT_BSTR,  VT_DISPATCH,
                                 VT_UNKNOWN, VT_VARIANT, VT_DECIMAL};

template <class T, std::size_t N>
constexpr unsigned CountOf(const T (&)[N]) {
  return static_cast<unsigned>(N);
}

// Types whose payload is, or may be read as, a pointer.
bool PointsSomewhere(VARTYPE base) {
  // A drawn type with random payload must not be one of these, or clearing or converting the
  // variant would follow eight random bytes as an address.
  switch (base) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case 26:  // VT_PTR
    case 27:  // VT_SAFEARRAY
    case 28:  // VT_CARRAY
    case 29:  // VT_USERDEFINED
    case 30:  // VT_LPSTR
    case 31:  // VT_LPWSTR
    case 36:  // VT_RECORD
    case 37:  // VT_INT_PTR
    case 38:  // VT_UINT_PTR
      return true;
    default: return base >= 64;  // the property-set types: blobs, streams, storages, clipboard data
  }
}

}  // namespace

// The caller owns the result. Null is a valid empty BSTR, so it is one of the answers, and a
// failed allocation looks the same.
BSTR ValueMaker::String() {
  switch (bytes_.Below(8)) {
    case 0: return nullptr;
    case 1: return SysAllocString(L"");
    case 2:
    case 3: return SysAllocString(kTexts[bytes_.Below(CountOf(kTexts))]);
    default: {
      // At most 47, which the buffer holds. A length such as 7 makes a BSTR that does not end on a
      // whole character.
      const unsigned length = bytes_.Below(48);  // bytes: odd counts too
      unsigned char buffer[48];
      bytes_.Fill(buffer, length);
      return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(buffer), length);
    }
  }
}

// Pass true when the pointer goes into a variant or array that will release it, false when it is
// only borrowed. Null is one of the three outcomes and takes no reference.
IDispatch* ValueMaker::Object(bool addRef) {
  CountedObject* object = nullptr;
  switch (bytes_.Below(3)) {
    case 1: object = &server_; break;
    case 2: object = &child_; break;
    default: return nullptr;
  }
  if (addRef) object->AddRef();
  return object;
}

// Writes over the element without freeing anything, so it must be fresh memory. Strings and
// objects put there belong to the array or variant around it.
void ValueMaker::FillElement(VARTYPE vt, void* element, std::size_t size, int depth) {
  switch (vt) {
    case VT_BSTR: *static_cast<BSTR*>(element) = String(); break;
    case VT_DISPATCH: *static_cast<IDispatch**>(element) = Object(true); break;
    case VT_UNKNOWN: *static_cast<IUnknown**>(element) = Object(true); break;
    case VT_VARIANT:
      // From depth 2 on, the element stays as it was allocated, which ends the nesting of variants
      // in arrays in variants.
      if (depth < 2) Variant(static_cast<VARIANT*>(element), depth + 1);
      break;
    case VT_R8:
    case VT_DATE:
      // Random bits rarely hit a rounding edge or a type's limit, so half the draws come from the
      // table.
      if (bytes_.OneIn(2)) {
        const double d = kReals[bytes_.Below(CountOf(kReals))];
        std::memcpy(element, &d, sizeof d);
      } else {
        bytes_.Fill(element, 8);
      }
      break;
    default:
      bytes_.Fill(element, size);  // plain bits
      break;
  }
}

// Returns null when an allocation fails, but *elementType is set before that, so the caller can
// still form an array type around the null pointer.
SAFEARRAY* ValueMaker::Array(int depth, VARTYPE* elementType) {
  VARTYPE vt;
  // Picks 0 to 4 give strings and 5 to 8 longs; the other seven of the sixteen choose from the
  // whole table.
  const unsigned pick = bytes_.Below(16);
  if (pick < 5) {
    vt = VT_BSTR;
  } else if (pick < 9) {
    vt = VT_I4;
  } else {
    vt = kElementTypes[bytes_.Below(CountOf(kElementTypes))];
  }
  *elementType = vt;

  // Forms 0 to 7 are ordinary one-dimensional arrays, 8 has no data, 9 has no element type, and 10
  // and 11 have two or three dimensions, the most that bounds can hold.
  const unsigned form = bytes_.Below(12);
  UINT dims = 1;
  if (form >= 10) dims = 2 + bytes_.Below(2);
  SAFEARRAYBOUND bounds[3];
  for (UINT i = 0; i < dims; ++i) {
    // Zero to five elements per dimension: empty arrays occur, and three dimensions stay at 125
    // elements or fewer.
    bounds[i].cElements = bytes_.Below(6);
    switch (bytes_.Below(8)) {
      case 3: bounds[i].lLbound = 1; break;
      case 4: bounds[i].lLbound = -1; break;
      case 5: bounds[i].lLbound = static_cast<LONG>(bytes_.U32()); break;
      case 6:  // the upper bound at the end of the range, or one past it
        bounds[i].lLbound =
            static_cast<LONG>(int64_t{INT32_MAX} - bounds[i].cElements + 1 - bytes_.Below(2));
        break;
      case 7: bounds[i].lLbound = INT32_MIN; break;
      default: bounds[i].lLbound = 0; break;
    }
  }

  SAFEARRAY* psa = nullptr;
  if (form == 8) {
    // A descriptor without data: any element count, nothing to read.
    if (FAILED(SafeArrayAllocDescriptorEx(vt, dims, &psa))) return nullptr;
    for (UINT i = 0; i < dims; ++i) {
      psa->rgsabound[i] = bounds[i];
      // This form returns before the fill loop and pvData stays null, so a count as high as
      // 4294967295 costs no memory.
      if (bytes_.OneIn(2)) psa->rgsabound[i].cElements = bytes_.U32();
    }
    return psa;
  }
  if (form == 9) {
    // No element type recorded, and an element size of its own.
    static const ULONG kSizes[] = {1, 2, 4, 8, 16};
    if (FAILED(SafeArrayAllocDescriptor(dims, &psa))) return nullptr;
    // The element size and the bounds must be in place before SafeArrayAllocData, which works out
    // the size of the data block from them.
    psa->cbElements = kSizes[bytes_.Below(5)];
    for (UINT i = 0; i < dims; ++i) psa->rgsabound[i] = bounds[i];
    if (FAILED(SafeArrayAllocData(psa))) {
      // There is no data block yet, so only the descriptor is freed.
      SafeArrayDestroyDescriptor(psa);
      return nullptr;
    }
    // The label makes FillElement write plain bits of cbElements length, be it 1 or 16. Strings or
    // objects would leak here, as an array without a type does not free its elements.
    vt = VT_I4;
    *elementType = vt;
  } else {
    psa = SafeArrayCreate(vt, dims, bounds);
    if (!psa) return nullptr;
  }

  // The elements are filled as one flat block: bounds of 2 and 3 give 6, and a dimension of 0
  // gives 0, so nothing is written.
  std::size_t count = 1;
  for (UINT i = 0; i < dims; ++i) count *= psa->rgsabound[i].cElements;
  auto* data = static_cast<unsigned char*>(psa->pvData);
  for (std::size_t i = 0; i < count; ++i)
    FillElement(vt, data + i * psa->cbElements, psa->cbElements, depth);
  return psa;
}

// VariantClear leaves the target of a by-reference variant alone, so the target lives in a Storage
// that the maker keeps until it is destroyed.
void ValueMaker::ByReference(VARIANT* out, int depth) {
  // The vector holds pointers, so a Storage keeps its address when the vector grows. That matters
  // below, where building a nested value may add to storage_ while s and addresses into it are in
  // use.
  storage_.push_back(std::make_unique<Storage>());
  Storage& s = *storage_.back();
  switch (bytes_.Below(6)) {
    case 0:
      s.string = String();
      out->pbstrVal = &s.string;
      out->vt = VT_BYREF | VT_BSTR;
      return;
    case 1:
      s.object = Object(false);
      out->ppdispVal = &s.object;
      // One slot serves both types, since an IDispatch pointer can be read as the IUnknown pointer
      // it derives from.
      out->vt = static_cast<VARTYPE>(VT_BYREF | (bytes_.OneIn(2) ? VT_DISPATCH : VT_UNKNOWN));
      return;
    case 2:
      // At the depth limit the target stays the empty variant that Storage set up, which is still
      // valid to point at.
      if (depth < 2) Variant(&s.variant, depth + 1);
      out->pvarVal = &s.variant;
      out->vt = VT_BYREF | VT_VARIANT;
      return;
    case 3: {
      VARTYPE element = VT_I4;
      // If the array cannot be made, s.array is null and the variant points at a null array
      // pointer.
      s.array = Array(depth + 1, &element);
      out->pparray = &s.array;
      out->vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element);
      return;
    }
    default: {
      // The whole buffer is filled before the type is drawn, so whichever scalar is chosen finds
      // its bytes set.
      bytes_.Fill(s.raw, sizeof s.raw);
      out->byref = s.raw;
      out->vt = static_cast<VARTYPE>(VT_BYREF | kScalarTypes[bytes_.Below(CountOf(kScalarTypes))]);
      return;
    }
  }
}

// Overwrites *out without clearing it, so it must own nothing on entry; WriteByReference clears
// its target first. Afterwards the variant owns its string, object or array, and its holder has to
// clear it. Cases that share a body make that type more frequent.
void ValueMaker::Variant(VARIANT* out, int depth) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  switch (bytes_.Below(30)) {
    case 0: out->vt = VT_EMPTY; break;
    case 1: out->vt = VT_NULL; break;
    case 2:
      out->vt = VT_I1;
      out->cVal = static_cast<CHAR>(bytes_.U8());
      break;
    case 3:
      out->vt = VT_UI1;
      out->bVal = bytes_.U8();
      break;
    case 4:
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(bytes_.U16());
      break;
    case 5:
      out->vt = VT_UI2;
      out->uiVal = bytes_.U16();
      break;
    case 6:
    case 7:
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(bytes_.U32());
      break;
    case 8:
      out->vt = VT_UI4;
      out->ulVal = bytes_.U32();
      break;
    case 9:
      out->vt = VT_INT;
      out->intVal = static_cast<INT>(bytes_.U32());
      break;
    case 10:
      out->vt = VT_UINT;
      out->uintVal = bytes_.U32();
      break;
    case 11:
      out->vt = VT_I8;
      out->llVal = static_cast<LONGLONG>(bytes_.U64());
      break;
    case 12:
      out->vt = VT_UI8;
      out->ullVal = bytes_.U64();
      break;
    case 13: {
      out->vt = VT_R4;
      // Zero stands for a table value, so a drawn pattern of 0 goes to kReals as well.
      const uint32_t bits = bytes_.OneIn(2) ? bytes_.U32() : 0;
      if (bits) {
        std::memcpy(&out->fltVal, &bits, sizeof bits);
      } else {
        out->fltVal = static_cast<FLOAT>(kReals[bytes_.Below(CountOf(kReals))]);
      }
      break;
    }
    case 14:
    case 15:
      // A date is stored as a double in the same place, so one fill serves both types.
      out->vt = bytes_.OneIn(2) ? VT_R8 : VT_DATE;
      FillElement(VT_R8, &out->dblVal, sizeof out->dblVal, depth);
      break;
    case 16:
      out->vt = VT_CY;
      out->cyVal.int64 = static_cast<LONGLONG>(bytes_.U64());
      break;
    case 17:
      out->vt = VT_ERROR;
      out->scode = static_cast<SCODE>(bytes_.U32());
      break;
    case 18:
      out->vt = VT_BOOL;
      // All 16 bits are drawn, so a boolean may be something other than 0 and VARIANT_TRUE (-1).
      out->boolVal = static_cast<VARIANT_BOOL>(bytes_.U16());
      break;
    case 19:
      // Filling must come first because it overwrites vt. The scale byte is random too and may
      // exceed 28, the largest a DECIMAL allows.
      bytes_.Fill(&out->decVal, sizeof(DECIMAL));
      out->vt = VT_DECIMAL;  // the decimal's first word is the type field
      break;
    case 20:
    case 21:
    case 22:
      out->vt = VT_BSTR;
      out->bstrVal = String();
      break;
    case 23:
      out->vt = VT_DISPATCH;
      out->pdispVal = Object(true);
      break;
    case 24:
      out->vt = VT_UNKNOWN;
      out->punkVal = Object(true);
      break;
    case 25:
    case 26: {
      VARTYPE element = VT_EMPTY;
      // The depth is passed unchanged because FillElement adds one for each variant it nests.
      out->parray = Array(depth, &element);
      // The variant may name another element type than its array holds.
      if (bytes_.OneIn(4)) element = kElementTypes[bytes_.Below(CountOf(kElementTypes))];
      out->vt = static_cast<VARTYPE>(VT_ARRAY | element);
      break;
    }
    case 27:
      out->vt =
          static_cast<VARTYPE>(VT_ARRAY | kElementTypes[bytes_.Below(CountOf(kElementTypes))]);
      // Makes a null array turn up without waiting for an allocation to fail inside Array.
      out->parray = nullptr;
      break;
    case 28:
      if (depth < 2) {
        ByReference(out, depth);
      } else {
        out->vt = VT_EMPTY;
      }
      break;
    default: {
      // A type this platform does not know, with a payload that is no pointer.
      const VARTYPE base = static_cast<VARTYPE>(bytes_.U16() & VT_TYPEMASK);
      // VT_TYPEMASK has already removed the array and by-reference flags: 0x6003 becomes 3, VT_I4.
      // With a flag left on, the payload would count as a pointer.
      if (PointsSomewhere(base)) {
        out->vt = VT_EMPTY;
      } else {
        out->vt = base;
        out->ullVal = bytes_.U64();
      }
      break;
    }
  }
}

// --- FuzzServer -------------------------------------------------------------------

namespace {

// The callback receives nothing but the EXCEPINFO, so it has to find its server through a global.
FuzzServer* g_filling = nullptr;  // the server whose deferred fill-in is pending

// Reads the string or array header an argument holds, so that a sanitizer
// reports one that is not valid.
void TouchString(BSTR s) {
  if (!s) return;
  // Volatile keeps the compiler from dropping reads whose sum nobody uses.
  volatile unsigned sink = 0;
  const UINT n = SysStringLen(s);
  // The bound includes s[n], so the terminator is read as well; a string of 3 characters takes
  // four reads.
  for (UINT i = 0; i <= n; ++i) sink = sink + static_cast<unsigned>(s[i]);
}

// An array gives up its header only, not its elements, and a by-reference payload is not followed.
void Touch(const VARIANT& v) {
  if (v.vt == VT_BSTR) {
    TouchString(v.bstrVal);
  } else if ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF) && v.parray) {
    volatile unsigned sink = SafeArrayGetDim(v.parray) + SafeArrayGetElemsize(v.parray);
    (void)sink;
  }
}

HRESULT AnyStatus(Bytes& bytes) {
  // Repeated entries weight the draw: of 17 picks, three give S_OK and three DISP_E_EXCEPTION.
  // Pick 16 lies past the table and takes any 32 bits, so unknown codes occur too.
  static const HRESULT kStatuses[] = {S_OK,
                                      S_OK,
                                      S_OK,
                                      S_FALSE,
                                      DISP_E_EXCEPTION,
                                      DISP_E_EXCEPTION,
                                      DISP_E_EXCEPTION,
                                      E_FAIL,
                                      E_OUTOFMEMORY,
                                      E_UNEXPECTED,
                                      DISP_E_TYPEMISMATCH,
                                      DISP_E_MEMBERNOTFOUND,
                                      DISP_E_PARAMNOTFOUND,
                                      DISP_E_OVERFLOW,
                                      E_POINTER,
                                      static_cast<HRESULT>(0x7FFFFFFF)};
  const unsigned pick = bytes.Below(CountOf(kStatuses) + 1);
  return pick < CountOf(kStatuses) ? kStatuses[pick] : static_cast<HRESULT>(bytes.U32());
}

}  // namespace

// Each string field is freed before it is replaced, so a structure that already holds strings does
// not leak. The new strings belong to the caller of Invoke.
void FuzzServer::FillException(EXCEPINFO* info) {
  Bytes& b = *bytes_;
  static const SCODE kCodes[] = {
      0, 0, E_FAIL, static_cast<SCODE>(0x80045001u), 1, DISP_E_EXCEPTION};
  // wCode and scode are drawn separately, so both, one or neither may be set, though automation
  // expects exactly one of them.
  info->wCode = b.OneIn(2) ? 0 : b.U16();
  const unsigned pick = b.Below(CountOf(kCodes) + 1);
  info->scode = pick < CountOf(kCodes) ? kCodes[pick] : static_cast<SCODE>(b.U32());
  if (b.OneIn(4)) {
    SysFreeString(info->bstrSource);
    info->bstrSource = maker_->String();
  }
  SysFreeString(info->bstrDescription);
  info->bstrDescription = maker_->String();
  if (b.OneIn(4)) {
    SysFreeString(info->bstrHelpFile);
    info->bstrHelpFile = maker_->String();
  }
  info->dwHelpContext = b.U32();
}

// Invoke leaves this in pfnDeferredFillIn, and the details are drawn only when the caller calls
// it. It must run while the input is still in use, since Use(nullptr, nullptr) takes the bytes
// away.
HRESULT FuzzServer::DeferredFillIn(EXCEPINFO* info) {
  FuzzServer* server = g_filling;
  if (!server || !server->bytes_) Finding("a deferred fill-in was called after its call was over");
  if (!info) Finding("a deferred fill-in was called without its EXCEPINFO");
  // A failure leaves the structure as it was; the next line may also report success without
  // filling anything.
  if (server->bytes_->OneIn(4)) return server->bytes_->OneIn(2) ? E_OUTOFMEMORY : E_FAIL;
  if (!server->bytes_->OneIn(8)) server->FillException(info);
  return S_OK;
}

// Covers the four by-reference types that Invoke recognises; other arguments are left unchanged.
void FuzzServer::WriteByReference(VARIANT& arg) {
  Bytes& b = *bytes_;
  switch (arg.vt) {
    case VT_BYREF | VT_I4: *arg.plVal = static_cast<LONG>(b.U32()); break;
    case VT_BYREF | VT_BOOL:
      *arg.pboolVal =
          static_cast<VARIANT_BOOL>(b.OneIn(2) ? b.U16() : (b.OneIn(2) ? VARIANT_TRUE : 0));
      break;
    case VT_BYREF | VT_BSTR:
      // The server owns the old string once it replaces it, so skipping this would leak what the
      // caller passed in.
      SysFreeString(*arg.pbstrVal);
      *arg.pbstrVal = maker_->String();
      break;
    case VT_BYREF | VT_VARIANT:
      // Whatever it held goes; anything of any type comes in its place. (A
      // variant the server cannot clear is left alone: it owns nothing.)
      if (SUCCEEDED(VariantClear(arg.pvarVal))) maker_->Variant(arg.pvarVal);
      break;
    default: break;
  }
}

// The platform's value probe has to be sorted out first: it comes without EXCEPINFO and argErr,
// which the checks after it would report. Those checks finish before the answer changes any
// argument.
HRESULT FuzzServer::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (!bytes_ || !maker_) Finding("a call outside the fuzzed input");
  // VariantChangeType asks an object for its value when a result that should
  // be a scalar or a string came back as this object: DISPID_VALUE as a get
  // with no arguments, no EXCEPINFO and no argErr. That call is the
  // platform's, not the wrapper's, and is answered from the input as well.
  if (dispid == DISPID_VALUE && flags == DISPATCH_PROPERTYGET && params && params->cArgs == 0 &&
      params->cNamedArgs == 0 && !excepInfo && !argErr) {
    if (!result || result->vt != VT_EMPTY) Finding("a value get without an empty result variant");
    Bytes& b = *bytes_;
    // The value and the status are drawn separately, so a failure may come with a filled result
    // and a success with an empty one.
    if (b.OneIn(2)) maker_->Variant(result);
    return b.OneIn(4) ? DISP_E_MEMBERNOTFOUND : S_OK;
  }
  // How the caller made the call.
  if (!IsEqualIID(riid, IID_NULL)) Finding("riid is not IID_NULL");
  if (lcid != LOCALE_USER_DEFAULT) Finding("the call does not use the user's default locale");
  if (flags != DISPATCH_METHOD && flags != DISPATCH_PROPERTYGET && flags != DISPATCH_PROPERTYPUT)
    Finding("a call kind outside method, get and put");
  // The checks below read through params and excepInfo, so this one has to precede them.
  if (!params || !excepInfo || !argErr)
    Finding("a call without its parameter block, EXCEPINFO or argErr");
  if (params->cArgs > 16 || (params->cArgs && !params->rgvarg))
    Finding("a malformed argument array");
  // Automation passes the value of a put as an argument named DISPID_PROPERTYPUT; methods and gets
  // pass theirs by position.
  if (flags == DISPATCH_PROPERTYPUT) {
    if (params->cArgs != 1 || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      Finding("a put without exactly its one named value");
  } else if (params->cNamedArgs != 0) {
    Finding("named arguments on a call that is not a put");
  }
  if (result && result->vt != VT_EMPTY) Finding("the result variant does not start empty");
  // FillException frees the strings it finds, so leftover pointers here would be freed as if they
  // were BSTRs.
  if (excepInfo->bstrSource || excepInfo->bstrDescription || excepInfo->bstrHelpFile ||
      excepInfo->pfnDeferredFillIn || excepInfo->scode || excepInfo->wCode)
    Finding("the EXCEPINFO does not start cleared");
  for (UINT i = 0; i < params->cArgs; ++i) {
    const VARIANT& arg = params->rgvarg[i];
    switch (arg.vt) {
      case VT_BYREF | VT_I4:
      case VT_BYREF | VT_BOOL:
      case VT_BYREF | VT_BSTR:
      case VT_BYREF | VT_VARIANT:
        // Has to come before the reads below, which go through the pointer.
        if (!arg.byref) Finding("a null by-reference argument");
        if (arg.vt == (VT_BYREF | VT_BSTR)) TouchString(*arg.pbstrVal);
        if (arg.vt == (VT_BYREF | VT_VARIANT)) Touch(*arg.pvarVal);
        break;
      default:
        Touch(arg);  // by value, whatever the caller's variant held
        break;
    }
  }

  // The answer.
  Bytes& b = *bytes_;
  // Each bit switches one part of the answer. With 0x0A a result is stored (0x02), and if the
  // status is DISP_E_EXCEPTION its details are deferred (0x08), because 0x20 is clear.
  const uint8_t plan = b.U8();
  const HRESULT hr = AnyStatus(b);
  if (plan & 0x01) {
    // rgvarg holds the last argument first, so counting down visits them in the caller's order.
    // Testing before the decrement keeps the unsigned index from wrapping at 0.
    for (UINT i = params->cArgs; i-- > 0;)
      if (b.OneIn(2) || (plan & 0x40)) WriteByReference(params->rgvarg[i]);
  }
  if (result && (plan & 0x02)) maker_->Variant(result);  // stored on failure too
  // 0x04 gives details with any status, even success, while 0x20 alone leaves an exception status
  // with a cleared EXCEPINFO.
  if ((plan & 0x04) || (hr == DISP_E_EXCEPTION && !(plan & 0x20))) {
    if (plan & 0x08) {
      excepInfo->pfnDeferredFillIn = &FuzzServer::DeferredFillIn;
      g_filling = this;
    } else {
      FillException(excepInfo);
    }
  }
  // Any number may come back, whatever the status, so it need not be an index into the arguments.
  if (plan & 0x10) *argErr = b.U32();
  return hr;
}

// --- FuzzSource -------------------------------------------------------------------

long FuzzSource::Long() {
  // Mixes small values of both signs, the 32-bit limits and full-width draws; a byte of 200 gives
  // 200 in case 1 and -200 in case 2.
  switch (bytes_.Below(8)) {
    case 0: return 0;
    case 1: return bytes_.U8();
    case 2: return -static_cast<long>(bytes_.U8());
    case 3: return static_cast<LONG>(bytes_.U32());
    case 4: return bytes_.OneIn(2) ? INT32_MAX : INT32_MIN;
    case 5:
      // Outside the automation type's range where long is wider.
      return static_cast<long>(static_cast<long long>(bytes_.U64()));
    case 6: return 1;
    default: return static_cast<LONG>(bytes_.U16());
  }
}

BOOL FuzzSource::Bool() {
  // Any nonzero BOOL is true. The last case can draw 65536, whose low 16 bits are 0, so plain
  // narrowing to VARIANT_BOOL would make it false.
  switch (bytes_.Below(4)) {
    case 0: return FALSE;
    case 1: return TRUE;
    case 2: return -1;
    default: return static_cast<BOOL>(bytes_.U32());
  }
}

std::wstring FuzzSource::Text() {
  if (bytes_.OneIn(3)) return kTexts[bytes_.Below(CountOf(kTexts))];
  // Up to 23 characters of any 16-bit value, so zeros inside the text and unpaired surrogates
  // occur.
  std::wstring text(bytes_.Below(24), L'\0');
  for (wchar_t& c : text) c = static_cast<wchar_t>(bytes_.U16());
  return text;
}

std::vector<BYTE> FuzzSource::Buffer() {
  // Zero to 39 bytes; the empty buffer is a case of its own.
  std::vector<BYTE> buffer(bytes_.Below(40));
  bytes_.Fill(buffer.data(), buffer.size());
  return buffer;
}

void FuzzSource::BeforeCall() {
  // armed_ records that a failure was planned. If the hook is no longer armed after the call,
  // CallOne knows that the failure took place.
  armed_ = bytes_.OneIn(6);
  // The count runs from 1 to 32, because FailNth(0) is the call that disarms the hook.
  if (armed_) platform_alloc::FailNth(1 + static_cast<long>(bytes_.Below(32)));
}

}  // namespace vardel_fuzz
