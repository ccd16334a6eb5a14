// The texts of a recording's fields that the writer and the reader share:
// type names, call kinds, statuses, CY and DECIMAL numbers, floats bit for
// bit. Each Parse function is the exact inverse of its Format function and
// refuses (false) any other text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vardel_record {
namespace codec {

inline VARTYPE BaseType(VARTYPE vt) { return static_cast<VARTYPE>(vt & VT_TYPEMASK); }

// Whether a value of the type has a payload: a type with VT_VECTOR or
// VT_RESERVED, and a base type the platform layer does not carry, are
// recorded by their type alone, as are EMPTY and NULL.
bool HasPayload(VARTYPE vt);

// A float held as a double and back, bit for bit (NaN payloads too).
double Widen(float f);
float Narrow(double d);

// "I4", "BYREF|BSTR", "ARRAY|VARIANT", "BYREF|ARRAY|I2"; a base type without
// a name as "VT_36".
std::string TypeText(VARTYPE vt);
bool ParseType(std::string_view text, VARTYPE* vt);

// Invoke's flags: "METHOD", "GET", "METHOD|GET", "PUT", "PUTREF"; other bits
// as "0x10".
std::string FlagsText(WORD flags);
bool ParseFlags(std::string_view text, WORD* flags);

// "0x80020009".
std::string StatusText(std::int32_t status);
bool ParseStatus(std::string_view text, std::int32_t* status);

// CY in units of 1/10000 as "-12.3456" (always four decimals).
std::string CurrencyText(std::int64_t units);
bool ParseCurrency(std::string_view text, std::int64_t* units);

// DECIMAL as "-123.4500": as many decimals as its scale, "-" for the sign bit.
std::string DecimalText(const DECIMAL& d);
bool ParseDecimal(std::string_view text, DECIMAL* d);

// A double or a float (widened) as JSON: the shortest text that reads back
// to the same value, or a string for the values JSON has no number for:
// "Infinity", "-Infinity", "NaN" (the usual quiet NaN), "NaN:0x..." (any
// other NaN, its bits in hex: 16 digits for a double, 8 for a float).
std::string RealJson(double value, bool single);
// The string form's value; false for any other text.
bool ParseRealText(std::string_view text, bool single, double* value);

}  // namespace codec
}  // namespace vardel_record
