// Owners of automation data inside the library: each frees what it holds on
// every path out of the scope, an exception's path included.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace vardel_core {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR value) : m_value(value) {}
  ~ScopedBstr() { SysFreeString(m_value); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;

  BSTR Get() const { return m_value; }
  // Address of the held string, for a by-reference argument: whatever is
  // stored there afterwards is owned by this object.
  BSTR* Out() { return &m_value; }
  void Reset() {
    SysFreeString(m_value);
    m_value = nullptr;
  }

 private:
  BSTR m_value = nullptr;
};

// N strings, each null at first, freed last one first.
template <std::size_t N>
class ScopedBstrArray {
 public:
  ScopedBstrArray() {
    for (std::size_t i = 0; i < N; ++i) m_values[i] = nullptr;
  }
  ~ScopedBstrArray() {
    for (std::size_t i = N; i-- > 0;) SysFreeString(m_values[i]);
  }
  ScopedBstrArray(const ScopedBstrArray&) = delete;
  ScopedBstrArray& operator=(const ScopedBstrArray&) = delete;

  BSTR* Data() { return m_values; }
  BSTR operator[](std::size_t i) const { return m_values[i]; }

 private:
  BSTR m_values[N];
};

class ScopedVariant {
 public:
  ScopedVariant() { m_value.vt = VT_EMPTY; }
  ~ScopedVariant() {
    if (m_value.vt != VT_EMPTY) VariantClear(&m_value);
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  VARIANT* Get() { return &m_value; }
  VARIANT& operator*() { return m_value; }
  VARIANT* operator->() { return &m_value; }
  // Gives up the content without freeing it (it was handed on).
  void Release() { m_value.vt = VT_EMPTY; }

 private:
  VARIANT m_value;
};

class ScopedSafeArray {
 public:
  ScopedSafeArray() = default;
  explicit ScopedSafeArray(SAFEARRAY* value) : m_value(value) {}
  ~ScopedSafeArray() {
    if (m_value) SafeArrayDestroy(m_value);
  }
  ScopedSafeArray(const ScopedSafeArray&) = delete;
  ScopedSafeArray& operator=(const ScopedSafeArray&) = delete;

  SAFEARRAY* Get() const { return m_value; }
  SAFEARRAY** Out() { return &m_value; }
  explicit operator bool() const { return m_value != nullptr; }

 private:
  SAFEARRAY* m_value = nullptr;
};

}  // namespace vardel_core
