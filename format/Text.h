// The reasons the format gives for text it cannot store or bytes that are not
// UTF-8, shared by the reader and the text helpers (not installed).
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace vardel_format {

// Why the unit at `stop` cannot be encoded ("a lone surrogate U+D800 at
// character 3").
std::wstring Unencodable(const platform_utf8::Stop& stop);
// Why the bytes of `text` at `stop` are not UTF-8 ("the text is not UTF-8: an
// overlong form (C0 80) at byte offset 12").
std::wstring NotUtf8(std::string_view text, const platform_utf8::Stop& stop);

}  // namespace vardel_format
