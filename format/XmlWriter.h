// The one XML writer of the simulator's saves and exports: the fixed layout
// (a declaration line, two spaces of indent per level, "<X a=\"v\" />" for an
// element without children, LF line ends) and one escaping of attribute
// values, so that a save gives the same bytes on every system.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/attributes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vardel_format::xml {

// Appends `value` (UTF-8) to *out as it stands between the double quotes of
// an attribute: & < " as &amp; &lt; &quot;, each character below U+0020
// (tab, LF and CR too, which a reader would turn into spaces) as a
// two-digit reference "&#09;", everything else as it is.
void AppendAttributeValue(std::string* out, std::string_view value);
// The same for wide text, encoded as ToUtf8 encodes it: text a project file
// cannot hold (U+0000, a lone surrogate) throws the Error ToUtf8 throws, and
// *out is then as it was.
void AppendAttributeValue(std::string* out, std::wstring_view value);

namespace detail {

// The characters below U+0080 that an attribute value holds as they are:
// not & < " and no control character.
struct PlainTable {
  bool plain[128] = {};
  constexpr PlainTable() {
    for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '"';
  }
};
inline constexpr PlainTable kPlain;

template <typename Char>
constexpr bool Plain(Char c) {
  const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
  return u < 0x80 && kPlain.plain[u];
}

// The plain units of [from, from + n) put at `to` as bytes, returning the
// end; nullptr (and `to` scribbled on up to n bytes) when one is not Plain.
// Blocks of eight units (the last one overlapping the one before), two of
// four (overlapping) for a text of four to seven, single units only for a
// text of fewer than four. SSE2 where the target has it.
#if defined(__SSE2__)
inline __m128i PlainLanes(__m128i v) {  // 0xFF in every byte lane that is Plain
  const __m128i ok = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));  // 20 to 7F: bytes from 80 are < 0
  const __m128i bad = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  return _mm_andnot_si128(bad, ok);
}
// The units as bytes, in the low lanes. The packs saturate, so that a unit
// beyond 7F becomes a byte that is not Plain either: 80 to FF, or 0 for
// one that is negative as a signed lane.
template <int Units>
inline __m128i Narrow(const char* from) {
  if constexpr (Units == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
  } else {
    int32_t four;
    std::memcpy(&four, from, 4);
    return _mm_cvtsi32_si128(four);
  }
}
template <int Units>
inline __m128i Narrow(const wchar_t* from) {
  if constexpr (sizeof(wchar_t) == 2) {
    const __m128i units = Units == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    return _mm_packus_epi16(units, units);
  } else {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hi =
        Units == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4)) : lo;
    const __m128i half = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(half, half);
  }
}
template <int Units, typename Char>
inline bool PutPlainBlock(const Char* from, char* to) {
  const __m128i bytes = Narrow<Units>(from);
  constexpr int kMask = (1 << Units) - 1;
  if ((_mm_movemask_epi8(PlainLanes(bytes)) & kMask) != kMask) return false;
  if constexpr (Units == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
  } else {
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(to, &four, 4);
  }
  return true;
}
template <typename Char>
inline char* PutPlain(const Char* from, std::size_t n, char* to) {
  if (n >= 8) {
    std::size_t k = 0;
    for (; k + 8 < n; k += 8)
      if (!PutPlainBlock<8>(from + k, to + k)) return nullptr;
    return PutPlainBlock<8>(from + n - 8, to + n - 8) ? to + n : nullptr;
  }
  if (n >= 4)
    return PutPlainBlock<4>(from, to) && PutPlainBlock<4>(from + n - 4, to + n - 4) ? to + n
                                                                                    : nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    if (!Plain(from[k])) return nullptr;
    to[k] = static_cast<char>(from[k]);
  }
  return to + n;
}
#else
template <typename Char>
inline char* PutPlain(const Char* from, std::size_t n, char* to) {
  for (std::size_t k = 0; k < n; ++k) {
    if (!Plain(from[k])) return nullptr;
    to[k] = static_cast<char>(from[k]);
  }
  return to + n;
}
#endif

// At most the bytes a value of n units takes between its quotes: a
// reference ("&quot;") is six bytes for one unit, a unit beyond ASCII at
// most four in UTF-8.
constexpr std::size_t MostBytes(std::size_t n) { return 6 * n; }

// The value with its references and UTF-8, at `to` (room for MostBytes);
// returns the end. Wide text a file cannot hold throws as ToUtf8 throws.
char* PutEscaped(std::string_view value, char* to);
char* PutEscaped(std::wstring_view value, char* to);

// The value as it stands between the quotes, at `to`: copied at once where
// every unit is Plain, else with its references.
template <typename Char>
inline char* PutValue(std::basic_string_view<Char> value, char* to) {
  if (char* end = PutPlain(value.data(), value.size(), to)) return end;
  return PutEscaped(value, to);
}

}  // namespace detail

// Builds a document element by element. Attributes go to the element opened
// last, before any child of it is opened.
class Writer {
 public:
  // `declaration` is the first line without its LF, e.g. <?xml version="1.0"?>.
  explicit Writer(std::string_view declaration);
  // A writer that hands the document on to `sink` as it goes, in pieces of
  // about `chunk` bytes that end where an element ends, so that a
  // large document is never held whole; Finish hands on the rest and
  // returns "".
  Writer(std::string_view declaration, std::function<void(std::string_view)> sink,
         std::size_t chunk);

  // Room for a document of about `bytes`, so that a large one is not copied
  // as it grows.
  void Reserve(std::size_t bytes);

  // `name` is kept until the element is closed (the names are literals).
  void Open(std::string_view name);
  void Attribute(std::string_view name, std::string_view value) { Put(name, value); }
  void Attribute(std::string_view name, std::wstring_view value) { Put(name, value); }
  void Attribute(std::string_view name, long long value) {  // in decimal
    Attributes(RoomFor(name, kDecimalBytes), [&](Run& run) { run.Attribute(name, value); });
  }
  // ' name="text"' where print(p) puts the text, at most `most` characters
  // that need no reference (digits, a name of the format's own), at p and
  // returns its end.
  template <typename Print>
  void Printed(std::string_view name, std::size_t most, Print print) {
    Attributes(RoomFor(name, most), [&](Run& run) { run.Printed(name, print); });
  }

  // Attributes put one after the other into room made for all of them at
  // once (see Leaf): as the writer's own, without a check of the room each.
  class Run {
   public:
    VARDEL_ALWAYS_INLINE void Attribute(std::string_view name, std::string_view value) {
      Put(name, value);
    }
    VARDEL_ALWAYS_INLINE void Attribute(std::string_view name, std::wstring_view value) {
      Put(name, value);
    }
    VARDEL_ALWAYS_INLINE void Attribute(std::string_view name, long long value) {
      Printed(name, [value](char* p) { return std::to_chars(p, p + kDecimalBytes, value).ptr; });
    }
    template <typename Print>
    VARDEL_ALWAYS_INLINE void Printed(std::string_view name, Print print) {
      at_ = print(PutName(at_, name));
      *at_++ = '"';
    }

   private:
    friend class Writer;
    explicit Run(char* at) : at_(at) {}
    // ' name="' at p; returns the end.
    VARDEL_ALWAYS_INLINE static char* PutName(char* p, std::string_view name) {
      *p++ = ' ';
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      *p++ = '=';
      *p++ = '"';
      return p;
    }
    template <typename Char>
    VARDEL_ALWAYS_INLINE void Put(std::string_view name, std::basic_string_view<Char> value) {
      at_ = detail::PutValue(value, PutName(at_, name));
      *at_++ = '"';
    }
    char* at_;
  };
  // The room a Run needs for an attribute `name` whose value takes at most
  // `value` bytes (detail::MostBytes of a text, the most a Printed puts).
  static constexpr std::size_t RoomFor(std::string_view name, std::size_t value) {
    return name.size() + value + 4;
  }
  static constexpr std::size_t kDecimalBytes = 20;  // a long long in decimal
  // Attributes of the element opened last in one go: those put(run) puts,
  // at most `most` bytes in all (the sum of their RoomFor). Nothing of them
  // is kept when put throws.
  template <typename Fill>
  VARDEL_ALWAYS_INLINE void Attributes(std::size_t most, Fill put) {
    Run run(Room(most));
    put(run);
    Done(run.at_);
  }
  // An element without children in one go: its start tag, the attributes
  // put(run) puts as above, and its end.
  template <typename Fill>
  void Leaf(std::string_view name, std::size_t most, Fill put);

  void Close();  // the element opened last

  // The document, every element still open closed.
  std::string Finish();

 private:
  // The document's piece not yet handed on is buffer_[0, used_); the
  // buffer is never cleared, only written. The common paths are inline, so
  // that the fixed names of a save are copied as constants.
  char* Room(std::size_t n) {
    if (capacity_ - used_ < n) Grow(n);
    return buffer_.get() + used_;
  }
  void Grow(std::size_t n);
  void Done(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  // After an element: the piece to the sink (or to the document), once it
  // is full.
  void MaybeFlush() {
    if (used_ >= flushAt_) Flush();
  }
  void Flush();

  // ' name="value"', the value as AppendAttributeValue writes it.
  template <typename Char>
  void Put(std::string_view name, std::basic_string_view<Char> value) {
    Attributes(RoomFor(name, detail::MostBytes(value.size())),
               [&](Run& run) { run.Attribute(name, value); });
  }

  void EndStartTag();  // writes the '>' of a start tag that now gets children

  // Spaces for an indent of up to kSpaces at once.
  static constexpr std::size_t kSpaces = 16;
  static char* PutIndent(char* p, std::size_t indent) {
    if (indent <= kSpaces)
      std::memcpy(p, "                ", kSpaces);
    else
      std::memset(p, ' ', indent);
    return p + indent;
  }

  // An open element's name, as Open was given it.
  struct NameAt {
    const char* data;
    std::size_t length;
  };

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::vector<NameAt> open_;  // the open elements, outermost first
  std::function<void(std::string_view)> sink_;
  std::string document_;  // without a sink: the pieces handed on so far
  std::size_t flushAt_;
  bool inStartTag_ = false;  // the last element's start tag is not ended yet
};

inline void Writer::Open(std::string_view name) {
  EndStartTag();
  const std::size_t indent = 2 * open_.size();
  char* p = PutIndent(Room(indent + kSpaces + 1 + name.size()), indent);
  *p++ = '<';
  open_.push_back({name.data(), name.size()});
  std::memcpy(p, name.data(), name.size());
  Done(p + name.size());
  inStartTag_ = true;
}

template <typename Fill>
VARDEL_ALWAYS_INLINE void Writer::Leaf(std::string_view name, std::size_t most, Fill put) {
  EndStartTag();
  const std::size_t indent = 2 * open_.size();
  char* p = PutIndent(Room(indent + kSpaces + 1 + name.size() + most + 4), indent);
  *p++ = '<';
  std::memcpy(p, name.data(), name.size());
  Run run(p + name.size());
  put(run);
  std::memcpy(run.at_, " />\n", 4);
  Done(run.at_ + 4);
  MaybeFlush();
}

inline void Writer::Close() {
  if (inStartTag_) {
    std::memcpy(Room(4), " />\n", 4);
    used_ += 4;
    inStartTag_ = false;
  } else {
    const NameAt name = open_.back();
    const std::size_t indent = 2 * (open_.size() - 1);
    char* p = PutIndent(Room(indent + kSpaces + name.length + 4), indent);
    *p++ = '<';
    *p++ = '/';
    std::memcpy(p, name.data, name.length);
    p += name.length;
    *p++ = '>';
    *p++ = '\n';
    Done(p);
  }
  open_.pop_back();
  MaybeFlush();
}

inline void Writer::EndStartTag() {
  if (!inStartTag_) return;
  std::memcpy(Room(2), ">\n", 2);
  used_ += 2;
  inStartTag_ = false;
}

}  // namespace vardel_format::xml
