// Replay objects and the matching of their calls against the recording.
#include "tools/replay/Replay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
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

// What the replay objects of either interface share: the reference count,
// the entry in the object table, and the engine's note of the live object.
template <class Interface>
class Replayed : public Interface {
 public:
  Replayed(std::shared_ptr<Engine> engine, long number)
      : engine_(std::move(engine)), number_(number) {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.numbers[Unknown()] = number_;
  }
  Replayed(const Replayed&) = delete;
  Replayed& operator=(const Replayed&) = delete;

  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<Interface*>(this)); }

  std::atomic<ULONG> refs_{1};

 protected:
  virtual ~Replayed();

  // QueryInterface for IUnknown and the one interface.
  HRESULT Query(REFIID riid, const IID& own, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == own) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  std::shared_ptr<Engine> engine_;
  const long number_;
};

// The stand-in for one recorded object: every call goes to the engine.
class ReplayObject final : public Replayed<IDispatch> {
 public:
  using Replayed::Replayed;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, IID_IDispatch, ppv);
  }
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
};

// The stand-in for a recorded enumerator: Next, Skip, Reset and Clone go to
// the engine.
class ReplayEnumerator final : public Replayed<IEnumVARIANT> {
 public:
  using Replayed::Replayed;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return Query(riid, IID_IEnumVARIANT, ppv);
  }
  STDMETHODIMP Next(ULONG count, VARIANT* items, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumVARIANT** clone) override;
};

// What recorded calls are looked up by in relaxed matching: the target,
// the call (Invoke or an enumerator's), the member, the kind, and the
// compared arguments' values (an enumerator's: the count).
struct CallKey {
  long object;
  vardel_record::CallKind call;
  DISPID dispid;
  WORD flags;
  std::size_t args;  // a hash of the arguments; 0 for calls with a redacted one
  bool operator==(const CallKey& o) const {
    return object == o.object && call == o.call && dispid == o.dispid && flags == o.flags &&
           args == o.args;
  }
};
struct CallKeyHash {
  std::size_t operator()(const CallKey& k) const {
    return static_cast<std::size_t>(k.object) * 1000003u ^
           static_cast<std::size_t>(static_cast<unsigned long>(k.dispid)) * 8191u ^
           static_cast<std::size_t>(k.flags) ^ k.args * 31u ^ static_cast<std::size_t>(k.call);
  }
};

bool IsEnumeratorCall(vardel_record::CallKind k) {
  return k != vardel_record::CallKind::kInvoke && k != vardel_record::CallKind::kGetIDsOfNames;
}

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
      perObject_[c.object].push_back(i);
      if (options_.matching == Matching::kRelaxed &&
          c.kind != vardel_record::CallKind::kGetIDsOfNames)
        byKey_[KeyOf(c, e.compared, HasRedacted(c))].push_back(i);
      // Enumerators: the targets of enumerator calls, the clones they hand
      // out, and what _NewEnum hands out.
      if (IsEnumeratorCall(c.kind)) enumerators_.insert(c.object);
      if ((c.kind == vardel_record::CallKind::kClone || c.dispid == DISPID_NEWENUM) &&
          c.result.object > 0)
        enumerators_.insert(c.result.object);
      NoteOrigin(c.result, i);
      for (const auto& a : c.args)
        if (a.out) NoteOrigin(*a.out, i);
      for (const auto& item : c.items) NoteOrigin(item, i);
      nextNumber_ = std::max(nextNumber_, c.object + 1);
    }
    enumerators_.erase(1);  // the root is the server's object
    for (const auto& o : origin_) nextNumber_ = std::max(nextNumber_, o.first + 1);
    if (options_.timing.kind != Timing::Kind::kAtOnce && !options_.pacer)
      options_.pacer = SystemPacer();
  }

  IDispatch* Root() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<IDispatch*>(ObjectLocked(1));  // never an enumerator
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
  // An enumerator's Next (items, fetched), Skip (count), Reset or Clone (clone).
  HRESULT Enumerate(long object, vardel_record::CallKind kind, ULONG count, VARIANT* items,
                    ULONG* fetched, IEnumVARIANT** clone);

  void Forget(long number, const IUnknown* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(number);
    if (it != live_.end() && it->second.object == object) live_.erase(it);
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
    if (IsEnumeratorCall(c.kind)) return CallKey{c.object, c.kind, 0, 0, c.count};
    std::size_t h = 0;
    if (!redacted) {
      h = c.args.size() + 1;
      for (std::size_t i = 0; i < c.args.size(); ++i)
        h = h * 31u + (compared[i] ? HashValue(c.args[i].in) : 0u);
    }
    return CallKey{c.object, c.kind, c.dispid, c.flags, h};
  }

  void NoteOrigin(const vardel_record::Value& v, std::size_t call) {
    if (v.object > 0) origin_.emplace(v.object, call);
    for (const auto& r : v.referent) NoteOrigin(r, call);
  }

  // The live replay object of number n (its IDispatch, or an enumerator's
  // IEnumVARIANT), made when there is none; one reference for the caller.
  IUnknown* ObjectLocked(long n) {
    auto it = live_.find(n);
    if (it != live_.end()) {
      Live& o = it->second;
      // An object whose count reached 0 is being destroyed (its destructor
      // waits for the lock to forget it): a new one takes its place.
      ULONG refs = o.refs->load();
      while (refs != 0 && !o.refs->compare_exchange_weak(refs, refs + 1)) {
      }
      if (refs != 0) return o.object;
    }
    Live made;
    if (enumerators_.count(n)) {
      auto* e = new ReplayEnumerator(shared_from_this(), n);
      made = Live{e->Unknown(), &e->refs_};
    } else {
      auto* o = new ReplayObject(shared_from_this(), n);
      made = Live{o->Unknown(), &o->refs_};
    }
    live_[n] = made;
    return made.object;
  }

  // Objects for the values of answers; an enumerator is no IDispatch.
  std::function<IUnknown*(long, VARTYPE)> ObjectMaker() {
    return [this](long n, VARTYPE vt) -> IUnknown* {
      if (n <= 0 || (vt == VT_DISPATCH && enumerators_.count(n))) return nullptr;
      return ObjectLocked(n);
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

  // Recorded call i answers the call being made: the time it takes, and a
  // disconnect from it on.
  const Call& Use(std::size_t i, std::chrono::nanoseconds* wait) {
    used_[i] = true;
    const Call& c = recording_.calls[i];
    if (c.status == kDisconnected) disconnectedAt_ = c.sequence;
    *wait = options_.timing.For(std::chrono::nanoseconds(c.duration));
    return c;
  }

  // The report for a call that matched nothing; the first is kept.
  std::string Diverge(const Call& actual, long position) {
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
    std::string report = DivergenceReport(in);
    if (!firstDivergence_) firstDivergence_ = report;
    return report;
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
    if (c.kind != vardel_record::CallKind::kInvoke) return nullptr;  // an enumerator's item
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
        result->pdispVal = static_cast<IDispatch*>(ObjectLocked(n));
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
  struct Live {
    IUnknown* object = nullptr;
    std::atomic<ULONG>* refs = nullptr;
  };
  std::unordered_map<long, Live> live_;
  std::unordered_set<long> enumerators_;  // the numbers of recorded enumerators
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
      if (!excep) return kReplayMismatch;
      std::wstring text;
      platform_utf8::Decode(report, &text);  // the report is UTF-8 throughout
      std::memset(excep, 0, sizeof *excep);
      excep->scode = kReplayMismatch;
      excep->bstrSource = NewBstr(std::wstring(L"VardelReplay"));
      excep->bstrDescription = NewBstr(text);
      return DISP_E_EXCEPTION;
    }
    const Call& c = Use(i, &wait);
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

HRESULT Engine::Enumerate(long object, vardel_record::CallKind kind, ULONG count, VARIANT* items,
                          ULONG* fetched, IEnumVARIANT** clone) {
  using vardel_record::CallKind;
  if (fetched) *fetched = 0;
  if ((kind == CallKind::kNext && count > 0 && !items) || (kind == CallKind::kClone && !clone))
    return E_POINTER;
  if (clone) *clone = nullptr;
  std::chrono::nanoseconds wait{0};
  HRESULT hr = S_OK;
  try {
    Call actual;
    actual.object = object;
    actual.kind = kind;
    actual.count = count;
    std::lock_guard<std::mutex> lock(mutex_);
    const long position = ++calls_;
    if (disconnectedAt_) return kDisconnected;
    const std::size_t i = Match(actual);
    if (i == npos) {
      // No EXCEPINFO to carry the report: FirstDivergence() gives it.
      Diverge(actual, position);
      return kReplayMismatch;
    }
    const Call& c = Use(i, &wait);
    hr = c.status;
    const auto maker = ObjectMaker();
    const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(c.items.size()));
    for (ULONG k = 0; k < n; ++k) {
      const HRESULT put = vardel_record::VariantFromValue(c.items[k], &items[k], maker);
      if (FAILED(put)) {
        for (ULONG j = 0; j < k; ++j) VariantClear(&items[j]);
        return put;
      }
    }
    if (fetched) *fetched = n;
    if (kind == CallKind::kClone && c.result.object > 0) {
      IUnknown* made = maker(c.result.object, VT_UNKNOWN);
      const HRESULT got = made->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(clone));
      made->Release();
      if (FAILED(got)) return got;
    }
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

template <class Interface>
Replayed<Interface>::~Replayed() {
  {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.numbers.erase(Unknown());
  }
  engine_->Forget(number_, Unknown());
}

HRESULT ReplayObject::Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  return engine_->Invoke(number_, dispid, lcid, flags, params, result, excep, argErr);
}

HRESULT ReplayObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return engine_->Names(number_, names, count, ids);
}

HRESULT ReplayEnumerator::Next(ULONG count, VARIANT* items, ULONG* fetched) {
  return engine_->Enumerate(number_, vardel_record::CallKind::kNext, count, items, fetched,
                            nullptr);
}

HRESULT ReplayEnumerator::Skip(ULONG count) {
  return engine_->Enumerate(number_, vardel_record::CallKind::kSkip, count, nullptr, nullptr,
                            nullptr);
}

HRESULT ReplayEnumerator::Reset() {
  return engine_->Enumerate(number_, vardel_record::CallKind::kReset, 0, nullptr, nullptr, nullptr);
}

HRESULT ReplayEnumerator::Clone(IEnumVARIANT** clone) {
  return engine_->Enumerate(number_, vardel_record::CallKind::kClone, 0, nullptr, nullptr, clone);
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
