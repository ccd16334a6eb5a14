// Verify: every recorded request sent again to a live server, and every
// answer that differs from the recorded one reported. Against the simulator
// this measures how far it is from the server the recording was made with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/record/RedactionRules.h"
#include "tools/record/Recording.h"

namespace vardel_replay {

// One part of one answer that differs.
struct Difference {
  std::size_t line = 0;  // the recorded call's line
  std::string call;      // "#4 Invoke DISPID 16 GET (I4 0)"
  std::string place;     // "status", "result", "arg5.out", "exception.description", "object"
  std::string recorded;  // the recorded part, as text
  std::string live;      // the live server's
};

struct VerifyResult {
  std::size_t calls = 0;  // the recorded calls sent
  std::vector<Difference> differences;
};

// Sends each recorded Invoke in order to the live counterpart of its target
// (object 1 is liveRoot; every other object is the one the live server
// handed out where the recording has it) and compares status, result,
// by-reference values after the call and the exception. Values the rules
// call volatile, and values redacted when written, are not compared; objects
// are compared as there or not. A call whose target the live server never
// handed out is a difference of its own ("object").
VerifyResult Verify(const vardel_record::Recording& recording, IDispatch* liveRoot,
                    const vardel_record::RedactionRules& rules);

// The differences as lines, then one line per member (DISPID and call
// kind on its object) with how many of its calls differ.
std::string VerifyReport(const VerifyResult& result);

}  // namespace vardel_replay
