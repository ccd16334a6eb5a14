// Verify: the recorded requests against a live server.
#include "tools/replay/Verify.h"

#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/ole/scoped.h"
#include "tools/replay/LiveCall.h"
#include "tools/replay/Report.h"
#include "tools/replay/Values.h"
#include "tools/trace/TraceDispatch.h"

namespace vardel_replay {

namespace {

using platform_ole::ComRef;
using vardel_record::Call;
using vardel_record::Value;

bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

std::string Text(const std::optional<std::wstring>& s) {
  if (!s) return "null";
  return "\"" + vardel_trace::Utf8(s->data(), s->size()) + "\"";
}

std::string Text(BSTR b) {
  if (!b) return "null";
  return "\"" + vardel_trace::Utf8(b, SysStringLen(b)) + "\"";
}

class Verifier {
 public:
  Verifier(IDispatch* root, const vardel_record::RedactionRules& rules) : rules_(rules) {
    objects_[1] = ComRef<IDispatch>::Share(root);
  }

  void Check(const Call& c, std::size_t line, VerifyResult* out) {
    line_ = line;
    call_ = &c;
    out_ = out;
    auto target = objects_.find(c.object);
    if (target == objects_.end() || !target->second) {
      Differ("object", "#" + std::to_string(c.object), "not handed out by the live server");
      return;
    }
    LiveCall live(c, [this](long n, VARTYPE) -> IUnknown* {
      auto it = objects_.find(n);
      if (it == objects_.end() || !it->second) return nullptr;
      it->second->AddRef();
      return it->second.Get();
    });
    if (FAILED(live.Built())) {
      Differ("arguments", "as recorded", "an object of them was not handed out by the live server");
      return;
    }
    const HRESULT hr = live.Invoke(target->second.Get());
    if (hr != c.status && !Skipped("status", Value()))
      Differ("status", vardel_trace::DescribeStatus(c.status), vardel_trace::DescribeStatus(hr));
    if (c.hasResult) Compare("result", c.result, live.Result());
    for (std::size_t k = 0; k < c.args.size(); ++k) {
      if (c.args[k].out)
        Compare("arg" + std::to_string(k + 1) + ".out", *c.args[k].out, live.Arg(k));
    }
    if (c.exception && hr == DISP_E_EXCEPTION) {
      const EXCEPINFO& e = live.Exception();
      if (static_cast<HRESULT>(c.exception->scode) != static_cast<HRESULT>(e.scode) &&
          !Skipped("exception.scode", Value()))
        Differ("exception.scode", vardel_trace::DescribeStatus(c.exception->scode),
               vardel_trace::DescribeStatus(e.scode));
      CompareText("exception.source", c.exception->source, e.bstrSource);
      CompareText("exception.description", c.exception->description, e.bstrDescription);
    }
  }

 private:
  bool Skipped(const std::string& place, const Value& recorded) const {
    return !recorded.redacted.empty() || (!rules_.Empty() && rules_.IsVolatile(*call_, place));
  }

  void Differ(const std::string& place, std::string recorded, std::string live) {
    out_->differences.push_back(
        {line_, CallText(*call_), place, std::move(recorded), std::move(live)});
  }

  // An object is compared as there or not, and becomes the live counterpart
  // of the recorded number; any other value by its content.
  void Compare(const std::string& place, const Value& recorded, const VARIANT& live) {
    const VARTYPE base = static_cast<VARTYPE>(live.vt & ~VT_BYREF);
    const VARIANT* content = &live;
    VARIANT deref;
    if ((live.vt & VT_BYREF) && live.byref && IsObject(base)) {
      VariantInit(&deref);
      deref.vt = base;
      deref.punkVal = *live.ppunkVal;
      content = &deref;
    } else if (live.vt == (VT_BYREF | VT_VARIANT) && live.pvarVal) {
      content = live.pvarVal;
    }
    const Value* rec = &recorded;
    if ((recorded.vt & VT_BYREF) && !recorded.referent.empty()) rec = &recorded.referent[0];
    if (IsObject(rec->vt & ~VT_BYREF) && (IsObject(content->vt) || content->vt == VT_EMPTY)) {
      IUnknown* p = IsObject(content->vt) ? content->punkVal : nullptr;
      if (rec->object > 0 && p) {
        IDispatch* d = nullptr;
        if (SUCCEEDED(p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
          objects_[rec->object] = ComRef<IDispatch>::Adopt(d);
      }
      if ((rec->object != vardel_record::kNullObject) != (p != nullptr) &&
          !Skipped(place, recorded))
        Differ(place, ValueText(*rec), p ? "an object" : "no object");
      return;
    }
    if (Skipped(place, recorded)) return;
    const Value got = vardel_record::ValueFromVariant(
        live, [this](IUnknown*) { return vardel_record::kUntracedObject; });
    if (!(got == recorded)) Differ(place, ValueText(recorded), ValueText(got));
  }

  void CompareText(const std::string& place, const std::optional<std::wstring>& recorded,
                   BSTR live) {
    const std::wstring_view l =
        live ? std::wstring_view(live, SysStringLen(live)) : std::wstring_view();
    const std::wstring_view r = recorded ? std::wstring_view(*recorded) : std::wstring_view();
    if (l == r) return;
    Value v;
    v.vt = VT_BSTR;
    v.text = recorded;
    if (!Skipped(place, v)) Differ(place, Text(recorded), Text(live));
  }

  const vardel_record::RedactionRules& rules_;
  std::unordered_map<long, ComRef<IDispatch>> objects_;  // recorded number -> live object
  std::size_t line_ = 0;
  const Call* call_ = nullptr;
  VerifyResult* out_ = nullptr;
};

}  // namespace

VerifyResult Verify(const vardel_record::Recording& recording, IDispatch* liveRoot,
                    const vardel_record::RedactionRules& rules) {
  VerifyResult result;
  Verifier verifier(liveRoot, rules);
  for (std::size_t i = 0; i < recording.calls.size(); ++i) {
    const Call& c = recording.calls[i];
    if (c.kind != vardel_record::CallKind::kInvoke) continue;
    ++result.calls;
    verifier.Check(c, i + 2, &result);  // the header is line 1
  }
  return result;
}

std::string VerifyReport(const VerifyResult& result) {
  std::string out;
  // Per member: its object, DISPID and kind, with how many of its calls differ.
  std::map<std::string, std::pair<std::size_t, std::string>> members;
  std::string lastCall;
  std::size_t lastLine = 0;
  for (const Difference& d : result.differences) {
    out += "line " + std::to_string(d.line) + ": " + d.call + "\n  " + d.place + ": recorded " +
           d.recorded + ", live " + d.live + "\n";
    const std::string member = d.call.substr(0, d.call.find(" ("));
    auto& m = members[member];
    if (d.line != lastLine || d.call != lastCall) ++m.first;
    if (m.second.find(d.place) == std::string::npos)
      m.second += (m.second.empty() ? "" : ", ") + d.place;
    lastLine = d.line;
    lastCall = d.call;
  }
  if (!members.empty()) {
    out += "members that answer otherwise:\n";
    for (const auto& m : members)
      out += "  " + m.first + ": " + std::to_string(m.second.first) + " call" +
             (m.second.first == 1 ? "" : "s") + " (" + m.second.second + ")\n";
  }
  return out;
}

}  // namespace vardel_replay
