// Owners of automation data: each frees what it holds on every path out of
// its scope, an exception's path included. They move and do not copy, except
// ComRef, whose copy is one more reference.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/platform.h"

namespace platform_ole {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR value) : m_value(value) {}
  ~ScopedBstr() { SysFreeString(m_value); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ScopedBstr(ScopedBstr&& other) noexcept : m_value(other.Detach()) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(m_value);
      m_value = other.Detach();
    }
    return *this;
  }

  BSTR Get() const { return m_value; }
  // Address of the held string, for a by-reference argument: whatever is
  // stored there afterwards is owned by this object.
  BSTR* Out() { return &m_value; }
  void Reset() {
    SysFreeString(m_value);
    m_value = nullptr;
  }
  // Hands the string on; the caller frees it.
  BSTR Detach() { return std::exchange(m_value, nullptr); }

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
  ~ScopedBstrArray() { Free(); }
  ScopedBstrArray(const ScopedBstrArray&) = delete;
  ScopedBstrArray& operator=(const ScopedBstrArray&) = delete;
  ScopedBstrArray(ScopedBstrArray&& other) noexcept {
    for (std::size_t i = 0; i < N; ++i) m_values[i] = std::exchange(other.m_values[i], nullptr);
  }
  ScopedBstrArray& operator=(ScopedBstrArray&& other) noexcept {
    if (this != &other) {
      Free();
      for (std::size_t i = 0; i < N; ++i) m_values[i] = std::exchange(other.m_values[i], nullptr);
    }
    return *this;
  }

  BSTR* Data() { return m_values; }
  BSTR operator[](std::size_t i) const { return m_values[i]; }

 private:
  void Free() {
    for (std::size_t i = N; i-- > 0;) SysFreeString(m_values[i]);
  }

  BSTR m_values[N];
};

class ScopedVariant {
 public:
  ScopedVariant() { m_value.vt = VT_EMPTY; }
  ~ScopedVariant() { Clear(); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ScopedVariant(ScopedVariant&& other) noexcept : m_value(other.Detach()) {}
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    if (this != &other) {
      Clear();
      m_value = other.Detach();
    }
    return *this;
  }

  VARIANT* Get() { return &m_value; }
  const VARIANT* Get() const { return &m_value; }
  VARIANT& operator*() { return m_value; }
  VARIANT* operator->() { return &m_value; }
  // Gives up the content without freeing it (it was handed on).
  void Release() { m_value.vt = VT_EMPTY; }
  // Hands the content on; the caller clears it.
  VARIANT Detach() {
    VARIANT content = m_value;
    m_value.vt = VT_EMPTY;
    return content;
  }
  void Clear() {
    if (m_value.vt != VT_EMPTY) VariantClear(&m_value);
    m_value.vt = VT_EMPTY;
  }

 private:
  VARIANT m_value;
};

class ScopedSafeArray {
 public:
  ScopedSafeArray() = default;
  explicit ScopedSafeArray(SAFEARRAY* value) : m_value(value) {}
  ~ScopedSafeArray() { Reset(); }
  ScopedSafeArray(const ScopedSafeArray&) = delete;
  ScopedSafeArray& operator=(const ScopedSafeArray&) = delete;
  ScopedSafeArray(ScopedSafeArray&& other) noexcept : m_value(other.Detach()) {}
  ScopedSafeArray& operator=(ScopedSafeArray&& other) noexcept {
    if (this != &other) {
      Reset();
      m_value = other.Detach();
    }
    return *this;
  }

  SAFEARRAY* Get() const { return m_value; }
  SAFEARRAY** Out() { return &m_value; }
  explicit operator bool() const { return m_value != nullptr; }
  void Reset() {
    if (m_value) SafeArrayDestroy(m_value);
    m_value = nullptr;
  }
  // Hands the array on; the caller destroys it.
  SAFEARRAY* Detach() { return std::exchange(m_value, nullptr); }

 private:
  SAFEARRAY* m_value = nullptr;
};

// One counted reference to an interface. Adopt takes over a reference the
// caller holds; Share adds one of its own.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  static ComRef Adopt(T* object) { return ComRef(object); }
  static ComRef Share(T* object) {
    if (object) object->AddRef();
    return ComRef(object);
  }
  ~ComRef() { Reset(); }
  ComRef(const ComRef& other) : m_object(other.m_object) {
    if (m_object) m_object->AddRef();
  }
  ComRef& operator=(const ComRef& other) {
    ComRef copy(other);
    std::swap(m_object, copy.m_object);
    return *this;
  }
  ComRef(ComRef&& other) noexcept : m_object(other.Detach()) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      m_object = other.Detach();
    }
    return *this;
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // Drops the reference held, then gives its slot for an out argument:
  // whatever is stored there is owned by this object.
  T** Out() {
    Reset();
    return &m_object;
  }
  void Reset() {
    if (T* object = std::exchange(m_object, nullptr)) object->Release();
  }
  // Hands the reference on; the caller releases it.
  T* Detach() { return std::exchange(m_object, nullptr); }

 private:
  explicit ComRef(T* object) : m_object(object) {}

  T* m_object = nullptr;
};

// COM initialised on this thread for a scope: CoInitializeEx with the
// model, and CoUninitialize at the end when that succeeded (S_OK and
// S_FALSE both count). Status() is what CoInitializeEx answered; after
// RPC_E_CHANGED_MODE the thread is still initialised, in its first model.
class ScopedComInit {
 public:
  explicit ScopedComInit(DWORD model = COINIT_APARTMENTTHREADED)
      : m_status(CoInitializeEx(nullptr, model)) {}
  ~ScopedComInit() {
    if (SUCCEEDED(m_status)) CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;

  HRESULT Status() const { return m_status; }

 private:
  HRESULT m_status;
};

// A class factory reachable by CLSID in this process while the object
// lives: registered with CoRegisterClassObject (in-process, multiple use;
// the registration holds a reference of its own), and on Linux the ProgID in
// the platform's process table too (on Windows the ProgID comes from the
// registry). Revoked when destroyed, which must happen in the apartment that
// made it. Status() tells whether the registration holds.
class ScopedClassRegistration {
 public:
  ScopedClassRegistration(IUnknown* factory, REFCLSID clsid, LPCOLESTR progId) {
    m_status = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_classCookie);
    if (FAILED(m_status)) {
      m_classCookie = 0;
      return;
    }
#if !defined(_WIN32)
    m_status = platform_com::RegisterProgId(progId, clsid, &m_progIdCookie);
    if (FAILED(m_status)) {
      CoRevokeClassObject(m_classCookie);
      m_classCookie = 0;
    }
#else
    (void)progId;
#endif
  }
  ~ScopedClassRegistration() {
#if !defined(_WIN32)
    if (m_progIdCookie) platform_com::RevokeProgId(m_progIdCookie);
#endif
    if (m_classCookie) CoRevokeClassObject(m_classCookie);
  }
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

  HRESULT Status() const { return m_status; }

 private:
  HRESULT m_status = E_FAIL;
  DWORD m_classCookie = 0;
  DWORD m_progIdCookie = 0;
};

}  // namespace platform_ole
