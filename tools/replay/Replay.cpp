// Replay objects and the matching of their calls against the recording.
#include "tools/replay/Replay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/utf8.h"
#include "tools/record/RecordReader.h"
#include "tools/replay/LiveCall.h"
#include "tools/replay/Report.h"
#include "tools/replay/Values.h"

namespace vardel_replay {

namespace {

using platform_ole::ComRef;
using vardel_record::Call;

class Engine;

// Every live replay object, by its interface pointer, so that an object
// passed back as an argument is known by its number.
struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<const void*, long> numbers;
};

ObjectTable& Objects() {
  static ObjectTable* table = new ObjectTable;  // outlives every static destructor
  return *table;
}

// The stand-in for one recorded object: every call goes to the engine.
class ReplayObject final : public IDispatch {
 public:
  ReplayObject(std::shared_ptr<Engine> engine, long number)
      : engine_(std::move(engine)), number_(number) {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.numbers[static_cast<IUnknown*>(this)] = number_;
  }
  ReplayObject(const ReplayObject&) = delete;
  ReplayObject& operator=(const ReplayObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

  std::atomic<ULONG> refs_{1};

 private:
  ~ReplayObject();

  std::shared_ptr<Engine> engine_;
  const long number_;
};

// What recorded calls are looked up by in relaxed matching: the target,
// the member, the kind, and the compared arguments' values.
struct CallKey {
  long object;
  DISPID dispid;
  WORD flags;
  std::size_t args;  // a hash of the arguments; 0 for calls with a redacted one
  bool operator==(const CallKey& o) const {
    return object == o.object && dispid == o.dispid && flags == o.flags && args == o.args;
  }
};
struct CallKeyHash {
  std::size_t operator()(const CallKey& k) const {
    return static_cast<std::size_t>(k.object) * 1000003u ^
           static_cast<std::size_t>(static_cast<unsigned long>(k.dispid)) * 8191u ^
           static_cast<std::size_t>(k.flags) ^ k.args * 31u;
  }
};

class Engine final : public Replay, public std::enable_shared_from_this<Engine> {
 public:
  Engine(vardel_record::Recording recording, Options options)
      : recording_(std::move(recording)), options_(std::move(options)) {
    const auto& calls = recording_.calls;
    expected_.resize(calls.size());
    used_.assign(calls.size(), false);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      Expected& e = expected_[i];
      e.call = &c;
      e.line = i + 2;  // the header is line 1
      e.compared = Compared(c);
      if (c.kind == vardel_record::CallKind::kInvoke) {
        perObject_[c.object].push_back(i);
        if (options_.matching == Matching::kRelaxed) {
          byKey_[KeyOf(c, e.compared, HasRedacted(c))].push_back(i);
        }
      } else if (c.kind == vardel_record::CallKind::kGetIDsOfNames) {
        perObject_[c.object].push_back(i);
      }
      NoteOrigin(c.result, i);
      for (const auto& a : c.args)
        if (a.out) NoteOrigin(*a.out, i);
      nextNumber_ = std::max(nextNumber_, c.object + 1);
    }
    for (const auto& o : origin_) nextNumber_ = std::max(nextNumber_, o.first + 1);
    if (options_.timing.kind != Timing::Kind::kAtOnce && !options_.pacer)
      options_.pacer = SystemPacer();
  }

  IDispatch* Root() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ObjectLocked(1);
  }

  std::optional<std::string> FirstDivergence() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstDivergence_;
  }

  std::vector<std::string> Unused() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < used_.size(); ++i) {
      const Call& c = recording_.calls[i];
      if (used_[i] || (disconnectedAt_ && c.sequence > disconnectedAt_)) continue;
      out.push_back("line " + std::to_string(expected_[i].line) + ": " + CallText(c));
    }
    return out;
  }

  long LiveObjects() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(live_.size());
  }

  HRESULT Invoke(long object, DISPID dispid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, UINT* argErr);
  HRESULT Names(long object, LPOLESTR* names, UINT count, DISPID* ids);

  void Forget(long number, ReplayObject* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(number);
    if (it != live_.end() && it->second == object) live_.erase(it);
  }

 private:
  static bool HasRedacted(const Call& c) {
    for (const auto& a : c.args)
      if (!a.in.redacted.empty()) return true;
    return false;
  }

  // Which arguments of a call are compared: not those the rules call
  // volatile, nor those written redacted.
  std::vector<bool> Compared(const Call& c) const {
    std::vector<bool> out(c.args.size(), true);
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      if (!c.args[i].in.redacted.empty() ||
          (!options_.rules.Empty() && options_.rules.IsVolatile(c, "arg" + std::to_string(i + 1))))
        out[i] = false;
    }
    return out;
  }

  // A call with a redacted argument is keyed without its arguments: the
  // caller passes the secret itself, which the recording does not hold.
  static CallKey KeyOf(const Call& c, const std::vector<bool>& compared, bool redacted) {
    std::size_t h = 0;
    if (!redacted) {
      h = c.args.size() + 1;
      for (std::size_t i = 0; i < c.args.size(); ++i)
        h = h * 31u + (compared[i] ? HashValue(c.args[i].in) : 0u);
    }
    return CallKey{c.object, c.dispid, c.flags, h};
  }

  void NoteOrigin(const vardel_record::Value& v, std::size_t call) {
    if (v.object > 0) origin_.emplace(v.object, call);
    for (const auto& r : v.referent) NoteOrigin(r, call);
  }

  // The live replay object of number n, made when there is none; one
  // reference for the caller.
  ReplayObject* ObjectLocked(long n) {
    auto it = live_.find(n);
    if (it != live_.end()) {
      ReplayObject* o = it->second;
      // An object whose count reached 0 is being destroyed (its destructor
      // waits for the lock to forget it): a new one takes its place.
      ULONG refs = o->refs_.load();
      while (refs != 0 && !o->refs_.compare_exchange_weak(refs, refs + 1)) {
      }
      if (refs != 0) return o;
    }
    auto* o = new ReplayObject(shared_from_this(), n);
    live_[n] = o;
    return o;
  }

  std::function<IUnknown*(long, VARTYPE)> ObjectMaker() {
    return [this](long n, VARTYPE) -> IUnknown* {
      return n > 0 ? static_cast<IDispatch*>(ObjectLocked(n)) : nullptr;
    };
  }

  // The index of the recorded call that answers `actual`, or npos.
  std::size_t Match(const Call& actual) {
    if (options_.matching == Matching::kStrict) {
      auto it = perObject_.find(actual.object);
      if (it == perObject_.end() || it->second.empty()) return npos;
      const std::size_t i = it->second.front();
      if (!Matches(expected_[i], actual)) return npos;
      it->second.pop_front();
      return i;
    }
    std::vector<bool> compared = Compared(actual);
    for (bool redacted : {false, true}) {
      auto it = byKey_.find(KeyOf(actual, compared, redacted));
      if (it == byKey_.end()) continue;
      std::deque<std::size_t>& bucket = it->second;
      for (auto at = bucket.begin(); at != bucket.end(); ++at) {
        if (Matches(expected_[*at], actual)) {
          const std::size_t i = *at;
          bucket.erase(at);
          return i;
        }
      }
    }
    return npos;
  }

  // The report for a call that matched nothing.
  std::string Diverge(const Call& actual, long position) const {
    ReportInput in;
    in.recording = options_.name;
    in.position = position;
    in.actual = &actual;
    in.strict = options_.matching == Matching::kStrict;
    auto it = perObject_.find(actual.object);
    if (in.strict && it != perObject_.end() && !it->second.empty())
      in.expected = &expected_[it->second.front()];
    in.calls = &expected_;
    in.used = &used_;
    in.origin = &origin_;
    return DivergenceReport(in);
  }

  // Replay-or-forward: the live counterpart of object n, made by sending the
  // recorded calls that handed it out (from the root on) to the live
  // server; null where the live server does not hand it out.
  IDispatch* LiveFor(long n) {
    auto known = liveObjects_.find(n);
    if (known != liveObjects_.end()) return known->second.Get();
    if (n == 1) return (liveObjects_[1] = options_.forward).Get();
    auto origin = origin_.find(n);
    if (origin == origin_.end()) return nullptr;
    const Call& c = recording_.calls[origin->second];
    IDispatch* parent = LiveFor(c.object);
    if (!parent) return nullptr;
    LiveCall call(c, [this](long m, VARTYPE) -> IUnknown* {
      IDispatch* o = LiveFor(m);
      if (o) o->AddRef();
      return o;
    });
    if (FAILED(call.Invoke(parent))) return nullptr;
    BindLive(c.result, call.Result());
    for (std::size_t k = 0; k < c.args.size(); ++k)
      if (c.args[k].out) BindLive(*c.args[k].out, call.Arg(k));
    known = liveObjects_.find(n);
    return known == liveObjects_.end() ? nullptr : known->second.Get();
  }

  // The live object that a recorded value names, by the recorded number.
  void BindLive(const vardel_record::Value& recorded, const VARIANT& live) {
    const vardel_record::Value* r = &recorded;
    const VARIANT* v = &live;
    if ((recorded.vt & VT_BYREF) && !recorded.referent.empty()) r = &recorded.referent[0];
    if (live.vt == (VT_BYREF | VT_VARIANT) && live.pvarVal) v = live.pvarVal;
    if (r->object <= 0 || (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) || !v->punkVal) return;
    IDispatch* d = nullptr;
    if (SUCCEEDED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
      liveObjects_.emplace(r->object, ComRef<IDispatch>::Adopt(d));
  }

  // Sends the caller's call to the live object, replay objects among the
  // arguments as their live counterparts; an object the answer hands out
  // becomes the replay object of a new number.
  HRESULT Forward(IDispatch* live, DISPID dispid, LCID lcid, WORD flags, DISPPARAMS* params,
                  VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    DISPPARAMS sent = params ? *params : DISPPARAMS{nullptr, nullptr, 0, 0};
    std::vector<VARIANT> args;
    if (params && params->rgvarg) {
      args.assign(params->rgvarg, params->rgvarg + params->cArgs);
      for (VARIANT& a : args) {
        if ((a.vt != VT_DISPATCH && a.vt != VT_UNKNOWN) || !a.punkVal) continue;
        if (const long n = ReplayObjectNumber(a.punkVal)) {
          IDispatch* o = LiveFor(n);
          if (!o) return kReplayMismatch;
          a.punkVal = o;  // borrowed for the call, as the caller's was
        }
      }
      sent.rgvarg = args.data();
    }
    const HRESULT hr = live->Invoke(dispid, IID_NULL, lcid, flags, &sent, result, excep, argErr);
    if (result && (result->vt == VT_DISPATCH || result->vt == VT_UNKNOWN) && result->punkVal &&
        !ReplayObjectNumber(result->punkVal)) {
      IDispatch* d = nullptr;
      if (SUCCEEDED(result->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
        const long n = nextNumber_++;
        liveObjects_.emplace(n, ComRef<IDispatch>::Adopt(d));
        result->punkVal->Release();
        result->pdispVal = ObjectLocked(n);
        result->vt = VT_DISPATCH;
      }
    }
    return hr;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  vardel_record::Recording recording_;
  Options options_;
  std::vector<Expected> expected_;
  mutable std::mutex mutex_;
  std::vector<bool> used_;
  std::unordered_map<long, std::deque<std::size_t>> perObject_;
  std::unordered_map<CallKey, std::deque<std::size_t>, CallKeyHash> byKey_;
  std::unordered_map<long, std::size_t> origin_;  // object number -> the call that handed it out
  std::unordered_map<long, ReplayObject*> live_;
  std::optional<std::string> firstDivergence_;
  std::uint64_t disconnectedAt_ = 0;  // the sequence of the call that disconnected; 0: none
  long calls_ = 0;
  // Replay-or-forward: live counterparts by object number, and the number
  // for the next object that only the live server handed out.
  std::unordered_map<long, ComRef<IDispatch>> liveObjects_;
  long nextNumber_ = 1;
};

BSTR NewBstr(const std::optional<std::wstring>& text) {
  if (!text) return nullptr;
  BSTR b = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
  if (!b) throw std::bad_alloc();
  return b;
}

HRESULT Engine::Invoke(long object, DISPID dispid, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  std::chrono::nanoseconds wait{0};
  HRESULT hr = S_OK;
  try {
    const Call actual = ActualCall(object, dispid, flags, params, [](IUnknown* p) {
      const long n = ReplayObjectNumber(p);
      return n ? n : vardel_record::kUntracedObject;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    const long position = ++calls_;
    if (disconnectedAt_) return kDisconnected;
    const std::size_t i = Match(actual);
    if (i == npos && options_.forward) {
      if (IDispatch* live = LiveFor(object))
        return Forward(live, dispid, lcid, flags, params, result, excep, argErr);
    }
    if (i == npos) {
      const std::string report = Diverge(actual, position);
      if (!firstDivergence_) firstDivergence_ = report;
      if (!excep) return kReplayMismatch;
      std::wstring text;
      platform_utf8::Decode(report, &text);  // the report is UTF-8 throughout
      std::memset(excep, 0, sizeof *excep);
      excep->scode = kReplayMismatch;
      excep->bstrSource = NewBstr(std::wstring(L"VardelReplay"));
      excep->bstrDescription = NewBstr(text);
      return DISP_E_EXCEPTION;
    }
    used_[i] = true;
    const Call& c = recording_.calls[i];
    if (c.status == kDisconnected) disconnectedAt_ = c.sequence;
    wait = options_.timing.For(std::chrono::nanoseconds(c.duration));
    hr = c.status;
    const auto maker = ObjectMaker();
    if (result && c.hasResult) {
      VariantClear(result);
      const HRESULT put = vardel_record::VariantFromValue(c.result, result, maker);
      if (FAILED(put)) return put;
    }
    const UINT count = params && params->rgvarg ? params->cArgs : 0;
    for (std::size_t k = 0; k < c.args.size() && k < count; ++k) {
      const VARIANT& arg = params->rgvarg[count - 1 - k];
      if (c.args[k].out && (arg.vt & VT_BYREF)) {
        const HRESULT put = vardel_record::StoreByReference(*c.args[k].out, arg, maker);
        if (FAILED(put)) return put;
      }
    }
    if (c.exception && excep) {
      std::memset(excep, 0, sizeof *excep);
      excep->wCode = c.exception->code;
      excep->scode = c.exception->scode;
      excep->dwHelpContext = c.exception->helpContext;
      excep->bstrSource = NewBstr(c.exception->source);
      excep->bstrDescription = NewBstr(c.exception->description);
      excep->bstrHelpFile = NewBstr(c.exception->helpFile);
    }
    if (c.argErr && argErr) *argErr = *c.argErr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (wait.count() > 0) options_.pacer->Wait(wait);
  return hr;
}

HRESULT Engine::Names(long object, LPOLESTR* names, UINT count, DISPID* ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  if (disconnectedAt_) return kDisconnected;
  auto it = perObject_.find(object);
  if (it != perObject_.end()) {
    for (auto at = it->second.begin(); at != it->second.end(); ++at) {
      const Call& c = recording_.calls[*at];
      if (c.kind != vardel_record::CallKind::kGetIDsOfNames || c.names.size() != count) {
        if (options_.matching == Matching::kStrict) break;
        continue;
      }
      bool same = true;
      for (UINT k = 0; k < count && same; ++k)
        same = names && names[k] && c.names[k] && *c.names[k] == names[k];
      if (!same) {
        if (options_.matching == Matching::kStrict) break;
        continue;
      }
      for (UINT k = 0; ids && k < count && k < c.dispids.size(); ++k) ids[k] = c.dispids[k];
      used_[*at] = true;
      it->second.erase(at);
      return c.status;
    }
  }
  for (UINT k = 0; ids && k < count; ++k) ids[k] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

ULONG ReplayObject::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

ReplayObject::~ReplayObject() {
  {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.numbers.erase(static_cast<IUnknown*>(this));
  }
  engine_->Forget(number_, this);
}

HRESULT ReplayObject::Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  return engine_->Invoke(number_, dispid, lcid, flags, params, result, excep, argErr);
}

HRESULT ReplayObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return engine_->Names(number_, names, count, ids);
}

}  // namespace

std::shared_ptr<Replay> Replay::Create(vardel_record::Recording recording, Options options) {
  return std::make_shared<Engine>(std::move(recording), std::move(options));
}

std::shared_ptr<Replay> Replay::Load(const std::string& path, Options options) {
  if (options.name.empty()) options.name = path;
  return Create(vardel_record::ReadRecording(path), std::move(options));
}

long ReplayObjectNumber(const IUnknown* object) {
  if (!object) return 0;
  ObjectTable& t = Objects();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.numbers.find(object);
  return it == t.numbers.end() ? 0 : it->second;
}

long ReplayObjectsAlive() {
  ObjectTable& t = Objects();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<long>(t.numbers.size());
}

}  // namespace vardel_replay
