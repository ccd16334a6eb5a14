// Owned Win32 handles, closed when they go (Windows only): one owner, and
// for each kind of handle what counts as none and how it is closed. A
// kernel handle (ScopedHandle): both "no handle" values the system hands
// out, null and INVALID_HANDLE_VALUE, count as none. A registry key
// (ScopedKey): null is none.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace platform_win {

// Owns one handle of Kind::Handle. Kind gives Own(h) (the handle to hold
// for h: null for a value that means none) and Close(h) (0, or the error).
template <class Kind>
class ScopedOwner {
 public:
  using Handle = typename Kind::Handle;

  explicit ScopedOwner(Handle h = nullptr) : h_(Kind::Own(h)) {}
  ~ScopedOwner() { Reset(nullptr); }
  ScopedOwner(const ScopedOwner&) = delete;
  ScopedOwner& operator=(const ScopedOwner&) = delete;
  ScopedOwner(ScopedOwner&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  ScopedOwner& operator=(ScopedOwner&& other) noexcept {
    if (this != &other) {
      Reset(other.h_);
      other.h_ = nullptr;
    }
    return *this;
  }

  // The handle, or null for none.
  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Closes the handle held, if any, and takes `h`.
  void Reset(Handle h) {
    if (h_) Kind::Close(h_);
    h_ = Kind::Own(h);
  }
  // For a function that hands out a new handle through a pointer: closes
  // the handle held, if any, and gives the place to write the new one.
  Handle* Out() {
    Reset(nullptr);
    return &h_;
  }
  // Closes now: 0, or the error of a failed close.
  DWORD Close() {
    const Handle h = h_;
    h_ = nullptr;
    return Kind::Close(h);
  }

 private:
  Handle h_;
};

struct KernelHandleKind {
  using Handle = HANDLE;
  static HANDLE Own(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
  static DWORD Close(HANDLE h) { return CloseHandle(h) ? 0 : GetLastError(); }
};

struct RegistryKeyKind {
  using Handle = HKEY;
  static HKEY Own(HKEY key) { return key; }
  static DWORD Close(HKEY key) { return static_cast<DWORD>(RegCloseKey(key)); }
};

using ScopedHandle = ScopedOwner<KernelHandleKind>;
using ScopedKey = ScopedOwner<RegistryKeyKind>;

}  // namespace platform_win

#endif  // _WIN32
