// Volatile and secret rules.
#include "tools/record/RedactionRules.h"

#include "tools/record/RecordReader.h"

namespace vardel_record {

RedactionRules RedactionRules::Parse(std::string_view, const std::string&) {
  return RedactionRules();
}
RedactionRules RedactionRules::Load(const std::string&) { return RedactionRules(); }
void RedactionRules::Add(Rule rule) { rules_.push_back(std::move(rule)); }
bool RedactionRules::IsVolatile(const Call&, const std::string&) const { return false; }
void RedactionRules::Apply(Call*) const {}
const RedactionRules::Rule* RedactionRules::FindSecret(std::wstring_view) const { return nullptr; }
const RedactionRules::Rule* RedactionRules::FindSecret(std::string_view) const { return nullptr; }

bool PlaceMatches(std::string_view pattern, std::string_view place) { return pattern == place; }

}  // namespace vardel_record
