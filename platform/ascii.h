// ASCII text rules shared by every part of the tree: how names compare, and
// numbers as hex digits. Header-only, standard C++17, the same in every
// locale and on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform_ascii {

// The one comparison of names (tags, buses, programs, properties, members,
// ProgIDs): ASCII letters fold, 'A' to 'Z' equal 'a' to 'z'; every other
// character, outside ASCII too, compares as it is. Identifiers are ASCII, so
// no locale and no Unicode case table takes part.
constexpr wchar_t FoldCase(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

constexpr bool SameText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (FoldCase(a[k]) != FoldCase(b[k])) return false;
  return true;
}

// Hash of `text` as SameText sees it (FNV-1a over the folded characters):
// texts that SameText equates have the same hash.
constexpr uint64_t FoldedHash(std::wstring_view text) {
  uint64_t h = 1469598103934665603ull;
  for (wchar_t c : text) h = (h ^ static_cast<uint32_t>(FoldCase(c))) * 1099511628211ull;
  return h;
}

// `value` in upper-case hex digits, at least `digits` of them (zero-padded),
// without a prefix: Hex(0x1F) is "1F", Hex(5, 8) "00000005". Char is char
// or wchar_t.
template <class Char = char>
std::basic_string<Char> Hex(uint32_t value, int digits = 1) {
  Char text[8];
  int n = 0;
  do {
    text[7 - n++] = static_cast<Char>("0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  std::basic_string<Char> out(digits > n ? static_cast<size_t>(digits - n) : 0, Char('0'));
  out.append(text + 8 - n, text + 8);
  return out;
}

// A 32-bit status as statuses are written: "0x" and eight digits
// ("0x8007000E"). A negative HRESULT gives its unsigned bits.
inline std::string StatusHex(uint32_t status) { return "0x" + Hex(status, 8); }

}  // namespace platform_ascii
