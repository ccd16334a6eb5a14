// A recorded automation session as C++ values: a header, then one call after
// another, each with its target object (numbered as the tracing proxy handed
// it out), its arguments and everything that came back. The file format that
// holds it is described in tools/record/README.md; RecordReader.h reads it,
// RecordWriter.h writes it.
//
// Every value a VARIANT of the platform layer can carry is held exactly:
// doubles and floats bit for bit, strings unit for unit (embedded NULs and
// units that are no character included), CY and DECIMAL whole, arrays of any
// dimension count with their bounds and element type, by-reference values
// before and after the call, objects by number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardel_record {

// The version this library writes and the only one it reads.
constexpr int kFormatVersion = 1;

// Object numbers in a value: a null pointer, and an object the proxy did not
// wrap (inside a safe array), which has no number.
constexpr long kNullObject = 0;
constexpr long kUntracedObject = -1;

struct Value;

// A safe array's descriptor and elements.
struct Array {
  VARTYPE element = VT_EMPTY;  // the descriptor's element type (VT_I4, VT_VARIANT, ...)
  // One per dimension, dimension 1 first (as SafeArrayGetLBound counts them).
  std::vector<SAFEARRAYBOUND> bounds;
  bool hasData = true;  // false: a descriptor without data
  // Every element in storage order; each has vt == element (VT_VARIANT
  // elements hold their own type).
  std::vector<Value> elements;
};

struct Value {
  // The variant's whole type, VT_ARRAY and VT_BYREF included. For a
  // by-reference value the fields below hold what the reference points to.
  VARTYPE vt = VT_EMPTY;
  bool nullReference = false;  // VT_BYREF with a null pointer: nothing below is used

  // I1, I2, I4, I8, INT, BOOL (the VARIANT_BOOL), ERROR and HRESULT (the
  // status), CY (units of 1/10000).
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;  // UI1, UI2, UI4, UI8, UINT
  double real = 0;                    // R8, DATE; R4 widened (exactly)
  std::optional<std::wstring> text;   // BSTR, in the platform's own units; empty: null BSTR
  DECIMAL decimal{};                  // DECIMAL (wReserved unused)
  long object = kNullObject;          // DISPATCH, UNKNOWN
  std::optional<Array> array;         // VT_ARRAY: empty for a null SAFEARRAY*
  std::vector<Value> referent;        // BYREF|VARIANT: the variant pointed to (one)

  // The placeholder that replaced a secret when the value was written; the
  // value's payload is what is left (text with the placeholder in it, or
  // zero). Empty: not redacted.
  std::string redacted;
};

// Exact equality: same type and payload, doubles compared by their bits.
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }

struct Argument {
  Value in;                    // as the caller passed it
  std::optional<Value> out;    // by-reference arguments: what the storage held after the call
  std::optional<DISPID> name;  // a named argument's DISPID (DISPID_PROPERTYPUT for a put)
};

// EXCEPINFO as the caller received it (a deferred fill-in already run).
struct ExceptionInfo {
  WORD code = 0;  // wCode
  SCODE scode = 0;
  std::optional<std::wstring> source;
  std::optional<std::wstring> description;
  std::optional<std::wstring> helpFile;
  DWORD helpContext = 0;
};

enum class CallKind {
  kInvoke,         // IDispatch::Invoke
  kGetIDsOfNames,  // IDispatch::GetIDsOfNames
  kNext,           // IEnumVARIANT::Next
  kSkip,
  kReset,
  kClone,
};

// "invoke", "names", "next", "skip", "reset", "clone": as the file spells them.
const char* CallKindName(CallKind kind);

struct Call {
  std::uint64_t sequence = 0;  // 1, 2, ... in the order calls ended
  std::uint64_t thread = 0;    // 1 for the first thread that called, 2 for the next, ...
  long object = 0;             // the target's number
  CallKind kind = CallKind::kInvoke;

  // Invoke
  DISPID dispid = 0;
  WORD flags = 0;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ...
  LCID lcid = 0;
  std::vector<Argument> args;  // in the caller's order: the first argument first
  // GetIDsOfNames: the names asked for and the DISPIDs answered
  std::vector<std::optional<std::wstring>> names;
  std::vector<DISPID> dispids;
  // Next, Skip: the count asked for; Next: the items fetched
  ULONG count = 0;
  std::vector<Value> items;

  HRESULT status = S_OK;
  bool hasResult = false;  // the caller passed a result variant (Invoke), or Clone's out pointer
  Value result;            // Invoke's result; Clone: an UNKNOWN with the new enumerator's number
  std::optional<ExceptionInfo> exception;  // with DISP_E_EXCEPTION
  std::optional<UINT> argErr;              // with DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTFOUND

  std::int64_t time = 0;      // nanoseconds from the recording's start to the call's start
  std::int64_t duration = 0;  // nanoseconds the call took
};

struct Header {
  int version = kFormatVersion;
  std::string library;  // the library's version, "7.0.0"
  std::string progId;   // the server's ProgID, when known
  std::string clsid;    // the server's CLSID in braces, when known
  std::string system;   // the host system: "Linux", "Windows"
  std::string started;  // UTC start time, ISO 8601: "2027-01-04T15:36:47.123Z"
  std::string clock;    // the clock that timed the calls: "steady", "virtual", ...
  std::optional<std::uint64_t> seed;
};

struct Recording {
  Header header;
  std::vector<Call> calls;
};

// --- Values and VARIANTs ------------------------------------------------------

// The value a variant holds; objectNumber names each object met (null
// pointers are kNullObject without asking it).
Value ValueFromVariant(const VARIANT& v, const std::function<long(IUnknown*)>& objectNumber);

// Builds a new variant (any type but VT_BYREF) holding the value; *out is
// overwritten without being cleared. object gives an object for a number
// with one reference for the variant (null: refused with E_INVALIDARG).
// E_OUTOFMEMORY, or E_INVALIDARG for a by-reference value.
HRESULT VariantFromValue(const Value& value, VARIANT* out,
                         const std::function<IUnknown*(long number, VARTYPE vt)>& object);

// Stores a by-reference argument's recorded out value into the caller's
// storage that target (a VT_BYREF variant of the same type) points to,
// freeing what it held. E_INVALIDARG when the types differ or the pointer is
// null.
HRESULT StoreByReference(const Value& out, const VARIANT& target,
                         const std::function<IUnknown*(long number, VARTYPE vt)>& object);

}  // namespace vardel_record
