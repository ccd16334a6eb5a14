// Recordings written in code, for the replay's tests and benchmark: values
// and Invoke calls of the recording model, one line each.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/record/Recording.h"

namespace recording_builder {

inline vardel_record::Value I4(long v) {
  vardel_record::Value x;
  x.vt = VT_I4;
  x.integer = v;
  return x;
}
inline vardel_record::Value Str(const wchar_t* s) {
  vardel_record::Value x;
  x.vt = VT_BSTR;
  x.text = std::wstring(s);
  return x;
}
inline vardel_record::Value Object(long n) {
  vardel_record::Value x;
  x.vt = VT_DISPATCH;
  x.object = n;
  return x;
}

// Appends an Invoke call of thread 1 with the next sequence number.
inline vardel_record::Call& AddCall(vardel_record::Recording* r, long object, DISPID dispid,
                                    WORD flags, std::vector<vardel_record::Value> args,
                                    std::optional<vardel_record::Value> result) {
  vardel_record::Call c;
  c.sequence = r->calls.size() + 1;
  c.thread = 1;
  c.object = object;
  c.dispid = dispid;
  c.flags = flags;
  for (vardel_record::Value& v : args) {
    vardel_record::Argument a;
    a.in = std::move(v);
    c.args.push_back(std::move(a));
  }
  if (result) {
    c.hasResult = true;
    c.result = std::move(*result);
  }
  r->calls.push_back(std::move(c));
  return r->calls.back();
}

}  // namespace recording_builder
