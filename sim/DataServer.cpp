// The data server: items on the project's tags, by position, operand or object.
//
// Sampling: an item shows its tag's values as they were at its last sample.
// Samples fall on the multiples of the item's rate on the clock (rate 0:
// at every change); each is taken lazily, when the item is read, waited
// on, or its tag is about to change, so items that nobody reads cost
// nothing as time goes by. Before a change at time t the samples due
// before t take the old values; the change itself marks the item so that
// its next sample counts as new data (delivered) even when a change back
// left the same values. WaitForData and reads tell delivered from seen.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "sim/DataServer.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

// Shared by every data server, whatever thread it runs on.
std::atomic<int32_t> g_nextDataUid{0};

// The time of the latest sample of an item at `now` or (strict) before it;
// -1 when there is none.
int64_t SampleTime(const ItemRecord& r, int64_t now, bool strict) {
  const int64_t t = strict ? now - 1 : now;
  if (t < 0) return -1;
  return r.rate == 0 ? t : t / r.rate * r.rate;
}

class DataServer : public DispatchObject<DataServer>, public DataServerLink, public ItemHost {
 public:
  DataServer(IDispatch* controller, std::shared_ptr<ProjectState> state)
      : controller_(ComRef<IDispatch>::Share(controller)), s_(std::move(state)) {
    ProjectLock hold(s_->lock);
    s_->dataServers.push_back(this);
    CountDataServer(1);
  }
  ~DataServer() override {
    ProjectLock hold(s_->lock);
    auto& list = s_->dataServers;
    list.erase(std::remove(list.begin(), list.end(), static_cast<DataServerLink*>(this)),
               list.end());
    CountDataServer(-1);
  }
  static const std::vector<Member<DataServer>>& Table();
  ProjectLock Hold() { return ProjectLock(s_->lock); }
  HRESULT Gate(const wchar_t* member, WORD kind) { return s_->Gate(L"DataServer", member, kind); }

  IDispatch* Dispatch() override { return this; }
  ProjectState& State() override { return *s_; }
  IDispatch* ViewOf(const RecordPtr& r) override {
    if (r->view) {
      r->view->AddRef();
      return r->view;
    }
    auto view = ComRef<IDispatch>::Adopt(NewDataItem(this, r));
    views_[view.Get()] = r.get();
    r->view = view.Get();
    return view.Detach();
  }
  void ViewGone(IDispatch* view) override {
    ProjectLock hold(s_->lock);
    views_.erase(view);
  }
  void Disconnect() override {
    disconnected_ = true;
    RemoveAll();
  }

  // --- Sampling --------------------------------------------------------------------
  const Element* Sampled(ItemRecord& r, const Tag& t, int count) override {
    const int64_t now = ClockNow();
    CatchUp(r, now, false);
    // A tag replaced by an import since, with another size: sampled anew.
    if (r.shown.size() != static_cast<size_t>(count)) Take(r, t, SampleTime(r, now, false), true);
    r.seen = r.delivered;
    return r.shown.data();
  }
  void WrittenThrough(ItemRecord& r) override {
    if (!r.monitoring) return;
    const Tag* t = FindTag(s_->project, r.tag);
    if (!t) return;
    const bool pending = r.pending;
    Take(r, *t, r.sampleAt, false);
    r.pending = pending;
  }
  void MonitoringSwitched(ItemRecord& r) override {
    if (!r.monitoring) return;
    // Switched on: a fresh sample, new to the client.
    if (const Tag* t = FindTag(s_->project, r.tag)) Take(r, *t, ClockNow(), true);
  }
  void ValuesChanging(const Tag* tag, int64_t now) override {
    ForItemsOn(tag, [&](ItemRecord& r) { CatchUp(r, now, true); });
  }
  void ValuesChanged(const Tag* tag, int64_t now) override {
    ForItemsOn(tag, [&](ItemRecord& r) {
      if (!r.monitoring) return;
      r.pending = true;
      r.changeAt = now;
      if (r.rate == 0) CatchUp(r, now, false);
    });
  }
  int64_t NextDeliveryAfter(int64_t t) override {
    int64_t next = kNever;
    for (const auto& r : items_) next = std::min(next, NextSampleAfter(*r, t));
    return next;
  }
  void DeliveriesAt(int64_t t, std::vector<ClockChange>* out) override {
    for (const auto& r : items_) {
      if (NextSampleAfter(*r, t - 1) != t) continue;
      const uint64_t before = r->delivered;
      CatchUp(*r, t, false);
      if (r->delivered != before) out->push_back({t, r->Operand()});
    }
  }
  void Refresh(ItemRecord& r) override { CatchUp(r, ClockNow(), false); }
  const std::vector<RecordPtr>& Items() const { return items_; }

 private:
  // The values of the item's tag now become its sample at `at`; `fresh`:
  // the sample carries a change.
  void Take(ItemRecord& r, const Tag& t, int64_t at, bool fresh) {
    const size_t size = t.elements.size();
    if (r.index >= 0 && static_cast<size_t>(r.index) >= size) return;  // the element is gone
    const size_t first = r.index < 0 ? 0 : static_cast<size_t>(r.index);
    const size_t count = r.index < 0 ? size : 1;
    LiveProject& live = s_->Live();
    if (!live.Active()) {
      r.shown.assign(t.elements.begin() + first, t.elements.begin() + first + count);
    } else {
      std::vector<Element> values;
      values.reserve(count);
      int32_t status = 0;
      for (size_t k = 0; k < count; ++k) {
        const int element = static_cast<int>(first + k);
        SampleEffect fx;
        values.push_back(live.ValueAt(t, element, std::max<int64_t>(at, 0), &fx));
        if (fx.stuck && r.shown.size() == count) values.back() = r.shown[k];
        if (fx.invalid) status = fx.errorStatus;
        fresh = fresh || live.ChangedBetween(t, element, r.sampleAt, at);
      }
      fresh = fresh || values != r.shown || status != r.errorStatus;
      r.shown = std::move(values);
      r.errorStatus = status;
    }
    r.sampleAt = at;
    if (fresh) ++r.delivered;
    r.pending = false;
  }
  // Takes the item's sample due at `now` (strict: before it) if it is not
  // taken yet; a frozen (not monitored) item keeps the one it has.
  void CatchUp(ItemRecord& r, int64_t now, bool strict) {
    if (!r.monitoring || r.removed) return;
    const int64_t at = SampleTime(r, now, strict);
    if (at <= r.sampleAt && !(r.rate == 0 && r.pending)) return;
    if (const Tag* t = FindTag(s_->project, r.tag))
      Take(r, *t, std::max(at, r.sampleAt), r.pending);
  }
  // The time of the first sample after `t` that may carry a change: the
  // item's pending write, or what its generators and the scenario do.
  int64_t NextSampleAfter(const ItemRecord& r, int64_t t) {
    if (!r.monitoring || r.removed) return kNever;
    int64_t next = kNever;
    if (r.pending)
      next = r.rate == 0 ? std::max(t + 1, r.changeAt)
                         : (std::max<int64_t>(t, 0) / r.rate + 1) * r.rate;
    LiveProject& live = s_->Live();
    if (!live.Active()) return next;
    const Tag* tag = FindTag(s_->project, r.tag);
    if (!tag) return next;
    const int first = r.index < 0 ? 0 : r.index;
    const int count = r.index < 0 ? static_cast<int>(tag->elements.size()) : 1;
    for (int k = first; k < first + count && k < static_cast<int>(tag->elements.size()); ++k)
      next = std::min(next, live.NextChangeAfter(*tag, k, std::max(t, r.sampleAt), r.rate));
    return next;
  }
  // Calls visit(record) for every item on `tag` (null: every item).
  template <class F>
  void ForItemsOn(const Tag* tag, F visit) {
    if (!tag) {
      for (const auto& r : items_) visit(*r);
      return;
    }
    byTag_.Candidates(tag->name, [&](ItemRecord* r) {
      if (!r->removed && SameText(r->tag, tag->name)) visit(*r);
    });
  }
  // Whether a monitored item has a sample at the clock's time that the
  // client has not seen.
  bool Unseen(int64_t now) {
    bool any = false;
    for (const auto& r : items_) {
      CatchUp(*r, now, false);
      if (r->monitoring && r->delivered != r->seen) any = true;
    }
    return any;
  }

  void RemoveAll() {
    for (auto& r : items_) r->removed = true;
    items_.clear();
    byOperand_.Clear();
    byTag_.Clear();
  }
  // Where a live record stands in items_ (kept in adding order); npos when not there.
  size_t PositionOf(const ItemRecord* r) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), r->seq,
                               [](const RecordPtr& x, uint64_t seq) { return x->seq < seq; });
    if (it != items_.end() && it->get() == r) return static_cast<size_t>(it - items_.begin());
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k].get() == r) return k;
    return npos;
  }
  // The first item (in adding order) that monitors `operand`; npos for none.
  size_t FirstMonitoring(const std::wstring& operand) const {
    const ItemRecord* first = nullptr;
    byOperand_.Candidates(operand, [&](const ItemRecord* r) {
      if (!r->removed && (!first || r->seq < first->seq) && SameText(r->Operand(), operand))
        first = r;
    });
    return first ? PositionOf(first) : npos;
  }
  size_t Find(const VARIANT& key, const wchar_t* member) {
    if (key.vt == VT_DISPATCH) {
      auto it = views_.find(key.pdispVal);
      const size_t k = it == views_.end() || it->second->removed ? npos : PositionOf(it->second);
      if (k == npos)
        Refuse(kErrNotFound,
               std::wstring(member) + L": the object is not an item of this data server");
      return k;
    }
    if (key.vt == VT_BSTR) {
      const std::wstring operand =
          key.bstrVal ? std::wstring(key.bstrVal, SysStringLen(key.bstrVal)) : L"";
      const size_t k = FirstMonitoring(operand);
      if (k == npos)
        Refuse(kErrNotFound, std::wstring(member) + L": no item monitors '" + operand + L"'");
      return k;
    }
    VARIANT n;
    VariantInit(&n);
    if (FAILED(ChangeVariantType(&n, key, VT_I4)))
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": the key must be a number, an operand string or an item");
    const LONG index = n.lVal;
    if (index < 0 || index >= static_cast<LONG>(items_.size()))
      Refuse(kErrNotFound, std::wstring(member) + L": there is no item " + to_wstring(index) +
                               L" (the data server has " + to_wstring(items_.size()) + L")");
    return static_cast<size_t>(index);
  }
  void NeedConnected(const wchar_t* member) {
    if (disconnected_)
      Refuse(
          kErrState,
          std::wstring(member) +
              L": this data server was disconnected by DisconnectAllDataServers; create a new one");
  }
  void AddRecord(Call& c, RecordPtr r) {
    if (r->updateRate < 0) Refuse(kErrInvalidArg, L"Add: the update rate must not be negative");
    r->rate = r->updateRate == 0 ? 0 : std::max<LONG>(r->updateRate, kMinimumRateMs);
    r->monitoring = monitoring_;
    r->seq = ++nextSeq_;
    // The first sample, new to the client.
    Take(*r, *FindTag(s_->project, r->tag), SampleTime(*r, ClockNow(), false), true);
    items_.push_back(r);
    try {
      byOperand_.Add(r->Operand(), r.get());
      byTag_.Add(r->tag, r.get());
    } catch (...) {
      byOperand_.Remove(r->Operand(), r.get());
      items_.pop_back();
      throw;
    }
    r->dataUid = g_nextDataUid.fetch_add(1, std::memory_order_relaxed) + 1;
    c.RetDispatch(ViewOf(r));
  }
  RecordPtr Record(const std::wstring& operand, const wchar_t* member) {
    int first, count;
    Tag& t = ResolveOperand(s_->project, operand, &first, &count, member);
    std::wstring name;
    int index = -1;
    ParseOperand(operand, &name, &index);
    auto r = std::make_shared<ItemRecord>();
    r->tag = t.name.Wide();
    r->index = index;
    r->tagUid = t.uid;
    return r;
  }

  void GetItem(Call& c) { c.RetDispatch(ViewOf(items_[Find(c.Var(0), L"Item")])); }
  void GetController(Call& c) { c.RetDispatch(ComRef<IDispatch>(controller_).Detach()); }
  void GetCount(Call& c) { c.RetI4(static_cast<LONG>(items_.size())); }
  void GetNewEnum(Call& c);
  void GetMonitoring(Call& c) { c.RetBool(monitoring_); }
  void PutMonitoring(Call& c) {
    monitoring_ = c.Bool(0);
    for (auto& r : items_) {
      const bool was = r->monitoring;
      r->monitoring = monitoring_;
      if (!was) MonitoringSwitched(*r);
    }
  }
  void Add(Call& c) {
    NeedConnected(L"Add");
    RecordPtr r = Record(c.Str(1), L"Add");
    r->cookie = c.I4(0);
    r->updateRate = c.I4(2);
    AddRecord(c, r);
  }
  void RemoveItem(Call& c) {
    const size_t k = Find(c.Var(0), L"RemoveItem");
    ItemRecord& r = *items_[k];
    r.removed = true;
    byOperand_.Remove(r.Operand(), &r);
    byTag_.Remove(r.tag, &r);
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(k));
  }
  void RemoveAllItems(Call&) { RemoveAll(); }
  // S_OK once a monitored item has a sample the client has not seen (all
  // of them count as seen then), kWaitTimedOut when the time is up first. On the
  // virtual clock it moves time on to that sample or to the deadline.
  void WaitForData(Call& c) {
    const LONG timeout = c.I4(0);
    if (timeout < 0) Refuse(kErrInvalidArg, L"WaitForData: the timeout must not be negative");
    if (std::none_of(items_.begin(), items_.end(),
                     [](const RecordPtr& r) { return r->monitoring; }))
      Refuse(kErrState, L"WaitForData: no item of this data server is monitored");
    const int64_t deadline = ClockNow() + timeout;
    std::unique_ptr<WaitCount> waiting;
    for (;;) {
      const int64_t now = ClockNow();
      if (Unseen(now)) {
        for (const auto& r : items_)
          if (r->monitoring) r->seen = r->delivered;
        return;
      }
      if (now >= deadline)
        Refuse(kWaitTimedOut, L"WaitForData: no new data within " + to_wstring(timeout) + L" ms");
      const int64_t until = std::min(deadline, NextDeliveryAfter(now));
      if (CurrentClockKind() == ClockKind::kVirtual) {
        AdvanceVirtualTo(until);
        continue;
      }
      if (!waiting) waiting = std::make_unique<WaitCount>();
      s_->Wait(WallMsFor(until - now));
    }
  }
  void AddString(Call& c) {
    NeedConnected(L"AddString");
    RecordPtr r = Record(c.Str(1), L"AddString");
    if (FindTag(s_->project, r->tag)->type != DataType::String)
      Refuse(kErrInvalidArg, L"AddString: tag '" + r->tag + L"' is not a STRING");
    const LONG length = c.I4(3);
    if (length < 0 || length > kStringCapacity)
      Refuse(kErrInvalidArg,
             L"AddString: the length must be 0 (all) to 82, not " + to_wstring(length));
    r->cookie = c.I4(0);
    r->updateRate = c.I4(2);
    r->maxLength = length;
    AddRecord(c, r);
  }
  void AddData(Call& c) {
    NeedConnected(L"AddData");
    const LONG uid = c.I4(1), element = c.I4(2);
    const Tag* t = FindTagByUid(s_->project, uid);
    if (!t) Refuse(kErrNotFound, L"AddData: there is no tag with UId " + to_wstring(uid));
    if (element < -1 || (element >= 0 && element >= t->dim))
      Refuse(kErrInvalidArg,
             L"AddData: element " + to_wstring(element) + L" is not in tag '" + t->name + L"'");
    RecordPtr r = Record(element < 0 ? t->name.Wide() : t->name + L"[" + to_wstring(element) + L"]",
                         L"AddData");
    r->cookie = c.I4(0);
    r->updateRate = c.I4(3);
    AddRecord(c, r);
  }

  // The largest size_t, which no position in items_ can reach.
  static constexpr size_t npos = static_cast<size_t>(-1);

  ComRef<IDispatch> controller_;
  std::shared_ptr<ProjectState> s_;
  std::vector<RecordPtr> items_;                       // in adding order (ascending seq)
  TextIndex<ItemRecord*> byOperand_;                   // the records of items_ by operand
  TextIndex<ItemRecord*> byTag_;                       // and by tag
  std::unordered_map<IDispatch*, ItemRecord*> views_;  // live item objects
  uint64_t nextSeq_ = 0;
  bool monitoring_ = true;
  bool disconnected_ = false;
};

void DataServer::GetNewEnum(Call& c) { c.RetUnknown(NewItemEnum(this, items_, 0)); }

const std::vector<Member<DataServer>>& DataServer::Table() {
  using D = DataServer;
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // Id 0 is the default member in COM automation, so a client can index the server directly, and
  // -4 is the standard id that For Each asks for.
  static const std::vector<Member<D>> t = {
      {L"Item", 0, G, VTS_VARIANT, &D::GetItem},
      {L"Controller", 1, G, "", &D::GetController},
      {L"Count", 2, G, "", &D::GetCount},
      {L"_NewEnum", -4, G, "", &D::GetNewEnum},
      {L"Monitoring", 5, G, "", &D::GetMonitoring},
      {L"Monitoring", 5, P, VTS_BOOL, &D::PutMonitoring},
      {L"Add", 100, M, VTS_I4 VTS_BSTR VTS_I4, &D::Add},
      {L"RemoveItem", 101, M, VTS_VARIANT, &D::RemoveItem},
      {L"RemoveAllItems", 102, M, "", &D::RemoveAllItems},
      {L"WaitForData", 103, M, VTS_I4, &D::WaitForData},
      {L"AddString", 110, M, VTS_I4 VTS_BSTR VTS_I4 VTS_I4, &D::AddString},
      {L"AddData", 120, M, VTS_I4 VTS_I4 VTS_I4 VTS_I4, &D::AddData},
  };
  return t;
}

}  // namespace

IDispatch* NewDataServer(IDispatch* controller, std::shared_ptr<ProjectState> state) {
  if (!state->onClock) {
    AddTimeline(state);
    state->onClock = true;
  }
  return new DataServer(controller, std::move(state));
}

LiveProject& ProjectState::Live() {
  const uint64_t epoch = ClockEpoch();
  if (epoch != clockEpoch) {
    // The time was set back: what was computed for the time before starts over.
    clockEpoch = epoch;
    live.reset();
    eventCalls.clear();
    eventsApplied.clear();
  }
  if (!live) live = std::make_unique<LiveProject>(project);
  return *live;
}

namespace {

// Whether a scenario's `pattern` (`Object.Member`, `Object.*` or `*`) names
// the call: by the member's name, or a property's by the wrapper's Get or Set
// name too.
bool Names(const std::wstring& pattern, const wchar_t* object, const wchar_t* member, WORD kind) {
  if (pattern == L"*") return true;
  const size_t dot = pattern.find(L'.');
  if (dot == std::wstring::npos || !SameText(pattern.substr(0, dot), object)) return false;
  const std::wstring m = pattern.substr(dot + 1);
  const wchar_t* prefix = kind == DISPATCH_PROPERTYGET   ? L"Get"
                          : kind == DISPATCH_PROPERTYPUT ? L"Set"
                                                         : L"";
  return m == L"*" || SameText(m, member) ||
         (*prefix && SameText(m, prefix + std::wstring(member)));
}

}  // namespace

HRESULT ProjectState::Gate(const wchar_t* object, const wchar_t* member, WORD kind) {
  if (!project.scenario) return S_OK;
  LiveProject& l = Live();
  const int64_t now = ClockNow();
  int64_t delay = 0;
  for (const ScenarioEvent* e : l.ActiveAt(now)) {
    const size_t id = l.EventIndex(e);
    switch (e->kind) {
      case EventKind::Disconnect: return kDisconnectedStatus;
      case EventKind::Mode:
      case EventKind::Connection:
        if (std::find(eventsApplied.begin(), eventsApplied.end(), id) != eventsApplied.end()) break;
        eventsApplied.push_back(id);
        if (e->kind == EventKind::Mode) {
          if (!modeBeforeScenario) modeBeforeScenario = project.mode;
          project.mode = e->state;
        } else
          connected = static_cast<Connection>(e->state);
        break;
      case EventKind::Slow:
        if (Names(e->member, object, member, kind)) delay += e->delayMs;
        break;
      case EventKind::Fail:
        if (Names(e->member, object, member, kind) && ++eventCalls[id] == e->call)
          Refuse(e->hresult, e->description.empty() ? std::wstring(object) + L"." + member +
                                                          L": failed by the scenario"
                                                    : e->description);
        break;
      default: break;
    }
  }
  if (delay > 0) {
    const int64_t until = now + delay;
    if (CurrentClockKind() == ClockKind::kVirtual) {
      AdvanceVirtualTo(until);
    } else {
      WaitCount waiting;
      for (int64_t t = ClockNow(); t < until; t = ClockNow()) Wait(WallMsFor(until - t));
    }
  }
  return S_OK;
}

// The project's side of sampling: its data servers in turn.
void ProjectState::ValuesChanging(const Tag* tag) {
  const int64_t now = ClockNow();
  if (tag && live) live->Writing(*tag, now);
  for (DataServerLink* d : dataServers) d->ValuesChanging(tag, now);
}

void ProjectState::ValuesChanged(const Tag* tag) {
  const int64_t now = ClockNow();
  if (!tag)
    live.reset();  // a new set of tags: their declarations read again
  else if (live)
    live->Written(*tag, now);
  for (DataServerLink* d : dataServers) d->ValuesChanged(tag, now);
  waker.Wake();
}

int64_t ProjectState::NextChangeAfter(int64_t t) {
  ProjectLock hold(lock);
  int64_t next = kNever;
  for (DataServerLink* d : dataServers) next = std::min(next, d->NextDeliveryAfter(t));
  return next;
}

void ProjectState::ChangesAt(int64_t t, std::vector<ClockChange>* out) {
  ProjectLock hold(lock);
  for (DataServerLink* d : dataServers) d->DeliveriesAt(t, out);
}

void ProjectState::ClockMoved() {
  ProjectLock hold(lock);
  waker.Wake();
}

}  // namespace vardel_sim
