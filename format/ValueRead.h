// The value grammar on a file's UTF-8: what ParseValueText and
// ParseElementValue do for wide text, without widening a number's text
// first (the loader's form; not installed).
#pragma once

#include <string>
#include <string_view>

#include "format/Project.h"

namespace vardel_format {

// ParseValueText on UTF-8: the same grammar, results and reasons.
bool ParseValueText(DataType type, std::string_view utf8, Element* out, std::wstring* reason);
// ParseElementValue on UTF-8: the same results and reasons.
bool ParseElementValue(DataType type, std::string_view utf8, Element* out, std::wstring* why);

}  // namespace vardel_format
