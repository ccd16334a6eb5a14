// The calls that a replay compares, and the report of the first that matches
// nothing.
#include "tools/replay/Report.h"

#include <algorithm>
#include <new>

#include "tools/replay/Values.h"
#include "tools/trace/TraceDispatch.h"

namespace vardel_replay {

vardel_record::Call ActualCall(long object, DISPID dispid, WORD flags, const DISPPARAMS* params,
                               const std::function<long(IUnknown*)>& objectNumber) {
  vardel_record::Call a;
  a.object = object;
  a.dispid = dispid;
  a.flags = flags;
  const UINT count = params && params->rgvarg ? params->cArgs : 0;
  const UINT named = params && params->rgdispidNamedArgs ? params->cNamedArgs : 0;
  a.args.resize(count);
  for (UINT k = 0; k < count; ++k) {
    const UINT index = count - 1 - k;
    a.args[k].in = vardel_record::ValueFromVariant(params->rgvarg[index], objectNumber);
    if (index < named) a.args[k].name = params->rgdispidNamedArgs[index];
  }
  return a;
}

namespace {

using vardel_record::Call;

using vardel_record::CallKind;

bool IsEnumerator(CallKind k) { return k != CallKind::kInvoke && k != CallKind::kGetIDsOfNames; }
bool HasCount(CallKind k) { return k == CallKind::kNext || k == CallKind::kSkip; }

// The same member: the same DISPID of Invoke, or the same enumerator call.
bool SameMember(const Call& r, const Call& a) {
  return r.kind == a.kind && (r.kind != CallKind::kInvoke || r.dispid == a.dispid);
}

std::string KindText(WORD kind) { return vardel_trace::DescribeCallKind(kind); }

// The call without its target and arguments: "Invoke DISPID 100 METHOD",
// "next (count 2)", "reset", "names".
std::string MemberText(const Call& c) {
  if (c.kind == CallKind::kInvoke)
    return "Invoke DISPID " + std::to_string(c.dispid) + " " + KindText(c.flags);
  std::string out = vardel_record::CallKindName(c.kind);
  if (HasCount(c.kind)) out += " (count " + std::to_string(c.count) + ")";
  return out;
}

// What a call handed out: its result, or the items Next fetched.
std::string HandedOut(const Call& c) {
  if (c.kind != CallKind::kNext) return ValueText(c.result);
  std::string out = "items (";
  for (std::size_t i = 0; i < c.items.size(); ++i) out += (i ? ", " : "") + ValueText(c.items[i]);
  return out + ")";
}

bool SameArg(const Expected& e, const Call& a, std::size_t i) {
  return !e.compared[i] || e.call->args[i].in == a.args[i].in;
}

std::string ArgText(const vardel_record::Argument& a) {
  std::string name;
  if (a.name)
    name =
        *a.name == DISPID_PROPERTYPUT ? "PROPERTYPUT: " : "named " + std::to_string(*a.name) + ": ";
  return name + ValueText(a.in);
}

std::string ArgsText(const Call& c) {
  std::string out = "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (i) out += ", ";
    out += ArgText(c.args[i]);
  }
  return out + ")";
}

bool SameNames(const Call& a, const Call& b) {
  for (std::size_t i = 0; i < a.args.size(); ++i)
    if (a.args[i].name != b.args[i].name) return false;
  return true;
}

std::string Ordinal(std::size_t n) {
  const std::size_t tens = n % 100;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : n % 10 == 1              ? "st"
                       : n % 10 == 2              ? "nd"
                       : n % 10 == 3              ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

// What differs between a recorded call and the actual one, "" when nothing.
std::string Differences(const Expected& e, const Call& a) {
  const Call& r = *e.call;
  std::vector<std::string> what;
  if (r.object != a.object) what.push_back("object");
  if (r.kind != a.kind) {
    what.push_back("call");
  } else if (IsEnumerator(r.kind)) {
    if (r.count != a.count) what.push_back("count");
  } else if (r.dispid != a.dispid) {
    what.push_back("DISPID");
  }
  if (r.kind != a.kind || IsEnumerator(r.kind)) {
    std::string out;
    for (std::size_t i = 0; i < what.size(); ++i) out += (i ? ", " : "") + what[i];
    return out;
  }
  if (r.flags != a.flags) what.push_back("call kind");
  if (r.args.size() != a.args.size()) {
    what.push_back("the number of arguments");
  } else {
    for (std::size_t i = 0; i < r.args.size(); ++i)
      if (!SameArg(e, a, i)) what.push_back("argument " + std::to_string(i + 1));
    if (!SameNames(r, a)) what.push_back("named arguments");
  }
  std::string out;
  for (std::size_t i = 0; i < what.size(); ++i) out += (i ? ", " : "") + what[i];
  return out;
}

// How close a recorded call is to the actual one: the target first, then
// the member, the kind and the arguments that agree. Calls on another
// object with another DISPID are not candidates at all.
constexpr int kSameObject = 64, kSameMember = 32;
int Closeness(const Expected& e, const Call& a) {
  const Call& r = *e.call;
  int score = 0;
  if (r.object == a.object) score += kSameObject;
  if (SameMember(r, a)) score += kSameMember;
  if (r.kind != a.kind) return score;
  if (IsEnumerator(r.kind)) return score + (r.count == a.count ? 16 : 0);
  if (r.flags == a.flags) score += 16;
  if (r.args.size() == a.args.size()) {
    score += 8;
    for (std::size_t i = 0; i < r.args.size(); ++i)
      if (SameArg(e, a, i)) ++score;
  }
  return score;
}

// Rows of the side-by-side table; a row whose two sides differ is marked.
struct Row {
  std::string field, expected, actual;
  bool differs;
};

std::string Table(const std::vector<Row>& rows, const std::string& expectedHead) {
  std::size_t fieldWidth = 5, expectedWidth = expectedHead.size();
  for (const Row& r : rows) {
    fieldWidth = std::max(fieldWidth, r.field.size());
    expectedWidth = std::max(expectedWidth, r.expected.size());
  }
  auto pad = [](std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  };
  std::string out =
      "  " + pad("", fieldWidth) + "  " + pad(expectedHead, expectedWidth) + "  actual\n";
  for (const Row& r : rows) {
    out += "  " + pad(r.field, fieldWidth) + "  " + pad(r.expected, expectedWidth) + "  " +
           r.actual + (r.differs ? "    <- differs" : "") + "\n";
  }
  return out;
}

std::string ObjectName(long n) { return n > 0 ? "#" + std::to_string(n) : "(not a replay object)"; }

}  // namespace

bool Matches(const Expected& e, const Call& a) {
  const Call& r = *e.call;
  if (IsEnumerator(a.kind))
    return r.kind == a.kind && r.object == a.object && (!HasCount(r.kind) || r.count == a.count);
  if (r.kind != vardel_record::CallKind::kInvoke || r.object != a.object || r.dispid != a.dispid ||
      r.flags != a.flags || r.args.size() != a.args.size() || !SameNames(r, a))
    return false;
  for (std::size_t i = 0; i < r.args.size(); ++i)
    if (!SameArg(e, a, i)) return false;
  return true;
}

std::string CallText(const Call& c) {
  const std::string out = "#" + std::to_string(c.object) + " " + MemberText(c);
  return c.kind == CallKind::kInvoke ? out + " " + ArgsText(c) : out;
}

std::string DivergenceReport(const ReportInput& in) {
  const Call& a = *in.actual;
  const std::vector<Expected>& calls = *in.calls;
  const std::vector<bool>& used = *in.used;

  // The nearest unused recorded calls, closest first, in recorded order
  // among equals.
  std::vector<std::pair<int, std::size_t>> candidates;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (used[i] || &calls[i] == in.expected) continue;
    const int closeness = Closeness(calls[i], a);
    if (closeness >= kSameMember) candidates.emplace_back(-closeness, i);
  }
  const std::size_t shown = std::min<std::size_t>(candidates.size(), 3);
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(shown),
                    candidates.end());
  candidates.resize(shown);

  const Expected* expected = in.expected;
  if (!expected && !in.strict && !candidates.empty()) {
    expected = &calls[candidates.front().second];
    candidates.erase(candidates.begin());
  }

  std::string out = "replay: call " + std::to_string(in.position) + " (" + ObjectName(a.object) +
                    " " + MemberText(a) + ") does not match the recording" +
                    (in.recording.empty() ? "" : " " + in.recording) + "\n";

  // Where: the object's place among its own calls, and how it was reached.
  std::size_t answered = 0, recorded = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call->object != a.object) continue;
    ++recorded;
    if (used[i]) ++answered;
  }
  out += "  at: the " + Ordinal(answered + 1) + " call on object " + ObjectName(a.object) + " (" +
         std::to_string(recorded) + " recorded for it, " + std::to_string(answered) +
         " answered)\n";
  std::vector<std::size_t> path;
  for (long n = a.object; n > 1 && path.size() < calls.size();) {
    auto it = in.origin->find(n);
    if (it == in.origin->end()) break;
    path.push_back(it->second);
    n = calls[it->second].call->object;
  }
  if (!path.empty()) {
    out += "  path: object " + ObjectName(a.object) + " was reached by\n";
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const Expected& c = calls[*it];
      out += "    line " + std::to_string(c.line) + ": " + CallText(*c.call) + " -> " +
             HandedOut(*c.call) + "\n";
    }
  }

  if (expected && (IsEnumerator(a.kind) || IsEnumerator(expected->call->kind))) {
    // An enumerator's call has no DISPID nor arguments: the call and its count.
    const Call& e = *expected->call;
    std::vector<Row> rows;
    rows.push_back({"object", ObjectName(e.object), ObjectName(a.object), e.object != a.object});
    rows.push_back({"call", MemberText(e), MemberText(a), !SameMember(e, a) || e.count != a.count});
    out += Table(rows, "expected (line " + std::to_string(expected->line) + ")");
  } else if (expected) {
    const Call& e = *expected->call;
    std::vector<Row> rows;
    rows.push_back({"object", ObjectName(e.object), ObjectName(a.object), e.object != a.object});
    rows.push_back(
        {"DISPID", std::to_string(e.dispid), std::to_string(a.dispid), e.dispid != a.dispid});
    rows.push_back({"kind", KindText(e.flags), KindText(a.flags), e.flags != a.flags});
    const std::size_t n = std::max(e.args.size(), a.args.size());
    for (std::size_t i = 0; i < n; ++i) {
      const bool both = i < e.args.size() && i < a.args.size();
      Row row{"argument " + std::to_string(i + 1),
              i < e.args.size() ? ArgText(e.args[i]) : "(none)",
              i < a.args.size() ? ArgText(a.args[i]) : "(none)",
              !both || !SameArg(*expected, a, i) || e.args[i].name != a.args[i].name};
      if (i < e.args.size() && !expected->compared[i]) row.expected += " (not compared)";
      rows.push_back(row);
    }
    out += Table(rows, "expected (line " + std::to_string(expected->line) + ")");
  } else {
    out += "  expected: no call (every call recorded for object " + ObjectName(a.object) +
           " has been answered)\n";
    out += "  actual:   " + CallText(a) + "\n";
  }

  if (!candidates.empty()) {
    out += "  nearest recorded calls not yet answered:\n";
    for (const auto& n : candidates) {
      const Expected& c = calls[n.second];
      out += "    line " + std::to_string(c.line) + ": " + CallText(*c.call) + " (differs in " +
             Differences(c, a) + ")\n";
    }
  }
  out.pop_back();  // the last line end
  return out;
}

}  // namespace vardel_replay
