// Recordings written in code, for the replay's tests and benchmark: values,
// Invoke calls and enumerator calls of the recording model, one line each.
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

// Appends a call on object, of thread 1, with the next sequence number.
inline vardel_record::Call& Append(vardel_record::Recording* r, long object) {
  vardel_record::Call c;
  c.sequence = r->calls.size() + 1;
  c.thread = 1;
  c.object = object;
  r->calls.push_back(std::move(c));
  return r->calls.back();
}

// Appends an Invoke call.
inline vardel_record::Call& AddCall(vardel_record::Recording* r, long object, DISPID dispid,
                                    WORD flags, std::vector<vardel_record::Value> args,
                                    std::optional<vardel_record::Value> result) {
  vardel_record::Call& c = Append(r, object);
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
  return c;
}

// Appends an enumerator's Next or Skip: the count asked for, Next's items.
inline vardel_record::Call& AddEnumeratorCall(vardel_record::Recording* r, long object,
                                              vardel_record::CallKind kind, ULONG count,
                                              std::vector<vardel_record::Value> items,
                                              HRESULT status = S_OK) {
  vardel_record::Call& c = Append(r, object);
  c.kind = kind;
  c.count = count;
  c.items = std::move(items);
  c.status = status;
  return c;
}

}  // namespace recording_builder
