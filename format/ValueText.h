// The value text of a number element in ASCII, into a buffer of the
// caller's: what ElementValueText gives for every type but STRING, without a
// wide string per value (the serializer's form; not installed).
#pragma once

#include <cstddef>

#include "format/Project.h"

namespace vardel_format {

// Bytes a NumberText buffer needs: a REAL's shortest text with ".0", or an
// int32's decimal.
constexpr std::size_t kNumberTextBytes = 32;

// Writes the text of `e` for `type` (not STRING) to buf[0, kNumberTextBytes)
// and returns its end: decimal, or the shortest REAL that reads back to the
// same float, always with a '.' or an exponent.
char* NumberText(DataType type, const Element& e, char* buf);

}  // namespace vardel_format
