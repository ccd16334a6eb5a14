// Tag values: parsing the file's text, the formatted styles, raw images.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <system_error>
#include <type_traits>

#include "platform/utf8.h"
#include "format/Project.h"
#include "format/Text.h"
#include "format/ValueRead.h"
#include "format/ValueText.h"

namespace vardel_format {

bool operator==(const Element& a, const Element& b) {
  return a.i == b.i && std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && a.s == b.s &&
         a.comment == b.comment;
}
bool operator==(const Tag& a, const Tag& b) {
  return a.name == b.name && a.type == b.type && a.dim == b.dim && a.elements == b.elements &&
         a.comment == b.comment && a.access == b.access && a.force == b.force &&
         a.generators == b.generators;
}
bool operator==(const Program& a, const Program& b) {
  return a.name == b.name && a.pendingEdits == b.pendingEdits && a.acceptedEdits == b.acceptedEdits;
}
bool operator==(const BusEntry& a, const BusEntry& b) {
  return a.address == b.address && a.module == b.module && a.type == b.type && a.size == b.size &&
         a.major == b.major && a.minor == b.minor;
}
bool operator==(const Bus& a, const Bus& b) {
  return a.name == b.name && a.kind == b.kind && a.size == b.size &&
         a.firstAddress == b.firstAddress && a.reservedAddress == b.reservedAddress &&
         a.upstreamEntry == b.upstreamEntry && a.upstreamPort == b.upstreamPort &&
         a.entries == b.entries;
}
bool operator==(const Project& a, const Project& b) {
  return a.formatVersion == b.formatVersion && a.revision == b.revision && a.name == b.name &&
         a.description == b.description && a.processorType == b.processorType &&
         a.processorTypeString == b.processorTypeString &&
         a.processorTypeDescription == b.processorTypeDescription &&
         a.projectCommPath == b.projectCommPath && a.mode == b.mode && a.keySwitch == b.keySwitch &&
         a.deviceName == b.deviceName && a.productCode == b.productCode &&
         a.productRev == b.productRev && a.deviceVendor == b.deviceVendor &&
         a.serialNumber == b.serialNumber && a.deviceType == b.deviceType &&
         a.rootModuleUId == b.rootModuleUId && a.systemTaskBandwidth == b.systemTaskBandwidth &&
         a.powerLossProgram == b.powerLossProgram && a.majorFaultProgram == b.majorFaultProgram &&
         a.errorValueString == b.errorValueString && a.eventsEnabled == b.eventsEnabled &&
         a.autoFlushEvents == b.autoFlushEvents && a.eventMask == b.eventMask &&
         a.ioForcesEnabled == b.ioForcesEnabled && a.sfcForcesEnabled == b.sfcForcesEnabled &&
         a.sfcForcesExist == b.sfcForcesExist && a.faultState == b.faultState &&
         a.deniedRights == b.deniedRights && a.tags == b.tags && a.programs == b.programs &&
         a.buses == b.buses && a.hasNetworkConfiguration == b.hasNetworkConfiguration &&
         a.networkConfigFile == b.networkConfigFile && a.networkOnlinePath == b.networkOnlinePath &&
         a.scenario == b.scenario;
}

namespace {

struct TypeRow {
  DataType type;
  const wchar_t* name;
  int bits;
};
constexpr TypeRow kTypes[] = {
    {DataType::Bool, L"BOOL", 1},  {DataType::Sint, L"SINT", 8},  {DataType::Int, L"INT", 16},
    {DataType::Dint, L"DINT", 32}, {DataType::Real, L"REAL", 32}, {DataType::String, L"STRING", 8},
};
// Row k is the type of value k, so that a type's row is found by its value.
constexpr bool InTypeOrder() {
  for (size_t k = 0; k < std::size(kTypes); ++k)
    if (static_cast<size_t>(kTypes[k].type) != k) return false;
  return true;
}
static_assert(InTypeOrder());
const TypeRow* RowOf(DataType t) {
  const size_t k = static_cast<size_t>(t);
  return k < std::size(kTypes) ? &kTypes[k] : nullptr;
}

int Bits(DataType t) {
  const TypeRow* r = RowOf(t);
  return r ? r->bits : 32;
}

bool IsInteger(DataType t) { return t != DataType::Real && t != DataType::String; }

void Range(DataType t, long long* lo, long long* hi) {
  switch (t) {
    case DataType::Bool:
      *lo = 0;
      *hi = 1;
      break;
    case DataType::Sint:
      *lo = -128;
      *hi = 127;
      break;
    case DataType::Int:
      *lo = -32768;
      *hi = 32767;
      break;
    default:
      *lo = INT32_MIN;
      *hi = INT32_MAX;
      break;
  }
}

uint32_t BitsOf(DataType t, const Element& e) {
  if (t == DataType::Real) {
    uint32_t u;
    std::memcpy(&u, &e.r, sizeof u);
    return u;
  }
  const int bits = Bits(t);
  const uint32_t u = static_cast<uint32_t>(e.i);
  return bits >= 32 ? u : (u & ((1u << bits) - 1u));
}

std::wstring Radix(uint32_t value, unsigned radix, int padBits) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[value % radix]);
    value /= radix;
  } while (value);
  if (padBits > 0) {
    const int per = radix == 16 ? 4 : 1;
    const size_t want = static_cast<size_t>((padBits + per - 1) / per);
    while (out.size() < want) out.insert(out.begin(), L'0');
  }
  return out;
}

// What std::to_chars writes for r, found without it for the common REALs:
// those from 0.001 to 2^24 with at most three decimals, in the fixed form;
// nullptr for the others. The shortest text that reads back to r is the
// one with the fewest decimals whose nearest multiple of 10^-d lies within
// r's rounding interval (r +- half its ulp, the ends included when r's
// last bit is even, as a read rounds ties to even); every step is exact in
// double. A power of two (whose lower neighbour is nearer) and a multiple
// that is as far as the next are left to std::to_chars.
char* ShortRealText(float r, char* buf) {
  uint32_t bits;
  std::memcpy(&bits, &r, sizeof bits);
  const float a = std::fabs(r);
  if (!(a >= 0.001f && a < 16777216.0f) || (bits & 0x7FFFFFu) == 0) return nullptr;
  const uint64_t exponent = (bits >> 23) & 0xFF;
  double half;  // half of r's ulp: 2^(exponent - 127 - 24)
  const uint64_t halfBits = (exponent - 127 - 24 + 1023) << 52;
  std::memcpy(&half, &halfBits, sizeof half);
  const bool even = (bits & 1) == 0;
  const double v = a;
  double scale = 1;
  for (int decimals = 0; decimals <= 3; ++decimals, scale *= 10) {
    const double x = v * scale;
    const auto m = static_cast<uint64_t>(x + 0.5);
    const double off = std::fabs(x - static_cast<double>(m));
    const double reach = half * scale;
    if (!(off < reach || (even && off == reach))) continue;
    if (off == 0.5) return nullptr;
    // to_chars takes the fixed form unless the scientific one (d.ddde+XX)
    // is shorter. m's last digit is not 0 when it has decimals.
    int count = 1, zeros = 0;
    for (uint64_t rest = m; rest >= 10; rest /= 10) ++count;
    for (uint64_t rest = m; decimals == 0 && rest != 0 && rest % 10 == 0; rest /= 10) ++zeros;
    const int significant = count - zeros;
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    const int fixed = decimals == 0 ? count : std::max(count, decimals + 1) + 1;
    if (fixed > scientific) return nullptr;
    // The digits from the last, the point before the last `decimals`.
    char* const end = buf + (r < 0 ? 1 : 0) + fixed;
    char* p = end;
    uint64_t rest = m;
    for (int k = 0; k < decimals; ++k, rest /= 10) *--p = static_cast<char>('0' + rest % 10);
    if (decimals > 0) *--p = '.';
    do {
      *--p = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (r < 0) *--p = '-';
    return end;
  }
  return nullptr;
}

// The shortest text that reads back to the same float, with ".0" added to a
// plain integer so that it still reads as a REAL (30 -> "30.0", 1e20 ->
// "1e+20"). std::to_chars ignores the locale.
[[gnu::noinline]] char* RealText(float r, char* buf) {
  if (char* end = ShortRealText(r, buf)) {
    if (std::find(buf, end, '.') == end) {
      *end++ = '.';
      *end++ = '0';
    }
    return end;
  }
  char* end = std::to_chars(buf, buf + kNumberTextBytes - 2, r).ptr;
  if (std::find_if(buf, end, [](char c) { return c != '-' && (c < '0' || c > '9'); }) == end) {
    *end++ = '.';
    *end++ = '0';
  }
  return end;
}

// The value of an ASCII digit, a letter A-F (either case) as 10-15, or 99
// for anything else. Not towupper: that depends on the locale.
// The value grammar reads wide text (properties, the tool) and a file's
// UTF-8 alike: every character it knows is ASCII, the same code in both, and
// a byte of a character beyond ASCII (negative as a char) is none of them.
template <class Char>
using Text = std::basic_string_view<Char>;

template <class Char>
unsigned DigitValue(Char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 99;
}

// Whether `text` is `name` (ASCII), compared in place.
template <class Char>
bool Equals(Text<Char> text, const wchar_t* name) {
  size_t k = 0;
  for (; k < text.size(); ++k)
    if (name[k] == 0 || name[k] != static_cast<wchar_t>(text[k])) return false;
  return name[k] == 0;
}
bool Equals(const std::wstring& text, const wchar_t* name) {
  return Equals(std::wstring_view(text), name);
}

// Whether `text` begins with `prefix`.
template <class Char, size_t N>
bool Begins(Text<Char> text, const char (&prefix)[N]) {
  if (text.size() < N - 1) return false;
  for (size_t k = 0; k + 1 < N; ++k)
    if (text[k] != prefix[k]) return false;
  return true;
}

template <class Char>
size_t SkipDigits(Text<Char> text, size_t k) {
  while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
  return k;
}

// A REAL: [+|-] then digits with an optional fraction (".5" and "5." too),
// then optionally e or E, [+|-], digits. Rounded to the nearest float; a
// magnitude too small for a float subnormal gives a zero of the same sign,
// one that rounds beyond the largest float is refused.
template <class Char>
bool ParseReal(Text<Char> text, float* out, std::wstring* reason) {
  const auto notReal = [&] {
    *reason = L"not a REAL number";
    return false;
  };
  size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
  const size_t intStart = k;
  k = SkipDigits(text, k);
  const size_t intEnd = k;
  size_t fracStart = k, fracEnd = k;
  if (k < text.size() && text[k] == '.') {
    fracStart = k + 1;
    fracEnd = k = SkipDigits(text, fracStart);
  }
  if (intEnd == intStart && fracEnd == fracStart) return notReal();
  long long exponent = 0;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    const bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    const size_t digits = k;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
      if (exponent < 1000000000000000LL) exponent = exponent * 10 + (text[k] - '0');
    if (k == digits) return notReal();
    if (negative) exponent = -exponent;
  }
  if (k != text.size()) return notReal();
  // Only ASCII is left, so the narrowing is exact; from_chars takes no '+'.
  // A short text is narrowed on the stack.
  const size_t from = text[0] == '+' ? 1 : 0, length = text.size() - from;
  char shortText[32];
  std::string longText;
  char* ascii = shortText;
  if (length > sizeof shortText) {
    longText.resize(length);
    ascii = longText.data();
  }
  for (size_t j = 0; j < length; ++j) ascii[j] = static_cast<char>(text[from + j]);
  float value = 0.0f;
  const std::from_chars_result res = std::from_chars(ascii, ascii + length, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Below 1 it underflowed, otherwise it overflowed: the decimal order of
    // the first nonzero digit tells which.
    long long order = 0;
    size_t first = intStart;
    while (first < intEnd && text[first] == '0') ++first;
    if (first < intEnd) {
      order = static_cast<long long>(intEnd - first) - 1;
    } else {
      first = fracStart;
      while (first < fracEnd && text[first] == '0') ++first;
      order = -static_cast<long long>(first - fracStart) - 1;
    }
    if (order + exponent >= 0) {
      *reason = L"out of range for REAL";
      return false;
    }
    value = text[0] == '-' ? -0.0f : 0.0f;
  } else if (res.ec != std::errc() || res.ptr != ascii + length || !std::isfinite(value)) {
    return notReal();
  }
  *out = value;
  return true;
}

void AsciiChar(unsigned c, std::wstring* out) {
  if (c >= 0x20 && c <= 0x7E && c != L'$' && c != L'\'') {
    out->push_back(static_cast<wchar_t>(c));
  } else {
    out->push_back(L'$');
    out->append(Radix(c, 16, 8));
  }
}

void PutWord(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) out->push_back(static_cast<uint8_t>(v >> (8 * b)));
}
uint32_t GetWord(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return v;
}

Element FromBits(DataType t, uint32_t bits) {
  Element e;
  switch (t) {
    case DataType::Bool:
      if (bits > 1)
        throw Error(kErrInvalidArg, L"a BOOL holds 0 or 1, not " + std::to_wstring(bits));
      e.i = static_cast<int32_t>(bits);
      break;
    case DataType::Sint: e.i = static_cast<int8_t>(bits); break;
    case DataType::Int: e.i = static_cast<int16_t>(bits); break;
    case DataType::Dint: e.i = static_cast<int32_t>(bits); break;
    case DataType::Real:
      std::memcpy(&e.r, &bits, sizeof bits);
      if (!std::isfinite(e.r)) throw Error(kErrInvalidArg, L"the raw value is not a finite REAL");
      break;
    case DataType::String: break;
  }
  return e;
}

}  // namespace

const wchar_t* TypeName(DataType type) {
  const TypeRow* r = RowOf(type);
  return r ? r->name : L"?";
}

bool ParseTypeName(const std::wstring& text, DataType* type) {
  for (const auto& r : kTypes)
    if (Equals(text, r.name)) {
      *type = r.type;
      return true;
    }
  return false;
}

const wchar_t* AccessName(Access access) {
  switch (access) {
    case Access::ReadWrite: return L"ReadWrite";
    case Access::ReadOnly: return L"ReadOnly";
    case Access::None: return L"None";
  }
  return L"?";
}

bool ParseAccessName(const std::wstring& text, Access* access) {
  for (Access a : {Access::ReadWrite, Access::ReadOnly, Access::None})
    if (Equals(text, AccessName(a))) {
      *access = a;
      return true;
    }
  return false;
}

namespace {
// Identifiers in wide text or in UTF-8 alike: ASCII only.
// Which characters (of the first 256; ASCII only) may be in an
// identifier: kFirst the first, kLater the others.
enum : uint8_t { kLater = 1, kFirst = 2 };
struct IdentifierClasses {
  uint8_t of[256] = {};
  constexpr IdentifierClasses() {
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = of[c + 'a' - 'A'] = kFirst | kLater;
    of[static_cast<unsigned char>('_')] = kFirst | kLater;
    for (int c = '0'; c <= '9'; ++c) of[c] = kLater;
  }
  template <class Char>
  uint8_t operator()(Char c) const {
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    return u < 256 ? of[u] : 0;
  }
};
constexpr IdentifierClasses kIdentifier;

template <class Char>
bool Identifier(std::basic_string_view<Char> name) {
  if (name.empty() || name.size() > static_cast<size_t>(kMaxNameLength)) return false;
  if (!(kIdentifier(name[0]) & kFirst)) return false;
  uint8_t all = kLater;  // whether every character so far may follow
  for (size_t k = 1; k < name.size(); ++k) all &= kIdentifier(name[k]);
  return all != 0;
}
}  // namespace

bool IsIdentifier(const std::wstring& name) { return Identifier(std::wstring_view(name)); }
bool IsIdentifier(std::string_view utf8) { return Identifier(utf8); }

std::wstring QuotedExcerpt(std::wstring_view text) {
  constexpr size_t kShown = 40;
  if (text.size() <= kShown) return L"'" + std::wstring(text) + L"'";
  size_t cut = kShown;
  // Not half of a UTF-16 surrogate pair where wchar_t has 16 bits.
  if (sizeof(wchar_t) == 2 && platform_utf8::IsHighSurrogate(text[cut - 1])) --cut;
  return L"'" + std::wstring(text.substr(0, cut)) + L"...' (" + std::to_wstring(text.size()) +
         L" characters)";
}

namespace {
// A STRING's text: at most kStringCapacity characters from U+0001 to U+00FF.
bool StringFits(std::wstring_view text, std::wstring* reason) {
  if (text.size() > static_cast<size_t>(kStringCapacity)) {
    *reason = L"a STRING holds at most 82 characters, this one has " + std::to_wstring(text.size());
    return false;
  }
  for (wchar_t c : text)
    if (static_cast<unsigned long>(c) > 0xFF || c == 0) {
      *reason = L"a STRING holds characters from U+0001 to U+00FF only";
      return false;
    }
  return true;
}

// The value grammar (ParseValueText) on wide text or UTF-8.
template <class Char>
bool ParseValue(DataType type, Text<Char> text, Element* out, std::wstring* reason) {
  if (type == DataType::String) {
    if constexpr (sizeof(Char) == 1) {
      // Widened into its place, then checked there.
      const platform_utf8::Stop stop = platform_utf8::Decode(text, &out->s);
      if (stop) *reason = NotUtf8(text, stop);
      if (stop || !StringFits(out->s, reason)) {
        out->s.clear();
        return false;
      }
    } else {
      if (!StringFits(text, reason)) return false;
      out->s.assign(text.data(), text.size());
    }
    return true;
  }
  if (type == DataType::Real) return ParseReal(text, &out->r, reason);
  long long lo, hi;
  Range(type, &lo, &hi);
  if (type == DataType::Bool && (Equals(text, L"true") || Equals(text, L"false"))) {
    out->i = Equals(text, L"true") ? 1 : 0;
    return true;
  }
  // The reasons, made only for a refusal.
  const auto notNumber = [&] {
    *reason = std::wstring(type == DataType::Int ? L"not an " : L"not a ") + TypeName(type) +
              (type == DataType::Bool ? L" value" : L" number");
    return false;
  };
  const auto outOfRange = [&] {
    *reason = std::wstring(L"out of range for ") + TypeName(type);
    return false;
  };
  // Plain decimal of up to nine digits, the common case, straight away.
  {
    const size_t from = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    size_t k = from;
    long long v = 0;
    for (; k < text.size() && k - from < 9 && text[k] >= '0' && text[k] <= '9'; ++k)
      v = v * 10 + (text[k] - '0');
    if (k == text.size() && k > from) {
      if (text[0] == '-') v = -v;
      if (v < lo || v > hi) return outOfRange();
      out->i = static_cast<int32_t>(v);
      return true;
    }
  }
  unsigned radix = 10;
  size_t start = 0;
  bool negative = false;
  if (Begins(text, "16#")) {
    radix = 16;
    start = 3;
  } else if (Begins(text, "8#")) {
    radix = 8;
    start = 2;
  } else if (Begins(text, "2#")) {
    radix = 2;
    start = 2;
  } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (start >= text.size()) return notNumber();
  unsigned long long v = 0;
  for (size_t k = start; k < text.size(); ++k) {
    const unsigned d = DigitValue(text[k]);
    if (d >= radix) return notNumber();
    v = v * radix + d;
    if (v > 0xFFFFFFFFull * 2) return outOfRange();
  }
  long long value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
  if (radix != 10 && type != DataType::Bool) {
    // The radix forms may spell the unsigned bit pattern.
    const int bits = Bits(type);
    const unsigned long long mask = bits >= 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
    if (v <= mask && value > hi) value = value - static_cast<long long>(mask) - 1;
  }
  if (value < lo || value > hi) return outOfRange();
  out->i = static_cast<int32_t>(value);
  return true;
}

std::wstring WideText(std::wstring_view text) { return std::wstring(text); }
std::wstring WideText(std::string_view utf8) { return FromUtf8(std::string(utf8)); }

template <class Char>
bool ElementValue(DataType type, Text<Char> text, Element* out, std::wstring* why) {
  std::wstring reason;
  if (ParseValue(type, text, out, &reason)) return true;
  // A STRING's reasons are whole sentences; a number's follow its text.
  *why = type == DataType::String ? reason
                                  : L"value " + QuotedExcerpt(WideText(text)) + L" is " + reason;
  return false;
}
}  // namespace

bool ParseValueText(DataType type, const std::wstring& text, Element* out, std::wstring* reason) {
  return ParseValue(type, std::wstring_view(text), out, reason);
}
bool ParseValueText(DataType type, std::string_view utf8, Element* out, std::wstring* reason) {
  return ParseValue(type, utf8, out, reason);
}

bool ParseElementValue(DataType type, const std::wstring& text, Element* out, std::wstring* why) {
  return ElementValue(type, std::wstring_view(text), out, why);
}
bool ParseElementValue(DataType type, std::string_view utf8, Element* out, std::wstring* why) {
  return ElementValue(type, utf8, out, why);
}

char* NumberText(DataType type, const Element& e, char* buf) {
  if (type != DataType::Real) {
    if (e.i >= 0 && e.i < 10) {  // a BOOL, and the small numbers most elements hold
      *buf = static_cast<char>('0' + e.i);
      return buf + 1;
    }
    return std::to_chars(buf, buf + kNumberTextBytes, e.i).ptr;
  }
  return RealText(e.r, buf);
}

std::wstring ElementValueText(DataType type, const Element& e) {
  if (type == DataType::String) return e.s;
  char buf[kNumberTextBytes];
  return std::wstring(buf, NumberText(type, e, buf));
}

std::wstring FormatElement(DataType type, const Element& e, int32_t style) {
  if (style < 0 || style > 5)
    throw Error(kErrInvalidArg, L"style " + std::to_wstring(style) +
                                    L" is unknown; use 0 decimal, 1 hexadecimal, 2 binary, "
                                    L"3 octal, 4 float or 5 ASCII");
  if (type == DataType::String) {
    if (style == 4) throw Error(kErrInvalidArg, L"the float style (4) does not apply to a STRING");
    std::wstring out;
    if (style == 5) {
      out.reserve(e.s.size() + 2);
      out += L'\'';
      for (wchar_t c : e.s) AsciiChar(static_cast<unsigned>(c), &out);
      out += L'\'';
      return out;
    }
    static const unsigned radix[] = {10, 16, 2, 8};
    static const wchar_t* prefix[] = {L"", L"16#", L"2#", L"8#"};
    for (size_t k = 0; k < e.s.size(); ++k) {
      if (k) out += L' ';
      out += prefix[style];
      out += Radix(static_cast<unsigned>(e.s[k]), radix[style], style == 1 || style == 2 ? 8 : 0);
    }
    return out;
  }
  const uint32_t bits = BitsOf(type, e);
  const int width = Bits(type);
  switch (style) {
    case 0: return ElementValueText(type, e);
    case 1: return L"16#" + Radix(bits, 16, width);
    case 2: return L"2#" + Radix(bits, 2, width);
    case 3: return L"8#" + Radix(bits, 8, 0);
    case 4: return ElementValueText(type, e) + (type == DataType::Real ? L"" : L".0");
    default: {
      std::wstring out = L"'";
      const int bytes = width <= 8 ? 1 : width / 8;
      for (int b = bytes - 1; b >= 0; --b) AsciiChar((bits >> (8 * b)) & 0xFFu, &out);
      out += L'\'';
      return out;
    }
  }
}

std::wstring FormatElements(const Tag& tag, int first, int count, bool asArray, int32_t style) {
  if (!asArray) return FormatElement(tag.type, tag.elements[static_cast<size_t>(first)], style);
  std::wstring out = L"[";
  for (int k = 0; k < count; ++k) {
    if (k) out += L", ";
    const Element& e = tag.elements[static_cast<size_t>(first + k)];
    if (style == 0 && tag.type != DataType::String) {
      // A number's decimal text, the common case, without a string of its own.
      char buf[kNumberTextBytes];
      const char* const end = NumberText(tag.type, e, buf);
      for (const char* c = buf; c != end; ++c) out += static_cast<wchar_t>(*c);
    } else {
      out += FormatElement(tag.type, e, style);
    }
  }
  out += L']';
  return out;
}

int ElementBytes(DataType type) {
  switch (type) {
    case DataType::Bool:
    case DataType::Sint: return 1;
    case DataType::Int: return 2;
    case DataType::String: return 4 + kStringCapacity;
    default: return 4;
  }
}

std::vector<int32_t> RawWords(DataType type, const Element* elements, int count) {
  std::vector<int32_t> out;
  for (int k = 0; k < count; ++k) {
    const Element& e = elements[k];
    if (type == DataType::String) {
      out.push_back(static_cast<int32_t>(e.s.size()));
      for (size_t c = 0; c < e.s.size(); c += 4) {
        uint32_t w = 0;
        for (size_t b = 0; b < 4 && c + b < e.s.size(); ++b)
          w |= (static_cast<uint32_t>(e.s[c + b]) & 0xFFu) << (8 * b);
        out.push_back(static_cast<int32_t>(w));
      }
    } else if (type == DataType::Real) {
      out.push_back(static_cast<int32_t>(BitsOf(type, e)));
    } else {
      out.push_back(e.i);
    }
  }
  return out;
}

std::vector<uint8_t> RawBytes(DataType type, const Element* elements, int count) {
  std::vector<uint8_t> out;
  for (int k = 0; k < count; ++k) {
    const Element& e = elements[k];
    if (type == DataType::String) {
      PutWord(&out, static_cast<uint32_t>(e.s.size()), 4);
      for (int c = 0; c < kStringCapacity; ++c)
        out.push_back(static_cast<size_t>(c) < e.s.size() ? static_cast<uint8_t>(e.s[c]) : 0);
    } else {
      PutWord(&out, BitsOf(type, e), ElementBytes(type));
    }
  }
  return out;
}

std::vector<Element> ElementsFromWords(DataType type, const std::vector<int32_t>& words,
                                       int count) {
  std::vector<Element> out;
  size_t w = 0;
  for (int k = 0; k < count; ++k) {
    if (w >= words.size()) throw Error(kErrInvalidArg, L"the raw value is too short");
    if (type == DataType::String) {
      const int32_t len = words[w++];
      if (len < 0 || len > kStringCapacity)
        throw Error(kErrInvalidArg,
                    L"a STRING length must be 0 to 82, not " + std::to_wstring(len));
      Element e;
      for (int c = 0; c < len; ++c) {
        if (w + static_cast<size_t>(c / 4) >= words.size())
          throw Error(kErrInvalidArg, L"the raw value is too short");
        const uint32_t word = static_cast<uint32_t>(words[w + static_cast<size_t>(c / 4)]);
        const wchar_t ch = static_cast<wchar_t>((word >> (8 * (c % 4))) & 0xFFu);
        if (ch == 0)
          throw Error(kErrInvalidArg, L"a STRING holds no zero character within its length");
        e.s.push_back(ch);
      }
      w += static_cast<size_t>((len + 3) / 4);
      out.push_back(e);
    } else if (IsInteger(type)) {
      long long lo, hi;
      Range(type, &lo, &hi);
      const int32_t v = words[w++];
      if (v < lo || v > hi)
        throw Error(kErrInvalidArg,
                    L"raw word " + std::to_wstring(v) + L" is out of range for " + TypeName(type));
      Element e;
      e.i = v;
      out.push_back(e);
    } else {
      out.push_back(FromBits(type, static_cast<uint32_t>(words[w++])));
    }
  }
  return out;
}

std::vector<Element> ElementsFromBytes(DataType type, const std::vector<uint8_t>& bytes,
                                       int count) {
  const size_t size = static_cast<size_t>(ElementBytes(type));
  if (bytes.size() < size * static_cast<size_t>(count))
    throw Error(kErrInvalidArg, L"the raw value is too short");
  std::vector<Element> out;
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = bytes.data() + size * static_cast<size_t>(k);
    if (type == DataType::String) {
      const uint32_t len = GetWord(p, 4);
      if (len > static_cast<uint32_t>(kStringCapacity))
        throw Error(kErrInvalidArg,
                    L"a STRING length must be 0 to 82, not " + std::to_wstring(len));
      Element e;
      for (uint32_t c = 0; c < len; ++c) {
        if (p[4 + c] == 0)
          throw Error(kErrInvalidArg, L"a STRING holds no zero character within its length");
        e.s.push_back(static_cast<wchar_t>(p[4 + c]));
      }
      out.push_back(e);
    } else {
      out.push_back(FromBits(type, GetWord(p, static_cast<int>(size))));
    }
  }
  return out;
}

}  // namespace vardel_format
