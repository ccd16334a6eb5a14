// Variant type conversion among the fundamental types. Text is read and
// written the way the English locale writes numbers, whatever the locale
// asked for. An object converts to a value through its default property.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ole/internal.h"
#include "platform/ole/oleauto.h"

namespace {

// ---------------------------------------------------------------------------
// Numbers read from a source variant
// ---------------------------------------------------------------------------

struct Number {
  enum Kind { kSigned, kUnsigned, kReal, kCurrency };
  Kind kind = kSigned;
  int64_t s = 0;  // kSigned, and kCurrency in units of 1/10000
  uint64_t u = 0;
  double d = 0.0;
  bool from_bool = false;  // a VARIANT_BOOL: true is -1, cast for unsigned types
  int bits = 0;            // width of an integer source; 0 for any other
};

Number Signed(int64_t v) {
  Number n;
  n.kind = Number::kSigned;
  n.s = v;
  return n;
}

Number Unsigned(uint64_t v) {
  Number n;
  n.kind = Number::kUnsigned;
  n.u = v;
  return n;
}

Number Real(double v) {
  Number n;
  n.kind = Number::kReal;
  n.d = v;
  return n;
}

Number Currency(int64_t v) {
  Number n;
  n.kind = Number::kCurrency;
  n.s = v;
  return n;
}

// Rounds to the nearest integer, ties to the even neighbour.
double RoundHalfEven(double d) {
  const double low = std::floor(d);
  const double diff = d - low;
  if (diff > 0.5) return low + 1.0;
  if (diff < 0.5) return low;
  return std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
}

// A currency amount rounded to whole units, ties to even.
int64_t CurrencyToInteger(int64_t c) {
  int64_t q = c / 10000;
  const int64_t r = c % 10000;
  const bool odd = q % 2 != 0;
  if (r > 5000 || (r == 5000 && odd)) ++q;
  if (r < -5000 || (r == -5000 && odd)) --q;
  return q;
}

constexpr int64_t kCurrencyUnitsMax = INT64_MAX / 10000;

HRESULT ToSigned(const Number& n, int64_t lo, int64_t hi, int64_t* out) {
  int64_t v = 0;
  switch (n.kind) {
    case Number::kSigned: v = n.s; break;
    case Number::kUnsigned:
      if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
      v = static_cast<int64_t>(n.u);
      break;
    case Number::kReal: {
      if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
      const double r = RoundHalfEven(n.d);
      // hi + 1 is a power of two for the widest type, so it is exact.
      if (!(r >= static_cast<double>(lo) && r < static_cast<double>(hi) + 1.0))
        return DISP_E_OVERFLOW;
      v = static_cast<int64_t>(r);
      break;
    }
    case Number::kCurrency: v = CurrencyToInteger(n.s); break;
  }
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

// hi is the largest value of the unsigned type, an all-ones mask.
HRESULT ToUnsigned(const Number& n, uint64_t hi, uint64_t* out) {
  switch (n.kind) {
    case Number::kSigned:
      if (n.from_bool) {
        *out = static_cast<uint64_t>(n.s) & hi;
        return S_OK;
      }
      if (n.s < 0 || static_cast<uint64_t>(n.s) > hi) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(n.s);
      return S_OK;
    case Number::kUnsigned:
      if (n.u > hi) return DISP_E_OVERFLOW;
      *out = n.u;
      return S_OK;
    case Number::kReal: {
      if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
      const double r = RoundHalfEven(n.d);
      if (!(r >= 0.0 && r < static_cast<double>(hi) + 1.0)) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(r);
      return S_OK;
    }
    case Number::kCurrency: {
      const int64_t v = CurrencyToInteger(n.s);
      if (v < 0 || static_cast<uint64_t>(v) > hi) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(v);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double ToReal(const Number& n) {
  switch (n.kind) {
    case Number::kSigned: return static_cast<double>(n.s);
    case Number::kUnsigned: return static_cast<double>(n.u);
    case Number::kReal: return n.d;
    case Number::kCurrency: return static_cast<double>(n.s) / 10000.0;
  }
  return 0.0;
}

// The exact value of d times 10000, rounded with ties to even. d splits
// into its whole part, scaled exactly in integers, and its fraction, whose
// product with 10000 is held exactly as high + low.
HRESULT RealToCurrency(double d, int64_t* out) {
  if (!std::isfinite(d) || !(std::fabs(d) < 922337203685478.0)) return DISP_E_OVERFLOW;
  const double whole = std::trunc(d);
  const double fraction = d - whole;
  const double high = fraction * 10000.0;
  const double low = std::fma(fraction, 10000.0, -high);
  double units = RoundHalfEven(high);
  // high lies half-way only after rounding when low says on which side.
  if (std::fabs(high - units) == 0.5 && low != 0.0)
    units = low > 0.0 ? std::floor(high) + 1.0 : std::floor(high);
  const int64_t scaled = static_cast<int64_t>(whole) * 10000;
  const int64_t rest = static_cast<int64_t>(units);
  if ((rest > 0 && scaled > INT64_MAX - rest) || (rest < 0 && scaled < INT64_MIN - rest))
    return DISP_E_OVERFLOW;
  *out = scaled + rest;
  return S_OK;
}

HRESULT ToCurrency(const Number& n, int64_t* out) {
  switch (n.kind) {
    case Number::kSigned:
      if (n.s > kCurrencyUnitsMax || n.s < -kCurrencyUnitsMax) return DISP_E_OVERFLOW;
      *out = n.s * 10000;
      return S_OK;
    case Number::kUnsigned:
      if (n.u > static_cast<uint64_t>(kCurrencyUnitsMax)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(n.u) * 10000;
      return S_OK;
    case Number::kReal: return RealToCurrency(n.d, out);
    case Number::kCurrency: *out = n.s; return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

bool IsNonZero(const Number& n) {
  switch (n.kind) {
    case Number::kSigned:
    case Number::kCurrency: return n.s != 0;
    case Number::kUnsigned: return n.u != 0;
    case Number::kReal: return n.d != 0.0;
  }
  return false;
}

// The value of a source that is neither a string nor an object.
HRESULT ReadNumber(const VARIANT& in, Number* n) {
  switch (in.vt) {
    case VT_EMPTY: *n = Signed(0); return S_OK;
    case VT_I1:
      *n = Signed(static_cast<signed char>(in.cVal));
      n->bits = 8;
      return S_OK;
    case VT_I2:
      *n = Signed(in.iVal);
      n->bits = 16;
      return S_OK;
    case VT_I4:
      *n = Signed(in.lVal);
      n->bits = 32;
      return S_OK;
    case VT_INT:
      *n = Signed(in.intVal);
      n->bits = 32;
      return S_OK;
    case VT_I8:
      *n = Signed(in.llVal);
      n->bits = 64;
      return S_OK;
    case VT_UI1:
      *n = Unsigned(in.bVal);
      n->bits = 8;
      return S_OK;
    case VT_UI2:
      *n = Unsigned(in.uiVal);
      n->bits = 16;
      return S_OK;
    case VT_UI4:
      *n = Unsigned(in.ulVal);
      n->bits = 32;
      return S_OK;
    case VT_UINT:
      *n = Unsigned(in.uintVal);
      n->bits = 32;
      return S_OK;
    case VT_UI8:
      *n = Unsigned(in.ullVal);
      n->bits = 64;
      return S_OK;
    case VT_R4: *n = Real(in.fltVal); return S_OK;
    case VT_R8: *n = Real(in.dblVal); return S_OK;
    case VT_DATE: *n = Real(in.date); return S_OK;
    case VT_CY: *n = Currency(in.cyVal.int64); return S_OK;
    case VT_BOOL:
      *n = Signed(in.boolVal);
      n->from_bool = true;
      return S_OK;
    case VT_DECIMAL: return E_NOTIMPL;
    default:  // objects and error codes have no numeric value
      return DISP_E_TYPEMISMATCH;
  }
}

// Width in bits of an integer type; 0 for any other.
int IntegerBits(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 8;
    case VT_I2:
    case VT_UI2: return 16;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return 32;
    case VT_I8:
    case VT_UI8: return 64;
    default: return 0;
  }
}

// Stores n into *out as type vt, checking the range of the type. Between a
// signed and an unsigned integer of the same width the bits are kept.
HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  HRESULT hr = S_OK;
  int64_t sv = 0;
  uint64_t uv = 0;
  if (n.bits != 0 && n.bits == IntegerBits(vt)) {
    const uint64_t raw = n.kind == Number::kSigned ? static_cast<uint64_t>(n.s) : n.u;
    switch (n.bits) {
      case 8: out->bVal = static_cast<BYTE>(raw); break;
      case 16: out->uiVal = static_cast<USHORT>(raw); break;
      case 32: out->ulVal = static_cast<ULONG>(raw); break;
      default: out->ullVal = raw; break;
    }
    out->vt = vt;
    return S_OK;
  }
  switch (vt) {
    case VT_I1:
      hr = ToSigned(n, INT8_MIN, INT8_MAX, &sv);
      if (SUCCEEDED(hr)) out->cVal = static_cast<CHAR>(sv);
      break;
    case VT_I2:
      hr = ToSigned(n, INT16_MIN, INT16_MAX, &sv);
      if (SUCCEEDED(hr)) out->iVal = static_cast<SHORT>(sv);
      break;
    case VT_I4:
    case VT_INT:
      hr = ToSigned(n, INT32_MIN, INT32_MAX, &sv);
      if (SUCCEEDED(hr)) out->lVal = static_cast<LONG>(sv);
      break;
    case VT_I8:
      hr = ToSigned(n, INT64_MIN, INT64_MAX, &sv);
      if (SUCCEEDED(hr)) out->llVal = sv;
      break;
    case VT_UI1:
      hr = ToUnsigned(n, UINT8_MAX, &uv);
      if (SUCCEEDED(hr)) out->bVal = static_cast<BYTE>(uv);
      break;
    case VT_UI2:
      hr = ToUnsigned(n, UINT16_MAX, &uv);
      if (SUCCEEDED(hr)) out->uiVal = static_cast<USHORT>(uv);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = ToUnsigned(n, UINT32_MAX, &uv);
      if (SUCCEEDED(hr)) out->ulVal = static_cast<ULONG>(uv);
      break;
    case VT_UI8:
      hr = ToUnsigned(n, UINT64_MAX, &uv);
      if (SUCCEEDED(hr)) out->ullVal = uv;
      break;
    case VT_R4: {
      const double d = ToReal(n);
      if (!std::isnan(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: out->dblVal = ToReal(n); break;
    case VT_DATE: {
      // Dates run from year 100 to the end of year 9999.
      const double d = ToReal(n);
      if (!(d >= -657434.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      out->date = d;
      break;
    }
    case VT_CY:
      hr = ToCurrency(n, &sv);
      if (SUCCEEDED(hr)) out->cyVal.int64 = sv;
      break;
    case VT_BOOL: out->boolVal = IsNonZero(n) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// ---------------------------------------------------------------------------
// Reading numbers from text
// ---------------------------------------------------------------------------

// Blanks around a number; U+00A0 is the no-break space.
bool IsBlank(OLECHAR c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x00A0;
}

bool IsDigit(OLECHAR c) { return c >= L'0' && c <= L'9'; }

// A run of text.
struct Span {
  const OLECHAR* begin;
  const OLECHAR* end;
};

// A number written in text: either (-1)^negative * digits * 10^exponent,
// with no leading or trailing zero in digits (empty for zero), or a whole
// number written in hexadecimal or octal, which has no sign.
struct NumberText {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
  bool radix = false;
  uint64_t radix_value = 0;
};

// Reads the digits of a number in base 16 or 8 from p on; *p is left on the
// first character that is no digit.
HRESULT ParseRadix(const OLECHAR*& p, const OLECHAR* end, unsigned base, NumberText* out) {
  uint64_t v = 0;
  bool any_digit = false;
  for (; p < end; ++p) {
    unsigned digit;
    const OLECHAR c = *p;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<unsigned>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<unsigned>(c - L'a') + 10;
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<unsigned>(c - L'A') + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    if (v > (UINT64_MAX - digit) / base) return DISP_E_OVERFLOW;
    v = v * base + digit;
    any_digit = true;
  }
  if (!any_digit) return DISP_E_TYPEMISMATCH;
  out->radix = true;
  out->radix_value = v;
  return S_OK;
}

// Reads digits[.digits][(e|E)[+|-]digits] from p on, with at least one
// digit before the exponent. Commas after the first digit group thousands
// and are passed over, wherever they stand.
HRESULT ParseDecimal(const OLECHAR*& p, const OLECHAR* end, NumberText* out) {
  std::string digits;
  int64_t exponent = 0;
  bool any_digit = false;
  bool in_fraction = false;
  for (; p < end; ++p) {
    if (IsDigit(*p)) {
      any_digit = true;
      digits.push_back(static_cast<char>(*p));
      if (in_fraction) --exponent;
    } else if (*p == L',' && any_digit) {
      continue;
    } else if (*p == L'.' && !in_fraction) {
      in_fraction = true;
    } else {
      break;
    }
  }
  if (!any_digit) return DISP_E_TYPEMISMATCH;
  if (p < end && (*p == L'e' || *p == L'E')) {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == L'+' || *p == L'-')) {
      negative_exponent = *p == L'-';
      ++p;
    }
    if (p == end || !IsDigit(*p)) return DISP_E_TYPEMISMATCH;
    int64_t e = 0;
    for (; p < end && IsDigit(*p); ++p) {
      // Saturate: past this any value is zero or out of every range.
      if (e < 1000000000) e = e * 10 + (*p - L'0');
    }
    exponent += negative_exponent ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    digits.clear();
    exponent = 0;
  } else {
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<int64_t>(digits.size() - 1 - last);
    digits = digits.substr(first, last - first + 1);
  }
  out->digits = std::move(digits);
  out->exponent = exponent;
  return S_OK;
}

// The length of the text a conversion reads: up to the first NUL, as the
// system's layer reads a string given to it (it does not ask the length).
size_t TextLength(BSTR text) {
  const UINT length = SysStringLen(text);
  for (UINT k = 0; k < length; ++k)
    if (text[k] == 0) return k;
  return length;
}

// Reads a number the way the English locale writes it: blanks around it, a
// sign before it (at most one '+' and one '-') or after it, parentheses
// for a negative amount, the currency sign '$' before or after it, commas
// grouping thousands, or &H / &O and hexadecimal or octal digits.
HRESULT ParseNumberText(BSTR text, NumberText* out) {
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  const OLECHAR* p = text;
  const OLECHAR* const end = text + TextLength(text);
  bool plus = false, minus = false, open = false, currency = false;
  for (; p < end; ++p) {
    const OLECHAR c = *p;
    bool* seen = c == L'+'   ? &plus
                 : c == L'-' ? &minus
                 : c == L'(' ? &open
                 : c == L'$' ? &currency
                             : nullptr;
    if (seen == nullptr) {
      if (!IsBlank(c)) break;
      continue;
    }
    if (*seen) return DISP_E_TYPEMISMATCH;
    *seen = true;
  }
  HRESULT hr;
  if (p < end && *p == L'&') {
    ++p;
    if (p < end && (*p == L'H' || *p == L'h')) {
      hr = ParseRadix(++p, end, 16, out);
    } else if (p < end && (*p == L'O' || *p == L'o')) {
      hr = ParseRadix(++p, end, 8, out);
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  } else {
    hr = ParseDecimal(p, end, out);
  }
  if (FAILED(hr)) return hr;
  bool negative = minus || open;
  bool closed = false;
  for (; p < end; ++p) {
    const OLECHAR c = *p;
    if (IsBlank(c) || c == L'+' || c == L'$') continue;
    if (c == L'-' && !minus) {
      negative = true;
    } else if (c == L')' && open && !closed) {
      closed = true;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  }
  if (open != closed) return DISP_E_TYPEMISMATCH;
  out->negative = negative && !out->radix;
  return S_OK;
}

// The magnitude of the number times 10^scale, rounded to a whole number with
// ties to even; DISP_E_OVERFLOW past 64 bits.
HRESULT ScaledMagnitude(const NumberText& t, int scale, uint64_t* out) {
  if (t.radix) {
    uint64_t v = t.radix_value;
    for (int i = 0; i < scale; ++i) {
      if (v > UINT64_MAX / 10) return DISP_E_OVERFLOW;
      v *= 10;
    }
    *out = v;
    return S_OK;
  }
  const std::string& d = t.digits;
  if (d.empty()) {
    *out = 0;
    return S_OK;
  }
  const int64_t e = t.exponent + scale;
  // Number of digits before the decimal point.
  const int64_t whole_digits = static_cast<int64_t>(d.size()) + e;
  if (whole_digits > 20) return DISP_E_OVERFLOW;
  uint64_t v = 0;
  for (int64_t i = 0; i < whole_digits; ++i) {
    const unsigned digit = i < static_cast<int64_t>(d.size()) ? d[i] - '0' : 0;
    if (v > (UINT64_MAX - digit) / 10) return DISP_E_OVERFLOW;
    v = v * 10 + digit;
  }
  if (whole_digits < static_cast<int64_t>(d.size())) {
    // The first dropped digit decides, unless it is a 5 with nothing after.
    const int64_t next = whole_digits;
    char first_dropped = '0';
    bool more = false;
    if (next >= 0) {
      first_dropped = d[next];
      more = next + 1 < static_cast<int64_t>(d.size());
    } else {
      more = true;  // only zeros come before the first digit
    }
    const bool up = first_dropped > '5' || (first_dropped == '5' && (more || v % 2 != 0));
    if (up) {
      if (v == UINT64_MAX) return DISP_E_OVERFLOW;
      ++v;
    }
  }
  *out = v;
  return S_OK;
}

HRESULT TextToReal(const NumberText& t, double* out) {
  if (t.radix) {
    *out = static_cast<double>(t.radix_value);
    return S_OK;
  }
  if (t.digits.empty()) {
    *out = t.negative ? -0.0 : 0.0;
    return S_OK;
  }
  const std::string ascii = t.digits + "e" + std::to_string(t.exponent);
  double v = 0.0;
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (result.ec == std::errc::result_out_of_range) {
    if (static_cast<int64_t>(t.digits.size()) + t.exponent > 0) return DISP_E_OVERFLOW;
    v = 0.0;  // too small to tell from zero
  } else if (result.ec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = t.negative ? -v : v;
  return S_OK;
}

bool EqualsIgnoringCase(Span s, const char* word) {
  for (; s.begin < s.end; ++s.begin, ++word) {
    if (*word == '\0') return false;
    OLECHAR c = *s.begin;
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    if (c != static_cast<OLECHAR>(*word)) return false;
  }
  return *word == '\0';
}

// Stores a number written in hexadecimal or octal as type vt. Its digits
// are the bits of a signed integer no wider than their count: "&HFF" is -1
// as VT_I1 and 255 as VT_I2. For a real or a Boolean they are read as 32
// bits, of which the sign bit alone may be set ("&H80000000" is
// -2147483648, "&HFFFFFFFF" overflows).
HRESULT RadixToNumber(uint64_t v, VARTYPE vt, VARIANT* out) {
  Number n = Unsigned(v);
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8: {
      const int bits = IntegerBits(vt);
      if (bits == 64 || v < uint64_t{1} << bits) n.bits = bits;
      break;
    }
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
      if (v > uint64_t{1} << 31) return DISP_E_OVERFLOW;
      if (v == uint64_t{1} << 31) n = Signed(INT32_MIN);
      break;
    default: break;
  }
  return StoreNumber(n, vt, out);
}

// Converts text into the numeric or Boolean type vt.
HRESULT TextToNumber(BSTR text, VARTYPE vt, VARIANT* out) {
  if (vt == VT_DATE) return E_NOTIMPL;
  if (vt == VT_BOOL && text != nullptr) {
    // The words stand alone, in any case and with no blanks around them, or
    // as #TRUE# and #FALSE# in capitals.
    const Span s{text, text + TextLength(text)};
    const std::wstring_view whole(text, TextLength(text));
    const bool is_true = EqualsIgnoringCase(s, "true") || whole == L"#TRUE#";
    if (is_true || EqualsIgnoringCase(s, "false") || whole == L"#FALSE#") {
      out->boolVal = is_true ? VARIANT_TRUE : VARIANT_FALSE;
      out->vt = VT_BOOL;
      return S_OK;
    }
  }
  NumberText t;
  HRESULT hr = ParseNumberText(text, &t);
  if (FAILED(hr)) return hr;
  if (t.radix && vt != VT_CY) return RadixToNumber(t.radix_value, vt, out);
  Number n;
  switch (vt) {
    case VT_R4:
    case VT_R8:
    case VT_BOOL: {
      double d = 0.0;
      hr = TextToReal(t, &d);
      if (FAILED(hr)) return hr;
      n = Real(d);
      break;
    }
    case VT_CY: {
      uint64_t m = 0;
      hr = ScaledMagnitude(t, 4, &m);
      if (FAILED(hr)) return hr;
      if (m > (t.negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX)))
        return DISP_E_OVERFLOW;
      n = Currency(t.negative && m != 0 ? -static_cast<int64_t>(m - 1) - 1
                                        : static_cast<int64_t>(m));
      break;
    }
    default: {
      uint64_t m = 0;
      hr = ScaledMagnitude(t, 0, &m);
      if (FAILED(hr)) return hr;
      if (t.negative && m != 0) {
        if (m > uint64_t{1} << 63) return DISP_E_OVERFLOW;
        n = Signed(-static_cast<int64_t>(m - 1) - 1);
      } else {
        n = Unsigned(m);
      }
      break;
    }
  }
  return StoreNumber(n, vt, out);
}

// ---------------------------------------------------------------------------
// Writing numbers as text
// ---------------------------------------------------------------------------

HRESULT StoreText(const std::string& ascii, VARIANT* out) {
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (b == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < ascii.size(); ++i) b[i] = static_cast<unsigned char>(ascii[i]);
  out->bstrVal = b;
  out->vt = VT_BSTR;
  return S_OK;
}

template <typename T>
std::string IntegerText(T v) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

// Like printf's %.<precision>G in the C locale.
std::string RealText(double d, int precision) {
  if (d == 0.0) return "0";  // no "-0"
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
  std::string s(buf, result.ptr);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The year, month and day of a count of days since 1 January 1970 in the
// proleptic Gregorian calendar, counted in 400-year eras from 1 March 0.
void CivilDate(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t of_era = z - era * 146097;
  const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t m = (5 * of_year + 2) / 153;
  *day = static_cast<unsigned>(of_year - (153 * m + 2) / 5 + 1);
  *month = static_cast<unsigned>(m < 10 ? m + 3 : m - 9);
  *year = year_of_era + era * 400 + (*month <= 2 ? 1 : 0);
}

// A date as English writes it: "M/D/YYYY h:mm:ss AM", without the time at
// midnight and without the date on day 0 (30 December 1899). The whole
// part counts days, from year 100 to year 9999; the fraction is the time of
// day, forwards from the day's start also before day 0, to the nearest
// second (a time that rounds up to midnight is the day's midnight).
HRESULT DateText(DATE date, std::string* text) {
  if (!(date > -657435.0 && date < 2958466.0)) return E_INVALIDARG;
  const int64_t day = static_cast<int64_t>(date);
  const int64_t seconds =
      static_cast<int64_t>(std::llround(std::fabs(date - static_cast<double>(day)) * 86400.0)) %
      86400;
  char buf[64];
  std::string s;
  if (day != 0) {
    int64_t year = 0;
    unsigned month = 0, mday = 0;
    CivilDate(day - 25569, &year, &month, &mday);
    std::snprintf(buf, sizeof buf, "%u/%u/%lld", month, mday, static_cast<long long>(year));
    s = buf;
  }
  if (seconds != 0 || day == 0) {
    const unsigned hour = static_cast<unsigned>(seconds / 3600);
    std::snprintf(buf, sizeof buf, "%s%u:%02u:%02u %s", s.empty() ? "" : " ",
                  hour % 12 == 0 ? 12 : hour % 12, static_cast<unsigned>(seconds / 60 % 60),
                  static_cast<unsigned>(seconds % 60), hour < 12 ? "AM" : "PM");
    s += buf;
  }
  *text = std::move(s);
  return S_OK;
}

std::string CurrencyText(int64_t c) {
  const bool negative = c < 0;
  const uint64_t m = negative ? static_cast<uint64_t>(-(c + 1)) + 1 : static_cast<uint64_t>(c);
  std::string s = negative ? "-" : "";
  s += IntegerText(m / 10000);
  uint64_t fraction = m % 10000;
  if (fraction != 0) {
    std::string f = IntegerText(fraction);
    f.insert(0, 4 - f.size(), '0');
    f.erase(f.find_last_not_of('0') + 1);
    s += "." + f;
  }
  return s;
}

HRESULT ToText(const VARIANT& in, USHORT flags, VARIANT* out) {
  switch (in.vt) {
    case VT_EMPTY: return StoreText("", out);
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        return StoreText(in.boolVal != VARIANT_FALSE ? "True" : "False", out);
      // The number the variant holds: -1 for VARIANT_TRUE.
      return StoreText(IntegerText(static_cast<int>(in.boolVal)), out);
    case VT_R4: return StoreText(RealText(in.fltVal, 7), out);
    case VT_R8: return StoreText(RealText(in.dblVal, 15), out);
    case VT_CY: return StoreText(CurrencyText(in.cyVal.int64), out);
    case VT_DATE: {
      std::string text;
      const HRESULT hr = DateText(in.date, &text);
      return FAILED(hr) ? hr : StoreText(text, out);
    }
    case VT_DECIMAL: return E_NOTIMPL;
    default: break;
  }
  Number n;
  const HRESULT hr = ReadNumber(in, &n);
  if (FAILED(hr)) return hr;
  return StoreText(n.kind == Number::kSigned ? IntegerText(n.s) : IntegerText(n.u), out);
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

HRESULT ToObject(const VARIANT& in, VARTYPE vt, VARIANT* out) {
  IUnknown* source = nullptr;
  if (in.vt == VT_DISPATCH) {
    source = in.pdispVal;
  } else if (in.vt == VT_UNKNOWN) {
    source = in.punkVal;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  void* result = nullptr;
  if (source != nullptr) {
    const HRESULT hr =
        source->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
    if (FAILED(hr)) return hr;
    if (result == nullptr) return DISP_E_TYPEMISMATCH;
  }
  if (vt == VT_DISPATCH) {
    out->pdispVal = static_cast<IDispatch*>(result);
  } else {
    out->punkVal = static_cast<IUnknown*>(result);
  }
  out->vt = vt;
  return S_OK;
}

HRESULT Convert(const VARIANT& in, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out);

// The value of an object, asked for as its default property and then
// converted into vt.
HRESULT ObjectValue(IDispatch* object, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  if (object == nullptr) return DISP_E_BADVARTYPE;
  if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  if (FAILED(object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr))) {
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  // A value that is an object again is not asked further.
  const HRESULT hr = Convert(value, lcid, flags | VARIANT_NOVALUEPROP, vt, out);
  VariantClear(&value);
  return hr;
}

// Converts the by-value variant in into type vt in *out (raw storage). On
// failure *out owns nothing.
HRESULT Convert(const VARIANT& in, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  if (in.vt == vt) return ole_internal::CopyInto(out, &in);
  // An array converts only into an array of its own type.
  if ((in.vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  // An error code, or no value at all, is nothing else.
  if (in.vt == VT_ERROR || (in.vt == VT_NULL && vt == VT_EMPTY)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_EMPTY || vt == VT_NULL) {
    out->vt = vt;
    return S_OK;
  }
  if (in.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (in.vt == VT_DISPATCH && vt != VT_UNKNOWN)
    return ObjectValue(in.pdispVal, lcid, flags, vt, out);
  switch (vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN: return ToObject(in, vt, out);
    case VT_BSTR: return ToText(in, flags, out);
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_DECIMAL:
      if (in.vt != VT_EMPTY) return E_NOTIMPL;
      std::memset(static_cast<void*>(&out->decVal), 0, sizeof(DECIMAL));
      out->vt = VT_DECIMAL;
      return S_OK;
    default: break;
  }
  if (in.vt == VT_BSTR) return TextToNumber(in.bstrVal, vt, out);
  Number n;
  const HRESULT hr = ReadNumber(in, &n);
  if (FAILED(hr)) return hr;
  return StoreNumber(n, vt, out);
}

}  // namespace

extern "C" {

// Every locale converts text like the neutral one; lcid is passed on to an
// object asked for its value.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!ole_internal::IsValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  // Nothing converts into a bare variant or a record.
  if (vt == VT_VARIANT || vt == VT_RECORD) return DISP_E_TYPEMISMATCH;
  if (!ole_internal::IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;  // a conversion makes a value
  if ((pvarSrc->vt & VT_BYREF) && pvarSrc->byref == nullptr) return DISP_E_TYPEMISMATCH;
  // Already of the type, in place: nothing to do, but for a null string,
  // which becomes an empty one.
  if (pvargDest == pvarSrc && pvarSrc->vt == vt && !(vt == VT_BSTR && pvarSrc->bstrVal == nullptr))
    return S_OK;
  VARIANT view;
  HRESULT hr = ole_internal::Dereference(pvarSrc, &view);
  if (FAILED(hr)) return hr;
  // Convert into a temporary: on failure the destination stays as it was,
  // and in-place conversion reads the source before it is cleared.
  VARIANT result;
  std::memset(static_cast<void*>(&result), 0, sizeof result);
  hr = Convert(view, lcid, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvargDest), &result, sizeof result);
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

}  // extern "C"
