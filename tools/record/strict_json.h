// One line of JSON as the recording and the rules files are read: each
// floating-point number from its own text with from_chars (correctly rounded
// in every locale and C library), a key given twice refused, nesting beyond
// 64 levels refused before it is built.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vardel_record {

// The document; on failure a null one, with *error saying what is wrong
// ("not JSON: ...", "the key \"k\" is given twice", ...). *error is empty
// on success.
nlohmann::json ParseStrictJson(std::string_view line, std::string* error);

}  // namespace vardel_record
