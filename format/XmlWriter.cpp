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

namespace {

using detail::Plain;

// A string written up to `used`, its size running ahead of that so that
// small pieces are put without a size check of the string's own each.
struct Buffer {
  std::string& bytes;
  std::size_t& used;

  // Room for n more bytes. The string's size grows in steps; its capacity
  // doubles as a string's does, unless Reserve made room for the document.
  char* Room(std::size_t n) {
    constexpr std::size_t kStep = std::size_t{64} << 10;
    if (bytes.size() - used < n) bytes.resize(used + std::max(n, kStep));
    return &bytes[used];
  }
  // What was put through the pointer that Room gave.
  void Done(const char* end) { used = static_cast<std::size_t>(end - bytes.data()); }

  void Put(const char* p, std::size_t n) {
    std::memcpy(Room(n), p, n);
    used += n;
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
};

// A reference for a character that is not Plain (below U+0080).
void PutEscape(Buffer& out, uint32_t c) {
  if (c == '&') {
    out.Put("&amp;");
  } else if (c == '<') {
    out.Put("&lt;");
  } else if (c == '"') {
    out.Put("&quot;");
  } else {
    const char ref[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10),
                        ';'};
    out.Put(ref, sizeof ref);
  }
}

// Run by run: the characters up to the next one that needs a reference are
// put at once.
void PutValue(Buffer& out, std::string_view value) {
  const char* at = value.data();
  const char* const end = at + value.size();
  while (at != end) {
    const char* run = at;
    while (run != end &&
           (static_cast<unsigned char>(*run) >= 0x80 || Plain(static_cast<unsigned char>(*run))))
      ++run;
    out.Put(at, static_cast<std::size_t>(run - at));
    if (run == end) break;
    PutEscape(out, static_cast<unsigned char>(*run));
    at = run + 1;
  }
}

// ASCII text is copied unit by unit into room for all of it; at the first
// unit beyond ASCII (or U+0000) the whole value goes through ToUtf8 instead,
// which encodes it or refuses it (leaving `out` as it was).
void PutValue(Buffer& out, std::wstring_view value) {
  const std::size_t start = out.used;
  const wchar_t* at = value.data();
  const wchar_t* const end = at + value.size();
  while (at != end) {
    char* p = out.Room(static_cast<std::size_t>(end - at));
    const wchar_t* run = at;
    for (; run != end && Plain(*run); ++run) *p++ = static_cast<char>(*run);
    out.used += static_cast<std::size_t>(run - at);
    if (run == end) break;
    const auto u = static_cast<uint32_t>(*run);  // wchar_t may be signed
    if (u == 0 || u >= 0x80) {
      out.used = start;
      PutValue(out, ToUtf8(std::wstring(value)));
      return;
    }
    PutEscape(out, u);
    at = run + 1;
  }
}

// Lends a string to a Buffer and gives it back, cut to what was written,
// on every path.
template <typename Text>
void AppendTo(std::string* out, Text value) {
  std::size_t used = out->size();
  struct GiveBack {
    std::string& s;
    std::size_t& used;
    ~GiveBack() { s.resize(used); }
  } giveBack{*out, used};
  Buffer buffer{*out, used};
  PutValue(buffer, value);
}

}  // namespace

void AppendAttributeValue(std::string* out, std::string_view value) { AppendTo(out, value); }
void AppendAttributeValue(std::string* out, std::wstring_view value) { AppendTo(out, value); }

Writer::Writer(std::string_view declaration) {
  Buffer out{out_, used_};
  out.Put(declaration);
  out.Put("\n");
}

Writer::Writer(std::string_view declaration, std::function<void(std::string_view)> sink,
               std::size_t chunk)
    : Writer(declaration) {
  sink_ = std::move(sink);
  flushAt_ = chunk;
  out_.reserve(chunk + (std::size_t{64} << 10));
}

void Writer::Reserve(std::size_t bytes) {
  if (!sink_) out_.reserve(bytes);
}

void Writer::Flush() {
  sink_(std::string_view(out_.data(), used_));
  used_ = 0;
}

void Writer::Grow(std::size_t n) { Buffer{out_, used_}.Room(n); }

void Writer::PutEscaped(std::string_view value) {
  Buffer out{out_, used_};
  PutValue(out, value);
  out.Put("\"");
}

void Writer::PutEscaped(std::wstring_view value) {
  Buffer out{out_, used_};
  PutValue(out, value);
  out.Put("\"");
}

void Writer::Attribute(std::string_view name, long long value) {
  char digits[24];
  const std::to_chars_result res = std::to_chars(digits, digits + sizeof digits, value);
  Put(name, std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)));
}

std::string Writer::Finish() {
  while (!open_.empty()) Close();
  if (sink_) {
    Flush();
    return {};
  }
  out_.resize(used_);
  used_ = 0;
  return std::move(out_);
}

}  // namespace vardel_format::xml
