// A name held in 48 bytes: the text as bytes (ASCII for every identifier,
// UTF-8 for other text), inline up to kInline bytes and on the heap beyond,
// so that a name of a tag costs no allocation of its own. Wide text becomes
// a wide copy only where a caller asks for one (Wide); comparisons and the
// case-folded SameText work against wide text without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ascii.h"

namespace vardel_format {

class CompactName {
 public:
  static constexpr size_t kInline = 47;

  CompactName() noexcept { bytes_[kInline] = 0; }
  // Any wide text, kept exactly: Wide() gives back the same units.
  CompactName(std::wstring_view text) { Assign(text); }
  CompactName(const std::wstring& text) : CompactName(std::wstring_view(text)) {}
  CompactName(const wchar_t* text) : CompactName(std::wstring_view(text)) {}
  // ASCII bytes from 0x01 to 0x7F, such as an identifier read from a file.
  static CompactName FromAscii(std::string_view ascii) {
    CompactName n;
    n.Store(ascii.data(), ascii.size(), false);
    return n;
  }

  CompactName(const CompactName& other) { Store(other.data(), other.size(), !other.IsAscii()); }
  CompactName(CompactName&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kInline] = 0;
  }
  CompactName& operator=(const CompactName& other) {
    if (this != &other) *this = CompactName(other);
    return *this;
  }
  CompactName& operator=(CompactName&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.bytes_[kInline] = 0;
    }
    return *this;
  }
  CompactName& operator=(std::wstring_view text) { return *this = CompactName(text); }
  CompactName& operator=(const std::wstring& text) { return *this = CompactName(text); }
  CompactName& operator=(const wchar_t* text) { return *this = CompactName(text); }
  ~CompactName() { Release(); }

  // The number of bytes (of characters, for ASCII text).
  size_t size() const {
    if (!OnHeap()) return bytes_[kInline] & kSizeBits;
    size_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  bool empty() const { return size() == 0; }
  const char* data() const {
    if (!OnHeap()) return bytes_;
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::string_view Bytes() const { return {data(), size()}; }
  // Every character from U+0001 to U+007F: the bytes are the characters,
  // as every identifier's are. Text with U+0000 or beyond ASCII is not.
  bool IsAscii() const { return (bytes_[kInline] & kWide) == 0; }

  // The text as wide characters: a copy, made for a caller that needs one.
  std::wstring Wide() const;
  void AppendTo(std::wstring* out) const;

  friend bool operator==(const CompactName& a, const CompactName& b) {
    return a.Bytes() == b.Bytes();
  }
  friend bool operator!=(const CompactName& a, const CompactName& b) { return !(a == b); }
  // With wide text (std::wstring, std::wstring_view, a wide literal): exact.
  template <class W, class = std::enable_if_t<std::is_convertible_v<const W&, std::wstring_view> &&
                                              !std::is_same_v<W, CompactName>>>
  friend bool operator==(const CompactName& a, const W& b) {
    return a.Equals(std::wstring_view(b));
  }
  template <class W, class = std::enable_if_t<std::is_convertible_v<const W&, std::wstring_view> &&
                                              !std::is_same_v<W, CompactName>>>
  friend bool operator==(const W& b, const CompactName& a) {
    return a.Equals(std::wstring_view(b));
  }
  template <class W, class = std::enable_if_t<std::is_convertible_v<const W&, std::wstring_view> &&
                                              !std::is_same_v<W, CompactName>>>
  friend bool operator!=(const CompactName& a, const W& b) {
    return !a.Equals(std::wstring_view(b));
  }
  template <class W, class = std::enable_if_t<std::is_convertible_v<const W&, std::wstring_view> &&
                                              !std::is_same_v<W, CompactName>>>
  friend bool operator!=(const W& b, const CompactName& a) {
    return !a.Equals(std::wstring_view(b));
  }

  bool Equals(std::wstring_view text) const {
    if (!IsAscii()) return Wide() == text;
    const std::string_view bytes = Bytes();
    if (bytes.size() != text.size()) return false;
    for (size_t k = 0; k < bytes.size(); ++k)
      if (static_cast<wchar_t>(bytes[k]) != text[k]) return false;
    return true;
  }
  // platform_ascii::SameText against wide text.
  bool SameTextAs(std::wstring_view text) const {
    if (!IsAscii()) return platform_ascii::SameText(Wide(), text);
    const std::string_view bytes = Bytes();
    if (bytes.size() != text.size()) return false;
    for (size_t k = 0; k < bytes.size(); ++k)
      if (platform_ascii::FoldCase(static_cast<wchar_t>(bytes[k])) !=
          platform_ascii::FoldCase(text[k]))
        return false;
    return true;
  }

  // Wide text joined with the name, for messages.
  friend std::wstring operator+(std::wstring left, const CompactName& n) {
    n.AppendTo(&left);
    return left;
  }
  friend std::wstring operator+(const wchar_t* left, const CompactName& n) {
    return std::wstring(left) + n;
  }
  friend std::wstring operator+(const CompactName& n, std::wstring_view right) {
    std::wstring out = n.Wide();
    out += right;
    return out;
  }
  friend std::wstring operator+(const CompactName& n, const wchar_t* right) {
    return n + std::wstring_view(right);
  }

  // For test failures: the bytes in quotes, others than printable ASCII as \xNN.
  friend void PrintTo(const CompactName& n, std::ostream* os);
  friend std::ostream& operator<<(std::ostream& os, const CompactName& n) {
    PrintTo(n, &os);
    return os;
  }

 private:
  static constexpr char kSizeBits = 0x3F;
  static constexpr char kHeap = 0x40;
  static constexpr char kWide = static_cast<char>(0x80);  // not IsAscii

  bool OnHeap() const { return (bytes_[kInline] & kHeap) != 0; }
  void Assign(std::wstring_view text);
  // Takes a copy of `n` bytes at `p`; `wide`: not IsAscii.
  void Store(const char* p, size_t n, bool wide) {
    const char flags = wide ? kWide : 0;
    if (n <= kInline) {
      if (n != 0) std::memcpy(bytes_, p, n);
      bytes_[kInline] = static_cast<char>(static_cast<char>(n) | flags);
      return;
    }
    char* heap = new char[n];
    std::memcpy(heap, p, n);
    std::memcpy(bytes_, &heap, sizeof heap);
    std::memcpy(bytes_ + sizeof heap, &n, sizeof n);
    bytes_[kInline] = static_cast<char>(kHeap | flags);
  }
  void Release() noexcept {
    if (OnHeap()) delete[] data();
    bytes_[kInline] = 0;
  }

  // Inline: the bytes, then in the last byte the size (kSizeBits) and the
  // flags. On the heap: the pointer and the size, and the flags.
  alignas(sizeof(void*)) char bytes_[kInline + 1];
};

static_assert(sizeof(CompactName) == 48, "a name takes 48 bytes");

// Names compare as platform_ascii::SameText has it, against wide text too.
// Templates, so that two wide texts still take platform_ascii::SameText.
template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
bool SameText(const N& a, std::wstring_view b) {
  return a.SameTextAs(b);
}
template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
bool SameText(std::wstring_view a, const N& b) {
  return b.SameTextAs(a);
}
template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
bool SameText(const N& a, const N& b) {
  if (a.IsAscii() && b.IsAscii()) {
    const std::string_view x = a.Bytes(), y = b.Bytes();
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k)
      if (platform_ascii::FoldCase(static_cast<wchar_t>(x[k])) !=
          platform_ascii::FoldCase(static_cast<wchar_t>(y[k])))
        return false;
    return true;
  }
  return a.SameTextAs(b.Wide());
}

}  // namespace vardel_format
