// The root services object: opens, creates, converts and copies projects.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/ascii.h"
#include "sim/Objects.h"
#include "sim/VardelSimulator.h"

namespace vardel_sim {

// The result is one above the highest uid now present, so gaps are not refilled: uids 1, 2 and 5
// give 6. An empty project gives 1, because top starts at 0. Nothing is reserved, so a second call
// before the new tag is stored returns the same number.
int32_t ProjectState::NextTagUid() const {
  int32_t top = 0;
  for (const Tag& t : project.tags) top = std::max(top, t.uid);
  return top + 1;
}

Tag* FindTag(Project& p, const std::wstring& name) { return p.tags.Find(name); }

Bus* FindBus(Project& p, const std::wstring& name) { return p.buses.Find(name); }

// The binary search answers quickly while the tags stand in uid order. If it misses, the scan
// still finds a tag that is out of order, so an unknown uid costs a full pass before null comes
// back. The pointer leads into p.tags and is good only as long as that element stays in place.
Tag* FindTagByUid(Project& p, int32_t uid) {
  auto& tags = p.tags;
  auto it = std::lower_bound(tags.begin(), tags.end(), uid,
                             [](const Tag& t, int32_t u) { return t.uid < u; });
  if (it != tags.end() && it->uid == uid) return &*it;
  for (Tag& t : tags)
    if (t.uid == uid) return &t;
  return nullptr;
}

// Splits an operand into name and index: "Tank" gives -1, meaning the whole tag, and "Tank[12]"
// gives 12. In the indexed form the name is checked last, after both outputs are written, so
// callers must go by the return value and not by the outputs.
bool ParseOperand(const std::wstring& text, std::wstring* tag, int* index) {
  const size_t open = text.find(L'[');
  if (open == std::wstring::npos) {
    if (!IsIdentifier(text)) return false;
    *tag = text;
    *index = -1;
    return true;
  }
  // With "T[3]" open is 1 and the size 4, so 3 > 3 is false and parsing goes on; "T[]" gives 3 > 2
  // and is turned down. back() is valid because a bracket was found, so the text is not empty.
  if (text.back() != L']' || open + 2 > text.size() - 1) return false;
  const std::wstring digits = text.substr(open + 1, text.size() - open - 2);
  // Five digits cap the index at 99999, which keeps std::stoi below from overflowing.
  if (digits.empty() || digits.size() > 5) return false;
  for (wchar_t c : digits)
    if (c < L'0' || c > L'9') return false;
  *tag = text.substr(0, open);
  *index = std::stoi(digits);
  return IsIdentifier(*tag);
}

// Maps the operand to a run of elements, starting at first and count long. Refuse throws, so past
// each check the code can rely on a parsed name and an existing tag. The member text serves only
// to prefix the error message.
Tag& ResolveOperand(Project& p, const std::wstring& operand, int* first, int* count,
                    const std::wstring& member) {
  std::wstring name;
  int index;
  if (!ParseOperand(operand, &name, &index))
    Refuse(kErrInvalidArg, member + L": '" + operand + L"' is not a tag operand (Tag or Tag[i])");
  Tag* t = FindTag(p, name);
  if (!t)
    Refuse(kErrNotFound,
           member + L": there is no tag '" + name + L"' in controller '" + p.name + L"'");
  if (index < 0) {
    *first = 0;
    *count = static_cast<int>(t->elements.size());
  } else {
    // A dim of 0 marks a tag that is no array, so even "[0]" is refused on it. With dim 10 the
    // indexes 0 to 9 pass and 10 is refused.
    if (t->dim == 0) Refuse(kErrInvalidArg, member + L": tag '" + t->name + L"' is not an array");
    if (index >= t->dim)
      Refuse(kErrInvalidArg, member + L": index " + std::to_wstring(index) + L" is outside " +
                                 t->name + L"[0.." + std::to_wstring(t->dim - 1) + L"]");
    *first = index;
    *count = 1;
  }
  return *t;
}

void Refuse(int32_t scode, const std::wstring& text) { throw Error(scode, text); }

std::wstring Storable(const std::wstring& text, const std::wstring& member) {
  std::wstring why;
  if (!StorableText(text, &why)) Refuse(kErrInvalidArg, member + L": " + why);
  return text;
}

std::wstring Identifier(const std::wstring& text, const std::wstring& member) {
  if (!IsIdentifier(text))
    Refuse(kErrInvalidArg, member + L": " + QuotedExcerpt(text) +
                               L" is not an identifier (letters, digits and _, at most 40)");
  return text;
}

// The array is built under a scoped owner and handed to v once it is complete, so an exception
// midway frees it and leaves v untouched. VariantInit releases nothing, so v must not own a value
// on entry.
void StringArray(const std::vector<std::wstring>& items, VARIANT* v) {
  ScopedSafeArray a(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size())));
  if (!a) throw std::bad_alloc();
  for (size_t k = 0; k < items.size(); ++k) {
    // The array keeps its own copy of the string.
    const ScopedBstr b(SysAllocStringLen(items[k].data(), static_cast<UINT>(items[k].size())));
    LONG index = static_cast<LONG>(k);
    if (!b.Get() || FAILED(SafeArrayPutElement(a.Get(), &index, b.Get()))) throw std::bad_alloc();
  }
  VariantInit(v);
  v->vt = VT_ARRAY | VT_BSTR;
  v->parray = a.Detach();
}

// The elements are 32-bit VT_I4 values, whatever the name suggests. Ownership and the demand on v
// are as in StringArray.
void WordArray(const std::vector<int32_t>& items, VARIANT* v) {
  ScopedSafeArray a(SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(items.size())));
  if (!a) throw std::bad_alloc();
  for (size_t k = 0; k < items.size(); ++k) {
    LONG index = static_cast<LONG>(k);
    LONG value = items[k];
    if (FAILED(SafeArrayPutElement(a.Get(), &index, &value))) throw std::bad_alloc();
  }
  VariantInit(v);
  v->vt = VT_ARRAY | VT_I4;
  v->parray = a.Detach();
}

namespace {

// Shared by every root object, whatever thread it runs on.
std::atomic<int32_t> g_controllerUid{0};

// Each state made here starts with the communication path stored in its project. That value is
// read from state->project, because the parameter has already been moved from.
std::shared_ptr<ProjectState> StateFor(Project project, const std::wstring& path) {
  auto state = std::make_shared<ProjectState>();
  state->project = std::move(project);
  state->filePath = path;
  state->currentCommPath = state->project.projectCommPath;
  // fetch_add returns the old value, so the first controller gets 1. Relaxed order is enough: the
  // numbers must be distinct, but they guard no other data.
  state->uid = g_controllerUid.fetch_add(1, std::memory_order_relaxed) + 1;
  return state;
}

// The project in the file at `path`, with the file's stamp taken before it
// is read: a change made while reading counts as one made after.
std::shared_ptr<ProjectState> OpenedState(const std::wstring& path) {
  const vardel_format::FileStamp stamp = vardel_format::StampOf(path);
  auto state = StateFor(LoadProjectFile(path), path);
  state->fileStamp = stamp;
  return state;
}

// The file name without folders and extension, made into an identifier.
std::wstring StemName(const std::wstring& path) {
  // For "C:\jobs\2nd line.x" the stem is "2nd line", which becomes "2nd_line" and finally
  // "P2nd_line". Both slash directions count as separators.
  size_t start = path.find_last_of(L"/\\");
  start = start == std::wstring::npos ? 0 : start + 1;
  std::wstring stem = path.substr(start);
  const size_t dot = stem.rfind(L'.');
  // A dot in first place is kept as part of the name, so ".abc" does not shrink to nothing but
  // ends up as "_abc".
  if (dot != std::wstring::npos && dot > 0) stem.erase(dot);
  std::wstring name;
  for (wchar_t c : stem) {
    const bool ok =
        (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
    name.push_back(ok ? c : L'_');
  }
  // The prefix goes in before the cut, so the length limit holds for the finished name. A path
  // ending in a separator leaves an empty stem and yields "P".
  if (name.empty() || (name[0] >= L'0' && name[0] <= L'9')) name.insert(name.begin(), L'P');
  if (name.size() > static_cast<size_t>(kMaxNameLength)) name.resize(kMaxNameLength);
  return name;
}

class Services : public DispatchObject<Services> {
 public:
  Services() {
    type_->vt = VT_I4;
    type_->lVal = 0;
  }

  // The code string holds one character per argument, in the order the handlers number them from
  // 0. DispatchCore::Check takes its length as the required argument count, so a change to a
  // handler's arguments must be made here too.
  static const std::vector<Member<Services>>& Table() {
    static const std::vector<Member<Services>> t = {
        {L"Open", 100, DISPATCH_METHOD, VTS_BSTR, &Services::Open},
        {L"Create", 101, DISPATCH_METHOD, VTS_BSTR VTS_I4, &Services::Create},
        {L"ProcessorTypeFromVDT", 102, DISPATCH_METHOD, VTS_BSTR, &Services::ProcessorTypeFromVDT},
        {L"GetType", 103, DISPATCH_METHOD, "", &Services::GetType},
        {L"SetType", 104, DISPATCH_METHOD, VTS_VARIANT, &Services::SetType},
        {L"IsInterfaceVersionSupported", 105, DISPATCH_METHOD, VTS_I4,
         &Services::IsInterfaceVersionSupported},
        {L"Convert", 110, DISPATCH_METHOD, VTS_BSTR VTS_BSTR, &Services::Convert},
        {L"OpenCopyOf", 111, DISPATCH_METHOD, VTS_BSTR VTS_BOOL, &Services::OpenCopyOf},
        {L"CheckGlobalAccessRights", 112, DISPATCH_METHOD, VTS_I4,
         &Services::CheckGlobalAccessRights},
        {L"OpenEx", 120, DISPATCH_METHOD, VTS_BSTR VTS_I4 VTS_PI4, &Services::OpenEx},
        {L"SaveRecoveryFileAs", 121, DISPATCH_METHOD, VTS_BSTR VTS_BSTR,
         &Services::SaveRecoveryFileAs},
        {L"GetInfoFromVDXFile", 122, DISPATCH_METHOD,
         VTS_BSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR
             VTS_PBSTR VTS_PBSTR,
         &Services::GetInfoFromVDXFile},
        {L"LoginUser", 123, DISPATCH_METHOD, VTS_BOOL VTS_PBSTR, &Services::LoginUser},
        {L"LoginUserWithToken", 124, DISPATCH_METHOD, VTS_BSTR VTS_BOOL VTS_PBSTR,
         &Services::LoginUserWithToken},
        {L"SetTypeEx", 125, DISPATCH_METHOD, VTS_VARIANT VTS_BOOL, &Services::SetTypeEx},
    };
    return t;
  }

 private:
  void Open(Call& c) { c.RetDispatch(NewController(OpenedState(c.Str(0)))); }
  void Create(Call& c) {
    const std::wstring path = c.Str(0);
    if (path.empty()) Refuse(kErrInvalidArg, L"Create: no file name given");
    if (c.I4(1) < 0) Refuse(kErrInvalidArg, L"Create: processor type must not be negative");
    Project p;
    p.name = StemName(path);
    p.processorType = c.I4(1);
    p.programs.push_back(Program{L"MainProgram"});
    auto state = StateFor(std::move(p), path);
    state->dirty = true;
    c.RetDispatch(NewController(state));
  }
  void ProcessorTypeFromVDT(Call& c) { c.RetI4(LoadProjectFile(c.Str(0)).processorType); }
  void GetType(Call& c) {
    ScopedVariant copy;
    if (FAILED(VariantCopy(copy.Get(), type_.Get()))) throw std::bad_alloc();
    c.RetVariant(*copy);
  }
  void StoreType(const VARIANT& v) {
    ScopedVariant copy;
    if (FAILED(CopyVariant(copy.Get(), v)))
      Refuse(kErrInvalidArg,
             L"SetType: the value cannot be copied (type " + std::to_wstring(v.vt) + L")");
    type_ = std::move(copy);
  }
  void SetType(Call& c) { StoreType(c.Var(0)); }
  void SetTypeEx(Call& c) {
    if (c.Bool(1)) {
      ScopedVariant probe;
      if (FAILED(ChangeVariantType(probe.Get(), c.Var(0), VT_I4)))
        Refuse(kErrInvalidArg, L"SetTypeEx: strict mode needs a value that converts to a number");
    }
    StoreType(c.Var(0));
  }
  void IsInterfaceVersionSupported(Call& c) { c.RetBool(c.I4(0) >= 1 && c.I4(0) <= 7); }
  void Convert(Call& c) {
    const std::wstring src = c.Str(0), dest = c.Str(1);
    if (dest.empty()) Refuse(kErrInvalidArg, L"Convert: no target file name given");
    Project p = LoadProjectFile(src);
    SaveProjectFile(p, dest);
    auto state = StateFor(std::move(p), dest);
    state->fileStamp = vardel_format::StampOf(dest);
    c.RetDispatch(NewController(state));
  }
  void OpenCopyOf(Call& c) {
    auto state = StateFor(LoadProjectFile(c.Str(0)), L"");
    state->dirty = c.Bool(1);
    c.RetDispatch(NewController(state));
  }
  void CheckGlobalAccessRights(Call& c) {
    const LONG r = c.I4(0);
    if (r & ~0xF)
      Refuse(kErrAccessDenied, L"CheckGlobalAccessRights: rights 0x" +
                                   platform_ascii::Hex<wchar_t>(static_cast<uint32_t>(r)) +
                                   L" include bits that are not granted (only 0x1 read, 0x2 write, "
                                   L"0x4 download, 0x8 lock)");
  }
  void OpenEx(Call& c) {
    const std::wstring path = c.Str(0);
    const LONG flags = c.I4(1);
    if (flags & ~1) Refuse(kErrInvalidArg, L"OpenEx: flags must be 0 (normal) or 1 (read-only)");
    auto state = OpenedState(path);
    state->readOnly = (flags & 1) != 0;
    c.PI4(2) = state->project.formatVersion;
    c.RetDispatch(NewController(state));
  }
  void SaveRecoveryFileAs(Call& c) {
    const std::wstring dest = c.Str(1);
    if (dest.empty()) Refuse(kErrInvalidArg, L"SaveRecoveryFileAs: no target file name given");
    SaveProjectFile(LoadProjectFile(c.Str(0)), dest);
  }
  void GetInfoFromVDXFile(Call& c) {
    const Project p = LoadProjectFile(c.Str(0));
    const std::wstring fields[10] = {std::to_wstring(p.formatVersion),
                                     p.name,
                                     std::to_wstring(p.processorType),
                                     p.processorTypeString,
                                     p.processorTypeDescription,
                                     p.description,
                                     p.revision,
                                     p.projectCommPath,
                                     std::to_wstring(p.tags.size()),
                                     std::to_wstring(p.buses.size())};
    for (int k = 0; k < 10; ++k) c.SetPBstr(k + 1, fields[k]);
  }
  void LoginUser(Call& c) {
    if (c.Bool(0)) {
      c.SetPBstr(1, L"interactive login is not available in the simulator");
      Refuse(kErrAccessDenied,
             L"LoginUser: interactive login is not available; log in with the flag FALSE");
    }
    c.SetPBstr(1, L"logged in");
  }
  void LoginUserWithToken(Call& c) {
    if (c.Str(0).empty()) {
      c.SetPBstr(2, L"the token is empty");
      Refuse(kErrAccessDenied, L"LoginUserWithToken: the token is empty");
    }
    c.SetPBstr(2, L"logged in with token");
  }

  ScopedVariant type_;
};

}  // namespace

IDispatch* CreateServices() { return new Services(); }

}  // namespace vardel_sim
