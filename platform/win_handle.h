// An owned Win32 handle, closed when it goes (Windows only). Both "no handle"
// values the system hands out, null and INVALID_HANDLE_VALUE, count as none.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace platform_win {

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = nullptr) : h_(Own(h)) {}
  ~ScopedHandle() { Reset(nullptr); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Reset(other.h_);
      other.h_ = nullptr;
    }
    return *this;
  }

  // The handle, or null for none.
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Closes the handle held, if any, and takes `h`.
  void Reset(HANDLE h) {
    if (h_) CloseHandle(h_);
    h_ = Own(h);
  }
  // Closes now: 0, or the error of a failed close.
  DWORD Close() {
    const HANDLE h = h_;
    h_ = nullptr;
    return CloseHandle(h) ? 0 : GetLastError();
  }

 private:
  static HANDLE Own(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

  HANDLE h_;
};

}  // namespace platform_win

#endif  // _WIN32
