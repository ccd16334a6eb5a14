// The data server: items on the project's tags, by position, operand or object.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "sim/DataServer.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

// Shared by every data server, whatever thread it runs on.
std::atomic<int32_t> g_nextDataUid{0};

class DataServer : public DispatchObject<DataServer>, public Disconnectable, public ItemHost {
 public:
  DataServer(IDispatch* controller, std::shared_ptr<ProjectState> state)
      : controller_(ComRef<IDispatch>::Share(controller)), s_(std::move(state)) {
    s_->dataServers.push_back(this);
  }
  ~DataServer() override {
    auto& list = s_->dataServers;
    list.erase(std::remove(list.begin(), list.end(), static_cast<Disconnectable*>(this)),
               list.end());
  }
  static const std::vector<Member<DataServer>>& Table();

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
  void ViewGone(IDispatch* view) override { views_.erase(view); }
  void Disconnect() override {
    disconnected_ = true;
    RemoveAll();
  }
  const std::vector<RecordPtr>& Items() const { return items_; }

 private:
  void RemoveAll() {
    for (auto& r : items_) r->removed = true;
    items_.clear();
    byOperand_.Clear();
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
    r->monitoring = monitoring_;
    r->seq = ++nextSeq_;
    items_.push_back(r);
    try {
      byOperand_.Add(r->Operand(), r.get());
    } catch (...) {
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
    r->tag = t.name;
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
    for (auto& r : items_) r->monitoring = monitoring_;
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
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(k));
  }
  void RemoveAllItems(Call&) { RemoveAll(); }
  void WaitForData(Call& c) {
    if (c.I4(0) < 0) Refuse(kErrInvalidArg, L"WaitForData: the timeout must not be negative");
    for (auto& r : items_)
      if (r->monitoring) return;
    Refuse(kErrState, L"WaitForData: no item of this data server is monitored");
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
    RecordPtr r =
        Record(element < 0 ? t->name : t->name + L"[" + to_wstring(element) + L"]", L"AddData");
    r->cookie = c.I4(0);
    r->updateRate = c.I4(3);
    AddRecord(c, r);
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

  ComRef<IDispatch> controller_;
  std::shared_ptr<ProjectState> s_;
  std::vector<RecordPtr> items_;                       // in adding order (ascending seq)
  TextIndex<ItemRecord*> byOperand_;                   // the records of items_ by operand
  std::unordered_map<IDispatch*, ItemRecord*> views_;  // live item objects
  uint64_t nextSeq_ = 0;
  bool monitoring_ = true;
  bool disconnected_ = false;
};

void DataServer::GetNewEnum(Call& c) { c.RetUnknown(NewItemEnum(this, items_, 0)); }

const std::vector<Member<DataServer>>& DataServer::Table() {
  using D = DataServer;
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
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
  return new DataServer(controller, std::move(state));
}

}  // namespace vardel_sim
