// The JSON documents of the commands' --json output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/Project.h"

namespace vardel_cli {

// Keys in the order the commands add them (the order their help lists), and
// float as the number type: a REAL is a 32-bit float, written in the
// shortest form that reads back to the same float (21.5, 0.1, 1e+20), as
// the decimal style writes it.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// A value as the server's data item holds it: the type and the elements, one
// for a scalar or an element operand (Tag[i]), all of them for an array tag.
struct TypedValue {
  vardel_format::DataType type = vardel_format::DataType::Dint;
  bool array = false;  // the qualifier names a dimension, e.g. INT[3]
  std::vector<vardel_format::Element> elements;
};

// The type and element count that a qualifier names ("INT", "REAL[4]");
// throws Failure (kExitFailed) for one the tool does not know.
TypedValue ParseQualifier(const std::string& qualifier);

// One element: BOOL true or false, SINT, INT, DINT and REAL numbers, STRING
// its text.
Json ElementJson(vardel_format::DataType type, const vardel_format::Element& e);
// The whole value: an element, or for an array a JSON array of them.
Json ValueJson(const TypedValue& value);

// Writes the document to stdout, indented by two spaces, with a final
// newline; throws Failure (kExitFailed) when it cannot be written as JSON
// (text that is not UTF-8).
void OutputJson(const Json& document);

}  // namespace vardel_cli
