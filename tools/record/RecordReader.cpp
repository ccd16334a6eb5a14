// Reads a recording line by line: each line is parsed as JSON (with a
// double's exact value and duplicate keys refused), then every field is
// checked and turned into the model.
#include "tools/record/RecordReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "tools/record/file_access.h"
#include "tools/record/strict_json.h"
#include "tools/record/value_codec.h"

namespace vardel_record {

namespace {

using Json = nlohmann::json;

// What is wrong with one line; the line number is added by the caller.
struct Bad {
  // Thrown by Fail from any depth of the parsing and caught in ParseRecording, which turns it into
  // a ReadError.
  std::string what;
};

// Being noreturn, it lets the code after a failed check rely on that check having passed.
[[noreturn]] void Fail(const std::string& what) { throw Bad{what}; }

std::string Quote(const std::string& key) { return "\"" + key + "\""; }

// The fields of one JSON object: each key taken once; Done refuses any
// other.
class Fields {
 public:
  // The object is held by reference, so the parsed JSON must outlive this reader. The where text
  // is the prefix of every message about the object.
  Fields(const Json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j.is_object()) Fail(where_ + " is not a JSON object");
  }

  // The key is noted as known even when it is absent. A null pointer means that there is no such
  // key; a key written as null gives a pointer to a JSON null, and ParseArray depends on the
  // difference.
  const Json* Find(const char* key) {
    used_.push_back(key);
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  const Json& Need(const char* key) {
    const Json* v = Find(key);
    if (!v) Fail(where_ + " has no " + Quote(key));
    return *v;
  }
  // Call this last: a key not yet asked for counts as unknown. That is also how a key that is
  // valid elsewhere, but not for this value or call, gets refused.
  void Done() const {
    for (auto it = j_.begin(); it != j_.end(); ++it) {
      if (std::find(used_.begin(), used_.end(), it.key()) == used_.end())
        Fail(where_ + ": unknown key " + Quote(it.key()));
    }
  }
  // Nested prefixes add up to a path such as "args[2].vt".
  std::string Where(const char* key) const { return where_ + "." + key; }

 private:
  const Json& j_;
  std::string where_;
  std::vector<std::string> used_;
};

// The bound hi must not be negative, since it is also compared as unsigned. A number written with
// a fraction, such as 1.0, is no integer here and is refused.
std::int64_t Integer(const Json& j, const std::string& where, std::int64_t lo, std::int64_t hi) {
  // Large unsigned numbers are stopped before the signed conversion: 18446744073709551615 would
  // otherwise turn into -1 and pass a range that includes it.
  if (!j.is_number_integer() ||
      (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)))
    Fail(where + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  const std::int64_t v = j.get<std::int64_t>();
  if (v < lo || v > hi)
    Fail(where + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

std::uint64_t Unsigned(const Json& j, const std::string& where, std::uint64_t hi) {
  // The sign is tested before the unsigned conversion, which would turn -1 into the largest 64-bit
  // value.
  if (!j.is_number_integer() || (!j.is_number_unsigned() && j.get<std::int64_t>() < 0) ||
      j.get<std::uint64_t>() > hi)
    Fail(where + " must be an integer from 0 to " + std::to_string(hi));
  return j.get<std::uint64_t>();
}

// The reference points into the JSON value and lasts only as long as that value does.
const std::string& String(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where + " must be a string");
  return j.get_ref<const std::string&>();
}

// Text written as a JSON string, null, or {"text", "raw"} with the units
// that are no character.
std::optional<std::wstring> Text(const Json& j, const std::string& where) {
  // No string at all is kept apart from an empty string.
  if (j.is_null()) return std::nullopt;
  std::wstring out;
  if (j.is_string()) {
    platform_utf8::Decode(j.get_ref<const std::string&>(), &out);  // the parser checked UTF-8
    return out;
  }
  Fields f(j, where);
  const std::string& utf8 = String(f.Need("text"), f.Where("text"));
  const Json& raw = f.Need("raw");
  f.Done();
  if (!raw.is_array() || raw.empty()) Fail(f.Where("raw") + " must be a non-empty array");
  // Pairs of character index and raw unit, with strictly rising indices.
  std::vector<std::pair<std::size_t, std::uint32_t>> units;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const std::string at = f.Where("raw") + "[" + std::to_string(k) + "]";
    if (!raw[k].is_array() || raw[k].size() != 2) Fail(at + " must be [index, unit]");
    const std::size_t index = static_cast<std::size_t>(Unsigned(raw[k][0], at, 0xFFFFFFFFu));
    const std::uint32_t unit = static_cast<std::uint32_t>(Unsigned(raw[k][1], at, 0xFFFFFFFFu));
    // Each string thus has one spelling: raw is only for units that plain text cannot express,
    // such as the lone surrogate 0xD800.
    if (platform_utf8::IsScalar(unit)) Fail(at + ": the unit is a character; write it as text");
    // Where wchar_t is wider, such a unit is kept; here the cast below would cut it short.
    if (sizeof(wchar_t) == 2 && unit > 0xFFFF)
      Fail(at + ": the unit does not fit this system's 16-bit strings");
    // The single pass below looks only at the next pending entry, so an index out of order would
    // never be met.
    if (!units.empty() && index <= units.back().first) Fail(at + ": the indices must rise");
    units.emplace_back(index, unit);
  }
  // The index counts decoded characters, not bytes or wide units. For the text A, U+FFFD, B with
  // raw [[1, 55296]], index 0 appends A, index 1 puts 0xD800 in place of U+FFFD, and index 2
  // appends B.
  std::size_t index = 0, next = 0;
  for (std::size_t i = 0; i < utf8.size(); ++index) {
    const platform_utf8::Sequence s = platform_utf8::DecodeAt(utf8, i);
    i += s.length;
    if (next < units.size() && units[next].first == index) {
      // A raw unit may only stand where the text holds the placeholder; anything else would
      // silently overwrite a real character.
      if (s.code != platform_utf8::kReplacement)
        Fail(f.Where("raw") + ": the text has no U+FFFD at index " + std::to_string(index));
      out.push_back(static_cast<wchar_t>(units[next++].second));
    } else {
      platform_utf8::AppendWide(&out, s.code);
    }
  }
  // Entries left over point past the last character, as index 5 does in a text of three.
  if (next != units.size()) Fail(f.Where("raw") + ": an index beyond the text");
  return out;
}

// Declared early because values nest: a payload or an array element can itself be a whole value.
Value ParseValue(const Json& j, const std::string& where);

double Real(const Json& j, const std::string& where, bool single) {
  double v = 0;
  if (j.is_number()) {
    v = j.get<double>();
    // An R4 is rounded to float and widened again, so the model holds a value that a float can
    // represent. 1e39 becomes infinite as a float and is refused.
    if (single) {
      const float f = static_cast<float>(v);
      if (std::isinf(f) && !std::isinf(v)) Fail(where + " is out of range for R4");
      v = codec::Widen(f);
    }
    return v;
  }
  // JSON has no number for NaN or the infinities, so these come as strings.
  if (!j.is_string() || !codec::ParseRealText(j.get_ref<const std::string&>(), single, &v))
    Fail(where + " must be a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
  return v;
}

// The payload of a value of type base into v.
void ParsePayload(VARTYPE base, const Json& j, const std::string& where, Value* v) {
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  // The type decides which member of the value is filled: signed types, booleans, statuses and
  // currency use integer, unsigned types unsignedInteger, floating types and dates real. The base
  // type arrives without its array and by-reference flags.
  switch (base) {
    case VT_I1: v->integer = Integer(j, where, -128, 127); return;
    case VT_I2: v->integer = Integer(j, where, -32768, 32767); return;
    case VT_I4:
    case VT_INT: v->integer = Integer(j, where, kI32Min, kI32Max); return;
    case VT_I8:
      v->integer = Integer(j, where, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max());
      return;
    case VT_UI1: v->unsignedInteger = Unsigned(j, where, 0xFF); return;
    case VT_UI2: v->unsignedInteger = Unsigned(j, where, 0xFFFF); return;
    case VT_UI4:
    case VT_UINT: v->unsignedInteger = Unsigned(j, where, 0xFFFFFFFFu); return;
    case VT_UI8:
      v->unsignedInteger = Unsigned(j, where, std::numeric_limits<std::uint64_t>::max());
      return;
    case VT_BOOL:
      // True becomes VARIANT_TRUE, which is -1. Any other 16-bit content is written as a number,
      // so a boolean holding 1 is not normalised.
      if (j.is_boolean())
        v->integer = j.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
      else
        v->integer = Integer(j, where, -32768, 32767);
      return;
    case VT_ERROR:
    case VT_HRESULT: {
      // The status passes through a signed 32-bit variable, so one with the top bit set ends up
      // negative in the 64-bit member.
      std::int32_t status = 0;
      if (!j.is_string() || !codec::ParseStatus(j.get_ref<const std::string&>(), &status))
        Fail(where + " must be a status, \"0x\" and eight hex digits");
      v->integer = status;
      return;
    }
    case VT_CY:
      // A currency amount is a whole number of ten-thousandths, which is why it shares the integer
      // member and is written as text rather than as a floating number.
      if (!j.is_string() || !codec::ParseCurrency(j.get_ref<const std::string&>(), &v->integer))
        Fail(where + " must be a currency amount with four decimals, as \"12.3400\"");
      return;
    case VT_DECIMAL:
      if (!j.is_string() || !codec::ParseDecimal(j.get_ref<const std::string&>(), &v->decimal))
        Fail(where + " must be a decimal number in a string, as \"-1.50\"");
      return;
    case VT_R4: v->real = Real(j, where, true); return;
    case VT_R8:
    case VT_DATE: v->real = Real(j, where, false); return;
    case VT_BSTR: v->text = Text(j, where); return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Null has one spelling only: the number that stands for it in the model is refused below.
      if (j.is_null()) {
        v->object = kNullObject;
      } else {
        v->object = static_cast<long>(Integer(j, where, kUntracedObject, kI32Max));
        if (v->object == kNullObject) Fail(where + ": a null object is written null");
      }
      return;
    // The referent is a complete value with its own type, so parsing recurses.
    case VT_VARIANT: v->referent.push_back(ParseValue(j, where)); return;
    default: Fail(where + ": no payload for this type");
  }
}

void ParseArray(VARTYPE vt, Fields& f, Value* v) {
  const Json& data = f.Need("v");
  // The optional keys are all looked up before any early return, so that Done knows them.
  const Json* element = f.Find("element");
  const Json* bounds = f.Find("bounds");
  const Json* hasData = f.Find("data");
  // Here the array member is left unset, unlike the array without data further down, which keeps
  // its element type and bounds.
  if (data.is_null() && !element && !bounds && !hasData) return;  // a null SAFEARRAY*
  if (!element || !bounds) Fail(f.Where("v") + ": an array needs \"element\" and \"bounds\"");
  Array a;
  // The second test refuses flags such as VT_ARRAY or VT_BYREF, as an element type must be a bare
  // one.
  if (!codec::ParseType(String(*element, f.Where("element")), &a.element) ||
      (a.element & ~VT_TYPEMASK))
    Fail(f.Where("element") + " is no element type");
  (void)vt;
  // A SAFEARRAY keeps its number of dimensions in 16 bits.
  if (!bounds->is_array() || bounds->empty() || bounds->size() > 0xFFFF)
    Fail(f.Where("bounds") + " must be a non-empty array of [lower bound, count]");
  std::uint64_t total = 1;
  for (std::size_t d = 0; d < bounds->size(); ++d) {
    const Json& b = (*bounds)[d];
    const std::string at = f.Where("bounds") + "[" + std::to_string(d) + "]";
    if (!b.is_array() || b.size() != 2) Fail(at + " must be [lower bound, count]");
    SAFEARRAYBOUND sab;
    sab.lLbound = static_cast<LONG>(Integer(b[0], at, std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max()));
    sab.cElements = static_cast<ULONG>(Unsigned(b[1], at, 0xFFFFFFFFu));
    // The sum is made in 64 bits so that it cannot overflow. Lower bound 2147483647 with count 1
    // is just accepted and with count 2 refused; count 0 gives an upper bound one below the lower.
    if (static_cast<std::int64_t>(sab.lLbound) + sab.cElements - 1 >
        std::numeric_limits<std::int32_t>::max())
      Fail(at + ": the upper bound is out of range");
    total = std::min<std::uint64_t>(total * sab.cElements, std::uint64_t{1} << 40);
    a.bounds.push_back(sab);
  }
  if (hasData) {
    // Only one form is accepted, "data": false together with "v": null, so writing true is an
    // error as well.
    if (!hasData->is_boolean() || hasData->get<bool>() || !data.is_null())
      Fail(f.Where("data") + " is only written false, for an array without data, with \"v\": null");
    a.hasData = false;
  } else {
    if (!data.is_array()) Fail(f.Where("v") + " must be an array of the elements");
    // The elements of all dimensions form one flat list: bounds [[0, 2], [1, 3]] call for six.
    if (data.size() != total)
      Fail(f.Where("v") + " has " + std::to_string(data.size()) + " elements; the bounds give " +
           std::to_string(total));
    a.elements.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      const std::string at = f.Where("v") + "[" + std::to_string(i) + "]";
      // Elements of a VARIANT array each carry their own "vt"; those of other arrays are bare
      // payloads that take the array's element type.
      if (a.element == VT_VARIANT) {
        a.elements.push_back(ParseValue(data[i], at));
      } else {
        if (!codec::HasPayload(a.element))
          Fail(at + ": an array of " + codec::TypeText(a.element) + " holds no values");
        Value e;
        e.vt = a.element;
        ParsePayload(a.element, data[i], at, &e);
        a.elements.push_back(std::move(e));
      }
    }
  }
  // Stored only once everything has been checked.
  v->array = std::move(a);
}

// The type and payload fields of a value object into v; the caller takes
// its own keys first and calls Done.
void ParseValueFields(Fields& f, Value* v) {
  // The type comes first because it decides which of the other keys are allowed.
  if (!codec::ParseType(String(f.Need("vt"), f.Where("vt")), &v->vt))
    Fail(f.Where("vt") + " is no variant type");
  // This marker does not replace the payload: parsing goes on, and a type with a payload still
  // needs its "v".
  if (const Json* r = f.Find("redacted")) {
    v->redacted = String(*r, f.Where("redacted"));
    if (v->redacted.empty()) Fail(f.Where("redacted") + " is empty");
  }
  if (const Json* n = f.Find("nullref")) {
    if (!(v->vt & VT_BYREF) || !n->is_boolean() || !n->get<bool>())
      Fail(f.Where("nullref") + " is only written true, for a by-reference value");
    // Returning before "v" is looked up makes Done refuse a payload beside a null reference.
    v->nullReference = true;
    return;
  }
  // "v" is not looked up for such a type, so writing one is an unknown key.
  if (!codec::HasPayload(v->vt)) return;
  if (v->vt & VT_ARRAY) return ParseArray(v->vt, f, v);
  ParsePayload(codec::BaseType(v->vt), f.Need("v"), f.Where("v"), v);
}

// A complete value object with no keys beyond the type and payload fields; ParseArgument, which
// has more, calls ParseValueFields itself.
Value ParseValue(const Json& j, const std::string& where) {
  Fields f(j, where);
  Value v;
  ParseValueFields(f, &v);
  f.Done();
  return v;
}

std::int32_t Int32(const Json& j, const std::string& where) {
  return static_cast<std::int32_t>(Integer(j, where, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

// The keys "out" and "named" must be taken before Done, which would refuse them otherwise.
Argument ParseArgument(const Json& j, const std::string& where) {
  Fields f(j, where);
  Argument a;
  ParseValueFields(f, &a.in);
  if (const Json* out = f.Find("out")) {
    if (!(a.in.vt & VT_BYREF)) Fail(f.Where("out") + ": only a by-reference argument has one");
    a.out = ParseValue(*out, f.Where("out"));
    // The called side can change what a reference points to but not its type, so both values must
    // agree, flags included.
    if (a.out->vt != a.in.vt) Fail(f.Where("out") + " has another type than the argument");
  }
  if (const Json* named = f.Find("named")) a.name = Int32(*named, f.Where("named"));
  f.Done();
  return a;
}

// The callback receives each element and its indexed place, such as "names[0]"; ParseArgument,
// ParseValue, Text and Int32 all fit that shape. The first bad element ends the whole list.
template <typename T, typename Fn>
std::vector<T> List(const Json& j, const std::string& where, Fn&& each) {
  if (!j.is_array()) Fail(where + " must be an array");
  std::vector<T> out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i)
    out.push_back(each(j[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

HRESULT Status(const Json& j, const std::string& where) {
  std::int32_t status = 0;
  if (!codec::ParseStatus(String(j, where), &status))
    Fail(where + " must be a status, \"0x\" and eight hex digits");
  return status;
}

// Shared keys are read first, then those of the call's kind, then the outcome. Done closes the
// object, so an "lcid" on a skip call, for example, is refused.
Call ParseCall(const Json& j) {
  Fields f(j, "the call");
  Call c;
  c.sequence = Unsigned(f.Need("seq"), "\"seq\"", std::numeric_limits<std::uint64_t>::max());
  if (c.sequence == 0) Fail("\"seq\" counts from 1");
  c.thread = Unsigned(f.Need("thread"), "\"thread\"", std::numeric_limits<std::uint64_t>::max());
  if (c.thread == 0) Fail("\"thread\" counts from 1");
  c.object = static_cast<long>(
      Integer(f.Need("object"), "\"object\"", 1, std::numeric_limits<std::int32_t>::max()));
  const std::string& kind = String(f.Need("call"), "\"call\"");
  // The spelling comes from CallKindName. A new kind must be added to this list and to the switch
  // below, or its calls will be refused or lose their fields.
  const CallKind kinds[] = {CallKind::kInvoke, CallKind::kGetIDsOfNames, CallKind::kNext,
                            CallKind::kSkip,   CallKind::kReset,         CallKind::kClone};
  bool known = false;
  for (CallKind k : kinds) {
    if (kind == CallKindName(k)) {
      c.kind = k;
      known = true;
    }
  }
  if (!known) Fail("\"call\" \"" + kind + "\" is not invoke, names, next, skip, reset or clone");
  switch (c.kind) {
    case CallKind::kInvoke:
      c.dispid = Int32(f.Need("dispid"), "\"dispid\"");
      if (!codec::ParseFlags(String(f.Need("kind"), "\"kind\""), &c.flags))
        Fail("\"kind\" is no call kind (METHOD, GET, PUT, PUTREF, joined by |)");
      c.lcid = static_cast<LCID>(Unsigned(f.Need("lcid"), "\"lcid\"", 0xFFFFFFFFu));
      c.args = List<Argument>(f.Need("args"), "args", ParseArgument);
      break;
    case CallKind::kGetIDsOfNames:
      c.lcid = static_cast<LCID>(Unsigned(f.Need("lcid"), "\"lcid\"", 0xFFFFFFFFu));
      // A name may be null or hold raw units, hence Text rather than String.
      c.names = List<std::optional<std::wstring>>(f.Need("names"), "names", Text);
      c.dispids = List<DISPID>(f.Need("dispids"), "dispids", Int32);
      break;
    case CallKind::kNext:
      c.count = static_cast<ULONG>(Unsigned(f.Need("count"), "\"count\"", 0xFFFFFFFFu));
      c.items = List<Value>(f.Need("items"), "items", ParseValue);
      // Fewer items than asked for are fine, since an enumerator may run out.
      if (c.items.size() > c.count) Fail("items: more than the count asked for");
      break;
    case CallKind::kSkip:
      c.count = static_cast<ULONG>(Unsigned(f.Need("count"), "\"count\"", 0xFFFFFFFFu));
      break;
    case CallKind::kReset:
    case CallKind::kClone: break;
  }
  c.status = Status(f.Need("status"), "\"status\"");
  if (const Json* r = f.Find("result")) {
    // The flag follows the key's presence, so a call without a result differs from one whose
    // result is an empty value.
    c.hasResult = true;
    c.result = ParseValue(*r, "result");
  }
  if (const Json* e = f.Find("exception")) {
    // The exception gets its own reader, and its own Done, so stray keys inside it are found too.
    // All six keys are required, though the three texts may be null.
    Fields x(*e, "exception");
    ExceptionInfo info;
    info.code = static_cast<WORD>(Unsigned(x.Need("code"), x.Where("code"), 0xFFFF));
    info.scode = Status(x.Need("scode"), x.Where("scode"));
    info.source = Text(x.Need("source"), x.Where("source"));
    info.description = Text(x.Need("description"), x.Where("description"));
    info.helpFile = Text(x.Need("helpfile"), x.Where("helpfile"));
    info.helpContext =
        static_cast<DWORD>(Unsigned(x.Need("helpcontext"), x.Where("helpcontext"), 0xFFFFFFFFu));
    x.Done();
    c.exception = std::move(info);
  }
  if (const Json* a = f.Find("argerr"))
    c.argErr = static_cast<UINT>(Unsigned(*a, "\"argerr\"", 0xFFFFFFFFu));
  // The time may be negative, the duration may not.
  c.time = Integer(f.Need("time"), "\"time\"", std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max());
  c.duration =
      Integer(f.Need("duration"), "\"duration\"", 0, std::numeric_limits<std::int64_t>::max());
  f.Done();
  return c;
}

Header ParseHeader(const Json& j) {
  Fields f(j, "the header");
  const Json* format = f.Find("format");
  // Tested before anything else, so that some other JSON file is reported as no recording rather
  // than as one with a key absent.
  if (!format || !format->is_string() ||
      format->get_ref<const std::string&>() != "vardel-recording")
    Fail("not a recording: the first line has no \"format\": \"vardel-recording\"");
  Header h;
  // The upper limit keeps the cast to int exact.
  h.version = static_cast<int>(Integer(f.Need("version"), "\"version\"", 1, 1 << 30));
  // Checked before the remaining keys, so that a recording of another version is refused for its
  // version and not for keys it may have changed.
  if (h.version != kFormatVersion)
    Fail("format version " + std::to_string(h.version) + ": this library reads version " +
         std::to_string(kFormatVersion));
  h.library = String(f.Need("library"), "\"library\"");
  if (const Json* p = f.Find("progid")) h.progId = String(*p, "\"progid\"");
  if (const Json* c = f.Find("clsid")) h.clsid = String(*c, "\"clsid\"");
  h.system = String(f.Need("system"), "\"system\"");
  h.started = String(f.Need("started"), "\"started\"");
  h.clock = String(f.Need("clock"), "\"clock\"");
  if (const Json* s = f.Find("seed"))
    h.seed = Unsigned(*s, "\"seed\"", std::numeric_limits<std::uint64_t>::max());
  f.Done();
  return h;
}

}  // namespace

// The base class is initialised first, so the message is put together before the arguments are
// moved into the members.
ReadError::ReadError(std::string file, std::size_t line, std::string what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + what),
      file_(std::move(file)),
      line_(line),
      what_(std::move(what)) {}

std::string ReadWholeText(const std::string& path) {
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> f(files::Open(path, "rb"));
  if (!f) throw ReadError(path, 0, std::string("cannot open: ") + files::Reason(errno));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
    text.append(buffer, got);
    // A short read means the end or an error, and only ferror below tells them apart. A file of
    // exactly 65536 bytes takes a second read that returns 0.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(f.get()))
    throw ReadError(path, 0, std::string("cannot read: ") + files::Reason(errno));
  return text;
}

Recording ReadRecording(const std::string& path) {
  // The text is a temporary that lives until the call returns, long enough for the view passed to
  // the parser.
  return ParseRecording(ReadWholeText(path), path);
}

Recording ParseRecording(std::string_view text, const std::string& name) {
  Recording r;
  if (text.empty()) throw ReadError(name, 1, "an empty file: no header line");
  std::size_t lineNumber = 0;
  // Sequences start at 1, so 0 lets the first call through whatever its number.
  std::uint64_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++lineNumber;
    const std::size_t end = text.find('\n', at);
    // Each line, the last included, must end in a newline. Even a final line that is complete JSON
    // is refused without one, as nothing shows that it was written in full.
    if (end == std::string_view::npos)
      throw ReadError(name, lineNumber, "the line has no end: the recording was cut off here");
    std::string_view line = text.substr(at, end - at);
    // Advanced before parsing, so the continue after the header goes on with the next line.
    at = end + 1;
    // Files with CRLF line ends are read as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      if (line.empty()) Fail("an empty line");
      std::string error;
      // Success is told by an empty error text, not by the returned value.
      const Json j = ParseStrictJson(line, &error);
      if (!error.empty()) Fail(error);
      if (lineNumber == 1) {
        r.header = ParseHeader(j);
        continue;
      }
      Call c = ParseCall(j);
      // Gaps are allowed, repeats are not: 5 may follow 3, but 3 may not follow 3.
      if (c.sequence <= previous)
        Fail("sequence " + std::to_string(c.sequence) + " after " + std::to_string(previous) +
             ": the calls are out of order");
      previous = c.sequence;
      r.calls.push_back(std::move(c));
    } catch (const Bad& bad) {
      throw ReadError(name, lineNumber, bad.what);
    }
  }
  // A header with no calls after it is a valid, empty recording.
  return r;
}

}  // namespace vardel_record
