// The failure every part of the format reports, and its status codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vardel_format {

// Status codes used in Error (all negative).
constexpr int32_t kErrFail = static_cast<int32_t>(0x80004005u);          // E_FAIL
constexpr int32_t kErrInvalidArg = static_cast<int32_t>(0x80070057u);    // E_INVALIDARG
constexpr int32_t kErrAccessDenied = static_cast<int32_t>(0x80070005u);  // E_ACCESSDENIED
constexpr int32_t kErrFileNotFound = static_cast<int32_t>(0x80070002u);  // file not found
constexpr int32_t kErrBadFormat = static_cast<int32_t>(0x8007000Du);     // invalid data
constexpr int32_t kErrWriteFault = static_cast<int32_t>(0x8007001Du);    // cannot write
constexpr int32_t kErrNotFound = static_cast<int32_t>(0x80070490u);      // element not found
constexpr int32_t kErrState = static_cast<int32_t>(0x8000FFFFu);  // wrong state (E_UNEXPECTED)

// A failure of the format's (or the simulator's) work. `scode` is negative;
// `text` is the description a person reads (file, line, what is wrong).
class Error : public std::runtime_error {
 public:
  // A status that is not negative becomes E_FAIL.
  Error(int32_t scode, const std::wstring& text, int line = 0)
      : std::runtime_error("vardel format error"),
        scode_(scode < 0 ? scode : kErrFail),
        text_(text),
        line_(line) {}
  int32_t scode() const { return scode_; }
  const std::wstring& text() const { return text_; }
  int line() const { return line_; }  // line of a file or text error, 0 when none

 private:
  int32_t scode_;
  std::wstring text_;
  int line_;
};

}  // namespace vardel_format
