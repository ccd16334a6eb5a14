// Hashing and showing the values of recorded calls (internal to the replay
// library; equality is the recording model's own).
#pragma once

#include <cstddef>
#include <string>

#include "tools/record/Recording.h"

namespace vardel_replay {

// A hash that equal values share.
std::size_t HashValue(const vardel_record::Value& v);

// "BSTR \"x\"", "I4 5", "DISPATCH #3", "BYREF|BSTR -> \"x\"": the value as
// the report shows it.
std::string ValueText(const vardel_record::Value& v);

}  // namespace vardel_replay
