// Case-insensitive lookup by name in constant time: a hash index over the
// ASCII case fold, whose every hit is confirmed with SameText, and a list of
// named things (tags, buses) that keeps its own index up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "format/CompactName.h"
#include "platform/ascii.h"

namespace vardel_format {

// Names compare as platform_ascii::SameText has it: ASCII letters fold,
// every other character compares as it is.
using platform_ascii::SameText;

// Values filed under a hash of a text that texts SameText equates share
// (KeyOf), in one flat table (open addressing, linear probing; no allocation per
// entry). It only narrows a search: the caller confirms every candidate with
// SameText. V is a small value compared with ==, such as a position or a
// pointer.
template <class V>
class TextIndex {
 public:
  // Text is wide text or a CompactName; both file the same text under one key.
  template <class Text>
  void Add(const Text& text, V value) {
    const uint32_t tag = KeyOf(text);
    if ((filled_ + 1) * 4 > slots_.size() * 3) Rehash(live_ + 1);
    Put(tag, value);
  }
  // Adds `value` under `text` unless a candidate of `text` is the same as
  // it by `same(candidate)`: then false, and the index stays as it was. One
  // probe for the check and the addition.
  template <class Text, class Same>
  bool AddUnless(const Text& text, V value, Same same) {
    return AddUnless(KeyOf(text), value, same);
  }
  // The same with the key of the text (KeyOf), worked out once.
  template <class Same>
  bool AddUnless(uint32_t tag, V value, Same same) {
    if ((filled_ + 1) * 4 > slots_.size() * 3) Rehash(live_ + 1);
    size_t free = slots_.size();  // the first removed slot on the way
    size_t i = Start(tag);
    for (; slots_[i].state != kEmpty; i = Next(i)) {
      if (slots_[i].state == kUsed) {
        if (slots_[i].tag == tag && same(slots_[i].value)) return false;
      } else if (free == slots_.size()) {
        free = i;
      }
    }
    if (free == slots_.size()) {
      free = i;
      ++filled_;
    }
    slots_[free] = Slot{tag, kUsed, value};
    ++live_;
    return true;
  }
  template <class Text>
  void Remove(const Text& text, const V& value) {
    if (slots_.empty()) return;
    const uint32_t tag = KeyOf(text);
    for (size_t i = Start(tag); slots_[i].state != kEmpty; i = Next(i))
      if (slots_[i].state == kUsed && slots_[i].tag == tag && slots_[i].value == value) {
        slots_[i].state = kRemoved;
        --live_;
        return;
      }
  }
  // Calls `visit(value)` for every candidate of `text`.
  template <class Text, class F>
  void Candidates(const Text& text, F visit) const {
    if (slots_.empty()) return;
    const uint32_t tag = KeyOf(text);
    for (size_t i = Start(tag); slots_[i].state != kEmpty; i = Next(i))
      if (slots_[i].state == kUsed && slots_[i].tag == tag) visit(slots_[i].value);
  }
  // Asks for the slots where `text` is looked up and filed to be brought
  // into the cache, for a lookup or an addition of it some work later: in a
  // large table each would otherwise wait for memory.
  template <class Text>
  void Prefetch(const Text& text) const {
    Prefetch(KeyOf(text));
  }
  void Prefetch(uint32_t key) const {
#if defined(__GNUC__)
    if (!slots_.empty()) {
      const Slot* at = &slots_[Start(key)];
      asm volatile("" : "+r"(at));  // else GCC 12 drops the prefetch as dead code
      __builtin_prefetch(at);
    }
#else
    (void)key;
#endif
  }
  // What `text` is filed under: the calls that take it save hashing the
  // text again. Bit 5 set in every unit folds the ASCII letters as SameText
  // does (and pairs a few other characters, which the confirming SameText
  // tells apart), so texts it equates have one key; the units are taken
  // eight bytes at a time, without a branch per character.
  static uint32_t KeyOf(std::wstring_view text) { return KeyOfUnits(text.data(), text.size()); }
  // The key of the same text as wide text: an ASCII name's bytes are its
  // characters, which are widened on the way.
  template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
  static uint32_t KeyOf(const N& name) {
    if (!name.IsAscii()) return KeyOf(name.Wide());
    return KeyOfUnits(name.data(), name.size());
  }
  void Clear() {
    slots_.clear();
    live_ = filled_ = 0;
  }
  // Room for `n` more values without growing.
  void Reserve(size_t n) {
    if ((filled_ + n) * 4 > slots_.size() * 3) Rehash(live_ + n);
  }
  void Swap(TextIndex& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(live_, other.live_);
    std::swap(filled_, other.filled_);
  }

 private:
  enum State : uint8_t { kEmpty, kUsed, kRemoved };
  struct Slot {
    uint32_t tag = 0;
    State state = kEmpty;
    V value{};
  };

  // KeyOf over `size` units at `text`: wide characters, or ASCII bytes that
  // stand for the same wide characters.
  template <class Unit>
  static uint32_t KeyOfUnits(const Unit* text, size_t size) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr size_t kPer = sizeof(uint64_t) / sizeof(wchar_t);
    uint64_t fold = 0;
    for (size_t k = 0; k < kPer; ++k) fold |= uint64_t{0x20} << (8 * sizeof(wchar_t) * k);
    uint64_t h = size;
    size_t k = 0;
    for (; k + kPer <= size; k += kPer) {
      uint64_t units = 0;
      if constexpr (std::is_same_v<Unit, wchar_t>) {
        // The loop's bound keeps the load inside the text; GCC still warns
        // where a short literal is inlined into a lookup.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
        std::memcpy(&units, text + k, sizeof units);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
      } else {
        // ASCII bytes widened where wide characters lie in memory
        // (little-endian, as on every target).
        for (size_t j = 0; j < kPer; ++j)
          units |= uint64_t{static_cast<unsigned char>(text[k + j])} << (8 * sizeof(wchar_t) * j);
      }
      h = (h ^ (units | fold)) * kMultiplier;
      h ^= h >> 29;
    }
    for (; k < size; ++k)
      h = (h ^ (static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[k])) | 0x20u)) *
          kMultiplier;
    return static_cast<uint32_t>((h * kMultiplier) >> 32);
  }
  size_t Start(uint32_t tag) const { return tag & (slots_.size() - 1); }
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
  // Files a value; the table has an empty slot (at most 3/4 filled).
  void Put(uint32_t tag, V value) {
    size_t i = Start(tag);
    while (slots_[i].state == kUsed) i = Next(i);
    if (slots_[i].state == kEmpty) ++filled_;
    slots_[i] = Slot{tag, kUsed, value};
    ++live_;
  }
  // A table of at least twice `values` slots (a power of two), without the
  // removed ones. The old table stays as it was when this cannot allocate.
  void Rehash(size_t values) {
    size_t size = 16;
    while (size < values * 2) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    live_ = filled_ = 0;
    for (const Slot& s : old)
      if (s.state == kUsed) Put(s.tag, s.value);
  }

  std::vector<Slot> slots_;  // empty, or a power of two of slots
  size_t live_ = 0;          // slots in use
  size_t filled_ = 0;        // slots in use or removed: never all of them
};

// A vector of things with a `name`, in order, with lookup by name
// (case-insensitive, the first match) in constant time. The index is changed
// only by this class's own members, next to the vector. Elements may be
// changed in place through references, but not renamed to a name that
// SameText tells apart: erase and add instead. A renamed element is never
// returned for a name it no longer has, because every hit is confirmed.
template <class T>
class NamedList {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  NamedList() = default;
  // Implicit: a loader's vector becomes a list where a list is expected.
  NamedList(std::vector<T> items) : items_(std::move(items)) { Reindex(); }
  NamedList(std::initializer_list<T> items) : items_(items) { Reindex(); }
  NamedList(const NamedList&) = default;
  NamedList(NamedList&& other) noexcept { Swap(other); }
  NamedList& operator=(NamedList other) noexcept {
    Swap(other);
    return *this;
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_t k) { return items_[k]; }
  const T& operator[](size_t k) const { return items_[k]; }
  T& at(size_t k) { return items_.at(k); }
  const T& at(size_t k) const { return items_.at(k); }
  T& back() { return items_.back(); }
  const T& back() const { return items_.back(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  void push_back(T item) {
    items_.push_back(std::move(item));
    try {
      File(items_.size() - 1);
    } catch (...) {
      items_.pop_back();
      throw;
    }
  }
  // Appends `item` unless an element of its name is there already: then
  // false, and `item` is left as it was. Find and push_back in one lookup.
  bool AddNew(T&& item) {
    const size_t k = items_.size();
    if (!index_.AddUnless(item.name, k, [&](size_t j) {
          return j < items_.size() && SameText(items_[j].name, item.name);
        }))
      return false;
    try {
      items_.push_back(std::move(item));
    } catch (...) {
      index_.Remove(item.name, k);
      throw;
    }
    return true;
  }
  // AddNew in steps, for elements read in their places: Open appends a
  // default element, which no lookup finds until File(k, key) files element
  // k under the key of its name (KeyOf) unless an element before it has that
  // name: then false. Opened elements are filed in order, and before any
  // other member is called; a caller that meets a refusal drops the list.
  T& Open() { return items_.emplace_back(); }
  bool File(size_t k, uint32_t key) {
    return index_.AddUnless(
        key, k, [&](size_t j) { return j < k && SameText(items_[j].name, items_[k].name); });
  }
  template <class Text>
  static uint32_t KeyOf(const Text& name) {
    return TextIndex<size_t>::KeyOf(name);
  }
  // A hint before File(k, key): its slot is brought into the cache.
  void Prefetch(uint32_t key) const { index_.Prefetch(key); }
  void clear() {
    items_.clear();
    index_.Clear();
  }
  // Room for `n` elements in all without growing.
  void reserve(size_t n) {
    items_.reserve(n);
    index_.Reserve(n > items_.size() ? n - items_.size() : 0);
  }
  // Removes the first element of that name; false when there is none.
  bool Remove(std::wstring_view name) {
    const size_t k = Position(name);
    if (k == npos) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(k));
    Reindex();
    return true;
  }

  // A hint before a Find or push_back of `name` (TextIndex::Prefetch).
  void Prefetch(std::wstring_view name) const { index_.Prefetch(name); }

  // The first element of that name; null when there is none.
  T* Find(std::wstring_view name) {
    const size_t k = Position(name);
    return k == npos ? nullptr : &items_[k];
  }
  const T* Find(std::wstring_view name) const { return const_cast<NamedList*>(this)->Find(name); }
  // The same for a CompactName, without a wide copy of it.
  template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
  T* Find(const N& name) {
    const size_t k = Position(name);
    return k == npos ? nullptr : &items_[k];
  }
  template <class N, class = std::enable_if_t<std::is_same_v<N, CompactName>>>
  const T* Find(const N& name) const {
    return const_cast<NamedList*>(this)->Find(name);
  }

  friend bool operator==(const NamedList& a, const NamedList& b) { return a.items_ == b.items_; }
  friend bool operator!=(const NamedList& a, const NamedList& b) { return !(a == b); }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);

  void Swap(NamedList& other) noexcept {
    items_.swap(other.items_);
    index_.Swap(other.index_);
  }
  void File(size_t k) { index_.Add(items_[k].name, k); }
  void Reindex() {
    index_.Clear();
    index_.Reserve(items_.size());
    for (size_t k = 0; k < items_.size(); ++k) File(k);
  }
  template <class Text>
  size_t Position(const Text& name) const {
    size_t best = npos;
    index_.Candidates(name, [&](size_t k) {
      if (k < items_.size() && k < best && SameText(items_[k].name, name)) best = k;
    });
    return best;
  }

  std::vector<T> items_;
  TextIndex<size_t> index_;
};

}  // namespace vardel_format
