// The data item: one tag, or one element of it, on a data server.
#include <algorithm>
#include <utility>

#include "sim/DataServer.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

class DataItem : public DispatchObject<DataItem> {
 public:
  DataItem(ItemHost* server, RecordPtr record);
  ~DataItem() override;
  static const std::vector<Member<DataItem>>& Table();
  ProjectLock Hold() { return ProjectLock(S().lock); }
  HRESULT Gate(const wchar_t* member, WORD kind) { return S().Gate(L"DataItem", member, kind); }

 private:
  ProjectState& S();
  // The item's values as its sample shows them (DataServer.cpp).
  const Element* Shown(const Tag& t, int count) { return server_->Sampled(*r_, t, count); }
  // The tag and range of the item; refused once removed or when the tag is gone.
  Tag& Target(int* first, int* count, const wchar_t* member);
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

  void GetBaseTagUId(Call& c) { c.RetI4(r_->tagUid); }
  void GetBaseTagComment(Call& c) {
    int f, n;
    c.RetStr(Target(&f, &n, L"BaseTagComment").comment);
  }
  void PutBaseTagComment(Call& c) {
    int f, n;
    Target(&f, &n, L"BaseTagComment").comment = Storable(c.Str(0), L"BaseTagComment");
    S().dirty = true;
  }
  void GetBitLength(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"BitLength");
    c.RetI4(t.type == DataType::Bool && n == 1 ? 1 : n * ElementBytes(t.type) * 8);
  }
  void GetBitOffset(Call& c) {
    int f, n;
    Target(&f, &n, L"BitOffset");
    c.RetI4(0);
  }
  void GetBoolValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"BoolValue");
    NeedReadable(t, L"BoolValue");
    if (n != 1 || t.type == DataType::String)
      Refuse(kErrInvalidArg, L"BoolValue: " + r_->Operand() + L" is not a single number");
    const Element& e = *Shown(t, n);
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
    c.RetI4(f * ElementBytes(t.type));
  }
  void GetComment(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"Comment");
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
  // 0 when valid; 1 once removed or the tag is gone; an invalid event's status.
  int32_t Status() {
    if (r_->removed || !FindTag(S().project, r_->tag)) return 1;
    server_->Refresh(*r_);
    return r_->errorStatus;
  }
  void GetDataValid(Call& c) { c.RetBool(Status() == 0); }
  void GetErrorStatus(Call& c) { c.RetI4(Status()); }
  void GetForced(Call& c) {
    int f, n;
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
    const Element* values = Shown(t, n);
    const bool asArray = r_->index < 0 && t.dim > 0;
    const bool cut = t.type == DataType::String && r_->maxLength > 0;
    if (!asArray && !cut) {
      c.RetStr(FormatElement(t.type, *values, style));
      return;
    }
    // The sample in a tag of the item's shape, cut to the AddString length.
    Tag shown;
    shown.type = t.type;
    shown.elements.assign(static_cast<size_t>(n), Element());
    std::copy(values, values + n, shown.elements.begin());
    if (cut)
      for (Element& e : shown.elements)
        if (e.s.size() > static_cast<size_t>(r_->maxLength))
          e.s.resize(static_cast<size_t>(r_->maxLength));
    c.RetStr(FormatElements(shown, 0, n, asArray, style));
  }
  void GetIsAtomic(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"IsAtomic");
    c.RetBool(n == 1 && (t.dim == 0 || r_->index >= 0) && t.type != DataType::String);
  }
  void GetIsCommentable(Call& c) { c.RetBool(true); }
  void GetIsIndirect(Call& c) { c.RetBool(false); }
  void GetIsString(Call& c) {
    int f, n;
    c.RetBool(Target(&f, &n, L"IsString").type == DataType::String);
  }
  void GetMonitoring(Call& c) { c.RetBool(r_->monitoring); }
  void PutMonitoring(Call& c) {
    const bool was = r_->monitoring;
    r_->monitoring = c.Bool(0);
    if (!was) server_->MonitoringSwitched(*r_);
  }
  void GetQualifier(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"Qualifier");
    std::wstring q = TypeName(t.type);
    if (t.dim > 0 && r_->index < 0) q += L"[" + to_wstring(t.dim) + L"]";
    c.RetStr(q);
  }
  void GetRawForceValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"RawForceValue");
    std::vector<Element> forced(static_cast<size_t>(n));
    std::vector<int32_t> mask;
    if (t.force) forced[0] = *t.force;
    const std::vector<int32_t> values = RawWords(t.type, forced.data(), n);
    mask.assign(values.size(), t.force ? -1 : 0);
    ScopedVariant maskV, valueV;
    WordArray(mask, maskV.Get());
    WordArray(values, valueV.Get());
    VARIANT& out = c.PVar(0);
    VariantClear(&out);
    out = maskV.Detach();
    c.RetVariant(*valueV);
  }
  void GetRawValue(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"RawValue");
    NeedReadable(t, L"RawValue");
    ScopedVariant v;
    WordArray(RawWords(t.type, Shown(t, n), n), v.Get());
    c.RetVariant(*v);
  }
  void GetTagUId(Call& c) { c.RetI4(r_->tagUid); }
  // The rate the item is sampled at: the one asked for, raised to the minimum.
  void GetUpdateRate(Call& c) { c.RetI4(r_->rate); }
  void GetDataUId(Call& c) { c.RetI4(r_->dataUid); }
  // The time on the clock (ms) of the sample the item shows now, taken first
  // if one is due: every change the client sees carries its time.
  void GetSampleTime(Call& c) {
    int f, n;
    Tag& t = Target(&f, &n, L"SampleTime");
    Shown(t, n);
    ScopedVariant v;
    v->vt = VT_R8;
    v->dblVal = static_cast<double>(r_->sampleAt);
    c.RetVariant(*v);
  }
  void CoerceChange(Call&) {
    int f, n;
    Target(&f, &n, L"CoerceChange");
  }
  void Store(Tag& t, int first, const std::vector<Element>& values) {
    S().ValuesChanging(&t);
    for (size_t k = 0; k < values.size(); ++k) {
      Element& e = t.elements[static_cast<size_t>(first) + k];
      const std::wstring comment = e.comment;
      e = values[k];
      e.comment = comment;
    }
    S().dirty = true;
    S().ValuesChanged(&t);
    server_->WrittenThrough(*r_);
  }
  void WriteRawValue(Call& c);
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
      S().ValuesChanging(&t);
      t.elements[static_cast<size_t>(f + bit)].i = value ? 1 : 0;
      S().dirty = true;
      S().ValuesChanged(&t);
      server_->WrittenThrough(*r_);
      return;
    }
    if (t.type == DataType::Real || t.type == DataType::String || n != 1)
      Refuse(kErrInvalidArg, L"WriteBoolValue: " + r_->Operand() + L" is " + TypeName(t.type) +
                                 (n != 1 ? L"[]" : L"") + L", not a BOOL or a single integer");
    const int width = ElementBytes(t.type) * 8;
    if (bit < 0 || bit >= width)
      Refuse(kErrInvalidArg, L"WriteBoolValue: bit " + to_wstring(bit) + L" is outside a " +
                                 TypeName(t.type) + L" (0.." + to_wstring(width - 1) + L")");
    S().ValuesChanging(&t);
    Element& e = t.elements[static_cast<size_t>(f)];
    uint32_t bits = static_cast<uint32_t>(e.i);
    bits = value ? (bits | (1u << bit)) : (bits & ~(1u << bit));
    if (width == 8)
      e.i = static_cast<int8_t>(bits & 0xFFu);
    else if (width == 16)
      e.i = static_cast<int16_t>(bits & 0xFFFFu);
    else
      e.i = static_cast<int32_t>(bits);
    S().dirty = true;
    S().ValuesChanged(&t);
    server_->WrittenThrough(*r_);
  }

  ComRef<IDispatch> keep_;  // the data server, alive while its item is
  ItemHost* server_;
  RecordPtr r_;
};

DataItem::DataItem(ItemHost* server, RecordPtr record)
    : keep_(ComRef<IDispatch>::Share(server->Dispatch())), server_(server), r_(std::move(record)) {}

DataItem::~DataItem() {
  if (r_->view == static_cast<IDispatch*>(this)) {
    r_->view = nullptr;
    server_->ViewGone(this);
  }
}

ProjectState& DataItem::S() { return server_->State(); }

Tag& DataItem::Target(int* first, int* count, const wchar_t* member) {
  if (r_->removed)
    Refuse(kErrState, std::wstring(member) + L": the item for '" + r_->Operand() +
                          L"' was removed from its data server");
  return ResolveOperand(S().project, r_->Operand(), first, count, member);
}

void DataItem::GetDataServer(Call& c) { c.RetDispatch(ComRef<IDispatch>(keep_).Detach()); }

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
  if (elem == VT_EMPTY && FAILED(SafeArrayGetVartype(a, &elem)))
    Refuse(kErrInvalidArg, L"WriteRawValue: the array's element type is unknown");
  const bool bytes = elem == VT_I1 || elem == VT_UI1;
  const bool words = elem == VT_I4 || elem == VT_UI4 || elem == VT_INT || elem == VT_UINT;
  if ((!bytes && !words) || SafeArrayGetDim(a) != 1 || SafeArrayGetElemsize(a) != (bytes ? 1u : 4u))
    Refuse(kErrInvalidArg,
           L"WriteRawValue: the value must be a one-dimensional array of bytes (VT_I1, VT_UI1) "
           L"or 32-bit words (VT_I4, VT_UI4)");
  LONG lo = 0, hi = -1;
  if (FAILED(SafeArrayGetLBound(a, 1, &lo)) || FAILED(SafeArrayGetUBound(a, 1, &hi)))
    Refuse(kErrInvalidArg, L"WriteRawValue: the array's bounds cannot be read");
  const LONG offset = c.I4(1);
  const long long length = static_cast<long long>(hi) - lo + 1;
  const Element* current = &t.elements[static_cast<size_t>(f)];
  if (bytes) {
    std::vector<uint8_t> image = RawBytes(t.type, current, n);
    if (offset < 0 || offset + length > static_cast<long long>(image.size()))
      Refuse(kErrInvalidArg, L"WriteRawValue: " + to_wstring(length) + L" bytes at offset " +
                                 to_wstring(offset) + L" do not fit in " + r_->Operand() + L" (" +
                                 to_wstring(image.size()) + L" bytes)");
    for (LONG i = lo; i <= hi; ++i) {
      uint8_t b = 0;
      SafeArrayGetElement(a, &i, &b);
      image[static_cast<size_t>(offset + (i - lo))] = b;
    }
    Store(t, f, ElementsFromBytes(t.type, image, n));
  } else {
    std::vector<int32_t> image = RawWords(t.type, current, n);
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
      {L"UpdateRate", 31, G, "", &I::GetUpdateRate},
      {L"SampleTime", 32, G, "", &I::GetSampleTime},
      {L"CoerceChange", 50, M, "", &I::CoerceChange},
      {L"WriteRawValue", 51, M, VTS_VARIANT VTS_I4, &I::WriteRawValue},
      {L"WriteBoolValue", 52, M, VTS_BOOL VTS_I4, &I::WriteBoolValue},
  };
  return t;
}

}  // namespace

IDispatch* NewDataItem(ItemHost* server, RecordPtr record) {
  return new DataItem(server, std::move(record));
}

}  // namespace vardel_sim
