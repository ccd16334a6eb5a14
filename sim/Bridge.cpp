// The network-configuration bridge: the project's network-configuration
// file, checked and written from the buses.
#include <utility>

#include "format/FileIO.h"
#include "format/XmlWriter.h"
#include "sim/Objects.h"

namespace vardel_sim {
namespace {

class Bridge : public DispatchObject<Bridge> {
 public:
  explicit Bridge(std::shared_ptr<ProjectState> state) : s_(std::move(state)) {}
  static const std::vector<Member<Bridge>>& Table();
  ProjectLock Hold() { return ProjectLock(s_->lock); }
  HRESULT Gate(const wchar_t* member, WORD kind) { return s_->Gate(L"Bridge", member, kind); }

 private:
  Project& P() { return s_->project; }
  // `path` (or the project's file) against the project file's folder.
  std::wstring Resolve(const std::wstring& given, bool relative, const wchar_t* member) {
    std::wstring path = given.empty() ? P().networkConfigFile : given;
    if (path.empty())
      Refuse(kErrState, std::wstring(member) + L": controller '" + P().name +
                            L"' names no network-configuration file; set TopolisProjectFilename");
#ifdef _WIN32
    // Either slash separates; a drive letter or a leading slash makes a path absolute.
    const bool absolute =
        path[0] == L'/' || path[0] == L'\\' || (path.size() > 1 && path[1] == L':');
    const wchar_t* const separators = L"/\\";
#else
    const bool absolute = path[0] == L'/';
    const wchar_t* const separators = L"/";
#endif
    if (relative && !absolute) {
      const size_t slash = s_->filePath.find_last_of(separators);
      if (slash != std::wstring::npos) path = s_->filePath.substr(0, slash + 1) + path;
    }
    return path;
  }

  void GetFile(Call& c) { c.RetStr(P().networkConfigFile); }
  void PutFile(Call& c) {
    P().networkConfigFile = Storable(c.Str(0), L"TopolisProjectFilename");
    P().hasNetworkConfiguration = true;
    s_->dirty = true;
  }
  void GetOnlinePath(Call& c) { c.RetStr(P().networkOnlinePath); }
  void FileExists(Call& c) {
    const std::wstring path = Resolve(c.Str(0), c.Bool(1), L"TopolisProjectFileExists");
    c.PBool(2) = IsRegularFile(path) ? VARIANT_TRUE : VARIANT_FALSE;
    c.RetStr(path);
  }
  void Merge(Call& c) {
    const wchar_t* m = L"MergeToTopolisProjectFile";
    const std::wstring path = Resolve(L"", true, m);
    const bool exists = IsRegularFile(path);
    if (!exists && !c.Bool(0))
      Refuse(kErrFileNotFound,
             std::wstring(m) + L": '" + path + L"' does not exist; pass create TRUE");
    if (exists && !c.Bool(2))
      Refuse(kErrWriteFault, std::wstring(m) + L": '" + path + L"' exists; pass overwrite TRUE");
    xml::Writer w("<?xml version=\"1.0\"?>");
    w.Open("NetworkConfiguration");
    w.Attribute("controller", ToUtf8(P().name));
    if (c.Bool(1))
      for (const Bus& b : P().buses) {
        w.Open("Bus");
        w.Attribute("name", ToUtf8(b.name));
        w.Attribute("kind", ToUtf8(BusKindName(b.kind)));
        w.Attribute("size", std::to_string(b.size));
        w.Attribute("entries", std::to_string(b.entries.size()));
        w.Close();
      }
    try {
      WriteFileAtomic(path, w.Finish());
    } catch (const Error& e) {
      Refuse(e.scode(), std::wstring(m) + L": " + e.text());
    }
  }

  std::shared_ptr<ProjectState> s_;
};

const std::vector<Member<Bridge>>& Bridge::Table() {
  using B = Bridge;
  static const std::vector<Member<B>> t = {
      {L"TopolisProjectFilename", 1, DISPATCH_PROPERTYGET, "", &B::GetFile},
      {L"TopolisProjectFilename", 1, DISPATCH_PROPERTYPUT, VTS_BSTR, &B::PutFile},
      {L"TopolisOnlinePath", 2, DISPATCH_PROPERTYGET, "", &B::GetOnlinePath},
      {L"TopolisProjectFileExists", 100, DISPATCH_METHOD, VTS_BSTR VTS_BOOL VTS_PBOOL,
       &B::FileExists},
      {L"MergeToTopolisProjectFile", 101, DISPATCH_METHOD, VTS_BOOL VTS_BOOL VTS_BOOL, &B::Merge},
  };
  return t;
}

}  // namespace

IDispatch* NewBridge(std::shared_ptr<ProjectState> state) { return new Bridge(std::move(state)); }

}  // namespace vardel_sim
