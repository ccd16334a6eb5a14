// The markup scanner shared by every XML reader: element positions, the
// refusals that must not depend on which reader the system has, and on its
// way the document's own tree, for documents of the form every reader agrees
// on; Document::Parse, which gives the others to the system's reader.
#include "format/XmlDocument.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "format/Text.h"
#include "format/XmlTestHooks.h"
#include "platform/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vardel_format::xml {

namespace {

constexpr bool NameStartByte(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
// Per byte: 1 a name may start with it, 2 a name may hold it, 4 it is XML's
// whitespace, 8 it is beyond ASCII (a name holding it is decoded to check),
// 16 it is a name's ASCII byte; 32 and 64 the same as 1 and 2 for the names
// of the scanner's own tree (ASCII, no ':'); 128 a value holding it is
// expanded (a reference, white space other than ' ').
constexpr unsigned char kOwnStart = 32, kOwnName = 64, kExpand = 128;
struct NameBytes {
  unsigned char kind[256] = {};
  constexpr NameBytes() {
    for (unsigned c = 0; c < 256; ++c) {
      const bool start = NameStartByte(c);
      const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
      const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      const bool own = c < 0x80 && c != ':';
      kind[c] =
          static_cast<unsigned char>((start ? 1 : 0) | (name ? 2 : 0) | (space ? 4 : 0) |
                                     (c >= 0x80 ? 8
                                      : name    ? 16
                                                : 0) |
                                     (own && start ? kOwnStart : 0) | (own && name ? kOwnName : 0) |
                                     (c == '&' || (space && c != ' ') ? kExpand : 0));
    }
  }
};
constexpr NameBytes kNameBytes;

// The bytes a start tag's scan stops at: quotes, '&', '<' and '>', and those
// below ' ' (the white space a value of the own tree is expanded for).
struct TagBytes {
  bool stop[256] = {};
  constexpr TagBytes() {
    for (unsigned char c : {'"', '\'', '&', '<', '>'}) stop[c] = true;
    for (unsigned c = 0; c < ' '; ++c) stop[c] = true;
  }
};
constexpr TagBytes kTagBytes;

// The offset of the first byte of p[k, n) that a start tag's scan stops at
// (kTagBytes), or n: names, values and spaces sixteen or four bytes at a time.
inline size_t NextStop(const unsigned char* p, size_t k, size_t n) {
#if defined(__SSE2__)
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // Signed, the bytes below ' ' that are not negative are those below ' '.
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is(v, '"'), is(v, '\'')),
                     _mm_or_si128(_mm_or_si128(is(v, '&'), is(v, '<')), is(v, '>'))),
        _mm_and_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(' ')), _mm_cmpgt_epi8(v, _mm_set1_epi8(-1))));
    if (const int at = _mm_movemask_epi8(stops)) return k + static_cast<size_t>(__builtin_ctz(at));
  }
#endif
  while (k + 4 <= n && !(kTagBytes.stop[p[k]] | kTagBytes.stop[p[k + 1]] |
                         kTagBytes.stop[p[k + 2]] | kTagBytes.stop[p[k + 3]]))
    k += 4;
  while (k < n && !kTagBytes.stop[p[k]]) ++k;
  return k;
}

// The offset of the first byte of p[k, n) that is not XML's white space, or
// n: sixteen bytes at a time.
inline size_t SkipSpace(const unsigned char* p, size_t k, size_t n) {
#if defined(__SSE2__)
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const unsigned space = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(is(v, ' '), is(v, '\n')), _mm_or_si128(is(v, '\t'), is(v, '\r')))));
    if (space != 0xFFFF) return k + static_cast<size_t>(__builtin_ctz(~space));
  }
#endif
  while (k < n && (p[k] == ' ' || p[k] == '\n' || p[k] == '\t' || p[k] == '\r')) ++k;
  return k;
}

// The offset of the first byte of p[k, n) that no name of the own tree may
// hold (ASCII letters, digits, '_', '.' and '-' only), or n: sixteen bytes at
// a time.
inline size_t OwnNameEnd(const unsigned char* p, size_t k, size_t n) {
#if defined(__SSE2__)
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // Signed, so that the bytes beyond ASCII fall below every range.
  const auto in = [](__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i own = _mm_or_si128(
        _mm_or_si128(in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), in(v, '0', '9')),
        _mm_or_si128(_mm_or_si128(is(v, '_'), is(v, '.')), is(v, '-')));
    if (const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(own)) & 0xFFFFu)
      return k + static_cast<size_t>(__builtin_ctz(other));
  }
#endif
  while (k < n && (kNameBytes.kind[p[k]] & kOwnName)) ++k;
  return k;
}

// Whether p[k, n) up to its first white space, '/' or '>' (where an
// element's name ends) is ASCII: sixteen bytes at a time, so that the usual
// name costs no look at each byte. False sends the name to the full check.
inline bool AsciiName(const unsigned char* p, size_t k, size_t n) {
#if defined(__SSE2__)
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Signed, the bytes below '!' are white space and controls, and those beyond ASCII.
    const __m128i ends = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
        _mm_cmplt_epi8(v, _mm_set1_epi8('!')));
    if (const unsigned end = static_cast<unsigned>(_mm_movemask_epi8(ends)) & ~high)
      return (high & ((end & (0u - end)) - 1)) == 0;
    if (high) return false;
  }
#endif
  for (; k < n && p[k] > ' ' && p[k] != '/' && p[k] != '>'; ++k)
    if (p[k] >= 0x80) return false;
  return true;
}

// The first `keep` bytes of UTF-8 text, fewer where that would cut a
// character: a message quotes whole characters only.
std::string Prefix(std::string_view text, size_t keep) {
  if (keep >= text.size()) return std::string(text);
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return std::string(text.substr(0, keep));
}

inline bool NameStart(unsigned char c) { return kNameBytes.kind[c] & 1; }
inline bool NameChar(unsigned char c) { return kNameBytes.kind[c] & 2; }
inline bool Space(char c) { return kNameBytes.kind[static_cast<unsigned char>(c)] & 4; }

// XML's NameStartChar and NameChar beyond ASCII.
constexpr bool NameStartCode(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}
constexpr bool NameCode(char32_t c) {
  return NameStartCode(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// The offset in `name` (bytes that NameStart and NameChar let through) of
// its first character that an XML name cannot have there, with *what; npos
// when it is a name. Only the characters beyond ASCII are decoded.
size_t NameFault(std::string_view name, std::string* what) {
  for (size_t k = 0; k < name.size();) {
    const unsigned char b = static_cast<unsigned char>(name[k]);
    char32_t code = b;
    size_t length = 1;
    bool fits;
    if (b < 0x80) {
      fits = k == 0 ? NameStart(b) : NameChar(b);
    } else {
      const platform_utf8::Sequence s = platform_utf8::DecodeAt(name, k);
      if (s.fault != platform_utf8::Fault::kNone) {
        *what = "a name holds bytes that are not UTF-8";
        return k;
      }
      code = s.code;
      length = s.length;
      fits = k == 0 ? NameStartCode(code) : NameCode(code);
    }
    if (!fits) {
      char unit[16];
      std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(code));
      const std::string quoted = name.size() > 44 ? Prefix(name, 40) + "..." : std::string(name);
      *what = "the name '" + quoted + (k == 0 ? "' starts with " : "' holds ") + unit +
              (k == 0 ? ", which no XML name may start with" : ", which no XML name may hold");
      return k;
    }
    k += length;
  }
  return std::string_view::npos;
}

// The length of the entity reference "&name;" at text[at], 0 when there is
// none there (a character reference, or an '&' that starts no reference).
size_t EntityReference(std::string_view text, size_t at) {
  size_t k = at + 1;
  if (k >= text.size() || !NameStart(static_cast<unsigned char>(text[k]))) return 0;
  while (k < text.size() && NameChar(static_cast<unsigned char>(text[k]))) ++k;
  return k < text.size() && text[k] == ';' ? k + 1 - at : 0;
}

bool Predefined(std::string_view ref) {
  for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (ref == name) return true;
  return false;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// A numeric character reference at text[at] ("&#65;", "&#x41;", the forms
// the readers expand) that stands for something a project cannot hold:
// U+0000, a surrogate, a value above U+10FFFF. False when there is none at
// `at`.
bool BadReference(std::string_view text, size_t at, std::string* what) {
  char32_t code = 0;
  size_t length = 0;
  if (!NumericReferenceAt(text, at, &code, &length)) return false;
  if (platform_utf8::IsScalar(code) && code != 0) return false;
  std::string ref(text.substr(at, length));
  if (ref.size() > 24) ref = Prefix(ref, 20) + "...";
  *what = "the character reference '" + ref + "' stands for " +
          (code == 0                          ? "U+0000, which a project file cannot hold"
           : platform_utf8::IsSurrogate(code) ? "a surrogate, which is no character"
                                              : "a value above U+10FFFF, which is no character");
  return true;
}

// The offset of the first character reference that BadReference refuses,
// outside comments, CDATA sections and processing instructions (where "&#"
// is plain text); npos when there is none. The scanner finds the same one
// on its way unless it meets markup that the two may read apart (a
// declaration, an end tag with quotes, a fault): then this decides.
size_t FindBadReference(std::string_view text, std::string* what) {
  const auto past = [&](size_t from, const char* end) {
    const size_t e = text.find(end, from);
    return e == std::string_view::npos ? text.size() : e + std::strlen(end);
  };
  bool inTag = false;        // inside <...>, where quotes hold attribute values
  bool declaration = false;  // that tag began with "<!" (DOCTYPE, ENTITY, ...)
  int subset = 0;            // depth of [ ] of a DOCTYPE's internal subset
  char quote = 0;
  for (size_t k = 0; k < text.size();) {
    const char c = text[k];
    if (c == '&' && BadReference(text, k, what)) return k;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (inTag) {
      if (c == '"' || c == '\'')
        quote = c;
      else if (c == '>')
        inTag = false;
      else if (c == '[' && declaration)
        inTag = false, ++subset;
    } else if (c == '<') {
      if (text.compare(k, 4, "<!--") == 0) {
        k = past(k + 4, "-->");
        continue;
      }
      if (text.compare(k, 9, "<![CDATA[") == 0) {
        k = past(k + 9, "]]>");
        continue;
      }
      if (text.compare(k, 2, "<?") == 0) {
        k = past(k + 2, "?>");
        continue;
      }
      inTag = true;
      declaration = text.compare(k, 2, "<!") == 0;
    } else if (c == ']' && subset > 0) {
      --subset;
      inTag = declaration = true;
    }
    ++k;
  }
  return std::string_view::npos;
}

// The first of what a project cannot hold in `text` (bytes that are not
// UTF-8, U+0000, a reference BadReference refuses) in *error, or false.
bool TextFault(std::string_view text, const LineIndex& lines, ParseError* error) {
  const platform_utf8::Stop bad = platform_utf8::Validate(text);
  const size_t valid = bad ? bad.at : text.size();
  const size_t nul = text.substr(0, valid).find('\0');
  std::string what;
  const size_t ref = FindBadReference(text.substr(0, std::min(valid, nul)), &what);
  if (ref != std::string_view::npos) {
    *error = ParseError{lines.LineAt(ref), what};
  } else if (nul != std::string_view::npos) {
    *error = ParseError{lines.LineAt(nul), "U+0000 (a NUL byte), which a project file cannot hold"};
  } else if (bad) {
    std::string message;
    platform_utf8::Encode(NotUtf8(text, bad), &message);
    *error = ParseError{lines.LineAt(bad.at), message};
  } else {
    return false;
  }
  return true;
}

// The offsets of the line ends of text[from...] onto *ends: every LF, and
// every CR that no LF follows (CR LF ends its line at the LF).
void AddLineEnds(std::string_view text, size_t from, std::vector<size_t>* ends) {
  constexpr size_t npos = std::string_view::npos;
  size_t lf = text.find('\n', from), cr = text.find('\r', from);
  while (lf != npos || cr != npos) {
    if (cr < lf) {
      if (cr + 1 != lf) ends->push_back(cr);
      cr = text.find('\r', cr + 1);
    } else {
      ends->push_back(lf);
      lf = text.find('\n', lf + 1);
    }
  }
}

// Whether UTF-8 `text` holds only the characters on which the systems' readers
// agree: those of XML's Char production (no C0 control but tab, LF and CR, no
// U+FFFE or U+FFFF) but DEL, the C1 controls and the noncharacters, which XML
// discourages. Sixteen bytes at a time.
bool XmlChars(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Whether the character at p[k] is one of them; k + 4 bytes may lie past the
  // text, where UTF-8 ends no character.
  const auto odd = [&](size_t k) {
    const auto at = [&](size_t j) { return k + j < n ? p[k + j] : 0u; };
    const unsigned c = p[k];
    if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    if (c == 0xC2) return at(1) < 0xA0;                                    // U+0080 to U+009F
    if (c == 0xEF && at(1) == 0xB7) return at(2) >= 0x90 && at(2) < 0xB0;  // U+FDD0 to U+FDEF
    if (c == 0xEF) return at(1) == 0xBF && at(2) >= 0xBE;                  // U+FFFE, U+FFFF
    // U+nFFFE and U+nFFFF beyond the first plane.
    return c >= 0xF0 && (at(1) & 0x0F) == 0x0F && at(2) == 0xBF && at(3) >= 0xBE;
  };
  size_t k = 0;
#if defined(__SSE2__)
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // Signed, the bytes below ' ' that are not negative are the C0 controls;
    // the lead bytes of the others are 0x7F, 0xC2, 0xEF and those from 0xF0.
    const __m128i maybe = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(' ')),
                                   _mm_cmpgt_epi8(v, _mm_set1_epi8(-1))),
                     _mm_or_si128(is(v, '\x7F'), is(v, '\xC2'))),
        _mm_or_si128(is(v, '\xEF'), _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8('\xF0')), v)));
    for (unsigned at = static_cast<unsigned>(_mm_movemask_epi8(maybe)); at; at &= at - 1)
      if (odd(k + static_cast<size_t>(__builtin_ctz(at)))) return false;
  }
#endif
  for (; k < n; ++k)
    if (odd(k)) return false;
  return true;
}

// What CleanBytes finds out for the scanner's own tree: what XmlChars tells
// (where the text is UTF-8), and the quotes (two a value) in its first
// `counted` bytes, to reserve its attributes.
struct Survey {
  bool xmlChars = false;
  size_t quotes = 0, counted = 0;

  // About how many values a text of n bytes and `lines` line ends holds:
  // the quotes counted, and as many again in proportion past them; three a
  // line when none were counted.
  size_t Values(size_t n, size_t lines) const {
    if (counted == 0) return 3 * lines;
    return (quotes +
            static_cast<size_t>(static_cast<double>(n - counted) * static_cast<double>(quotes) /
                                static_cast<double>(counted))) /
           2;
  }
};

// The offsets of the line ends of `text` (AddLineEnds) into *newlines, and whether all of
// it is UTF-8 without a NUL byte; *survey. Sixteen or eight bytes at a time while they
// are ASCII.
bool CleanBytes(std::string_view text, std::vector<size_t>* newlines, Survey* survey) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const char* p = text.data();
  const size_t n = text.size();
  // A byte order mark is UTF-8, and no line end.
  const size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  size_t k = start;
  const auto byte = [&](size_t j) {  // false at the first byte that is NUL or not ASCII
    const unsigned char c = static_cast<unsigned char>(p[j]);
    if (c == '\n' || (c == '\r' && (j + 1 == n || p[j + 1] != '\n'))) newlines->push_back(j);
    return c != 0 && c < 0x80;
  };
  unsigned controls = 0;  // of the bytes below, as XmlChars finds them
  size_t quotes = 0;
#if defined(__SSE2__)
  __m128i tally = _mm_setzero_si128();
  unsigned tallied = 0;
  const auto addTally = [&] {
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    quotes += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    tally = _mm_setzero_si128();
    tallied = 0;
  };
  // Sixteen bytes at a time while none is NUL or beyond ASCII.
  const __m128i nul = _mm_setzero_si128(), eol = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, nul))) != 0) break;
    unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eol)));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    const unsigned tab =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    controls |=
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmplt_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x7F'))))) &
        ~(ends | crs | tab);
    // Each quote adds one to its byte of the tally (a match is -1), which
    // is summed before a byte can overflow.
    tally = _mm_sub_epi8(tally, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
    if (++tallied == 255) addTally();
    if (crs) {
      // A CR ends a line unless an LF follows (the byte after the block for its last).
      const unsigned lfAfter = ends >> 1 | (k + 16 < n && p[k + 16] == '\n' ? 0x8000u : 0u);
      ends |= crs & ~lfAfter;
    }
    for (unsigned at = ends; at; at &= at - 1)
      newlines->push_back(k + static_cast<size_t>(__builtin_ctz(at)));
  }
  addTally();
#endif
  survey->xmlChars = controls == 0 && XmlChars(text.substr(k));
  survey->quotes = quotes;
  survey->counted = k - start;
  constexpr uint64_t kLow = ~kHigh;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    // A high bit for a byte that is NUL or not ASCII (and perhaps for one
    // after a NUL: each is looked at again below); a word with a CR is
    // looked at byte by byte too.
    const uint64_t crs = w ^ (kOnes * '\r');
    if (((w | ((w - kOnes) & ~w) | ((crs - kOnes) & ~crs)) & kHigh) == 0) {
      // Exactly the high bits of the newlines: bytes of w ^ "\n\n..." that
      // are 0; the lowest is the first byte.
      static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
      const uint64_t nl = w ^ (kOnes * '\n');
      for (uint64_t at = ~(((nl & kLow) + kLow) | nl | kLow); at; at &= at - 1)
        newlines->push_back(k + static_cast<size_t>(__builtin_ctzll(at)) / 8);
      continue;
    }
    for (size_t j = k; j < k + 8; ++j)
      if (!byte(j)) {
        k = j;
        goto rest;
      }
  }
  for (; k < n; ++k)
    if (!byte(k)) goto rest;
  return true;
rest:  // from text[k] on, which is not ASCII or is NUL, the general way
  AddLineEnds(text, k, newlines);
  return !platform_utf8::Validate(text.substr(k)) && text.find('\0', k) == std::string_view::npos;
}

// The length of the reference at text[at] ('&') when the scanner's own tree
// takes it: a predefined entity, or a character reference to a character of
// XML's Char production; 0 otherwise. *code is what it stands for.
size_t OwnReference(std::string_view text, size_t at, char32_t* code) {
  size_t length = 0;
  if (NumericReferenceAt(text, at, code, &length)) {
    const char32_t c = *code;
    const bool fits = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                      (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    return fits ? length : 0;
  }
  static constexpr struct {
    std::string_view ref;
    char stands;
  } kPredefined[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& p : kPredefined)
    if (text.compare(at, p.ref.size(), p.ref) == 0) return *code = p.stands, p.ref.size();
  return 0;
}

// Expands the attribute value v[0, n) in place as XML normalises it: the
// references the scanner's own tree took, and every tab, LF, CR and CR LF as
// one space. Its new length; the text never grows.
size_t ExpandValue(char* v, size_t n) {
  size_t r = 0;
  while (r < n && !(kNameBytes.kind[static_cast<unsigned char>(v[r])] & kExpand)) ++r;
  size_t w = r;
  while (r < n) {
    const char c = v[r];
    if (c == '&') {
      char32_t code = 0;
      r += OwnReference(std::string_view(v, n), r, &code);
      std::string unit;  // at most four bytes, held inline
      platform_utf8::AppendUtf8(&unit, code);
      std::memcpy(v + w, unit.data(), unit.size());
      w += unit.size();
    } else {
      r += c == '\r' && r + 1 < n && v[r + 1] == '\n' ? 2 : 1;
      v[w++] = Space(c) ? ' ' : c;
    }
  }
  return w;
}

class Scanner {
 public:
  // With `lines`, the lines of `text`; with `references`, bad character
  // references are refused too (the bytes are known to be UTF-8 without NUL).
  // With `elements` and `attributes`, the document's own tree is built on
  // the way as long as the document keeps to the form that tree takes
  // (Built tells), its values not yet expanded.
  Scanner(std::string_view text, std::vector<Mark>* marks, ParseError* error,
          const LineIndex* lines = nullptr, bool references = false,
          std::vector<OwnElement>* elements = nullptr,
          std::vector<OwnAttribute>* attributes = nullptr)
      : text_(text),
        marks_(marks),
        error_(error),
        lines_(lines),
        references_(references),
        building_(elements != nullptr),
        elements_(elements),
        attributes_(attributes) {}

  // Whether Run accepted the document into the own tree.
  bool Built() const { return building_; }
  // The indices of its attributes whose values are to be expanded, ascending.
  const std::vector<size_t>& ToExpand() const { return expand_; }

  // Run, with a bad reference anywhere in the text first.
  bool Check() {
    const bool ok = Run();
    if (references_ && (unsure_ || (!ok && !badReference_))) {
      std::string what;
      const size_t at = FindBadReference(text_, &what);
      if (at != std::string_view::npos) return badReference_ = true, Fail(at, what);
    }
    return ok;
  }
  // Whether Check's fault is a bad character reference.
  bool BadReferenceFound() const { return badReference_; }

  bool Run() {
    marks_->clear();
    for (size_t k = Starts(0, kByteOrderMark) ? 3 : 0; k < text_.size();) {
      // What follows '<' tells the markup apart.
      const char next = k + 1 < text_.size() ? text_[k + 1] : 0;
      if (text_[k] != '<') {
        if (!Text(&k)) return false;
      } else if (next == '!' && Starts(k, "<!--")) {
        if (!Comment(&k)) return false;
      } else if (next == '!' && Starts(k, "<![CDATA[")) {
        if (open_.empty()) return Malformed(k, "a CDATA section outside the root element");
        NoteText();
        k = Closed(k + 9, "]]>");
      } else if (next == '?') {
        if (!Instruction(&k)) return false;
      } else if (next == '!' && Starts(k, "<!DOCTYPE")) {
        return Fail(k, "a document type declaration (<!DOCTYPE) is not accepted");
      } else if (next == '!') {
        unsure_ = true;
        Beyond();
        k = Past(k + 2, ">");
      } else if (next == '/') {
        if (building_) OwnEndTag(k);
        if (!open_.empty()) {
          (*marks_)[open_.back()].end = static_cast<uint32_t>(marks_->size());
          open_.pop_back();
        }
        if (!EndTag(&k)) return false;
      } else {
        if (marks_->size() == kMaxElements)
          return Fail(k,
                      "the document holds more than " + std::to_string(kMaxElements) + " elements");
        if (!open_.empty()) ++(*marks_)[open_.back()].children;
        if (building_ && open_.empty() && !marks_->empty()) Beyond();  // a second root
        marks_->push_back(Mark{k});
        bool empty = false;
        if (!StartTag(&k, &empty)) return false;
        if (empty) {
          marks_->back().end = static_cast<uint32_t>(marks_->size());
          continue;
        }
        open_.push_back(marks_->size() - 1);
        if (open_.size() > static_cast<size_t>(kMaxDepth))
          return Fail(marks_->back().offset,
                      "elements are nested more than " + std::to_string(kMaxDepth) + " deep");
      }
    }
    for (size_t open : open_) (*marks_)[open].end = static_cast<uint32_t>(marks_->size());
    if (!open_.empty() || marks_->empty()) Beyond();
    if (building_) elements_->push_back(OwnElement{nullptr, 0, attributes_->size()});
    return true;
  }

 private:
  bool Starts(size_t at, const char* s) const { return text_.compare(at, std::strlen(s), s) == 0; }

  // The offset just past the next `end` from `from`, or the end of the text.
  size_t Past(size_t from, const char* end) const {
    const size_t e = text_.find(end, from);
    return e == std::string_view::npos ? text_.size() : e + std::strlen(end);
  }
  // Past, where a missing `end` leaves the document to the system's reader.
  size_t Closed(size_t from, const char* end) {
    const size_t e = text_.find(end, from);
    if (e == std::string_view::npos) return Beyond(), text_.size();
    return e + std::strlen(end);
  }

  // --- The own tree: each step checks the form it takes and notes what it
  // reads; anything else ends the building, and the scan goes on as before.

  // The document goes beyond the own tree's form.
  [[gnu::noinline, gnu::cold]] void Beyond() { building_ = false; }

  // Whether text_[from, end), whose bytes names of the own tree may hold
  // (ASCII without ':'), is one: it starts as they do and not with "xml" in
  // any case (the names XML reserves).
  bool OwnNameStart(size_t from, size_t end) const {
    if (from == end || !(kNameBytes.kind[static_cast<unsigned char>(text_[from])] & kOwnStart))
      return false;
    return !((text_[from] | 0x20) == 'x' && end - from >= 3 && (text_[from + 1] | 0x20) == 'm' &&
             (text_[from + 2] | 0x20) == 'l');
  }
  // Whether text_[from, end) is a name of the own tree.
  bool OwnName(size_t from, size_t end) const {
    for (size_t k = from; k < end; ++k)
      if (!(kNameBytes.kind[static_cast<unsigned char>(text_[k])] & kOwnName)) return false;
    return OwnNameStart(from, end);
  }
  // Whether text_[from, end) is white space only.
  bool Spaces(size_t from, size_t end) const {
    for (size_t k = from; k < end; ++k)
      if (!Space(text_[k])) return false;
    return true;
  }

  // The start tag at `at`: its name, followed by white space, '/' or '>'.
  // True when the name is one of the own tree (and so ASCII).
  bool OwnStartTag(size_t at) {
    const size_t n = text_.size();
    const size_t k = OwnNameEnd(reinterpret_cast<const unsigned char*>(text_.data()), at + 1, n);
    if (k == n || !(Space(text_[k]) || text_[k] == '/' || text_[k] == '>') ||
        !OwnNameStart(at + 1, k))
      return Beyond(), false;
    elements_->push_back(OwnElement{text_.data() + at + 1, k - at - 1, attributes_->size()});
    tagPos_ = k;
    return true;
  }
  // The attribute text_[from, end) whose value opens at `quote`, after white
  // space (the scanner has checked the '=' between, with white space only);
  // `bytes`: whether names of the own tree may hold all of its bytes.
  void OwnAttributeAt(size_t from, size_t end, size_t quote, bool bytes) {
    if (!bytes || from <= tagPos_ || !Spaces(tagPos_, from) || !OwnNameStart(from, end))
      return Beyond();
    attributes_->push_back(
        OwnAttribute{text_.data() + from, text_.data() + quote + 1, end - from, 0});
  }
  // A reference, tab, LF or CR in the value being read: it is expanded after
  // the pass.
  void OwnValueToExpand() {
    const size_t last = attributes_->size() - 1;
    if (expand_.empty() || expand_.back() != last) expand_.push_back(last);
  }
  // The value's closing quote at `at`.
  void OwnValueEnd(size_t at) {
    OwnAttribute& a = attributes_->back();
    a.valueLength = static_cast<size_t>(text_.data() + at - a.value);
    tagPos_ = at + 1;
  }
  // The '>' at `at` that ends the start tag: only white space (and the '/'
  // of an empty element) after its name or its last value.
  void OwnTagEnd(size_t at) {
    if (!Spaces(tagPos_, text_[at - 1] == '/' ? at - 1 : at)) Beyond();
  }
  // The end tag at `at`: the name of the element it ends, white space, '>'.
  void OwnEndTag(size_t at) {
    if (open_.empty()) return Beyond();
    const OwnElement& e = (*elements_)[open_.back()];
    size_t k = at + 2;
    if (text_.compare(k, e.nameLength, std::string_view(e.name, e.nameLength)) != 0)
      return Beyond();
    k += e.nameLength;
    while (k < text_.size() && Space(text_[k])) ++k;
    if (k == text_.size() || text_[k] != '>') Beyond();
  }

  // Moves *at past the start tag at *at ('>' inside quoted values is text);
  // *empty tells "<x/>".
  bool StartTag(size_t* at, bool* empty) {
    char quote = 0;
    few_ = 0;
    fingerprints_ = 0;
    if (!many_.empty()) many_ = std::unordered_set<std::string_view>();
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    // A name of the own tree is ASCII up to where AsciiName looks.
    if (!(building_ && OwnStartTag(*at)) && !AsciiName(p, *at + 1, n) && !ElementName(*at + 1))
      return false;
    for (size_t k = NextStop(p, *at + 1, n); k < n; k = NextStop(p, k + 1, n)) {
      const char c = static_cast<char>(p[k]);
      if (quote) {
        if (c == quote) {
          quote = 0;
          if (building_) OwnValueEnd(k);
        } else if (c == '&') {
          if (!Reference(k)) return false;
          if (building_) OwnValueToExpand();
        } else if (c == '<') {
          return Malformed(k, "'<' in an attribute value, where it must be written &lt;");
        } else if (building_ && p[k] < ' ') {  // a tab, LF or CR here
          OwnValueToExpand();
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
        if (!Unrepeated(*at, k)) return false;
      } else if (c == '&' || c == '<') {
        Beyond();
        if (c == '&' && references_ && !NumericReference(k)) return false;
      } else if (c == '>') {
        if (building_) OwnTagEnd(k);
        *empty = text_[k - 1] == '/';
        *at = k + 1;
        return true;
      }
    }
    *at = text_.size();
    return true;
  }

  // Moves *at past the end tag at *at. With references to check, they are
  // checked in it, and quotes in it (which only a reader that is about to
  // refuse the tag could take) leave the check to FindBadReference.
  bool EndTag(size_t* at) {
    if (!references_ || unsure_) {
      *at = Past(*at + 2, ">");
      return true;
    }
    size_t k = *at + 2;
    for (; k < text_.size() && text_[k] != '>'; ++k) {
      if (text_[k] == '"' || text_[k] == '\'') {
        unsure_ = true;
        *at = Past(k, ">");
        return true;
      }
      if (text_[k] == '&' && !NumericReference(k)) return false;
    }
    *at = std::min(k + 1, text_.size());
    return true;
  }

  // Notes the name of the attribute whose value opens at `quote` in the
  // start tag at `tag`; false when the tag already has one of that name.
  [[gnu::always_inline]] bool Unrepeated(size_t tag, size_t quote) {
    // The '<' at `tag` ends every walk back.
    const char* p = text_.data();
    size_t end = quote;
    while (Space(p[end - 1])) --end;
    if (p[end - 1] != '=') return Beyond(), true;  // malformed: left to the reader
    --end;
    while (Space(p[end - 1])) --end;
    size_t start = end;
    // ASCII name bytes; one beyond ASCII takes the whole name to be checked.
    unsigned kinds = 0xFF;  // the bits every byte of the name has
    for (unsigned k; (k = kNameBytes.kind[static_cast<unsigned char>(p[start - 1])]) & 16; --start)
      kinds &= k;
    if (kNameBytes.kind[static_cast<unsigned char>(p[start - 1])] & 8) {
      Beyond();
      while (NameChar(static_cast<unsigned char>(p[start - 1]))) --start;
      if (!Name(start, end)) return false;
    }
    if (building_) OwnAttributeAt(start, end, quote, kinds & kOwnName);
    const std::string_view name(p + start, end - start);
    return !Seen(name) || Repeated(tag, name);
  }
  // Refuses text_[from, end), which holds bytes beyond ASCII, unless it is
  // an XML name; out of the way of the ASCII names.
  [[gnu::noinline]] bool Name(size_t from, size_t end) {
    std::string what;
    const size_t bad = NameFault(text_.substr(from, end - from), &what);
    return bad == std::string_view::npos || Malformed(from + bad, what);
  }

  // Name for the element name at `from`, which AsciiName could not pass.
  [[gnu::noinline]] bool ElementName(size_t from) {
    size_t end = from;
    while (end < text_.size() && NameChar(static_cast<unsigned char>(text_[end]))) ++end;
    return Name(from, end);
  }

  // Unrepeated's refusal, out of its way.
  [[gnu::noinline]] bool Repeated(size_t tag, std::string_view name) {
    size_t element = tag + 1;
    while (element < text_.size() && NameChar(static_cast<unsigned char>(text_[element])))
      ++element;
    return Fail(static_cast<size_t>(name.data() - text_.data()),
                "<" + std::string(text_.substr(tag + 1, element - tag - 1)) +
                    "> repeats attribute '" + std::string(name) + "'");
  }

  // Whether the start tag being read has an attribute `name` already; notes
  // it. A few names are searched in order, more through a hash set, so that a
  // tag of very many attributes still takes linear time; a name whose bit of
  // its length and end bytes no earlier name set needs no search.
  bool Seen(std::string_view name) {
    if (few_ < kFew) {
      const size_t n = name.size();
      const uint64_t bit = uint64_t{1} << ((n * 5 + (n ? static_cast<unsigned char>(name[0]) * 3u +
                                                             static_cast<unsigned char>(name[n - 1])
                                                       : 0u)) &
                                           63);
      if (fingerprints_ & bit) {
        for (size_t k = 0; k < few_; ++k)
          if (names_[k] == name) return true;
      }
      fingerprints_ |= bit;
      names_[few_++] = name;
      if (few_ == kFew) many_.insert(names_, names_ + kFew);
      return false;
    }
    return !many_.insert(name).second;
  }

  // Character data from *at to the next '<': its references are checked, and
  // unless it is whitespace only it is text of the open element.
  bool Text(size_t* at) {
    size_t k = SkipSpace(reinterpret_cast<const unsigned char*>(text_.data()), *at, text_.size());
    if (k == text_.size() || text_[k] == '<') {  // whitespace only, the most of it
      *at = k;
      return true;
    }
    const size_t end = std::min(text_.find('<', k), text_.size());
    const size_t first = k;  // the first character that is not whitespace
    size_t cdataEnd = end;   // the first "]]>"
    for (; k < end; ++k) {
      const char c = text_[k];
      if (c == '&' && !Reference(k)) return false;
      if (c == ']' && cdataEnd == end && k + 2 < end && text_[k + 1] == ']' && text_[k + 2] == '>')
        cdataEnd = k;
    }
    if (open_.empty()) return Malformed(first, "text outside the root element");
    if (cdataEnd != end) return Malformed(cdataEnd, "']]>' in text");
    NoteText();
    *at = end;
    return true;
  }

  // Moves *at past the comment at *at, which may not hold "--" nor end in
  // '-' (one cut off is left to the reader).
  bool Comment(size_t* at) {
    const size_t from = *at + 4, end = text_.find("-->", from);
    if (end == std::string_view::npos) {
      // Cut off: left to the reader, unless it holds "--" before the end.
      const size_t dashes = text_.find("--", from);
      if (dashes != std::string_view::npos) return Malformed(dashes, "'--' in a comment");
      Beyond();
      *at = text_.size();
      return true;
    }
    const std::string_view body = text_.substr(from, end - from);
    const size_t dashes = body.find("--");
    if (dashes != std::string_view::npos) return Malformed(from + dashes, "'--' in a comment");
    if (!body.empty() && body.back() == '-') return Malformed(end - 1, "'--' in a comment");
    *at = end + 3;
    return true;
  }

  // Moves *at past the processing instruction at *at. One whose target is
  // "xml" is the XML declaration: only at the very start (after a byte order
  // mark), in its own form, and naming no encoding but UTF-8.
  bool Instruction(size_t* at) {
    size_t k = *at + 2;
    while (k < text_.size() && NameChar(static_cast<unsigned char>(text_[k]))) ++k;
    const std::string target(text_.substr(*at + 2, k - (*at + 2)));
    // The target is a name, followed by white space or "?>" (one cut off is
    // left to the reader).
    if (!Name(*at + 2, k)) return false;
    if (k < text_.size() && target.empty())
      return Malformed(*at, "a processing instruction without a target name");
    if (k < text_.size() && !Space(text_[k]) && !Starts(k, "?>"))
      return Malformed(k, "a processing instruction whose target '" + Prefix(target, 40) +
                              "' is followed by neither white space nor '?>'");
    std::string folded = target;
    for (char& c : folded) c = static_cast<char>(c | 0x20);
    if (folded == "xml" && target != "xml")
      return Malformed(*at, "a processing instruction named '" + target + "', a name XML reserves");
    if (target == "xml") {
      if (*at != (Starts(0, kByteOrderMark) ? 3u : 0u))
        return Malformed(*at, "an XML declaration that is not at the start of the document");
      if (!Declaration(k)) return false;
    } else if (building_ && !OwnName(*at + 2, k)) {
      Beyond();
    }
    *at = Closed(*at + 2, "?>");
    return true;
  }

  // The rest of the XML declaration from `k` (just past "<?xml"):
  // version="1.n", then optionally encoding="..." and standalone="yes|no".
  bool Declaration(size_t k) {
    const size_t start = k - 5;
    const auto bad = [&] { return Malformed(start, "a malformed XML declaration"); };
    const auto space = [&] {
      const size_t from = k;
      while (k < text_.size() && Space(text_[k])) ++k;
      return k > from;
    };
    // One pseudo-attribute `name` with its value in *value; false when the
    // text at k is not one.
    const auto pseudo = [&](const char* name, std::string* value) {
      const size_t from = k;
      if (!space() || !Starts(k, name)) return k = from, false;
      k += std::strlen(name);
      space();
      if (k >= text_.size() || text_[k] != '=') return k = from, false;
      ++k;
      space();
      if (k >= text_.size() || (text_[k] != '"' && text_[k] != '\'')) return k = from, false;
      const size_t close = text_.find(text_[k], k + 1);
      if (close == std::string_view::npos) return k = from, false;
      *value = std::string(text_.substr(k + 1, close - k - 1));
      k = close + 1;
      return true;
    };
    std::string version, encoding, standalone;
    if (!pseudo("version", &version) || version.size() < 3 || version.compare(0, 2, "1.") != 0 ||
        version.find_first_not_of("0123456789", 2) != std::string::npos)
      return bad();
    const bool named = pseudo("encoding", &encoding);
    if (pseudo("standalone", &standalone) && standalone != "yes" && standalone != "no")
      return bad();
    space();
    if (!Starts(k, "?>")) return bad();
    // EncName: a Latin letter, then letters, digits, '.', '_' and '-'.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (named && (encoding.empty() || !letter(encoding[0]) ||
                  !std::all_of(encoding.begin(), encoding.end(), [&](char c) {
                    return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                  })))
      return Malformed(start, "the XML declaration names the encoding '" + Prefix(encoding, 40) +
                                  "', which is no encoding name");
    std::string lower = encoding;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (named && lower != "utf-8")
      return Fail(start, "the XML declaration names the encoding '" + Prefix(encoding, 40) +
                             "', but a project file is UTF-8");
    if (version != "1.0" || (named && encoding != "UTF-8" && encoding != "utf-8")) Beyond();
    return true;
  }

  void NoteText() {
    if (open_.empty()) return;
    Mark& m = (*marks_)[open_.back()];
    if (!m.hasText) m.hasText = true, m.textAfter = m.children;
  }

  // False for a character reference at `at` that BadReference refuses, while
  // the scanner reads the markup as FindBadReference does.
  bool NumericReference(size_t at) {
    std::string what;
    if (unsure_ || !BadReference(text_, at, &what)) return true;
    badReference_ = true;
    return Fail(at, what);
  }

  bool Reference(size_t at) {
    if (references_ && !NumericReference(at)) return false;
    char32_t code;
    if (building_ && OwnReference(text_, at, &code) == 0) Beyond();
    const size_t length = EntityReference(text_, at);
    if (length == 0) return true;
    std::string ref(text_.substr(at, length));
    if (Predefined(ref)) return true;
    if (ref.size() > 24) ref = Prefix(ref, 20) + "...";
    return Malformed(at, "a reference to the undefined entity '" + ref +
                             "'; XML defines &amp; &lt; &gt; &quot; &apos; only");
  }

  bool Malformed(size_t at, const std::string& what) {
    return Fail(at, "the XML is not well-formed (" + what + ")");
  }

  bool Fail(size_t at, const std::string& message) {
    // Without lines: those of the text up to `at`, and the byte there, which
    // tells whether a CR just before it ends a line.
    *error_ = ParseError{
        lines_ ? lines_->LineAt(at) : LineIndex(text_.substr(0, at + 1)).LineAt(at), message};
    return false;
  }

  std::string_view text_;
  std::vector<Mark>* marks_;
  ParseError* error_;
  const LineIndex* lines_;
  const bool references_;
  bool building_;  // the own tree is being built
  std::vector<OwnElement>* elements_;
  std::vector<OwnAttribute>* attributes_;
  size_t tagPos_ = 0;  // in a start tag: past its name or its last value
  std::vector<size_t> expand_;
  bool unsure_ = false;        // met markup that FindBadReference may read otherwise
  bool badReference_ = false;  // the fault is a bad reference
  std::vector<size_t> open_;   // indices in marks_ of the elements not yet closed
  // Attribute names of the start tag being read: the first few, and all of
  // them once there are more.
  static constexpr size_t kFew = 16;
  std::string_view names_[kFew];
  size_t few_ = 0;
  uint64_t fingerprints_ = 0;  // the bits of the few names
  std::unordered_set<std::string_view> many_;
};

}  // namespace

bool ScanMarkup(std::string_view bytes, std::vector<Mark>* marks, ParseError* error) {
  return Scanner(bytes, marks, error).Run();
}

namespace {
std::atomic<bool> systemReaderOnly{false};
std::atomic<long> ownReads{0};
}  // namespace

void UseSystemReaderOnly(bool on) { systemReaderOnly.store(on, std::memory_order_relaxed); }
long OwnReads() { return ownReads.load(std::memory_order_relaxed); }

bool Document::Parse(std::string* bytes, bool checkText, ParseError* error) {
  const std::string_view text(*bytes);
  marks_.clear();
  lines_.newlines_.clear();
  lineCursor_ = 0;
  elements_.clear();
  attributes_.clear();
  ParseError scanned{0, {}};
  Survey survey;
  const bool utf8 = CleanBytes(text, &lines_.newlines_, &survey);
  if (checkText && !utf8 && TextFault(text, lines_, error)) return false;
  // Files hold about one element a line.
  marks_.reserve(lines_.newlines_.size() + 1);
  const bool own = utf8 && survey.xmlChars && !systemReaderOnly.load(std::memory_order_relaxed);
  if (own) {
    elements_.reserve(lines_.newlines_.size() + 2);
    attributes_.reserve(survey.Values(text.size(), lines_.newlines_.size()) + 16);
  }
  Scanner scanner(text, &marks_, &scanned, &lines_, checkText, own ? &elements_ : nullptr,
                  &attributes_);
  const bool clean = checkText ? scanner.Check() : scanner.Run();
  // What a project cannot hold comes before everything else.
  if (checkText && !clean && scanner.BadReferenceFound()) return *error = scanned, false;
  if (clean && scanner.Built()) {
    char* data = bytes->data();
    for (size_t k : scanner.ToExpand()) {
      OwnAttribute& a = attributes_[k];
      a.valueLength = ExpandValue(data + (a.value - data), a.valueLength);
    }
    ownReads.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  elements_.clear();
  attributes_.clear();
  return Read(bytes, clean, scanned, error);
}

namespace {
// Copies `n` and its element children (at most kMaxDepth deep).
void Copy(Node n, Element* out) {
  out->name = std::string(n.Name());
  const Mark& m = n.Marked();
  out->offset = m.offset;
  out->hasText = m.hasText;
  out->textAfter = m.textAfter;
  for (Attr a = n.FirstAttribute(); a; a = a.Next())
    out->attributes.push_back({std::string(a.Name()), std::string(a.Value())});
  out->children.reserve(m.children);
  for (Node c = n.FirstChild(); c; c = c.Next()) Copy(c, &out->children.emplace_back());
}
}  // namespace

bool ParseDocument(std::string_view bytes, Element* root, ParseError* error) {
  std::string copy(bytes);
  Document doc;
  if (!doc.Parse(&copy, false, error)) return false;
  *root = Element();
  Copy(doc.Root(), root);
  return true;
}

LineIndex::LineIndex(std::string_view text) { AddLineEnds(text, 0, &newlines_); }

int LineIndex::LineAt(size_t offset) const {
  return 1 + static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) -
                              newlines_.begin());
}

int LineIndex::LineAt(size_t offset, size_t* cursor) const {
  size_t k = std::min(*cursor, newlines_.size());
  if (k > 0 && newlines_[k - 1] >= offset)
    k = static_cast<size_t>(std::lower_bound(newlines_.begin(), newlines_.begin() + k, offset) -
                            newlines_.begin());
  else
    while (k < newlines_.size() && newlines_[k] < offset) ++k;
  *cursor = k;
  return 1 + static_cast<int>(k);
}

int Document::Line(size_t offset) const { return lines_.LineAt(offset, &lineCursor_); }

size_t EntityReferenceAt(std::string_view text, size_t at) { return EntityReference(text, at); }

bool NumericReferenceAt(std::string_view text, size_t at, char32_t* code, size_t* length) {
  if (text.compare(at, 2, "&#") != 0) return false;
  size_t k = at + 2;
  const bool hex = k < text.size() && text[k] == 'x';
  if (hex) ++k;
  const size_t first = k;
  char32_t value = 0;
  for (; k < text.size(); ++k) {
    const char c = text[k];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    else
      break;
    value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (k == first || k >= text.size() || text[k] != ';') return false;
  *code = value;
  *length = k + 1 - at;
  return true;
}

}  // namespace vardel_format::xml
