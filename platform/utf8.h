// Strict UTF-8: the one conversion between UTF-8 bytes and wide text that
// every part of the tree uses.
//
// Decoding refuses every byte sequence that is not well-formed UTF-8
// (overlong forms, encoded surrogates, code points above U+10FFFF, truncated
// sequences, stray continuation bytes, bytes that never occur) and says where.
// Encoding takes wide text as UTF-32 where wchar_t has 32 bits and as UTF-16
// where it has 16 (surrogate pairs join into one code point); a unit that is
// no Unicode scalar value (a lone surrogate, a value above U+10FFFF) is an
// error that the caller sees, never a silent replacement. Header-only,
// standard C++17 (with SSE2 for runs of ASCII where the target has it).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform_utf8 {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The first and the second unit of a UTF-16 surrogate pair.
constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// A Unicode scalar value: what UTF-8 can carry.
constexpr bool IsScalar(char32_t c) { return c <= kMaxCodePoint && !IsSurrogate(c); }

// Why a byte sequence is not UTF-8.
enum class Fault {
  kNone,
  kBadByte,            // a byte that never occurs in UTF-8 (C0, C1, F5 to FF)
  kStrayContinuation,  // a continuation byte (80 to BF) with no lead byte
  kTruncated,          // a lead byte not followed by enough continuation bytes
  kOverlong,           // a longer form than the code point needs
  kSurrogate,          // an encoded surrogate (U+D800 to U+DFFF)
  kTooLarge,           // a code point above U+10FFFF
};

inline const char* Describe(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "well-formed";
    case Fault::kBadByte: return "a byte that never occurs in UTF-8";
    case Fault::kStrayContinuation: return "a continuation byte without a lead byte";
    case Fault::kTruncated: return "a truncated sequence";
    case Fault::kOverlong: return "an overlong form";
    case Fault::kSurrogate: return "an encoded surrogate";
    case Fault::kTooLarge: return "a code point above U+10FFFF";
  }
  return "not UTF-8";
}

// No position. Declared after Fault, whose enumerator of the same name it
// would otherwise shadow.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One sequence read at a position: the code point and the bytes it took, or
// the fault and the bytes that make up the bad sequence (at least one).
struct Sequence {
  char32_t code = 0;
  std::size_t length = 1;
  Fault fault = Fault::kNone;
};

inline Sequence DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, Fault::kNone};
  if (lead < 0xC0) return {0, 1, Fault::kStrayContinuation};
  if (lead < 0xC2 || lead > 0xF4) {
    // C0 and C1 only start overlong two-byte forms; show the whole form.
    const bool overlong = lead < 0xC2 && at + 1 < text.size() && (byte(at + 1) & 0xC0) == 0x80;
    return {0, overlong ? 2u : 1u, overlong ? Fault::kOverlong : Fault::kBadByte};
  }
  const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = lead & (lead < 0xE0 ? 0x1F : lead < 0xF0 ? 0x0F : 0x07);
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80) return {0, k, Fault::kTruncated};
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[need]) return {0, need, Fault::kOverlong};
  if (IsSurrogate(code)) return {0, need, Fault::kSurrogate};
  if (code > kMaxCodePoint) return {0, need, Fault::kTooLarge};
  return {code, need, Fault::kNone};
}

// Where a decoding or encoding stopped: `at` is a byte offset (decoding) or
// a wide unit index (encoding), kNone when the whole text converted.
struct Stop {
  std::size_t at = kNone;
  Fault fault = Fault::kNone;  // decoding only
  char32_t unit = 0;           // encoding only: the unit that is no scalar value
  explicit operator bool() const { return at != kNone; }
};

// The first sequence in `text` that is not UTF-8; an empty Stop when none.
inline Stop Validate(std::string_view text) {
  for (std::size_t k = 0; k < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[k]);
    if (b < 0x80) {
      ++k;
      continue;
    }
    const Sequence s = DecodeAt(text, k);
    if (s.fault != Fault::kNone) return {k, s.fault, 0};
    k += s.length;
  }
  return {};
}

// Appends one scalar value; `code` must satisfy IsScalar.
inline void AppendUtf8(std::string* out, char32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Appends one scalar value as wide units (a pair above U+FFFF on 16-bit
// wchar_t); `code` must satisfy IsScalar.
template <class Wide = std::wstring>
inline void AppendWide(Wide* out, char32_t code) {
  if (sizeof(wchar_t) == 2 && code >= 0x10000) {
    code -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(code));
  }
}

// The code point at text[*i], advancing *i past it: a surrogate pair on
// 16-bit wchar_t gives one code point; any other unit is given as it is, so
// a lone surrogate or a value above U+10FFFF comes back for the caller to
// check with IsScalar.
inline char32_t NextCodePoint(std::wstring_view text, std::size_t* i) {
  using Unit = std::make_unsigned_t<wchar_t>;
  const char32_t c = static_cast<Unit>(text[(*i)++]);
  if (sizeof(wchar_t) == 2 && IsHighSurrogate(c) && *i < text.size()) {
    const char32_t low = static_cast<Unit>(text[*i]);
    if (IsLowSurrogate(low)) {
      ++*i;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return c;
}

namespace detail {

// Sixteen units at a time: whether they are all ASCII, and their copy into
// the other width once they are. SSE2 where the compiler targets it (every
// x86-64), eight units a step otherwise.
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
inline __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void Store(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }
inline bool AsciiBlock(const char* units) { return _mm_movemask_epi8(Load(units)) == 0; }
inline bool AsciiBlock(const wchar_t* units) {
  constexpr std::size_t kLane = 16 / sizeof(wchar_t);
  __m128i any = Load(units);
  for (std::size_t k = kLane; k < kBlock; k += kLane) any = _mm_or_si128(any, Load(units + k));
  const __m128i high = sizeof(wchar_t) == 2 ? _mm_set1_epi16(static_cast<short>(0xFF80))
                                            : _mm_set1_epi32(static_cast<int>(0xFFFFFF80u));
  const __m128i zero = _mm_setzero_si128();
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, high), zero)) == 0xFFFF;
}
inline void CopyBlock(const char* from, wchar_t* to) {
  const __m128i zero = _mm_setzero_si128(), bytes = Load(from);
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
  if (sizeof(wchar_t) == 2) {
    Store(to, lo);
    Store(to + 8, hi);
  } else {
    Store(to, _mm_unpacklo_epi16(lo, zero));
    Store(to + 4, _mm_unpackhi_epi16(lo, zero));
    Store(to + 8, _mm_unpacklo_epi16(hi, zero));
    Store(to + 12, _mm_unpackhi_epi16(hi, zero));
  }
}
inline void CopyBlock(const wchar_t* from, char* to) {
  if (sizeof(wchar_t) == 2) {
    Store(to, _mm_packus_epi16(Load(from), Load(from + 8)));
  } else {  // every unit is below 0x80: the saturating packs keep it
    const __m128i lo = _mm_packs_epi32(Load(from), Load(from + 4));
    const __m128i hi = _mm_packs_epi32(Load(from + 8), Load(from + 12));
    Store(to, _mm_packus_epi16(lo, hi));
  }
}
#else
constexpr std::size_t kBlock = 8;
template <class From>
inline bool AsciiBlock(const From* units) {
  std::make_unsigned_t<From> any = 0;
  for (std::size_t k = 0; k < kBlock; ++k) any |= static_cast<std::make_unsigned_t<From>>(units[k]);
  return any < 0x80;
}
template <class From, class To>
inline void CopyBlock(const From* from, To* to) {
  for (std::size_t k = 0; k < kBlock; ++k) to[k] = static_cast<To>(from[k]);
}
#endif

}  // namespace detail

// Where the run of ASCII units of `in` that begins at `at` ends.
template <class Unit>
inline std::size_t AsciiRunEnd(std::basic_string_view<Unit> in, std::size_t at) {
  while (at + detail::kBlock <= in.size() && detail::AsciiBlock(in.data() + at))
    at += detail::kBlock;
  while (at < in.size() && static_cast<std::make_unsigned_t<Unit>>(in[at]) < 0x80) ++at;
  return at;
}

// Appends the run of ASCII units of `in` from *at to `out` (of another
// width: ASCII is the same code in both) and moves *at past it; false when
// in[*at] is not ASCII. UTF-8 and wide text need no coding there; a block
// of units is looked at and copied at a time, a text's common case.
template <class From, class Out>
inline bool CopyAsciiRun(std::basic_string_view<From> in, std::size_t* at, Out* out) {
  using To = typename Out::value_type;
  static_assert(sizeof(From) != sizeof(To) && (sizeof(From) == 1 || sizeof(To) == 1));
  using detail::kBlock;
  const From* const units = in.data();
  const std::size_t end = AsciiRunEnd(in, *at);
  if (end == *at) return false;
  // Whole blocks into room made at once, the few units after them (and a
  // short text's all) one by one, which costs less than making room.
  const std::size_t blocks = (end - *at) / kBlock * kBlock;
  std::size_t k = *at;
  if (blocks > 0) {
    const std::size_t from = out->size();
    out->resize(from + blocks);
    for (To* to = &(*out)[from]; k < *at + blocks; k += kBlock, to += kBlock)
      detail::CopyBlock(units + k, to);
  }
  for (; k < end; ++k) out->push_back(static_cast<To>(units[k]));
  *at = end;
  return true;
}

// How many wide units the UTF-8 `in` decodes to; for text that is not
// UTF-8, at least as many as Decode gives before it stops.
inline std::size_t WideLength(std::string_view in) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < in.size();) {
    const std::size_t ascii = AsciiRunEnd(in, k);  // a unit each
    n += ascii - k;
    for (k = ascii; k < in.size() && static_cast<unsigned char>(in[k]) >= 0x80; ++k) {
      const unsigned char b = static_cast<unsigned char>(in[k]);
      n += (b & 0xC0) != 0x80;                 // a sequence's first byte
      n += sizeof(wchar_t) == 2 && b >= 0xF0;  // a pair of units beyond U+FFFF
    }
  }
  return n;
}

// Wide units written into a buffer of a fixed number of them (a BSTR's, say),
// filled from the start: what Decode writes where a std::wstring would need
// a copy. Going beyond the room throws std::length_error.
class WideUnits {
 public:
  using value_type = wchar_t;
  WideUnits(wchar_t* units, std::size_t room) : units_(units), room_(room) {}
  std::size_t size() const { return size_; }
  wchar_t& operator[](std::size_t k) { return units_[k]; }
  void clear() { size_ = 0; }
  void reserve(std::size_t) {}
  // Units it grows by keep what the buffer holds there until written.
  void resize(std::size_t n) {
    if (n > room_) throw std::length_error("more wide units than the room for them");
    size_ = n;
  }
  void push_back(wchar_t c) {
    resize(size_ + 1);
    units_[size_ - 1] = c;
  }

 private:
  wchar_t* units_;
  std::size_t room_;
  std::size_t size_ = 0;
};

// UTF-8 to wide text, into a std::wstring or WideUnits. On a fault `out`
// holds the text before it.
template <class Wide = std::wstring>
inline Stop Decode(std::string_view in, Wide* out) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t k = 0; k < in.size();) {
    if (CopyAsciiRun(in, &k, out)) continue;  // the common case, without decoding
    const Sequence s = DecodeAt(in, k);
    if (s.fault != Fault::kNone) return {k, s.fault, 0};
    AppendWide(out, s.code);
    k += s.length;
  }
  return {};
}

// Wide text to UTF-8. At a unit that is no scalar value `out` holds the
// text before it, and the Stop gives the unit's index and value.
inline Stop Encode(std::wstring_view in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (CopyAsciiRun(in, &i, out)) continue;  // the common case, without encoding
    const std::size_t at = i;
    const char32_t code = NextCodePoint(in, &i);
    if (!IsScalar(code)) return {at, Fault::kNone, code};
    AppendUtf8(out, code);
  }
  return {};
}

// Wide text to UTF-8 for showing it to a person: a unit that is no scalar
// value becomes U+FFFD.
inline std::string EncodeForDisplay(std::wstring_view in) {
  // Mostly short texts (names, cells), mostly ASCII: copied in one go.
  if (AsciiRunEnd(in, 0) == in.size()) return std::string(in.begin(), in.end());
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (CopyAsciiRun(in, &i, &out)) continue;
    const char32_t code = NextCodePoint(in, &i);
    AppendUtf8(&out, IsScalar(code) ? code : kReplacement);
  }
  return out;
}

}  // namespace platform_utf8
