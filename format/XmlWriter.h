// The one XML writer of the simulator's saves and exports: the fixed layout
// (a declaration line, two spaces of indent per level, "<X a=\"v\" />" for an
// element without children, LF line ends) and one escaping of attribute
// values, so that a save gives the same bytes on every system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// Eight units at `from` put at `to` as they are, when every one is Plain;
// false (and nothing put) otherwise. SSE2 where the target has it.
#if defined(__SSE2__)
inline __m128i PlainLanes8(__m128i v) {  // 0xFF in every byte lane that is Plain
  const __m128i ok = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));  // 20 to 7F: bytes from 80 are < 0
  const __m128i bad = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  return _mm_andnot_si128(bad, ok);
}
inline bool PutPlain8(const char* from, char* to) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
  if ((_mm_movemask_epi8(PlainLanes8(v)) & 0xFF) != 0xFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), v);
  return true;
}
inline bool PutPlain8(const wchar_t* from, char* to) {
  // Units above 7F (or negative as signed lanes) are no Plain characters;
  // the others are packed into bytes and tested as bytes are.
  __m128i bytes;
  if constexpr (sizeof(wchar_t) == 2) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i big = _mm_or_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F)),
                                     _mm_cmplt_epi16(units, _mm_setzero_si128()));
    if (_mm_movemask_epi8(big) != 0) return false;
    bytes = _mm_packs_epi16(units, units);
  } else {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4));
    const __m128i either = _mm_or_si128(lo, hi);
    const __m128i big = _mm_or_si128(_mm_cmpgt_epi32(either, _mm_set1_epi32(0x7F)),
                                     _mm_cmplt_epi32(either, _mm_setzero_si128()));
    if (_mm_movemask_epi8(big) != 0) return false;
    const __m128i half = _mm_packs_epi32(lo, hi);
    bytes = _mm_packs_epi16(half, half);
  }
  if ((_mm_movemask_epi8(PlainLanes8(bytes)) & 0xFF) != 0xFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
  return true;
}
#else
template <typename Char>
inline bool PutPlain8(const Char* from, char* to) {
  for (int k = 0; k < 8; ++k)
    if (!Plain(from[k])) return false;
  for (int k = 0; k < 8; ++k) to[k] = static_cast<char>(from[k]);
  return true;
}
#endif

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
  void Attribute(std::string_view name, long long value);  // in decimal

  void Close();  // the element opened last

  // The document, every element still open closed.
  std::string Finish();

 private:
  // The document so far is out_[0, used_); out_ grows ahead of it, in steps.
  // The common paths are inline, so that the fixed names of a save are
  // copied as constants.
  char* Room(std::size_t n) {
    if (out_.size() - used_ < n) Grow(n);
    return &out_[used_];
  }
  void Grow(std::size_t n);
  void Done(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  // After an element: the document so far to the sink, once a chunk is full.
  void MaybeFlush() {
    if (used_ >= flushAt_) Flush();
  }
  void Flush();

  // ' name="value"', the value as AppendAttributeValue writes it: at once
  // where every character stands as it is, else through PutEscaped.
  template <typename Char>
  void Put(std::string_view name, std::basic_string_view<Char> value);
  void PutEscaped(std::string_view value);  // the value with its references, and '"'
  void PutEscaped(std::wstring_view value);

  void EndStartTag();  // writes the '>' of a start tag that now gets children

  // An open element's name, as Open was given it.
  struct NameAt {
    const char* data;
    std::size_t length;
  };

  std::string out_;
  std::size_t used_ = 0;
  std::vector<NameAt> open_;  // the open elements, outermost first
  std::function<void(std::string_view)> sink_;
  std::size_t flushAt_ = SIZE_MAX;  // no sink: the document stays in out_
  bool inStartTag_ = false;         // the last element's start tag is not ended yet
};

template <typename Char>
void Writer::Put(std::string_view name, std::basic_string_view<Char> value) {
  char* p = Room(name.size() + value.size() + 4);
  *p++ = ' ';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '=';
  *p++ = '"';
  char* const start = p;
  std::size_t k = 0;
  for (; k + 8 <= value.size() && detail::PutPlain8(value.data() + k, p); k += 8) p += 8;
  for (; k < value.size(); ++k) {
    if (!detail::Plain(value[k])) {
      Done(start);
      return PutEscaped(value);
    }
    *p++ = static_cast<char>(value[k]);
  }
  *p++ = '"';
  Done(p);
}

inline void Writer::Open(std::string_view name) {
  EndStartTag();
  const std::size_t indent = 2 * open_.size();
  char* p = Room(indent + 1 + name.size());
  std::memset(p, ' ', indent);
  p += indent;
  *p++ = '<';
  open_.push_back({name.data(), name.size()});
  std::memcpy(p, name.data(), name.size());
  Done(p + name.size());
  inStartTag_ = true;
}

inline void Writer::Close() {
  if (inStartTag_) {
    std::memcpy(Room(4), " />\n", 4);
    used_ += 4;
    inStartTag_ = false;
  } else {
    const NameAt name = open_.back();
    const std::size_t indent = 2 * (open_.size() - 1);
    char* p = Room(indent + name.length + 4);
    std::memset(p, ' ', indent);
    p += indent;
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
