// Data servers, their data items and the items' enumerator.
//
// Ownership: the data server owns its item records; an item object is a view
// of one record and holds a reference to its data server, so the server
// lives as long as any of its items. The server holds its controller. No
// reference runs back down, so nothing keeps itself alive.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "sim/Objects.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

// Shared by every data server, whatever thread it runs on.
std::atomic<int32_t> g_nextDataUid{0};

// Shared ownership lets a record outlive its place in the server's list: an item object or an
// enumerator may still hold it after removal, and the removed flag is how they find out.
struct ItemRecord {
  std::wstring tag;  // the tag's name as the project spells it
  int index = -1;    // element, -1 for the whole tag
  int32_t tagUid = 0;
  // Stays 0 until AddRecord has put the record in the list, then holds a number of 1 or more.
  int32_t dataUid = 0;
  LONG cookie = 0;
  LONG updateRate = 0;
  LONG maxLength = 0;  // AddString items: characters shown, 0 for all
  bool monitoring = true;
  bool removed = false;
  IDispatch* view = nullptr;  // the live item object, not owned
  uint64_t seq = 0;           // order of adding within its data server

  // Gives "Speed" for a whole tag and "Speed[3]" for index 3. The text is the key in byOperand_
  // and is what Target resolves on each call, so tag and index must not change once the record has
  // been added.
  std::wstring Operand() const { return index < 0 ? tag : tag + L"[" + to_wstring(index) + L"]"; }
};
using RecordPtr = std::shared_ptr<ItemRecord>;

class DataServer;

// Keeps no pointer into the project. Members that need tag data resolve the operand again through
// Target on each call, so they see the project as it is then, and a tag that has gone gives an
// error instead of a stale reference.
class DataItem : public DispatchObject<DataItem> {
 public:
  DataItem(DataServer* server, RecordPtr record);
  ~DataItem() override;
  static const std::vector<Member<DataItem>>& Table();

 private:
  // Defined after DataServer, because the class is still incomplete here.
  ProjectState& S();
  // The tag and range of the item; refused once removed or when the tag is gone.
  Tag& Target(int* first, int* count, const wchar_t* member);
  // Passes ReadWrite alone, so a tag that can merely be read is refused as well. The value writers
  // call it before they look at their arguments; the comment setters do not use it.
  void NeedWritable(const Tag& t, const wchar_t* member) {
    if (t.access != Access::ReadWrite)
      Refuse(kErrAccessDenied, std::wstring(member) + L": tag '" + t.name +
                                   L"' has external access " + AccessName(t.access) +
                                   L"; it cannot be written");
  }
  void NeedReadable(const Tag& t, const wchar_t* member) {
    if (t.access == Access::None)
      Refuse(kErrAccessDenied,
             std::wstring(member) + L": tag '" + t.name + L"' has external access None");
  }

  // Answered from the record, so it still works once the item is removed or its tag is gone,
  // unlike the members that go through Target.
  void GetBaseTagUId(Call& c) { c.RetI4(r_->tagUid); }
  void GetBaseTagComment(Call& c) {
    int f, n;
    c.RetStr(Target(&f, &n, L"BaseTagComment").comment);
  }
  // Changes the comment of the whole tag even when the item stands for one element; PutComment is
  // the one that tells the two apart.
  void PutBaseTagComment(Call& c) {
    int f, n;
    Target(&f, &n, L"BaseTagComment").comment = Storable(c.Str(0), L"BaseTagComment");
    S().dirty = true;
  }
  void GetBitLength(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"BitLength");
    // A single BOOL counts as one bit; everything else counts its storage. Three elements of 2
    // bytes give 3 * 2 * 8 = 48.
    c.RetI4(t.type == DataType::Bool && n == 1 ? 1 : n * ElementBytes(t.type) * 8);
  }
  void GetBitOffset(Call& c) {
    int f, n;
    // Called for its checks alone: a removed item or a lost tag is refused before the constant 0
    // is returned.
    Target(&f, &n, L"BitOffset");
    c.RetI4(0);
  }
  void GetBoolValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"BoolValue");
    NeedReadable(t, L"BoolValue");
    // The test is on the count, so a whole array of one element passes as well as a scalar or a
    // single element.
    if (n != 1 || t.type == DataType::String)
      Refuse(kErrInvalidArg, L"BoolValue: " + r_->Operand() + L" is not a single number");
    const Element& e = t.elements[static_cast<size_t>(f)];
    // A REAL keeps its value in r and the other numeric types in i, so the type decides which
    // field is read. A REAL of -0.0 reads as false.
    c.RetBool(t.type == DataType::Real ? e.r != 0.0f : e.i != 0);
  }
  void GetByteLength(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"ByteLength");
    c.RetI4(n * ElementBytes(t.type));
  }
  void GetByteOffset(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"ByteOffset");
    // Element 3 of a type with 4-byte elements starts at byte 3 * 4 = 12.
    c.RetI4(f * ElementBytes(t.type));
  }
  void GetComment(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"Comment");
    // An element item has a comment of its own, while a whole-tag item shares the tag's comment
    // with BaseTagComment.
    c.RetStr(r_->index >= 0 ? t.elements[static_cast<size_t>(f)].comment : t.comment);
  }
  void PutComment(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"Comment");
    (r_->index >= 0 ? t.elements[static_cast<size_t>(f)].comment : t.comment) =
        Storable(c.Str(0), L"Comment");
    S().dirty = true;
  }
  void GetCookie(Call& c) { c.RetI4(r_->cookie); }
  void PutCookie(Call& c) { r_->cookie = c.I4(0); }
  void GetDataServer(Call& c);
  // The counterpart of Target that does not refuse: a removed item or a missing tag just gives
  // false, so a client can test an item without causing an error.
  bool Valid() { return !r_->removed && FindTag(S().project, r_->tag) != nullptr; }
  void GetDataValid(Call& c) { c.RetBool(Valid()); }
  void GetErrorStatus(Call& c) { c.RetI4(Valid() ? 0 : 1); }
  void GetForced(Call& c) {
    int f, n;
    // The force belongs to the tag, not to an element, so items on different elements of one tag
    // give the same answer.
    c.RetI4(Target(&f, &n, L"Forced").force ? 1 : 0);
  }
  void GetForceValueString(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"ForceValueString");
    c.RetStr(t.force ? FormatElement(t.type, *t.force, c.I4(0)) : std::wstring());
  }
  void GetOperand(Call& c) { c.RetStr(r_->Operand()); }
  void GetFormattedValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"FormattedValueString");
    NeedReadable(t, L"FormattedValueString");
    const LONG style = c.I4(0);
    if (t.type == DataType::String && r_->maxLength > 0) {
      // The strings are cut in a copy, so the project keeps its full text. With maxLength 5,
      // "Running" is shown as "Runni"; a maxLength of 0 skips this branch.
      Tag shown = t;
      for (Element& e : shown.elements)
        if (e.s.size() > static_cast<size_t>(r_->maxLength))
          e.s.resize(static_cast<size_t>(r_->maxLength));
      c.RetStr(FormatElements(shown, f, n, r_->index < 0 && t.dim > 0, style));
      return;
    }
    // The fourth argument is true just for an item that covers a whole array; an element of an
    // array or a plain tag passes false.
    c.RetStr(FormatElements(t, f, n, r_->index < 0 && t.dim > 0, style));
  }
  void GetIsAtomic(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"IsAtomic");
    // The count alone is not enough: a whole-array item on an array of one element has n == 1 but
    // is still an array, so it must also be a scalar tag or a named element.
    c.RetBool(n == 1 && (t.dim == 0 || r_->index >= 0) && t.type != DataType::String);
  }
  void GetIsCommentable(Call& c) { c.RetBool(true); }
  void GetIsIndirect(Call& c) { c.RetBool(false); }
  void GetIsString(Call& c) {
    int f, n;
    c.RetBool(Target(&f, &n, L"IsString").type == DataType::String);
  }
  void GetMonitoring(Call& c) { c.RetBool(r_->monitoring); }
  void PutMonitoring(Call& c) { r_->monitoring = c.Bool(0); }
  void GetQualifier(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"Qualifier");
    std::wstring q = TypeName(t.type);
    // A whole array of 10 adds "[10]" to the type name; an item on one of its elements gives the
    // type name alone.
    if (t.dim > 0 && r_->index < 0) q += L"[" + to_wstring(t.dim) + L"]";
    c.RetStr(q);
  }
  void GetRawForceValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"RawForceValue");
    std::vector<Element> forced(static_cast<size_t>(n));
    std::vector<int32_t> mask;
    // The tag has one force value, which goes into the first element of the range; the others keep
    // their default value.
    if (t.force) forced[0] = *t.force;
    const std::vector<int32_t> values = RawWords(t.type, forced.data(), n);
    // The mask has as many words as the values, so the two arrays pair up by index. A word of -1
    // has all 32 bits set; without a force the words are 0.
    mask.assign(values.size(), t.force ? -1 : 0);
    // Both arrays are built before the caller's variant is touched, so a failure while building
    // them leaves it as it was.
    ScopedVariant maskV, valueV;
    WordArray(mask, maskV.Get());
    WordArray(values, valueV.Get());
    VARIANT& out = c.PVar(0);
    // Whatever the caller's variant held must be released before it is overwritten, or it would
    // leak. Detach then passes the mask array to the caller.
    VariantClear(&out);
    out = maskV.Detach();
    c.RetVariant(*valueV);
  }
  void GetRawValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"RawValue");
    NeedReadable(t, L"RawValue");
    ScopedVariant v;
    WordArray(RawWords(t.type, &t.elements[static_cast<size_t>(f)], n), v.Get());
    c.RetVariant(*v);
  }
  void GetTagUId(Call& c) { c.RetI4(r_->tagUid); }
  void GetDataUId(Call& c) { c.RetI4(r_->dataUid); }
  // Changes no data; the call still fails for a removed item or a lost tag.
  void CoerceChange(Call&) {
    int f, n;
    Target(&f, &n, L"CoerceChange");
  }
  // The caller must make sure that first plus the number of values stays within the tag's
  // elements, as no range is checked here.
  void Store(Tag& t, int first, const std::vector<Element>& values) {
    for (size_t k = 0; k < values.size(); ++k) {
      Element& e = t.elements[static_cast<size_t>(first) + k];
      // Assigning a whole element would also replace its comment, and the converted values do not
      // carry the old one, so it is saved and put back.
      const std::wstring comment = e.comment;
      e = values[k];
      e.comment = comment;
    }
    S().dirty = true;
  }
  void WriteRawValue(Call& c);
  // The bit number has two meanings. For a BOOL item it picks an element of the range, so bit 5 of
  // a BOOL array writes its sixth element; for a single integer it picks a bit inside the value.
  void WriteBoolValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"WriteBoolValue");
    NeedWritable(t, L"WriteBoolValue");
    const bool value = c.Bool(0);
    const LONG bit = c.I4(1);
    if (t.type == DataType::Bool) {
      if (bit < 0 || bit >= n)
        Refuse(kErrInvalidArg, L"WriteBoolValue: bit " + to_wstring(bit) + L" is outside " +
                                   r_->Operand() + L" (0.." + to_wstring(n - 1) + L")");
      t.elements[static_cast<size_t>(f + bit)].i = value ? 1 : 0;
      S().dirty = true;
      return;
    }
    // REAL and STRING values are not addressed by bit, and with several integers the bit number
    // would not say which one is meant.
    if (t.type == DataType::Real || t.type == DataType::String || n != 1)
      Refuse(kErrInvalidArg, L"WriteBoolValue: " + r_->Operand() + L" is " + TypeName(t.type) +
                                 (n != 1 ? L"[]" : L"") + L", not a BOOL or a single integer");
    const int width = ElementBytes(t.type) * 8;
    if (bit < 0 || bit >= width)
      Refuse(kErrInvalidArg, L"WriteBoolValue: bit " + to_wstring(bit) + L" is outside a " +
                                 TypeName(t.type) + L" (0.." + to_wstring(width - 1) + L")");
    Element& e = t.elements[static_cast<size_t>(f)];
    // The work is done unsigned so that shifting a one into bit 31 is well defined.
    uint32_t bits = static_cast<uint32_t>(e.i);
    bits = value ? (bits | (1u << bit)) : (bits & ~(1u << bit));
    // Going through the signed type of the right width keeps the stored value in range and carries
    // its sign. Setting bit 7 of an 8-bit 0 gives 0x80, stored as -128, not 128.
    if (width == 8)
      e.i = static_cast<int8_t>(bits & 0xFFu);
    else if (width == 16)
      e.i = static_cast<int16_t>(bits & 0xFFFFu);
    else
      e.i = static_cast<int32_t>(bits);
    S().dirty = true;
  }

  ComRef<DataServer> server_;
  RecordPtr r_;
};

// Three structures describe the items: items_ gives the order, byOperand_ the lookup by text and
// views_ the live objects. Adding and removing must keep the first two in step, while views_
// follows the lifetime of the objects and may still list removed records.
class DataServer : public DispatchObject<DataServer>, public Disconnectable {
 public:
  DataServer(IDispatch* controller, std::shared_ptr<ProjectState> state)
      : controller_(ComRef<IDispatch>::Share(controller)), s_(std::move(state)) {
    // The list holds a plain pointer, so the destructor must take it out again. Sharing the state
    // guarantees that the list still exists then.
    s_->dataServers.push_back(this);
  }
  ~DataServer() override {
    auto& list = s_->dataServers;
    // The list stores Disconnectable pointers, and with two base classes that address can differ
    // from the object's own, so the cast is needed for a like-for-like comparison.
    list.erase(std::remove(list.begin(), list.end(), static_cast<Disconnectable*>(this)),
               list.end());
  }
  static const std::vector<Member<DataServer>>& Table();

  ProjectState& State() { return *s_; }
  // The item object of a record, made when none is alive; one reference for the caller.
  IDispatch* ViewOf(const RecordPtr& r) {
    // While an item object lives, each request for its record returns that same object with one
    // more reference, so clients can compare items by pointer.
    if (r->view) {
      r->view->AddRef();
      return r->view;
    }
    // Adopt takes over the first reference, so the object is released if the map insertion throws.
    // r->view is set after the insertion; until then the item's destructor finds no match and
    // leaves the record and the map alone.
    auto view = ComRef<IDispatch>::Adopt(new DataItem(this, r));
    views_[view.Get()] = r.get();
    r->view = view.Get();
    return view.Detach();
  }
  // Called by an item object as it goes.
  void ViewGone(IDispatch* view) { views_.erase(view); }
  // Drops the items and blocks the three adding methods for good, since the flag is not set back.
  // Count and the other readers go on working on an empty list.
  void Disconnect() override {
    disconnected_ = true;
    RemoveAll();
  }
  const std::vector<RecordPtr>& Items() const { return items_; }

 private:
  void RemoveAll() {
    // The records must be flagged before the list lets go of them, because item objects and
    // enumerators may hold them longer. Their entries in views_ stay until the objects go, which
    // is why Find checks the flag.
    for (auto& r : items_) r->removed = true;
    items_.clear();
    byOperand_.Clear();
    unhashed_ = 0;
  }
  // Where a live record stands in items_ (kept in adding order); npos when not there.
  size_t PositionOf(const ItemRecord* r) const {
    // The binary search relies on ascending seq, which appending with a growing counter and
    // erasing in place both keep. With seqs 1, 2, 4, 5, looking for 4 gives position 2.
    auto it = std::lower_bound(items_.begin(), items_.end(), r->seq,
                               [](const RecordPtr& x, uint64_t seq) { return x->seq < seq; });
    if (it != items_.end() && it->get() == r) return static_cast<size_t>(it - items_.begin());
    // Reached when the search did not land on this very record; the scan settles by pointer
    // whether it is in the list at all.
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k].get() == r) return k;
    return npos;
  }
  // The first item (in adding order) that monitors `operand`; npos for none.
  size_t FirstMonitoring(const std::wstring& operand) const {
    const ItemRecord* first = nullptr;
    // The index is trusted only if no record had to be left out of it. Its candidates are compared
    // again with SameText, and the lowest seq wins, so the answer does not depend on the order in
    // which they come.
    const bool hashed = unhashed_ == 0 && byOperand_.Candidates(operand, [&](const ItemRecord* r) {
      if (!r->removed && (!first || r->seq < first->seq) && SameText(r->Operand(), operand))
        first = r;
    });
    if (hashed) return first ? PositionOf(first) : npos;
    // Used when the index cannot answer. The list is in adding order, so the first match is also
    // the earliest item.
    for (size_t k = 0; k < items_.size(); ++k)
      if (SameText(items_[k]->Operand(), operand)) return k;
    return npos;
  }
  // Turns an item object, an operand string or a number into a position in items_. A key that
  // matches nothing is refused, so callers can use the result as an index without a check.
  size_t Find(const VARIANT& key, const wchar_t* member) {
    if (key.vt == VT_DISPATCH) {
      auto it = views_.find(key.pdispVal);
      // The pointer serves as a map key and is never called through, so a foreign object or a null
      // is simply not found. The record behind an entry is alive because its item object holds it.
      const size_t k = it == views_.end() || it->second->removed ? npos : PositionOf(it->second);
      if (k == npos)
        Refuse(kErrNotFound,
               std::wstring(member) + L": the object is not an item of this data server");
      return k;
    }
    if (key.vt == VT_BSTR) {
      // A null BSTR counts as an empty string. The length comes from the BSTR itself, not from a
      // terminator.
      const std::wstring operand =
          key.bstrVal ? std::wstring(key.bstrVal, SysStringLen(key.bstrVal)) : L"";
      const size_t k = FirstMonitoring(operand);
      if (k == npos)
        Refuse(kErrNotFound, std::wstring(member) + L": no item monitors '" + operand + L"'");
      return k;
    }
    VARIANT n;
    VariantInit(&n);
    // Strings were dealt with above, so "2" is looked up as an operand and never as an index. The
    // conversion goes into a separate variant, which leaves the caller's key unchanged.
    if (FAILED(ChangeVariantType(&n, key, VT_I4)))
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": the key must be a number, an operand string or an item");
    const LONG index = n.lVal;
    // Positions count from 0: with 3 items, 0 to 2 are accepted.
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
  // The common end of Add, AddString and AddData. The rate is checked before anything changes, so
  // a refused item leaves the server as it was.
  void AddRecord(Call& c, RecordPtr r) {
    if (r->updateRate < 0) Refuse(kErrInvalidArg, L"Add: the update rate must not be negative");
    r->monitoring = monitoring_;
    // A number used up by a failed add leaves a gap, which does no harm because only the order of
    // the numbers matters.
    r->seq = ++nextSeq_;
    items_.push_back(r);
    try {
      // A false result means that the index cannot hold this operand; the count then sends
      // FirstMonitoring to the full scan. If the call throws, the record is taken off the list
      // again so that list and index agree.
      if (!byOperand_.Add(r->Operand(), r.get())) ++unhashed_;
    } catch (...) {
      items_.pop_back();
      throw;
    }
    // fetch_add returns the old value, so the first item gets 1. Relaxed order is enough because
    // the numbers need only be unique and guard no other data.
    r->dataUid = g_nextDataUid.fetch_add(1, std::memory_order_relaxed) + 1;
    c.RetDispatch(ViewOf(r));
  }
  RecordPtr Record(const std::wstring& operand, const wchar_t* member) {
    int first, count;
    Tag& t = ResolveOperand(s_->project, operand, &first, &count, member);
    std::wstring name;
    int index = -1;
    // The resolved range does not show whether an element was named: for an array of one, "A" and
    // "A[0]" cover the same element but need index -1 and 0. That is why the operand is parsed as
    // well.
    ParseOperand(operand, &name, &index);
    auto r = std::make_shared<ItemRecord>();
    // Taken from the tag and not from the caller's text, so the operand shows the project's
    // spelling.
    r->tag = t.name;
    r->index = index;
    r->tagUid = t.uid;
    return r;
  }

  void GetItem(Call& c) { c.RetDispatch(ViewOf(items_[Find(c.Var(0), L"Item")])); }
  // Copying the reference adds a count, and Detach gives that count to the caller while the server
  // keeps its own.
  void GetController(Call& c) { c.RetDispatch(ComRef<IDispatch>(controller_).Detach()); }
  void GetCount(Call& c) { c.RetI4(static_cast<LONG>(items_.size())); }
  void GetNewEnum(Call& c);
  void GetMonitoring(Call& c) { c.RetBool(monitoring_); }
  // Overwrites the setting of each present item and becomes the starting value for later ones. An
  // item can still be switched on its own afterwards.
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
    // The index entry must go while the record is surely alive: the erase below may drop the last
    // reference to it and leave r dangling.
    byOperand_.Remove(r.Operand(), &r);
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(k));
  }
  void RemoveAllItems(Call&) { RemoveAll(); }
  // Returns at once as soon as one monitored item is found; the timeout is checked for its sign
  // and not used otherwise.
  void WaitForData(Call& c) {
    if (c.I4(0) < 0) Refuse(kErrInvalidArg, L"WaitForData: the timeout must not be negative");
    for (auto& r : items_)
      if (r->monitoring) return;
    Refuse(kErrState, L"WaitForData: no item of this data server is monitored");
  }
  void AddString(Call& c) {
    NeedConnected(L"AddString");
    RecordPtr r = Record(c.Str(1), L"AddString");
    // The result can be used without a null check because Record has just resolved this tag and
    // stored its name.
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
    // -1 means the whole tag. For a dimension of 10 the accepted range is -1 to 9; a scalar has
    // dimension 0, so it takes nothing but -1.
    if (element < -1 || (element >= 0 && element >= t->dim))
      Refuse(kErrInvalidArg,
             L"AddData: element " + to_wstring(element) + L" is not in tag '" + t->name + L"'");
    // The tag and element are turned back into operand text so that all three adding methods build
    // their records in one place.
    RecordPtr r =
        Record(element < 0 ? t->name : t->name + L"[" + to_wstring(element) + L"]", L"AddData");
    r->cookie = c.I4(0);
    r->updateRate = c.I4(3);
    AddRecord(c, r);
  }

  // The largest size_t, which no position in items_ can reach.
  static constexpr size_t npos = static_cast<size_t>(-1);

  ComRef<IDispatch> controller_;
  std::shared_ptr<ProjectState> s_;
  std::vector<RecordPtr> items_;      // in adding order (ascending seq)
  TextIndex<ItemRecord*> byOperand_;  // the records of items_ by operand
  size_t unhashed_ = 0;               // records of items_ whose operand it cannot hold
  // Neither side is owned. An entry stays valid because the item object removes it in its
  // destructor and holds the record until then.
  std::unordered_map<IDispatch*, ItemRecord*> views_;  // live item objects
  uint64_t nextSeq_ = 0;
  bool monitoring_ = true;
  bool disconnected_ = false;
};

// Walks a copy of the list taken when it was made, so adding or removing items during a loop does
// not disturb it. Items removed meanwhile are still delivered, but their tag members refuse. The
// server is held because ViewOf makes the objects.
class ItemEnum : public RefCounted<IEnumVARIANT> {
 public:
  ItemEnum(DataServer* server, std::vector<RecordPtr> items, size_t pos)
      : server_(ComRef<DataServer>::Share(server)), items_(std::move(items)), pos_(pos) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
      *ppv = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (celt == 0) return S_OK;
    if (!rgVar) return E_POINTER;
    // COM lets the caller leave out the count for a single item only; with more, a short result
    // could not be told apart from a full one.
    if (celt > 1 && !fetched) return E_INVALIDARG;
    ULONG got = 0;
    // An exception must not cross a COM interface, so running out of memory becomes an HRESULT,
    // after the variants already filled are released.
    try {
      while (got < celt && pos_ < items_.size()) {
        IDispatch* item = server_->ViewOf(items_[pos_]);
        // The caller's slots may be uninitialised, so they are initialised and not cleared. Each
        // then takes over the reference that ViewOf returned.
        VariantInit(&rgVar[got]);
        rgVar[got].vt = VT_DISPATCH;
        rgVar[got].pdispVal = item;
        ++got;
        ++pos_;
      }
    } catch (const std::bad_alloc&) {
      for (ULONG k = 0; k < got; ++k) VariantClear(&rgVar[k]);
      return E_OUTOFMEMORY;
    }
    if (fetched) *fetched = got;
    // With 5 items and requests of 3, the first call gives 3 and S_OK, the second gives 2 and
    // S_FALSE, which ends the loop.
    return got == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    // pos_ never passes the end, so the subtraction cannot wrap. Skipping 4 with 2 left stops at
    // the end and returns S_FALSE.
    const size_t left = items_.size() - pos_;
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  // The copy starts at the same position in the same list and then moves on independently.
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** pp) override {
    if (!pp) return E_POINTER;
    *pp = new ItemEnum(server_.Get(), items_, pos_);
    return S_OK;
  }

 private:
  ComRef<DataServer> server_;
  std::vector<RecordPtr> items_;
  size_t pos_;
};

void DataServer::GetNewEnum(Call& c) {
  c.RetUnknown(static_cast<IEnumVARIANT*>(new ItemEnum(this, items_, 0)));
}

DataItem::DataItem(DataServer* server, RecordPtr record)
    : server_(ComRef<DataServer>::Share(server)), r_(std::move(record)) {}

DataItem::~DataItem() {
  // The record may not point here if ViewOf failed before registering this object. server_ is
  // released after this body, so the server is still there to be told.
  if (r_->view == static_cast<IDispatch*>(this)) {
    r_->view = nullptr;
    server_->ViewGone(this);
  }
}

ProjectState& DataItem::S() { return server_->State(); }

Tag& DataItem::Target(int* first, int* count, const wchar_t* member) {
  // Must come first: the tag of a removed item usually still exists, so the operand alone would
  // resolve without complaint.
  if (r_->removed)
    Refuse(kErrState, std::wstring(member) + L": the item for '" + r_->Operand() +
                          L"' was removed from its data server");
  return ResolveOperand(S().project, r_->Operand(), first, count, member);
}

void DataItem::GetDataServer(Call& c) { c.RetDispatch(ComRef<DataServer>(server_).Detach()); }

// Works on a raw image: the present value is converted to bytes or words, the caller's part is
// laid over it, and the whole is converted back and stored. A partial write thus keeps the rest,
// and a refused call changes nothing.
void DataItem::WriteRawValue(Call& c) {
  const wchar_t* m = L"WriteRawValue";
  int f, n;
  Tag& t = Target(&f, &n, m);
  NeedWritable(t, m);
  const VARIANT& v = c.Var(0);
  if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF) || !v.parray)
    Refuse(kErrInvalidArg,
           L"WriteRawValue: the value must be an array of bytes or of 32-bit words");
  SAFEARRAY* a = v.parray;
  VARTYPE elem = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
  // If the variant names no element type, the array itself is asked for it.
  if (elem == VT_EMPTY && FAILED(SafeArrayGetVartype(a, &elem)))
    Refuse(kErrInvalidArg, L"WriteRawValue: the array's element type is unknown");
  const bool bytes = elem == VT_I1 || elem == VT_UI1;
  const bool words = elem == VT_I4 || elem == VT_UI4 || elem == VT_INT || elem == VT_UINT;
  // The element size is checked too because SafeArrayGetElement writes that many bytes into the
  // local b or w below.
  if ((!bytes && !words) || SafeArrayGetDim(a) != 1 || SafeArrayGetElemsize(a) != (bytes ? 1u : 4u))
    Refuse(kErrInvalidArg,
           L"WriteRawValue: the value must be a one-dimensional array of bytes (VT_I1, VT_UI1) "
           L"or 32-bit words (VT_I4, VT_UI4)");
  LONG lo = 0, hi = -1;
  if (FAILED(SafeArrayGetLBound(a, 1, &lo)) || FAILED(SafeArrayGetUBound(a, 1, &hi)))
    Refuse(kErrInvalidArg, L"WriteRawValue: the array's bounds cannot be read");
  const LONG offset = c.I4(1);
  // Computed in 64 bits, since the difference of two LONG bounds, or the sum with the offset,
  // could overflow. An empty array has hi = lo - 1 and so length 0.
  const long long length = static_cast<long long>(hi) - lo + 1;
  const Element* current = &t.elements[static_cast<size_t>(f)];
  if (bytes) {
    std::vector<uint8_t> image = RawBytes(t.type, current, n);
    if (offset < 0 || offset + length > static_cast<long long>(image.size()))
      Refuse(kErrInvalidArg, L"WriteRawValue: " + to_wstring(length) + L" bytes at offset " +
                                 to_wstring(offset) + L" do not fit in " + r_->Operand() + L" (" +
                                 to_wstring(image.size()) + L" bytes)");
    // The lower bound need not be 0. With bounds 1 to 2 and offset 4, the bytes go to image[4] and
    // image[5].
    for (LONG i = lo; i <= hi; ++i) {
      uint8_t b = 0;
      SafeArrayGetElement(a, &i, &b);
      image[static_cast<size_t>(offset + (i - lo))] = b;
    }
    Store(t, f, ElementsFromBytes(t.type, image, n));
  } else {
    std::vector<int32_t> image = RawWords(t.type, current, n);
    // Here offset and length count 32-bit words, not bytes.
    if (offset < 0 || offset + length > static_cast<long long>(image.size()))
      Refuse(kErrInvalidArg, L"WriteRawValue: " + to_wstring(length) + L" words at offset " +
                                 to_wstring(offset) + L" do not fit in " + r_->Operand() + L" (" +
                                 to_wstring(image.size()) + L" words)");
    for (LONG i = lo; i <= hi; ++i) {
      int32_t w = 0;
      SafeArrayGetElement(a, &i, &w);
      image[static_cast<size_t>(offset + (i - lo))] = w;
    }
    Store(t, f, ElementsFromWords(t.type, image, n));
  }
}

const std::vector<Member<DataItem>>& DataItem::Table() {
  using I = DataItem;
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // Built once, on the first call. A getter and setter pair shares one dispatch id and differs in
  // its flag, and a method with several arguments joins its VTS strings by literal concatenation.
  static const std::vector<Member<I>> t = {
      {L"BaseTagUId", 1, G, "", &I::GetBaseTagUId},
      {L"BaseTagComment", 2, G, "", &I::GetBaseTagComment},
      {L"BaseTagComment", 2, P, VTS_BSTR, &I::PutBaseTagComment},
      {L"BitLength", 3, G, "", &I::GetBitLength},
      {L"BitOffset", 4, G, "", &I::GetBitOffset},
      {L"BoolValue", 5, G, "", &I::GetBoolValue},
      {L"ByteLength", 6, G, "", &I::GetByteLength},
      {L"ByteOffset", 7, G, "", &I::GetByteOffset},
      {L"Comment", 8, G, "", &I::GetComment},
      {L"Comment", 8, P, VTS_BSTR, &I::PutComment},
      {L"Cookie", 9, G, "", &I::GetCookie},
      {L"Cookie", 9, P, VTS_I4, &I::PutCookie},
      {L"DataServer", 10, G, "", &I::GetDataServer},
      {L"DataValid", 11, G, "", &I::GetDataValid},
      {L"ErrorStatus", 12, G, "", &I::GetErrorStatus},
      {L"Forced", 13, G, "", &I::GetForced},
      {L"ForceValueString", 14, G, VTS_I4, &I::GetForceValueString},
      {L"FormattedOperandString", 15, G, "", &I::GetOperand},
      {L"FormattedValueString", 16, G, VTS_I4, &I::GetFormattedValue},
      {L"IsAtomic", 17, G, "", &I::GetIsAtomic},
      {L"IsCommentable", 18, G, "", &I::GetIsCommentable},
      {L"IsIndirect", 19, G, "", &I::GetIsIndirect},
      {L"IsString", 20, G, "", &I::GetIsString},
      {L"Monitoring", 21, G, "", &I::GetMonitoring},
      {L"Monitoring", 21, P, VTS_BOOL, &I::PutMonitoring},
      {L"Qualifier", 22, G, "", &I::GetQualifier},
      {L"RawForceValue", 23, G, VTS_PVARIANT, &I::GetRawForceValue},
      {L"RawValue", 24, G, "", &I::GetRawValue},
      {L"TagUId", 25, G, "", &I::GetTagUId},
      {L"DataUId", 30, G, "", &I::GetDataUId},
      {L"CoerceChange", 50, M, "", &I::CoerceChange},
      {L"WriteRawValue", 51, M, VTS_VARIANT VTS_I4, &I::WriteRawValue},
      {L"WriteBoolValue", 52, M, VTS_BOOL VTS_I4, &I::WriteBoolValue},
  };
  return t;
}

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
  // The new object's first reference goes to the caller, who must release it.
  return new DataServer(controller, std::move(state));
}

}  // namespace vardel_sim
