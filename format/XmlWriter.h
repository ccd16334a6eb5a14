// The one XML writer of the simulator's saves and exports: the fixed layout
// (a declaration line, two spaces of indent per level, "<X a=\"v\" />" for an
// element without children, LF line ends) and one escaping of attribute
// values, so that a save gives the same bytes on every system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

}  // namespace detail

// Builds a document element by element. Attributes go to the element opened
// last, before any child of it is opened.
class Writer {
 public:
  // `declaration` is the first line without its LF, e.g. <?xml version="1.0"?>.
  explicit Writer(std::string_view declaration);

  // Room for a document of about `bytes`, so that a large one is not copied
  // as it grows.
  void Reserve(std::size_t bytes);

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

  // ' name="value"', the value as AppendAttributeValue writes it: at once
  // where every character stands as it is, else through PutEscaped.
  template <typename Char>
  void Put(std::string_view name, std::basic_string_view<Char> value);
  void PutEscaped(std::string_view value);  // the value with its references, and '"'
  void PutEscaped(std::wstring_view value);

  void EndStartTag();  // writes the '>' of a start tag that now gets children

  // Where an open element's name stands in its start tag in out_.
  struct NameAt {
    std::size_t offset;
    std::size_t length;
  };

  std::string out_;
  std::size_t used_ = 0;
  std::vector<NameAt> open_;  // the open elements, outermost first
  bool inStartTag_ = false;   // the last element's start tag is not ended yet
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
  for (const Char c : value) {
    if (!detail::Plain(c)) {
      Done(start);
      return PutEscaped(value);
    }
    *p++ = static_cast<char>(c);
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
  open_.push_back({static_cast<std::size_t>(p - out_.data()), name.size()});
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
    std::memmove(p, out_.data() + name.offset, name.length);
    p += name.length;
    *p++ = '>';
    *p++ = '\n';
    Done(p);
  }
  open_.pop_back();
}

inline void Writer::EndStartTag() {
  if (!inStartTag_) return;
  std::memcpy(Room(2), ">\n", 2);
  used_ += 2;
  inStartTag_ = false;
}

}  // namespace vardel_format::xml
