// JSON values and output of the commands' --json option.
#include "tools/vardel/Json.h"

#include "platform/ascii.h"
#include "tools/vardel/Cli.h"

namespace vardel_cli {

// Turns a data item's qualifier and elements into JSON and writes the finished documents.
// ParseQualifier gives a TypedValue its type and its number of elements, which are still to be
// filled in; ValueJson then renders the filled value through ElementJson. The two ways out treat
// bad text differently: OutputJson is strict and throws a Failure, while ErrorJson replaces the
// bad bytes, so that the report of a failure is not stopped by the text it quotes.
TypedValue ParseQualifier(const std::string& qualifier) {
  TypedValue v;
  const std::size_t bracket = qualifier.find('[');
  bool known = vardel_format::ParseTypeName(Wide(qualifier.substr(0, bracket)), &v.type);
  std::size_t count = 1;
  if (known && bracket != std::string::npos) {  // "TYPE[n]", n from 1 to kMaxDim
    v.array = true;
    // For "INT[3]" the bracket is at 3 and the size is 6, so one character is taken: "3". For
    // "INT[" the length wraps round to npos and the text is empty, which the next check refuses.
    const std::string digits = qualifier.substr(bracket + 1, qualifier.size() - bracket - 2);
    // At most five characters, all decimal digits, so std::stoul below can neither throw nor
    // overflow.
    known = qualifier.back() == ']' && !digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos;
    if (known) count = std::stoul(digits);
    known = known && count >= 1 && count <= static_cast<std::size_t>(vardel_format::kMaxDim);
  }
  if (!known)
    throw Failure("vardel: the server names an unknown type '" + qualifier + "'", kExitFailed);
  v.elements.resize(count);
  return v;
}

Json ElementJson(vardel_format::DataType type, const vardel_format::Element& e) {
  switch (type) {
    case vardel_format::DataType::Bool: return Json(e.i != 0);
    case vardel_format::DataType::Real: return Json(e.r);
    case vardel_format::DataType::String: return Json(Narrow(e.s.c_str()));
    default: return Json(static_cast<std::int64_t>(e.i));
  }
}

Json ValueJson(const TypedValue& value) {
  // A scalar without elements gives null instead of reading elements[0]; an array without any
  // gives [].
  if (!value.array)
    return value.elements.empty() ? Json() : ElementJson(value.type, value.elements[0]);
  Json out = Json::array();
  for (const vardel_format::Element& e : value.elements) out.push_back(ElementJson(value.type, e));
  return out;
}

std::string ErrorJson(const Failure& failure) {
  const std::string name = failure.status ? StatusName(failure.status) : std::string();
  const Json error{
      {"message", failure.what()},
      {"exitCode", failure.code},
      {"status", failure.status
                     ? Json(platform_ascii::StatusHex(static_cast<std::uint32_t>(failure.status)))
                     : Json()},
      {"statusName", name.empty() ? Json() : Json(name)},
      {"description", failure.status ? Json(failure.description) : Json()}};
  // A message that quotes text that is not UTF-8 keeps its bytes as U+FFFD.
  return Json{{"error", error}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

void OutputJson(const Json& document) {
  std::string text;
  try {
    text = document.dump(2);  // strict: text that is not UTF-8 throws
  } catch (const nlohmann::json::exception& e) {
    throw Failure(std::string("vardel: the output cannot be written as JSON: ") + e.what(),
                  kExitFailed);
  }
  Output(text + "\n");
}

}  // namespace vardel_cli
