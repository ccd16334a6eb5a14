// The simulator's XML writer (see XmlWriter.h).
#include "format/XmlWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "format/Project.h"

namespace vardel_format::xml {

namespace detail {

namespace {

// The reference of a character that is not Plain (below U+0080) at `to`;
// returns the end.
char* PutReference(uint32_t c, char* to) {
  switch (c) {
    case '&': std::memcpy(to, "&amp;", 5); return to + 5;
    case '<': std::memcpy(to, "&lt;", 4); return to + 4;
    case '"': std::memcpy(to, "&quot;", 6); return to + 6;
    default:
      const char ref[] = {'&', '#', static_cast<char>('0' + c / 10),
                          static_cast<char>('0' + c % 10), ';'};
      std::memcpy(to, ref, sizeof ref);
      return to + sizeof ref;
  }
}

}  // namespace

// Run by run: the bytes up to the next one that needs a reference are
// copied at once.
char* PutEscaped(std::string_view value, char* to) {
  const char* at = value.data();
  const char* const end = at + value.size();
  while (at != end) {
    const char* run = at;
    while (run != end &&
           (static_cast<unsigned char>(*run) >= 0x80 || Plain(static_cast<unsigned char>(*run))))
      ++run;
    std::memcpy(to, at, static_cast<std::size_t>(run - at));
    to += run - at;
    if (run == end) break;
    to = PutReference(static_cast<unsigned char>(*run), to);
    at = run + 1;
  }
  return to;
}

// ASCII text is copied unit by unit; at the first unit beyond ASCII (or
// U+0000) the whole value goes through ToUtf8 instead, which encodes it or
// refuses it.
char* PutEscaped(std::wstring_view value, char* to) {
  char* const start = to;
  for (const wchar_t c : value) {
    const auto u = static_cast<uint32_t>(c);  // wchar_t may be signed
    if (Plain(c)) {
      *to++ = static_cast<char>(c);
    } else if (u == 0 || u >= 0x80) {
      return PutEscaped(ToUtf8(std::wstring(value)), start);
    } else {
      to = PutReference(u, to);
    }
  }
  return to;
}

}  // namespace detail

namespace {

// The piece a writer without a sink fills before it adds it to the
// document, and the room beyond a piece for the element that fills it:
// both small enough that the buffer is a block of the heap, not a mapping
// made anew each time.
constexpr std::size_t kPiece = std::size_t{32} << 10;
constexpr std::size_t kBeyond = std::size_t{16} << 10;

// Appends value to *out as detail::PutValue writes it, or leaves *out as it
// was when the value throws.
template <typename Char>
void AppendTo(std::string* out, std::basic_string_view<Char> value) {
  const std::size_t before = out->size();
  struct CutBack {
    std::string& s;
    std::size_t size;
    ~CutBack() { s.resize(size); }
  } cut{*out, before};
  out->resize(before + detail::MostBytes(value.size()));
  char* const at = &(*out)[before];
  cut.size = before + static_cast<std::size_t>(detail::PutValue(value, at) - at);
}

}  // namespace

void AppendAttributeValue(std::string* out, std::string_view value) { AppendTo(out, value); }
void AppendAttributeValue(std::string* out, std::wstring_view value) { AppendTo(out, value); }

Writer::Writer(std::string_view declaration)
    : buffer_(new char[kPiece + kBeyond]), capacity_(kPiece + kBeyond), flushAt_(kPiece) {
  char* p = Room(declaration.size() + 1);
  std::memcpy(p, declaration.data(), declaration.size());
  p[declaration.size()] = '\n';
  Done(p + declaration.size() + 1);
}

Writer::Writer(std::string_view declaration, std::function<void(std::string_view)> sink,
               std::size_t chunk)
    : Writer(declaration) {
  sink_ = std::move(sink);
  flushAt_ = chunk;
  if (capacity_ < chunk + kBeyond) Grow(chunk + kBeyond - used_);
}

void Writer::Reserve(std::size_t bytes) {
  if (!sink_) document_.reserve(bytes);
}

void Writer::Flush() {
  if (sink_)
    sink_(std::string_view(buffer_.get(), used_));
  else
    document_.append(buffer_.get(), used_);
  used_ = 0;
}

void Writer::Grow(std::size_t n) {
  const std::size_t capacity = std::max(2 * capacity_, used_ + n);
  std::unique_ptr<char[]> grown(new char[capacity]);
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

std::string Writer::Finish() {
  while (!open_.empty()) Close();
  Flush();
  return std::move(document_);
}

}  // namespace vardel_format::xml
