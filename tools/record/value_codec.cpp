// The shared texts of a recording's fields.
#include "tools/record/value_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ascii.h"
#include "platform/ole/vartype_names.h"

namespace vardel_record {
namespace codec {

namespace {

template <typename To, typename From>
To Bits(From from) {
  static_assert(sizeof(To) == sizeof(From), "same size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

constexpr std::uint64_t kQuietNan = 0x7FF8000000000000ull;
constexpr std::uint32_t kQuietNanSingle = 0x7FC00000u;

bool ParseHex(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 16) return false;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  for (char c : text)
    if (c >= 'a' && c <= 'f') return false;  // written upper-case only
  return true;
}

// The 96-bit mantissa of a DECIMAL, divided in place by 10; the remainder.
unsigned DivideBy10(std::uint32_t words[3]) {
  std::uint64_t rest = 0;
  for (int i = 2; i >= 0; --i) {
    const std::uint64_t cur = (rest << 32) | words[i];
    words[i] = static_cast<std::uint32_t>(cur / 10);
    rest = cur % 10;
  }
  return static_cast<unsigned>(rest);
}

// words = words * 10 + digit; false on overflow of 96 bits.
bool MultiplyAdd(std::uint32_t words[3], unsigned digit) {
  std::uint64_t carry = digit;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t cur = static_cast<std::uint64_t>(words[i]) * 10 + carry;
    words[i] = static_cast<std::uint32_t>(cur);
    carry = cur >> 32;
  }
  return carry == 0;
}

struct FlagName {
  WORD bit;
  const char* name;
};
constexpr FlagName kFlags[] = {{DISPATCH_METHOD, "METHOD"},
                               {DISPATCH_PROPERTYGET, "GET"},
                               {DISPATCH_PROPERTYPUT, "PUT"},
                               {DISPATCH_PROPERTYPUTREF, "PUTREF"}};

}  // namespace

bool HasPayload(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return false;
  switch (BaseType(vt)) {
    case VT_EMPTY:
    case VT_NULL:
      // VT_ARRAY alone (the wrappers' byte buffer): the descriptor holds the
      // element type and the elements.
      return (vt & VT_ARRAY) != 0;
    case VT_HRESULT: return true;
    case VT_VARIANT:
      return (vt & (VT_BYREF | VT_ARRAY)) != 0;  // a variant is never its own content
    default: return platform_ole::VarTypeElementSize(BaseType(vt)) != 0;
  }
}

double Widen(float f) {
  const std::uint32_t bits = Bits<std::uint32_t>(f);
  if ((bits & 0x7F800000u) != 0x7F800000u || !(bits & 0x007FFFFFu)) return f;
  const std::uint64_t wide = (static_cast<std::uint64_t>(bits & 0x80000000u) << 32) |
                             0x7FF0000000000000ull |
                             (static_cast<std::uint64_t>(bits & 0x007FFFFFu) << 29);
  return Bits<double>(wide);
}

float Narrow(double d) {
  const std::uint64_t bits = Bits<std::uint64_t>(d);
  if ((bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull || !(bits & 0x000FFFFFFFFFFFFFull))
    return static_cast<float>(d);
  std::uint32_t mantissa = static_cast<std::uint32_t>((bits >> 29) & 0x007FFFFFu);
  if (!mantissa) mantissa = 0x00400000u;  // a payload below a float's precision: still a NaN
  return Bits<float>(static_cast<std::uint32_t>((bits >> 32) & 0x80000000u) | 0x7F800000u |
                     mantissa);
}

std::string TypeText(VARTYPE vt) {
  const std::string out = platform_ole::VarTypeFlagsText(vt);
  const VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  const char* name = platform_ole::VarTypeName(base);
  return out + (name ? std::string(name) : "VT_" + std::to_string(base));
}

bool ParseType(std::string_view text, VARTYPE* vt) {
  VARTYPE flags = 0;
  const std::pair<const char*, VARTYPE> kPrefixes[] = {{"BYREF|", VT_BYREF},
                                                       {"ARRAY|", VT_ARRAY},
                                                       {"VECTOR|", VT_VECTOR},
                                                       {"RESERVED|", VT_RESERVED}};
  for (const auto& p : kPrefixes) {
    const std::string_view prefix(p.first);
    if (text.substr(0, prefix.size()) == prefix) {
      flags = static_cast<VARTYPE>(flags | p.second);
      text.remove_prefix(prefix.size());
    }
  }
  for (VARTYPE base = 0; base <= VT_TYPEMASK; ++base) {
    const char* name = platform_ole::VarTypeName(base);
    if (name && text == name) {
      *vt = static_cast<VARTYPE>(flags | base);
      return true;
    }
  }
  if (text.substr(0, 3) != "VT_" || text.size() < 4) return false;
  unsigned base = 0;
  const auto res = std::from_chars(text.data() + 3, text.data() + text.size(), base);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || base > VT_TYPEMASK ||
      platform_ole::VarTypeName(static_cast<VARTYPE>(base)) ||
      std::to_string(base) != text.substr(3))
    return false;
  *vt = static_cast<VARTYPE>(flags | base);
  return true;
}

std::string FlagsText(WORD flags) {
  std::string out;
  WORD rest = flags;
  for (const FlagName& f : kFlags) {
    if (flags & f.bit) {
      out += (out.empty() ? "" : "|") + std::string(f.name);
      rest = static_cast<WORD>(rest & ~f.bit);
    }
  }
  if (rest || out.empty()) out += (out.empty() ? "0x" : "|0x") + platform_ascii::Hex(rest);
  return out;
}

bool ParseFlags(std::string_view text, WORD* flags) {
  WORD out = 0;
  std::size_t at = 0;
  bool any = false;
  while (at <= text.size()) {
    const std::size_t bar = std::min(text.find('|', at), text.size());
    const std::string_view word = text.substr(at, bar - at);
    bool known = false;
    for (const FlagName& f : kFlags) {
      if (word == f.name) {
        out = static_cast<WORD>(out | f.bit);
        known = true;
      }
    }
    if (!known) {
      std::uint64_t bits = 0;
      if (word.substr(0, 2) != "0x" || !ParseHex(word.substr(2), &bits) || bits > 0xFFFF)
        return false;
      out = static_cast<WORD>(out | bits);
    }
    any = true;
    at = bar + 1;
  }
  if (!any || FlagsText(out) != text) return false;
  *flags = out;
  return true;
}

std::string StatusText(std::int32_t status) {
  return platform_ascii::StatusHex(static_cast<std::uint32_t>(status));
}

bool ParseStatus(std::string_view text, std::int32_t* status) {
  std::uint64_t bits = 0;
  if (text.size() != 10 || text.substr(0, 2) != "0x" || !ParseHex(text.substr(2), &bits))
    return false;
  *status = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return true;
}

std::string CurrencyText(std::int64_t units) {
  const bool negative = units < 0;
  // The magnitude without overflow for the most negative value.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(units + 1)) + 1 : static_cast<std::uint64_t>(units);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

bool ParseCurrency(std::string_view text, std::int64_t* units) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view body = text.substr(negative ? 1 : 0);
  const std::size_t dot = body.find('.');
  if (dot == std::string_view::npos || dot == 0 || body.size() - dot != 5) return false;
  std::uint64_t magnitude = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i == dot) continue;
    const char c = body[i];
    if (c < '0' || c > '9') return false;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  if (magnitude > limit) return false;
  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (CurrencyText(value) != text) return false;  // one text per value: no extra zeros
  *units = value;
  return true;
}

std::string DecimalText(const DECIMAL& d) {
  std::uint32_t words[3] = {static_cast<std::uint32_t>(d.Lo64),
                            static_cast<std::uint32_t>(d.Lo64 >> 32), d.Hi32};
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + DivideBy10(words)));
  } while (words[0] || words[1] || words[2]);
  if (digits.size() <= d.scale) digits.insert(0, d.scale + 1 - digits.size(), '0');
  if (d.scale) digits.insert(digits.size() - d.scale, 1, '.');
  return ((d.sign & 0x80) ? "-" : "") + digits;
}

bool ParseDecimal(std::string_view text, DECIMAL* d) {
  DECIMAL out;
  std::memset(&out, 0, sizeof out);
  if (!text.empty() && text[0] == '-') {
    out.sign = 0x80;
    text.remove_prefix(1);
  }
  std::uint32_t words[3] = {0, 0, 0};
  const std::size_t dot = text.find('.');
  if (text.empty() || dot == 0 || dot + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    const char c = text[i];
    if (c < '0' || c > '9' || !MultiplyAdd(words, static_cast<unsigned>(c - '0'))) return false;
  }
  const std::size_t scale = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
  if (scale > 255) return false;
  out.scale = static_cast<BYTE>(scale);
  out.Hi32 = words[2];
  out.Lo64 = (static_cast<std::uint64_t>(words[1]) << 32) | words[0];
  if (DecimalText(out) != std::string(out.sign ? "-" : "") + std::string(text)) return false;
  *d = out;
  return true;
}

std::string RealJson(double value, bool single) {
  if (std::isnan(value)) {
    if (single) {
      const std::uint32_t bits = Bits<std::uint32_t>(Narrow(value));
      if (bits == kQuietNanSingle) return "\"NaN\"";
      return "\"NaN:0x" + platform_ascii::Hex(bits, 8) + "\"";
    }
    const std::uint64_t bits = Bits<std::uint64_t>(value);
    if (bits == kQuietNan) return "\"NaN\"";
    return "\"NaN:0x" + platform_ascii::Hex(static_cast<std::uint32_t>(bits >> 32), 8) +
           platform_ascii::Hex(static_cast<std::uint32_t>(bits), 8) + "\"";
  }
  if (std::isinf(value)) return value < 0 ? "\"-Infinity\"" : "\"Infinity\"";
  char buf[64];
  std::to_chars_result res;
  if (single) {
    // The float's shortest text, unless reading it as a double and
    // narrowing would land on another float: then the double's own text,
    // which reads back to exactly that float.
    const float f = Narrow(value);
    res = std::to_chars(buf, buf + sizeof buf, f);
    double back = 0;
    std::from_chars(buf, res.ptr, back);
    if (Bits<std::uint32_t>(static_cast<float>(back)) != Bits<std::uint32_t>(f))
      res = std::to_chars(buf, buf + sizeof buf, value);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, value);
  }
  std::string out(buf, res.ptr);
  // Keeps a number with neither point nor exponent out of JSON's integers,
  // so that the reader sees "1.0" as the double it was.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

bool ParseRealText(std::string_view text, bool single, double* value) {
  if (text == "Infinity" || text == "-Infinity") {
    *value = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == "NaN") {
    *value = single ? Widen(Bits<float>(kQuietNanSingle)) : Bits<double>(kQuietNan);
    return true;
  }
  std::uint64_t bits = 0;
  if (text.substr(0, 6) != "NaN:0x" || text.size() != (single ? 14u : 22u) ||
      !ParseHex(text.substr(6), &bits))
    return false;
  if (single) {
    const float f = Bits<float>(static_cast<std::uint32_t>(bits));
    if (!std::isnan(f) || bits == kQuietNanSingle) return false;
    *value = Widen(f);
  } else {
    const double d = Bits<double>(bits);
    if (!std::isnan(d) || bits == kQuietNan) return false;
    *value = d;
  }
  return true;
}

}  // namespace codec
}  // namespace vardel_record
