#include "format/CompactName.h"

#include <string>

namespace vardel_format {

namespace {

// Each unit as UTF-8, a surrogate pair of 16-bit units as its code point.
// Units that are no scalar value (a lone surrogate, a 32-bit unit above
// U+10FFFF) take the same pattern extended (up to seven bytes), so that any
// wide text comes back unit for unit.
size_t Encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  size_t n = c < 0x800         ? 2
             : c < 0x10000     ? 3
             : c < 0x200000    ? 4
             : c < 0x4000000   ? 5
             : c < 0x80000000u ? 6
                               : 7;
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  for (size_t k = n - 1; k > 0; --k) {
    out[k] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
  return n;
}

}  // namespace

void CompactName::Assign(std::wstring_view text) {
  bool ascii = true;
  for (wchar_t c : text)
    if (static_cast<uint32_t>(c) - 1 >= 0x7F) ascii = false;  // U+0000, or beyond ASCII
  if (ascii) {
    char buffer[kInline];
    std::string bytes;
    char* to = buffer;
    if (text.size() > kInline) {
      bytes.resize(text.size());
      to = &bytes[0];
    }
    for (size_t k = 0; k < text.size(); ++k) to[k] = static_cast<char>(text[k]);
    Store(to, text.size(), false);
    return;
  }
  std::string bytes;
  bytes.reserve(text.size() * 3);
  for (size_t k = 0; k < text.size(); ++k) {
    uint32_t c = static_cast<uint32_t>(text[k]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size()) {
      const uint32_t low = static_cast<uint32_t>(text[k + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    char unit[7];
    bytes.append(unit, Encode(c, unit));
  }
  Store(bytes.data(), bytes.size(), true);
}

void CompactName::AppendTo(std::wstring* out) const {
  const std::string_view b = Bytes();
  if (IsAscii()) {
    const size_t at = out->size();
    out->resize(at + b.size());
    for (size_t k = 0; k < b.size(); ++k) (*out)[at + k] = static_cast<wchar_t>(b[k]);
    return;
  }
  for (size_t k = 0; k < b.size();) {
    const unsigned char lead = static_cast<unsigned char>(b[k]);
    size_t n = lead < 0x80   ? 1
               : lead < 0xE0 ? 2
               : lead < 0xF0 ? 3
               : lead < 0xF8 ? 4
               : lead < 0xFC ? 5
               : lead < 0xFE ? 6
                             : 7;
    uint32_t c = n == 1 ? lead : n == 7 ? 0 : lead & (0x7F >> n);
    for (size_t j = 1; j < n; ++j) c = (c << 6) | (static_cast<unsigned char>(b[k + j]) & 0x3F);
    k += n;
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out->push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<wchar_t>(c));
    }
  }
}

std::wstring CompactName::Wide() const {
  if (IsAscii()) {
    const std::string_view b = Bytes();
    return std::wstring(b.begin(), b.end());  // one allocation, no fill first
  }
  std::wstring out;
  AppendTo(&out);
  return out;
}

void PrintTo(const CompactName& n, std::ostream* os) {
  *os << '"';
  for (char c : n.Bytes()) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
      *os << c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      *os << "\\x" << kHex[u >> 4] << kHex[u & 0xF];
    }
  }
  *os << '"';
}

}  // namespace vardel_format
