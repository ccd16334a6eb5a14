// Volatile and secret rules: the rules file, matching a call's values by
// member and place, and the replacement of secrets.
#include "tools/record/RedactionRules.h"

#include <stdexcept>

#include "platform/utf8.h"
#include "tools/record/RecordReader.h"
#include "tools/record/strict_json.h"
#include "tools/record/value_codec.h"

namespace vardel_record {

namespace {

// Every place of a call that holds text or a value, in the order written.
// fn(place, value, text): value is null for a bare text (names, exception
// fields), text null for a value.
template <typename CallT, typename Fn>
void ForEachPlace(CallT& call, Fn&& fn) {
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const std::string place = "arg" + std::to_string(i + 1);
    fn(place, &call.args[i].in, nullptr);
    if (call.args[i].out) fn(place + ".out", &*call.args[i].out, nullptr);
  }
  for (auto& name : call.names) fn(std::string("names"), nullptr, &name);
  for (auto& item : call.items) fn(std::string("items"), &item, nullptr);
  if (call.hasResult) fn(std::string("result"), &call.result, nullptr);
  if (call.exception) {
    fn(std::string("exception.source"), nullptr, &call.exception->source);
    fn(std::string("exception.description"), nullptr, &call.exception->description);
    fn(std::string("exception.helpfile"), nullptr, &call.exception->helpFile);
  }
}

// Every string inside a value (array elements and a variant referred to
// included).
template <typename ValueT, typename Fn>
void ForEachText(ValueT& v, Fn&& fn) {
  if (v.text) fn(*v.text);
  if (v.array)
    for (auto& e : v.array->elements) ForEachText(e, fn);
  for (auto& r : v.referent) ForEachText(r, fn);
}

// The value with its payload replaced: strings by the placeholder, any other
// payload by zero.
void ReplaceWhole(Value* v, const std::wstring& placeholder) {
  const std::string mark = v->redacted;
  v->integer = 0;
  v->unsignedInteger = 0;
  v->real = 0;
  v->decimal = DECIMAL{};
  v->object = kNullObject;
  if (v->text) *v->text = placeholder;
  if (v->array)
    for (Value& e : v->array->elements) ReplaceWhole(&e, placeholder);
  for (Value& r : v->referent) ReplaceWhole(&r, placeholder);
  v->redacted = mark;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  platform_utf8::Decode(utf8, &out);
  return out;
}

}  // namespace

bool PlaceMatches(std::string_view pattern, std::string_view place) {
  // Glob with '*' only: the last star's position is retried on a mismatch.
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < place.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (p < pattern.size() && pattern[p] == place[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void RedactionRules::Add(Rule rule) {
  if (rule.action == Action::kSecret && rule.placeholder.empty())
    throw std::invalid_argument("a secret rule needs a placeholder");
  if (rule.action == Action::kVolatile && !rule.pattern.empty())
    throw std::invalid_argument("a volatile rule takes no pattern");
  if (!rule.placeholder.empty() && platform_utf8::Validate(rule.placeholder))
    throw std::invalid_argument("the placeholder is not UTF-8");
  std::shared_ptr<const std::wregex> regex;
  if (!rule.pattern.empty()) {
    std::wstring wide;
    if (platform_utf8::Decode(rule.pattern, &wide))
      throw std::invalid_argument("the pattern is not UTF-8");
    try {
      regex = std::make_shared<const std::wregex>(wide, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      throw std::invalid_argument(std::string("the pattern is no regular expression: ") + e.what());
    }
  }
  rules_.push_back(std::move(rule));
  patterns_.push_back(std::move(regex));
}

RedactionRules RedactionRules::Parse(std::string_view text, const std::string& name) {
  RedactionRules rules;
  std::size_t lineNumber = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    auto fail = [&](const std::string& what) { throw ReadError(name, lineNumber, what); };
    std::string error;
    const nlohmann::json j = ParseStrictJson(line, &error);
    if (!error.empty()) fail(error);
    if (!j.is_object()) fail("a rule is a JSON object");
    Rule rule;
    rule.line = lineNumber;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      const nlohmann::json& v = it.value();
      auto text = [&]() -> std::string {
        if (!v.is_string()) fail("\"" + key + "\" must be a string");
        return v.get<std::string>();
      };
      if (key == "rule") {
        const std::string action = text();
        if (action == "volatile")
          rule.action = Action::kVolatile;
        else if (action == "secret")
          rule.action = Action::kSecret;
        else
          fail("\"rule\" is \"volatile\" or \"secret\", not \"" + action + "\"");
      } else if (key == "dispid") {
        if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN ||
            v.get<std::int64_t>() > INT32_MAX)
          fail("\"dispid\" must be a 32-bit integer");
        rule.dispid = static_cast<DISPID>(v.get<std::int64_t>());
      } else if (key == "kind") {
        WORD flags = 0;
        if (!codec::ParseFlags(text(), &flags))
          fail("\"kind\" is no call kind (\"GET\", \"PUT\", ...)");
        rule.flags = flags;
      } else if (key == "at") {
        rule.place = text();
        if (rule.place.empty()) fail("\"at\" is empty");
      } else if (key == "pattern") {
        rule.pattern = text();
        if (rule.pattern.empty()) fail("\"pattern\" is empty");
      } else if (key == "placeholder") {
        rule.placeholder = text();
      } else {
        fail("unknown key \"" + key + "\"");
      }
    }
    if (!j.contains("rule")) fail("no \"rule\"");
    try {
      rules.Add(std::move(rule));
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    }
  }
  return rules;
}

RedactionRules RedactionRules::Load(const std::string& path) {
  return Parse(ReadWholeText(path), path);
}

// A rule's member part: its DISPID and call kind, for Invoke calls only; a
// rule without them names every call.
static bool MemberMatches(const RedactionRules::Rule& rule, const Call& call) {
  if (!rule.dispid && !rule.flags) return true;
  if (call.kind != CallKind::kInvoke) return false;
  return (!rule.dispid || *rule.dispid == call.dispid) &&
         (!rule.flags || *rule.flags == call.flags);
}

bool RedactionRules::IsVolatile(const Call& call, const std::string& place) const {
  for (const Rule& rule : rules_) {
    const bool whole = rule.action == Action::kVolatile || rule.pattern.empty();
    if (whole && MemberMatches(rule, call) && PlaceMatches(rule.place, place)) return true;
  }
  return false;
}

void RedactionRules::Apply(Call* call) const {
  for (std::size_t k = 0; k < rules_.size(); ++k) {
    const Rule& rule = rules_[k];
    if (rule.action != Action::kSecret || !MemberMatches(rule, *call)) continue;
    const std::wstring placeholder = Wide(rule.placeholder);
    const std::wregex* regex = patterns_[k].get();
    ForEachPlace(*call,
                 [&](const std::string& place, Value* value, std::optional<std::wstring>* text) {
                   if (!PlaceMatches(rule.place, place)) return;
                   if (!regex) {
                     if (value) {
                       ReplaceWhole(value, placeholder);
                       value->redacted = rule.placeholder;
                     } else if (*text) {
                       **text = placeholder;
                     }
                     return;
                   }
                   bool changed = false;
                   auto replace = [&](std::wstring& s) {
                     if (!std::regex_search(s, *regex)) return;
                     s = std::regex_replace(s, *regex, placeholder);
                     changed = true;
                   };
                   if (value) {
                     ForEachText(*value, replace);
                     if (changed) value->redacted = rule.placeholder;
                   } else if (*text) {
                     replace(**text);
                   }
                 });
  }
}

const RedactionRules::Rule* RedactionRules::FindSecret(std::wstring_view text) const {
  for (std::size_t k = 0; k < rules_.size(); ++k) {
    if (patterns_[k] && std::regex_search(text.begin(), text.end(), *patterns_[k]))
      return &rules_[k];
  }
  return nullptr;
}

const RedactionRules::Rule* RedactionRules::FindSecret(std::string_view utf8) const {
  if (patterns_.empty()) return nullptr;
  std::wstring wide;
  platform_utf8::Decode(utf8, &wide);
  return FindSecret(std::wstring_view(wide));
}

const RedactionRules::Rule* RedactionRules::FindSecret(const Call& call) const {
  const Rule* found = nullptr;
  auto check = [&](const std::wstring& s) {
    if (!found) found = FindSecret(std::wstring_view(s));
  };
  ForEachPlace(
      call, [&](const std::string&, const Value* value, const std::optional<std::wstring>* text) {
        if (value)
          ForEachText(*value, check);
        else if (*text)
          check(**text);
      });
  return found;
}

}  // namespace vardel_record
