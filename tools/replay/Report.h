// The calls that a replay compares, and the divergence report (internal to
// the replay library).
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/record/Recording.h"

namespace vardel_replay {

// A recorded call and which of its arguments are compared (the others are
// volatile, or were redacted when written).
struct Expected {
  const vardel_record::Call* call = nullptr;
  std::vector<bool> compared;  // one per argument
  std::size_t line = 0;        // its line in the recording
};

// The Invoke call that params carries, as a recording holds it: arguments
// in the caller's order, objects by objectNumber.
vardel_record::Call ActualCall(long object, DISPID dispid, WORD flags, const DISPPARAMS* params,
                               const std::function<long(IUnknown*)>& objectNumber);

// Whether the recorded call answers the actual one: the same object,
// DISPID, call kind, argument count and names, and every compared argument
// the same; for an enumerator's call, the same object, call and count.
bool Matches(const Expected& expected, const vardel_record::Call& actual);

// "#3 Invoke DISPID 100 METHOD (I4 0, BSTR \"Line3_Temperature\", I4 0)"
std::string CallText(const vardel_record::Call& c);

struct ReportInput {
  std::string recording;                        // the file's name
  long position = 0;                            // the how-manyth call of the replay
  const vardel_record::Call* actual = nullptr;  // the call that matched nothing
  const Expected* expected = nullptr;           // strict: the object's next recorded call
  bool strict = true;
  const std::vector<Expected>* calls = nullptr;
  const std::vector<bool>* used = nullptr;
  const std::unordered_map<long, std::size_t>* origin =
      nullptr;  // object -> the call that handed it out
};

// The report: where the call came, expected and actual side by side with
// each difference marked, the nearest unused recorded calls, and the path
// of calls that handed out the objects that led to the call's target.
std::string DivergenceReport(const ReportInput& in);

}  // namespace vardel_replay
