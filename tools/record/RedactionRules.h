// Volatile and secret values of a recording (the rules file's format is in
// tools/record/README.md).
//
// A volatile value (a time, a handle, a host name) is recorded as it was but
// not compared when a session is matched against the recording; the replay
// side asks IsVolatile. A secret (a user name, a path, anything a pattern
// names) is replaced by a placeholder when the call is written, and the
// writer refuses a line in which a secret pattern still appears.
//
// A rule names its values by member and place: a DISPID (or any) and a place
// pattern over the names a call's values have:
//   arg1, arg2, ...        the arguments in the caller's order (as passed)
//   arg1.out, ...          a by-reference argument after the call
//   result                 Invoke's result
//   items                  the items Next fetched
//   names                  the names GetIDsOfNames was asked for
//   exception.source, exception.description, exception.helpfile
// where '*' in the pattern stands for any run of characters ("arg*", "*").
// A secret rule may name a text pattern instead (an ECMAScript regular
// expression), which every string of every call is searched for.
#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/record/Recording.h"

namespace vardel_record {

class RedactionRules {
 public:
  enum class Action { kVolatile, kSecret };

  struct Rule {
    Action action = Action::kVolatile;
    std::optional<DISPID> dispid;  // empty: any member
    std::optional<WORD> flags;     // empty: any call kind (Invoke's flags otherwise)
    std::string place = "*";       // the place pattern; unused with a text pattern
    std::string pattern;           // secret only: a regular expression; empty: none
    std::string placeholder;       // secret only: what replaces it
    std::size_t line = 0;          // the rules file's line, for messages
  };

  RedactionRules() = default;

  // The rules of a rules file's text; name stands for the file in errors
  // (ReadError, "file:line: what").
  static RedactionRules Parse(std::string_view text, const std::string& name);
  // The rules in the file at path (UTF-8); ReadError when it cannot be read.
  static RedactionRules Load(const std::string& path);

  // Adds a rule; throws std::invalid_argument for a pattern that is no
  // regular expression or a secret without a placeholder.
  void Add(Rule rule);
  const std::vector<Rule>& Rules() const { return rules_; }
  bool Empty() const { return rules_.empty(); }

  // Whether the value at place ("arg2", "result", ...) of the call is not to
  // be compared: a volatile rule names it, or a secret rule without a
  // pattern (which replaced it whole). Text that a pattern replaced shows
  // as Value::redacted instead.
  bool IsVolatile(const Call& call, const std::string& place) const;

  // Replaces every secret in the call: a value a member rule names becomes
  // its placeholder (text) or zero, with Value::redacted set; text a pattern
  // matches is replaced in every string.
  void Apply(Call* call) const;

  // The first secret pattern that matches text, or null.
  const Rule* FindSecret(std::wstring_view text) const;
  const Rule* FindSecret(std::string_view utf8) const;
  // The first secret pattern that matches any string of the call, or null.
  const Rule* FindSecret(const Call& call) const;

 private:
  std::vector<Rule> rules_;
  std::vector<std::shared_ptr<const std::wregex>> patterns_;  // one per rule; null without
};

// Whether a place name matches a place pattern ('*': any run of characters).
bool PlaceMatches(std::string_view pattern, std::string_view place);

}  // namespace vardel_record
