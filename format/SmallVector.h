// A vector with room for one element inside itself: a tag's elements, of
// which most tags (the scalars) hold exactly one, so that those need no heap
// block. The part of std::vector's interface that the model's users take,
// with the same meaning; iterators are pointers, and like std::vector's they
// are invalidated by growth (and, for the one inline element, by a move).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vardel_format {

template <class T>
class SmallVector {
  static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");

 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() noexcept {}
  SmallVector(std::initializer_list<T> values) { Append(values.begin(), values.end()); }
  // For users that hand over elements kept in a std::vector of their own.
  SmallVector(const std::vector<T>& values) {
    Append(values.data(), values.data() + values.size());
  }
  SmallVector(const SmallVector& other) { Append(other.begin(), other.end()); }
  SmallVector(SmallVector&& other) noexcept { Take(&other); }
  ~SmallVector() { Release(); }

  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      SmallVector copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      Release();
      Take(&other);
    }
    return *this;
  }
  SmallVector& operator=(std::initializer_list<T> values) { return *this = SmallVector(values); }

  // For users that keep the elements in a std::vector of their own.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  size_type size() const noexcept { return size_; }
  size_type capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  T* data() noexcept { return capacity_ > 1 ? heap_ : std::launder(reinterpret_cast<T*>(one_)); }
  const T* data() const noexcept {
    return capacity_ > 1 ? heap_ : std::launder(reinterpret_cast<const T*>(one_));
  }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  T& operator[](size_type k) { return data()[k]; }
  const T& operator[](size_type k) const { return data()[k]; }
  T& at(size_type k) { return k < size_ ? data()[k] : OutOfRange(); }
  const T& at(size_type k) const { return k < size_ ? data()[k] : OutOfRange(); }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void reserve(size_type n) {
    if (n > capacity_) Grow(n);
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < capacity_) {
      T* at = ::new (static_cast<void*>(data() + size_)) T(std::forward<Args>(args)...);
      ++size_;
      return *at;
    }
    // The new element first, so that arguments that are elements stay valid.
    const size_type n = NextCapacity(size_ + 1);
    T* fresh = Allocate(n);
    T* at;
    try {
      at = ::new (static_cast<void*>(fresh + size_)) T(std::forward<Args>(args)...);
    } catch (...) {
      std::allocator<T>().deallocate(fresh, n);
      throw;
    }
    MoveTo(fresh, n);
    ++size_;
    return *at;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() { data()[--size_].~T(); }

  void resize(size_type n) {
    if (n < size_) return Shrink(n);
    reserve(n);
    while (size_ < n) emplace_back();
  }
  void resize(size_type n, const T& value) {
    if (n < size_) return Shrink(n);
    if (n > capacity_) {
      const T copy(value);  // `value` may be one of the elements
      reserve(n);
      while (size_ < n) emplace_back(copy);
      return;
    }
    while (size_ < n) emplace_back(value);
  }
  void assign(size_type n, const T& value) {
    SmallVector out;
    out.resize(n, value);
    *this = std::move(out);
  }
  void assign(std::initializer_list<T> values) { *this = SmallVector(values); }
  void clear() noexcept { Shrink(0); }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const SmallVector& a, const SmallVector& b) { return !(a == b); }

 private:
  static T* Allocate(size_type n) { return std::allocator<T>().allocate(n); }
  [[noreturn]] static T& OutOfRange() { throw std::out_of_range("SmallVector::at"); }
  size_type NextCapacity(size_type least) const {
    return std::max<size_type>(least, 2 * static_cast<size_type>(capacity_));
  }

  // Moves the elements into `fresh` of room for n, which becomes the storage.
  void MoveTo(T* fresh, size_type n) noexcept {
    T* old = data();
    for (size_type k = 0; k < size_; ++k) {
      ::new (static_cast<void*>(fresh + k)) T(std::move(old[k]));
      old[k].~T();
    }
    if (capacity_ > 1) std::allocator<T>().deallocate(heap_, capacity_);
    heap_ = fresh;
    capacity_ = static_cast<uint32_t>(n);
  }
  void Grow(size_type n) {
    if (n > UINT32_MAX) throw std::length_error("SmallVector");
    MoveTo(Allocate(n), n);
  }
  void Shrink(size_type n) noexcept {
    T* p = data();
    while (size_ > n) p[--size_].~T();
  }
  // Empties this one and frees its block: it holds no elements then.
  void Release() noexcept {
    Shrink(0);
    if (capacity_ > 1) std::allocator<T>().deallocate(heap_, capacity_);
    capacity_ = 1;
  }
  // The elements of `other` (this one empty and without a block), which is
  // left empty.
  void Take(SmallVector* other) noexcept {
    if (other->capacity_ > 1) {
      heap_ = other->heap_;
      capacity_ = other->capacity_;
      size_ = other->size_;
      other->capacity_ = 1;
      other->size_ = 0;
      return;
    }
    if (other->size_ == 1) {
      T& one = other->front();
      ::new (static_cast<void*>(one_)) T(std::move(one));
      one.~T();
      size_ = 1;
      other->size_ = 0;
    }
  }
  // Copies [first, last) into this new, empty one; nothing is left held
  // when a copy throws.
  void Append(const T* first, const T* last) {
    try {
      reserve(static_cast<size_type>(last - first));
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      Release();
      throw;
    }
  }

  // Capacity 1: the element (if any) is in one_; otherwise in heap_.
  union {
    T* heap_;
    alignas(T) unsigned char one_[sizeof(T)];
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;
};

}  // namespace vardel_format
