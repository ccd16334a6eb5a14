// The controller object: one open project and its simulated device.
#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <functional>

#include "format/FileIO.h"
#include "sim/Objects.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

// The controller's Status: the mode in the low two bits, then the device's
// state as flags.
constexpr int32_t kStatusModeMask = 0x3;
constexpr int32_t kStatusConnected = 0x10;  // connected or online
constexpr int32_t kStatusOnline = 0x20;
constexpr int32_t kStatusFaulted = 0x40;
constexpr int32_t kStatusLocked = 0x80;

class Controller : public DispatchObject<Controller> {
 public:
  explicit Controller(std::shared_ptr<ProjectState> state) : s_(std::move(state)) {}

  static const std::vector<Member<Controller>>& Table();

 private:
  Project& P() { return s_->project; }
  std::wstring Who() const { return L"controller '" + s_->project.name + L"'"; }

  void NeedConnected(const wchar_t* member) {
    if (s_->connected < Connection::Connected)
      Refuse(kErrState, std::wstring(member) + L": " + Who() +
                            L" is offline; call GoConnected or GoOnline first");
  }
  void NeedOnline(const wchar_t* member) {
    if (s_->connected < Connection::Online)
      Refuse(kErrState,
             std::wstring(member) + L": " + Who() + L" is not online; call GoOnline first");
  }
  void NeedOffline(const wchar_t* member) {
    if (s_->connected > Connection::Offline)
      Refuse(kErrState,
             std::wstring(member) + L": " + Who() + L" is connected; call GoOffline first");
  }
  void Changed() { s_->dirty = true; }
  bool ForcesExist() {
    for (const Tag& t : P().tags)
      if (t.force) return true;
    return false;
  }
  int32_t Status() {
    int32_t st = P().mode & kStatusModeMask;
    if (s_->connected >= Connection::Connected) st |= kStatusConnected;
    if (s_->connected == Connection::Online) st |= kStatusOnline;
    if (P().faultState != 0) st |= kStatusFaulted;
    if (s_->locked) st |= kStatusLocked;
    return st;
  }
  void SetIdentifier(std::wstring* field, const std::wstring& v, const wchar_t* what) {
    if (!IsIdentifier(v))
      Refuse(kErrInvalidArg, std::wstring(what) + L": " + QuotedExcerpt(v) +
                                 L" is not an identifier (letters, digits and _, at most 40)");
    *field = v;
    Changed();
  }

  // --- Properties ------------------------------------------------------------
  void GetName(Call& c) { c.RetStr(P().name); }
  void PutName(Call& c) { SetIdentifier(&P().name, c.Str(0), L"Name"); }
  void GetDescription(Call& c) { c.RetStr(P().description); }
  void PutDescription(Call& c) {
    P().description = Storable(c.Str(0), L"Description");
    Changed();
  }
  void GetFilePath(Call& c) { c.RetStr(s_->filePath); }
  void GetDirty(Call& c) { c.RetBool(s_->dirty); }
  void GetDirtyElsewhere(Call& c) { c.RetBool(false); }
  void GetCurrentCommPath(Call& c) { c.RetStr(s_->currentCommPath); }
  void PutCurrentCommPath(Call& c) {
    NeedOffline(L"CurrentCommPath");
    s_->currentCommPath = c.Str(0);
  }
  void GetProjectCommPath(Call& c) { c.RetStr(P().projectCommPath); }
  void PutProjectCommPath(Call& c) {
    P().projectCommPath = Storable(c.Str(0), L"ProjectCommPath");
    Changed();
  }
  void GetMode(Call& c) { c.RetI4(P().mode); }
  void PutMode(Call& c) {
    const LONG mode = c.I4(0);
    if (mode < 0 || mode > 2)
      Refuse(kErrInvalidArg, L"Mode: " + to_wstring(mode) + L" is not 0 Program, 1 Run or 2 Test");
    NeedOnline(L"Mode");
    if (P().keySwitch != 2)
      Refuse(kErrState, L"Mode: the key switch of " + Who() + L" is not at Remote");
    P().mode = mode;
  }
  void GetKeySwitch(Call& c) { c.RetI4(P().keySwitch); }
  void GetConnected(Call& c) { c.RetI4(static_cast<int32_t>(s_->connected)); }
  void GetProcessorType(Call& c) { c.RetI4(P().processorType); }
  void GetProcessorTypeString(Call& c) { c.RetStr(P().processorTypeString); }
  void GetProcessorTypeDescription(Call& c) { c.RetStr(P().processorTypeDescription); }
  void GetEventsEnabled(Call& c) { c.RetBool(P().eventsEnabled); }
  void PutEventsEnabled(Call& c) { P().eventsEnabled = c.Bool(0); }
  void GetEventMask(Call& c) { c.RetI4(P().eventMask); }
  void PutEventMask(Call& c) { P().eventMask = c.I4(0); }
  void GetApplication(Call& c) { c.RetDispatch(NewApplication()); }
  void GetUId(Call& c) { c.RetI4(s_->uid); }
  void GetPowerLoss(Call& c) { c.RetStr(P().powerLossProgram); }
  void GetMajorFault(Call& c) { c.RetStr(P().majorFaultProgram); }
  void GetBandwidth(Call& c) { c.RetI4(P().systemTaskBandwidth); }
  void GetDeviceStatus(Call& c) { c.RetI2(static_cast<SHORT>(Status())); }
  void GetFaultState(Call& c) { c.RetI4(P().faultState); }
  void GetGeneralStatus(Call& c) { c.RetI4(Status()); }
  void GetPendingEdits(Call& c) {
    bool any = false;
    for (const Program& g : P().programs) any = any || g.pendingEdits;
    c.RetBool(any);
  }
  void GetControllerEdits(Call& c) {
    bool any = false;
    for (const Program& g : P().programs) any = any || g.acceptedEdits;
    c.RetBool(any);
  }
  void GetIOMapLED(Call& c) {
    c.RetI4(s_->connected < Connection::Online ? 0 : (ForcesExist() ? 2 : 1));
  }
  void GetIOForcesEnabled(Call& c) { c.RetBool(P().ioForcesEnabled); }
  void GetIOForcesExist(Call& c) { c.RetBool(ForcesExist()); }
  void GetIsExecuting(Call& c) { c.RetBool(s_->connected == Connection::Online && P().mode != 0); }
  void GetSFCForcesEnabled(Call& c) { c.RetBool(P().sfcForcesEnabled); }
  void GetSFCForcesExist(Call& c) { c.RetBool(P().sfcForcesExist); }
  void GetDeviceName(Call& c) { c.RetStr(P().deviceName); }
  void GetProductCode(Call& c) { c.RetI2(P().productCode); }
  void GetProductRev(Call& c) { c.RetI2(P().productRev); }
  void GetSerialNumber(Call& c) { c.RetI4(P().serialNumber); }
  void GetDeviceType(Call& c) { c.RetI4(P().deviceType); }
  void GetDeviceVendor(Call& c) { c.RetI2(P().deviceVendor); }
  void GetRootModuleUId(Call& c) { c.RetI4(P().rootModuleUId); }
  void GetErrorValueString(Call& c) { c.RetStr(P().errorValueString); }
  void PutErrorValueString(Call& c) {
    P().errorValueString = Storable(c.Str(0), L"ErrorValueString");
    Changed();
  }
  void GetLockState(Call& c) { c.RetI4(s_->locked ? 1 : 0); }
  void GetAutoFlush(Call& c) { c.RetBool(P().autoFlushEvents); }
  void PutAutoFlush(Call& c) { P().autoFlushEvents = c.Bool(0); }
  void GetImageID(Call& c) { c.RetI4(s_->imageId); }
  void GetLastXPathError(Call& c) { c.RetI4(s_->lastImportLine); }

  // Entry n counted over all buses in file order.
  BusEntry& EntryAt(LONG n, const wchar_t* member) {
    LONG k = n;
    if (k >= 0)
      for (Bus& b : P().buses) {
        if (k < static_cast<LONG>(b.entries.size())) return b.entries[static_cast<size_t>(k)];
        k -= static_cast<LONG>(b.entries.size());
      }
    Refuse(kErrNotFound,
           std::wstring(member) + L": there is no bus entry " + to_wstring(n) + L" in " + Who());
  }
  void ModuleProfile(Call& c) {
    EntryAt(c.I4(0), L"ModuleProfile");
    c.RetUnknown(NewPlainObject());
  }
  void ModuleType(Call& c) {
    EntryAt(c.I4(0), L"ModuleType");
    c.RetUnknown(NewPlainObject());
  }

  // --- Project file ------------------------------------------------------------
  void ExportVDTToFile(Call& c) {
    const std::wstring path = c.Str(0);
    if (!c.Bool(1) && IsRegularFile(path))
      Refuse(kErrWriteFault,
             L"ExportVDTToFile: '" + path + L"' exists; pass overwrite TRUE to replace it");
    SaveProjectFile(P(), path);
  }
  void ImportVDTFromFile(Call& c) {
    Project in = LoadProjectFile(c.Str(0));
    Project next = P();
    if (c.Bool(1)) {
      int32_t uid = s_->NextTagUid();
      for (Tag& t : in.tags) {
        Tag* old = FindTag(next, t.name);
        if (old) {
          t.uid = old->uid;
          *old = t;
        } else {
          t.uid = uid++;
          next.tags.push_back(t);
        }
      }
    } else {
      next.tags = std::move(in.tags);
      next.programs = std::move(in.programs);
      next.buses = std::move(in.buses);
    }
    P() = std::move(next);
    Changed();
  }
  void WriteTo(const std::wstring& path, const wchar_t* member) {
    if (s_->readOnly)
      Refuse(kErrAccessDenied, std::wstring(member) + L": " + Who() + L" was opened read-only");
    SaveProjectFile(P(), path);
  }
  void Save(Call&) {
    if (s_->filePath.empty())
      Refuse(kErrInvalidArg, L"Save: " + Who() + L" has no file name yet; use SaveAs");
    WriteTo(s_->filePath, L"Save");
    s_->dirty = false;
  }
  void SaveAs(Call& c) {
    const std::wstring path = c.Str(0);
    WriteTo(path, L"SaveAs");
    s_->filePath = path;
    s_->dirty = false;
  }
  void ChangeProcessorType(Call& c) {
    NeedOffline(L"ChangeProcessorType");
    const LONG type = c.I4(0);
    const std::wstring text = Storable(c.Str(1), L"ChangeProcessorType");
    if (type < 0 || text.empty())
      Refuse(kErrInvalidArg, L"ChangeProcessorType: give a type of 0 or more and its text");
    const bool changed = type != P().processorType || text != P().processorTypeString;
    if (changed) {
      P().processorType = type;
      P().processorTypeString = text;
      P().processorTypeDescription = L"Simulated " + text + L" controller";
      Changed();
    }
    c.RetBool(changed);
  }
  void ApplyPortChanges(Call&) {}

  // --- Transfer, state and access ------------------------------------------------
  void Download(Call& c) {
    NeedConnected(L"Download");
    if (s_->locked)
      Refuse(kErrState, L"Download: " + Who() + L" is locked; call UnlockController first");
    s_->connected = Connection::Online;
    ++s_->imageId;
    if (!c.Bool(0)) P().mode = 0;
    for (Program& g : P().programs) g.pendingEdits = g.acceptedEdits = g.testing = false;
  }
  void ObsoleteUpload(Call&) {
    NeedConnected(L"ObsoleteUpload");
    s_->connected = Connection::Online;
  }
  void Upload(Call&) {
    NeedConnected(L"Upload");
    s_->connected = Connection::Online;
  }
  void UploadTagData(Call&) { NeedOnline(L"UploadTagData"); }
  void NeedPath(const wchar_t* member) {
    if (s_->currentCommPath.empty())
      Refuse(kErrState, std::wstring(member) + L": " + Who() +
                            L" has no communication path; set CurrentCommPath or ProjectCommPath");
  }
  void GoConnected(Call&) {
    NeedPath(L"GoConnected");
    if (s_->connected == Connection::Offline) s_->connected = Connection::Connected;
  }
  void GoOnline(Call&) {
    NeedPath(L"GoOnline");
    s_->connected = Connection::Online;
  }
  void GoOffline(Call&) {
    s_->connected = Connection::Offline;
    s_->locked = false;
  }
  void CanCorrelate(Call& c) {
    NeedConnected(L"CanCorrelate");
    bool accepted = false;
    for (const Program& g : P().programs) accepted = accepted || g.acceptedEdits;
    c.PBool(0) = s_->imageId > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    c.PBool(1) = accepted ? VARIANT_TRUE : VARIANT_FALSE;
    c.PI4(2) = s_->imageId;
    c.RetBool(s_->imageId > 0);
  }
  void ClearMemory(Call&) {
    NeedConnected(L"ClearMemory");
    if (P().mode != 0) Refuse(kErrState, L"ClearMemory: " + Who() + L" is not in Program mode");
    if (s_->locked) Refuse(kErrState, L"ClearMemory: " + Who() + L" is locked");
    s_->imageId = 0;
    s_->connected = Connection::Connected;
  }
  void Lock(Call&) {
    NeedOnline(L"LockController");
    if (s_->locked) Refuse(kErrState, L"LockController: " + Who() + L" is already locked");
    s_->locked = true;
  }
  void Unlock(Call&) {
    NeedOnline(L"UnlockController");
    if (!s_->locked) Refuse(kErrState, L"UnlockController: " + Who() + L" is not locked");
    s_->locked = false;
  }
  void CheckAccessRights(Call& c) {
    const LONG r = c.I4(0);
    if ((r & ~0xF) || (r & P().deniedRights)) {
      wchar_t buf[64];
      std::swprintf(buf, 64, L"0x%X", static_cast<unsigned>(r));
      Refuse(kErrAccessDenied,
             L"CheckAccessRights: rights " + std::wstring(buf) + L" are not granted on " + Who());
    }
  }

  // --- XML export and import -------------------------------------------------
  // The project reduced to what an export of (scope, name) holds.
  Project ExportSet(LONG scope, const std::wstring& name, bool withValues, const wchar_t* member) {
    Project out = P();
    if (scope == 1) {
      out.programs.clear();
      out.buses.clear();
      out.hasNetworkConfiguration = false;
      out.networkConfigFile.clear();
      out.networkOnlinePath.clear();
      if (!name.empty()) {
        const Tag* t = FindTag(P(), name);
        if (!t)
          Refuse(kErrNotFound,
                 std::wstring(member) + L": there is no tag '" + name + L"' in " + Who());
        out.tags = {*t};
      }
    } else if (scope != 0) {
      Refuse(kErrInvalidArg, std::wstring(member) + L": scope " + to_wstring(scope) +
                                 L" is not 0 (project) or 1 (tags)");
    }
    if (!withValues)
      for (Tag& t : out.tags) {
        for (Element& e : t.elements) {
          const std::wstring comment = e.comment;
          e = Element();
          e.comment = comment;
        }
        t.force.reset();
      }
    return out;
  }
  void ExportXMLToString4(Call& c) {
    c.RetStr(ProjectToText(ExportSet(c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToString")));
  }
  void ExportXMLToString5(Call& c) {
    const Project out = ExportSet(c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToString");
    c.RetStr(ProjectToText(out));
    c.PI4(4) = static_cast<LONG>(out.tags.size());
  }
  void ExportAOIs(Call& c) {
    Project out = ExportSet(1, L"", false, L"ExportAOIsPublicXmlString");
    out.tags.clear();
    c.RetStr(ProjectToText(out));
    c.PI4(3) = 0;
  }
  void ExportXMLToFile(Call& c) {
    const Project out = ExportSet(c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToFile");
    SaveProjectFile(out, c.Str(4));
    c.PI4(5) = static_cast<LONG>(out.tags.size());
  }

  // Applies imported tags (and buses) all or nothing. mode 0 add, 1 replace,
  // 2 skip. Returns how many were taken.
  LONG Apply(ImportSet set, const std::wstring& tagFilter, const std::wstring* busFilter, LONG mode,
             bool dryRun, bool keepComments, const std::wstring& source, const wchar_t* member) {
    if (mode < 0 || mode > 2)
      Refuse(kErrInvalidArg, std::wstring(member) + L": mode " + to_wstring(mode) +
                                 L" is not 0 (add), 1 (replace) or 2 (skip)");
    Project next = P();
    LONG taken = 0;
    int32_t uid = s_->NextTagUid();
    bool filterFound = tagFilter.empty();
    for (size_t k = 0; k < set.tags.size(); ++k) {
      Tag t = set.tags[k];
      if (!tagFilter.empty() && !SameText(t.name, tagFilter)) continue;
      filterFound = true;
      if (!keepComments) {
        t.comment.clear();
        for (Element& e : t.elements) e.comment.clear();
      }
      Tag* old = FindTag(next, t.name);
      if (old && mode == 0) {
        const int line = k < set.tagLines.size() ? set.tagLines[k] : 0;
        throw Error(kErrInvalidArg,
                    source + L":" + to_wstring(line) + L": " + member + L": tag '" + t.name +
                        L"' exists already in " + Who() + L" (mode 1 replaces it, 2 skips it)",
                    line);
      }
      if (old && mode == 2) continue;
      if (old) {
        t.uid = old->uid;
        *old = t;
      } else {
        t.uid = uid++;
        next.tags.push_back(t);
      }
      ++taken;
    }
    if (!filterFound)
      Refuse(kErrNotFound,
             std::wstring(member) + L": " + source + L" holds no tag '" + tagFilter + L"'");
    if (busFilter) {
      bool busFound = busFilter->empty();
      for (Bus& b : set.buses) {
        if (!busFilter->empty() && !SameText(b.name, *busFilter)) continue;
        busFound = true;
        Bus* old = FindBus(next, b.name);
        if (old && mode == 0)
          Refuse(kErrInvalidArg,
                 std::wstring(member) + L": bus '" + b.name + L"' exists already in " + Who());
        if (old && mode == 2) continue;
        if (old)
          *old = b;
        else
          next.buses.push_back(b);
        ++taken;
      }
      if (!busFound)
        Refuse(kErrNotFound,
               std::wstring(member) + L": " + source + L" holds no bus '" + *busFilter + L"'");
    }
    if (!dryRun && taken > 0) {
      P() = std::move(next);
      Changed();
    }
    return taken;
  }
  // Runs one import, recording the line of a failure.
  void Import(Call& c, int errorArg, const std::function<LONG()>& run) {
    try {
      const LONG n = run();
      s_->lastImportLine = 0;
      c.PI4(errorArg) = 0;
      c.RetI4(n);
    } catch (const Error& e) {
      s_->lastImportLine = e.line();
      c.PI4(errorArg) = e.line();
      throw;
    }
  }
  static std::wstring SourceName(const std::wstring& given, const wchar_t* dflt) {
    return given.empty() ? std::wstring(dflt) : given;
  }
  void CheckScope(LONG scope, const wchar_t* member, LONG top) {
    if (scope < 0 || scope > top)
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": scope " + to_wstring(scope) + L" is not known");
  }
  void ImportXMLFromString(Call& c) {
    Import(c, 6, [&] {
      CheckScope(c.I4(0), L"ImportXMLFromString", 1);
      const std::wstring source = SourceName(c.Str(4), L"(string)");
      return Apply(ParseImportText(c.Str(1), source, false), c.Str(2), nullptr, c.I4(3), c.Bool(5),
                   true, source, L"ImportXMLFromString");
    });
  }
  void ImportXMLFromFile(Call& c) {
    Import(c, 6, [&] {
      CheckScope(c.I4(0), L"ImportXMLFromFile", 1);
      const std::wstring path = c.Str(1);
      return Apply(ParseImportFile(path), c.Str(2), nullptr, c.I4(3), c.Bool(5), true, path,
                   L"ImportXMLFromFile");
    });
  }
  void ImportRawXMLFromString(Call& c) {
    Import(c, 8, [&] {
      CheckScope(c.I4(0), L"ImportRawXMLFromString", 1);
      const std::wstring source = SourceName(c.Str(4), L"(string)");
      return Apply(ParseImportText(c.Str(1), source, true), c.Str(2), nullptr, c.I4(5), c.Bool(7),
                   c.Bool(3), source, L"ImportRawXMLFromString");
    });
  }
  void PartialImport(Call& c) {
    Import(c, 8, [&] {
      const LONG scope = c.I4(0);
      CheckScope(scope, L"PartialImportFromVDXFile", 2);
      const std::wstring path = c.Str(1);
      Project in = LoadProjectFile(path);
      ImportSet set;
      if (scope != 2) set.tags = std::move(in.tags);
      if (scope != 1) set.buses = std::move(in.buses);
      const std::wstring busFilter = c.Str(3);
      return Apply(std::move(set), c.Str(2), scope == 1 ? nullptr : &busFilter, c.I4(4), c.Bool(7),
                   true, path, L"PartialImportFromVDXFile");
    });
  }

  // --- Program edits -------------------------------------------------------------
  std::vector<Program*> Programs(const std::wstring& name, const wchar_t* member) {
    NeedOnline(member);
    std::vector<Program*> out;
    for (Program& g : P().programs)
      if (name.empty() || SameText(g.name, name)) out.push_back(&g);
    if (out.empty())
      Refuse(kErrNotFound,
             std::wstring(member) + L": there is no program '" + name + L"' in " + Who());
    return out;
  }
  void AcceptPending(Call& c) {
    bool any = false;
    for (Program* g : Programs(c.Str(1), L"AcceptPendingProgramEdits"))
      if (g->pendingEdits) {
        g->pendingEdits = false;
        g->acceptedEdits = true;
        any = true;
      }
    if (!any) Refuse(kErrState, L"AcceptPendingProgramEdits: there are no pending edits to accept");
  }
  void CancelPending(Call& c) {
    for (Program* g : Programs(c.Str(1), L"CancelPendingProgramEdits")) g->pendingEdits = false;
  }
  void DropAccepted(Call& c, const wchar_t* member) {
    for (Program* g : Programs(c.Str(1), member)) g->acceptedEdits = g->testing = false;
  }
  void AssembleAccepted(Call& c) { DropAccepted(c, L"AssembleAcceptedProgramEdits"); }
  void CancelAccepted(Call& c) { DropAccepted(c, L"CancelAcceptedProgramEdits"); }
  void TestAccepted(Call& c) {
    bool any = false;
    for (Program* g : Programs(c.Str(1), L"TestAcceptedProgramEdits"))
      if (g->acceptedEdits) any = g->testing = true;
    if (!any) Refuse(kErrState, L"TestAcceptedProgramEdits: there are no accepted edits to test");
  }
  void UntestAccepted(Call& c) {
    for (Program* g : Programs(c.Str(1), L"UntestAcceptedProgramEdits")) g->testing = false;
  }
  void IsTesting(Call& c) {
    bool any = false;
    for (Program* g : Programs(c.Str(1), L"IsTestingAcceptedProgramEdits")) any = any || g->testing;
    c.PBool(2) = any ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void FinalizeAll(Call& c) {
    for (Program* g : Programs(c.Str(1), L"FinalizeAllProgramEdits"))
      g->pendingEdits = g->acceptedEdits = g->testing = false;
  }

  // --- Properties by name ------------------------------------------------------
  void StringToUId(Call& c) {
    const std::wstring name = c.Str(0);
    Tag* t = FindTag(P(), name);
    if (!t) Refuse(kErrNotFound, L"StringToUId: there is no tag '" + name + L"' in " + Who());
    c.RetI4(t->uid);
  }
  void Delete(Call& c) {
    const LONG scope = c.I4(0);
    const std::wstring name = c.Str(1);
    if (scope == 1) {
      if (!P().tags.Remove(name))
        Refuse(kErrNotFound, L"Delete: there is no tag '" + name + L"' in " + Who());
    } else if (scope == 2) {
      if (!P().buses.Remove(name))
        Refuse(kErrNotFound, L"Delete: there is no bus '" + name + L"' in " + Who());
    } else {
      Refuse(kErrInvalidArg, L"Delete: scope " + to_wstring(scope) + L" is not 1 (tag) or 2 (bus)");
    }
    Changed();
  }

  static std::wstring Qualifier(const Tag& t) {
    return std::wstring(TypeName(t.type)) + (t.dim ? L"[" + to_wstring(t.dim) + L"]" : L"");
  }
  Bus& BusNamed(const std::wstring& name, const wchar_t* member) {
    Bus* b = FindBus(P(), name);
    if (!b)
      Refuse(kErrNotFound, std::wstring(member) + L": there is no bus '" + name + L"' in " + Who());
    return *b;
  }
  // A tag, or one element of it, as GetProperty reads it.
  struct TagOperand {
    const Tag& tag;
    int first;
    int count;
    bool element;
  };
  // GetProperty's readers by scope, in the order GetPropertyList names them.
  template <typename Subject>
  struct PropertyRow {
    using Read = std::wstring (*)(const Subject&);
    const wchar_t* name;
    Read read;
  };
  static const std::vector<PropertyRow<ProjectState>>& ControllerRows() {
    static const std::vector<PropertyRow<ProjectState>> rows = {
        {L"Name", [](const ProjectState& s) { return s.project.name; }},
        {L"Description", [](const ProjectState& s) { return s.project.description; }},
        {L"FilePath", [](const ProjectState& s) { return s.filePath; }},
        {L"ProcessorType",
         [](const ProjectState& s) { return to_wstring(s.project.processorType); }},
        {L"ProcessorTypeString",
         [](const ProjectState& s) { return s.project.processorTypeString; }},
        {L"ProcessorTypeDescription",
         [](const ProjectState& s) { return s.project.processorTypeDescription; }},
        {L"CurrentCommPath", [](const ProjectState& s) { return s.currentCommPath; }},
        {L"ProjectCommPath", [](const ProjectState& s) { return s.project.projectCommPath; }},
        {L"Mode",
         [](const ProjectState& s) {
           const int32_t mode = s.project.mode;
           return std::wstring(kModeNames[mode >= 0 && mode <= 2 ? mode : 0]);
         }},
        {L"KeySwitch",
         [](const ProjectState& s) {
           const int32_t key = s.project.keySwitch;
           return std::wstring(kKeySwitchNames[key >= 0 && key <= 2 ? key : 2]);
         }},
        {L"ConnectedState",
         [](const ProjectState& s) { return to_wstring(static_cast<int32_t>(s.connected)); }},
        {L"DeviceName", [](const ProjectState& s) { return s.project.deviceName; }},
        {L"SerialNumber", [](const ProjectState& s) { return to_wstring(s.project.serialNumber); }},
        {L"Revision", [](const ProjectState& s) { return s.project.revision; }},
        {L"EventsEnabled",
         [](const ProjectState& s) {
           return std::wstring(s.project.eventsEnabled ? L"true" : L"false");
         }},
        {L"EventMask", [](const ProjectState& s) { return to_wstring(s.project.eventMask); }},
        {L"ErrorValueString", [](const ProjectState& s) { return s.project.errorValueString; }},
        {L"NetworkConfigFile", [](const ProjectState& s) { return s.project.networkConfigFile; }},
        {L"TagCount", [](const ProjectState& s) { return to_wstring(s.project.tags.size()); }},
        {L"BusCount", [](const ProjectState& s) { return to_wstring(s.project.buses.size()); }},
    };
    return rows;
  }
  static const std::vector<PropertyRow<TagOperand>>& TagRows() {
    static const std::vector<PropertyRow<TagOperand>> rows = {
        {L"Name",
         [](const TagOperand& o) {
           return o.element ? o.tag.name + L"[" + to_wstring(o.first) + L"]" : o.tag.name;
         }},
        {L"DataType",
         [](const TagOperand& o) {
           return o.element ? std::wstring(TypeName(o.tag.type)) : Qualifier(o.tag);
         }},
        {L"Dimension", [](const TagOperand& o) { return to_wstring(o.element ? 0 : o.tag.dim); }},
        {L"Value",
         [](const TagOperand& o) {
           const Tag& t = o.tag;
           return FormatElements(t, o.first, o.count, t.dim > 0 && !o.element,
                                 t.type == DataType::String ? 5 : 0);
         }},
        {L"Comment",
         [](const TagOperand& o) {
           return o.element ? o.tag.elements[static_cast<size_t>(o.first)].comment : o.tag.comment;
         }},
        {L"ExternalAccess",
         [](const TagOperand& o) { return std::wstring(AccessName(o.tag.access)); }},
        {L"UId", [](const TagOperand& o) { return to_wstring(o.tag.uid); }},
        {L"Forced",
         [](const TagOperand& o) { return std::wstring(o.tag.force ? L"true" : L"false"); }},
        {L"Force",
         [](const TagOperand& o) {
           return o.tag.force ? ElementValueText(o.tag.type, *o.tag.force) : std::wstring();
         }},
    };
    return rows;
  }
  static const std::vector<PropertyRow<Bus>>& BusRows() {
    static const std::vector<PropertyRow<Bus>> rows = {
        {L"Name", [](const Bus& b) { return b.name; }},
        {L"Kind", [](const Bus& b) { return std::wstring(BusKindName(b.kind)); }},
        {L"Size", [](const Bus& b) { return to_wstring(b.size); }},
        {L"FirstAddress", [](const Bus& b) { return b.firstAddress; }},
        {L"Count", [](const Bus& b) { return to_wstring(b.entries.size()); }},
    };
    return rows;
  }
  // The reader of `prop` in `rows`; null when the scope has no such property.
  template <typename Subject>
  static typename PropertyRow<Subject>::Read Reader(const std::vector<PropertyRow<Subject>>& rows,
                                                    const std::wstring& prop) {
    for (const auto& r : rows)
      if (SameText(prop, r.name)) return r.read;
    return nullptr;
  }
  template <typename Subject>
  static std::vector<std::wstring> Names(const std::vector<PropertyRow<Subject>>& rows) {
    std::vector<std::wstring> names;
    for (const auto& r : rows) names.push_back(r.name);
    return names;
  }
  static const std::vector<std::wstring>& ControllerProperties() {
    static const std::vector<std::wstring> names = Names(ControllerRows());
    return names;
  }
  static const std::vector<std::wstring>& TagProperties() {
    static const std::vector<std::wstring> names = Names(TagRows());
    return names;
  }
  static const std::vector<std::wstring>& BusProperties() {
    static const std::vector<std::wstring> names = Names(BusRows());
    return names;
  }
  std::wstring Property(LONG scope, const std::wstring& object, const std::wstring& prop) {
    const wchar_t* m = L"GetProperty";
    if (scope == 0) {
      if (auto read = Reader(ControllerRows(), prop)) return read(*s_);
    } else if (scope == 1) {
      int first, count;
      const Tag& t = ResolveOperand(P(), object, &first, &count, m);
      const bool element = object.find(L'[') != std::wstring::npos;
      if (auto read = Reader(TagRows(), prop)) return read(TagOperand{t, first, count, element});
    } else if (scope == 2) {
      const Bus& b = BusNamed(object, m);
      if (auto read = Reader(BusRows(), prop)) return read(b);
    } else {
      Refuse(kErrInvalidArg, L"GetProperty: scope " + to_wstring(scope) +
                                 L" is not 0 (controller), 1 (tag) or 2 (bus)");
    }
    Refuse(kErrNotFound,
           L"GetProperty: there is no property '" + prop + L"' (GetPropertyList lists them)");
  }
  void GetProperty(Call& c) { c.RetStr(Property(c.I4(0), c.Str(1), c.Str(2))); }
  void SetProperty(Call& c) {
    const LONG scope = c.I4(0);
    const std::wstring object = c.Str(1), prop = c.Str(2), value = c.Str(3);
    const wchar_t* m = L"SetProperty";
    if (scope == 0) {
      Project& p = P();
      if (SameText(prop, L"Name")) return SetIdentifier(&p.name, value, m);
      std::wstring* field = SameText(prop, L"Description")         ? &p.description
                            : SameText(prop, L"ProjectCommPath")   ? &p.projectCommPath
                            : SameText(prop, L"DeviceName")        ? &p.deviceName
                            : SameText(prop, L"Revision")          ? &p.revision
                            : SameText(prop, L"ErrorValueString")  ? &p.errorValueString
                            : SameText(prop, L"NetworkConfigFile") ? &p.networkConfigFile
                                                                   : nullptr;
      if (SameText(prop, L"CurrentCommPath")) {
        NeedOffline(m);
        s_->currentCommPath = value;
        return;
      }
      if (field) {
        *field = Storable(value, m);
        Changed();
        return;
      }
    } else if (scope == 1) {
      int first, count;
      Tag& t = ResolveOperand(P(), object, &first, &count, m);
      const bool element = object.find(L'[') != std::wstring::npos;
      if (SameText(prop, L"Value")) {
        if (t.dim > 0 && !element)
          Refuse(kErrInvalidArg, L"SetProperty: set the elements of array '" + t.name +
                                     L"' one by one (" + t.name + L"[0], ...)");
        Element e = t.elements[static_cast<size_t>(first)];
        std::wstring why;
        if (!ParseElementValue(t.type, value, &e, &why))
          Refuse(kErrInvalidArg, L"SetProperty: " + object + L": " + why);
        t.elements[static_cast<size_t>(first)] = e;
        Changed();
        return;
      }
      if (SameText(prop, L"Comment")) {
        (element ? t.elements[static_cast<size_t>(first)].comment : t.comment) = Storable(value, m);
        Changed();
        return;
      }
      if (SameText(prop, L"Force")) {
        if (value.empty()) {
          t.force.reset();
        } else {
          if (t.dim > 0 || t.type == DataType::String)
            Refuse(kErrInvalidArg,
                   L"SetProperty: only a scalar BOOL, SINT, INT, DINT or REAL can be forced");
          Element f;
          std::wstring why;
          if (!ParseElementValue(t.type, value, &f, &why))
            Refuse(kErrInvalidArg, L"SetProperty: " + object + L": " + why);
          t.force = f;
        }
        Changed();
        return;
      }
      if (SameText(prop, L"ExternalAccess")) {
        if (!ParseAccessName(value, &t.access))
          Refuse(kErrInvalidArg,
                 L"SetProperty: " + QuotedExcerpt(value) + L" is not ReadWrite, ReadOnly or None");
        Changed();
        return;
      }
    } else if (scope == 2) {
      BusNamed(object, m);
    } else {
      Refuse(kErrInvalidArg, L"SetProperty: scope " + to_wstring(scope) +
                                 L" is not 0 (controller), 1 (tag) or 2 (bus)");
    }
    Refuse(kErrAccessDenied,
           L"SetProperty: property '" + prop + L"' cannot be set (or does not exist)");
  }
  void GetPropertyList(Call& c) {
    const std::wstring cls = c.Str(0);
    const std::vector<std::wstring>* names = cls.empty() || SameText(cls, L"Controller")
                                                 ? &ControllerProperties()
                                             : SameText(cls, L"Tag") ? &TagProperties()
                                             : SameText(cls, L"Bus") ? &BusProperties()
                                                                     : nullptr;
    if (!names)
      Refuse(kErrInvalidArg, L"GetPropertyList: '" + cls + L"' is not Controller, Tag or Bus");
    std::wstring out;
    for (const auto& n : *names) out += n + L"\n";
    c.RetStr(out);
  }
  void GetPropertyEnum(Call& c) {
    const LONG scope = c.I4(0);
    const std::wstring object = c.Str(1), prop = c.Str(2);
    const LONG max = c.I4(3);
    if (max < 0)
      Refuse(kErrInvalidArg, L"GetPropertyEnum: the maximum count must be 0 (all) or more");
    std::vector<std::wstring> items;
    bool known = true;
    if (scope == 0) {
      if (SameText(prop, L"Tags"))
        for (const Tag& t : P().tags) items.push_back(t.name);
      else if (SameText(prop, L"Buses"))
        for (const Bus& b : P().buses) items.push_back(b.name);
      else if (SameText(prop, L"Programs"))
        for (const Program& g : P().programs) items.push_back(g.name);
      else if (SameText(prop, L"Properties"))
        items = ControllerProperties();
      else
        known = false;
    } else if (scope == 1) {
      int first, count;
      Tag& t = ResolveOperand(P(), object, &first, &count, L"GetPropertyEnum");
      if (SameText(prop, L"Elements")) {
        if (t.dim == 0)
          items.push_back(t.name);
        else
          for (int k = 0; k < t.dim; ++k) items.push_back(t.name + L"[" + to_wstring(k) + L"]");
      } else if (SameText(prop, L"Properties")) {
        items = TagProperties();
      } else {
        known = false;
      }
    } else if (scope == 2) {
      Bus& b = BusNamed(object, L"GetPropertyEnum");
      if (SameText(prop, L"Entries"))
        for (const BusEntry& e : b.entries) items.push_back(e.address);
      else if (SameText(prop, L"Properties"))
        items = BusProperties();
      else
        known = false;
    } else {
      Refuse(kErrInvalidArg, L"GetPropertyEnum: scope " + to_wstring(scope) + L" is not 0, 1 or 2");
    }
    if (!known)
      Refuse(kErrNotFound, L"GetPropertyEnum: '" + prop + L"' cannot be enumerated for scope " +
                               to_wstring(scope));
    if (c.Bool(4))
      std::sort(items.begin(), items.end(), [](const std::wstring& a, const std::wstring& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
      });
    if (max > 0 && items.size() > static_cast<size_t>(max)) items.resize(static_cast<size_t>(max));
    VARIANT v;
    StringArray(items, &v);
    c.RetVariant(v);
  }
  void GetTagExternalAccess(Call& c) {
    if (!c.Str(0).empty())
      Refuse(kErrNotFound,
             L"GetTagExternalAccess: the simulator has controller-scope tags only; pass an empty "
             L"scope");
    const std::wstring name = c.Str(1);
    Tag* t = FindTag(P(), name);
    if (!t)
      Refuse(kErrNotFound, L"GetTagExternalAccess: there is no tag '" + name + L"' in " + Who());
    c.RetI4(static_cast<LONG>(t->access));
  }

  // --- Components and events -----------------------------------------------------
  void RegisterComponent(Call& c) {
    const LONG id = c.I4(0);
    if (!s_->components
             .emplace(id, std::make_pair(static_cast<long>(c.I4(1)), static_cast<long>(c.I4(2))))
             .second)
      Refuse(kErrInvalidArg,
             L"RegisterComponent: component " + to_wstring(id) + L" is registered already");
  }
  void UnregisterComponent(Call& c) {
    const LONG id = c.I4(0);
    if (s_->components.erase(id) == 0)
      Refuse(kErrNotFound,
             L"UnregisterComponent: component " + to_wstring(id) + L" is not registered");
  }
  void UnregisterAll(Call&) { s_->components.clear(); }
  void FlushEvents(Call&) {}

  // --- Network configuration ---------------------------------------------------
  void NeedNetworkFile(const wchar_t* member) {
    if (P().networkConfigFile.empty())
      Refuse(kErrState,
             std::wstring(member) + L": " + Who() + L" names no network-configuration file");
  }
  void SaveToTopolis(Call&) { NeedNetworkFile(L"SaveNetworkConnectionInfoToTopolis"); }
  void UpdateFromTopolis(Call&) { NeedNetworkFile(L"UpdateNetworkConnectionInfoFromTopolis"); }
  void GetTopolisSrv(Call& c) { c.RetDispatch(NewBridge(s_)); }

  // --- Data servers and recovery ---------------------------------------------------
  void CreateDataServer(Call& c) { c.RetDispatch(NewDataServer(this, s_)); }
  void DisconnectAll(Call&) {
    const std::vector<Disconnectable*> servers = s_->dataServers;
    for (Disconnectable* d : servers) d->Disconnect();
  }
  void CreateRecoveryFile(Call&) {
    if (s_->filePath.empty())
      Refuse(kErrInvalidArg,
             L"CreateRecoveryFile: " + Who() + L" has no file name yet; use SaveAs");
    SaveProjectFile(P(), s_->filePath + L".recovery");
  }

  // --- Buses, modules and messaging --------------------------------------------------
  void GetBus(Call& c) {
    const LONG index = c.I4(0);
    if (index < 0 || index >= static_cast<LONG>(P().buses.size()))
      Refuse(kErrNotFound, L"GetBus: there is no bus " + to_wstring(index) + L" in " + Who() +
                               L" (it has " + to_wstring(P().buses.size()) + L")");
    c.RetDispatch(NewBus(s_, P().buses[static_cast<size_t>(index)].name));
  }
  void GetNewBus(Call& c) {
    const std::wstring name = c.Str(0);
    if (!FindBus(P(), name)) {
      if (!IsIdentifier(name))
        Refuse(kErrInvalidArg, L"GetNewBus: '" + name + L"' is not an identifier");
      Bus b;
      b.name = name;
      P().buses.push_back(b);
      Changed();
    }
    c.RetDispatch(NewBus(s_, FindBus(P(), name)->name));
  }
  void Messaging(Call& c, const wchar_t* member) {
    if (c.Str(1).empty()) Refuse(kErrInvalidArg, std::wstring(member) + L": the path is empty");
    c.RetUnknown(NewPlainObject());
  }
  void Connected(Call& c) { Messaging(c, L"CreateConnectedMessagingInterface"); }
  void Unconnected(Call& c) { Messaging(c, L"CreateUnconnectedMessagingInterface"); }
  void ModuleAction(Call& c, const wchar_t* member) {
    NeedOnline(member);
    EntryAt(c.I4(0), member);
  }
  void Reconfigure(Call& c) { ModuleAction(c, L"ReconfigureModule"); }
  void Reconnect(Call& c) { ModuleAction(c, L"ForceReconnectModule"); }
  void ResetConnection(Call& c) { ModuleAction(c, L"DiagnosticResetConnection"); }

  std::shared_ptr<ProjectState> s_;
};

const std::vector<Member<Controller>>& Controller::Table() {
  using C = Controller;
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  static const std::vector<Member<C>> t = {
      {L"Name", 1, G, "", &C::GetName},
      {L"Name", 1, P, VTS_BSTR, &C::PutName},
      {L"Description", 2, G, "", &C::GetDescription},
      {L"Description", 2, P, VTS_BSTR, &C::PutDescription},
      {L"FilePath", 3, G, "", &C::GetFilePath},
      {L"ProjectIsDirty", 4, G, "", &C::GetDirty},
      {L"ProjectIsDirtyFromAnotherWorkstation", 5, G, "", &C::GetDirtyElsewhere},
      {L"CurrentCommPath", 6, G, "", &C::GetCurrentCommPath},
      {L"CurrentCommPath", 6, P, VTS_BSTR, &C::PutCurrentCommPath},
      {L"ProjectCommPath", 7, G, "", &C::GetProjectCommPath},
      {L"ProjectCommPath", 7, P, VTS_BSTR, &C::PutProjectCommPath},
      {L"Mode", 8, G, "", &C::GetMode},
      {L"Mode", 8, P, VTS_I4, &C::PutMode},
      {L"KeySwitchPosition", 9, G, "", &C::GetKeySwitch},
      {L"ConnectedState", 10, G, "", &C::GetConnected},
      {L"ProcessorType", 11, G, "", &C::GetProcessorType},
      {L"ProcessorTypeString", 12, G, "", &C::GetProcessorTypeString},
      {L"ProcessorTypeDescription", 13, G, "", &C::GetProcessorTypeDescription},
      {L"EventsEnabled", 14, G, "", &C::GetEventsEnabled},
      {L"EventsEnabled", 14, P, VTS_BOOL, &C::PutEventsEnabled},
      {L"EventMask", 15, G, "", &C::GetEventMask},
      {L"EventMask", 15, P, VTS_I4, &C::PutEventMask},
      {L"Application", 20, G, "", &C::GetApplication},
      {L"UId", 21, G, "", &C::GetUId},
      {L"PowerLossProgramName", 22, G, "", &C::GetPowerLoss},
      {L"MajorFaultProgramName", 23, G, "", &C::GetMajorFault},
      {L"SystemTaskBandwidth", 24, G, "", &C::GetBandwidth},
      {L"DeviceStatus", 25, G, "", &C::GetDeviceStatus},
      {L"FaultState", 26, G, "", &C::GetFaultState},
      {L"GeneralStatus", 27, G, "", &C::GetGeneralStatus},
      {L"PendingEditsExist", 28, G, "", &C::GetPendingEdits},
      {L"ControllerEditsExist", 29, G, "", &C::GetControllerEdits},
      {L"IOMapLEDStatus", 30, G, "", &C::GetIOMapLED},
      {L"IOForcesEnabled", 31, G, "", &C::GetIOForcesEnabled},
      {L"IOForcesExist", 32, G, "", &C::GetIOForcesExist},
      {L"IsExecuting", 33, G, "", &C::GetIsExecuting},
      {L"SFCForcesEnabled", 34, G, "", &C::GetSFCForcesEnabled},
      {L"SFCForcesExist", 35, G, "", &C::GetSFCForcesExist},
      {L"DeviceName", 36, G, "", &C::GetDeviceName},
      {L"ProductCode", 37, G, "", &C::GetProductCode},
      {L"ProductRev", 38, G, "", &C::GetProductRev},
      {L"SerialNumber", 39, G, "", &C::GetSerialNumber},
      {L"DeviceType", 40, G, "", &C::GetDeviceType},
      {L"DeviceVendor", 41, G, "", &C::GetDeviceVendor},
      {L"RootModuleUId", 42, G, "", &C::GetRootModuleUId},
      {L"ErrorValueString", 43, G, "", &C::GetErrorValueString},
      {L"ErrorValueString", 43, P, VTS_BSTR, &C::PutErrorValueString},
      {L"ControllerLockState", 44, G, "", &C::GetLockState},
      {L"AutoFlushEvents", 45, G, "", &C::GetAutoFlush},
      {L"AutoFlushEvents", 45, P, VTS_BOOL, &C::PutAutoFlush},
      {L"ImageID", 46, G, "", &C::GetImageID},
      {L"LastXPathErrorPosition", 47, G, "", &C::GetLastXPathError},
      {L"ModuleProfile", 400, G, VTS_I4, &C::ModuleProfile},
      {L"ModuleType", 401, G, VTS_I4, &C::ModuleType},

      {L"ExportVDTToFile", 100, M, VTS_BSTR VTS_BOOL, &C::ExportVDTToFile},
      {L"ImportVDTFromFile", 101, M, VTS_BSTR VTS_BOOL, &C::ImportVDTFromFile},
      {L"Save", 102, M, "", &C::Save},
      {L"Download", 103, M, VTS_BOOL VTS_BOOL VTS_I4 VTS_BOOL, &C::Download},
      {L"ObsoleteUpload", 104, M, VTS_BOOL, &C::ObsoleteUpload},
      {L"UploadTagData", 105, M, "", &C::UploadTagData},
      {L"GoConnected", 106, M, "", &C::GoConnected},
      {L"GoOnline", 107, M, "", &C::GoOnline},
      {L"GoOffline", 108, M, "", &C::GoOffline},
      {L"StringToUId", 120, M, VTS_BSTR, &C::StringToUId},
      {L"ExportXMLToString", 121, M, VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL, &C::ExportXMLToString4},
      {L"ExportXMLToString", 121, M, VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_PI4,
       &C::ExportXMLToString5},
      {L"ExportXMLToFile", 122, M, VTS_I4 VTS_BSTR VTS_I4 VTS_BOOL VTS_BSTR VTS_PI4,
       &C::ExportXMLToFile},
      {L"ImportXMLFromString", 123, M, VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4,
       &C::ImportXMLFromString},
      {L"ImportXMLFromFile", 124, M, VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4,
       &C::ImportXMLFromFile},
      {L"Delete", 125, M, VTS_I4 VTS_BSTR, &C::Delete},
      {L"GetProperty", 126, M, VTS_I4 VTS_BSTR VTS_BSTR, &C::GetProperty},
      {L"SetProperty", 127, M, VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR, &C::SetProperty},
      {L"GetPropertyList", 128, M, VTS_BSTR, &C::GetPropertyList},
      {L"SaveAs", 129, M, VTS_BSTR, &C::SaveAs},
      {L"ChangeProcessorType", 130, M, VTS_I4 VTS_BSTR, &C::ChangeProcessorType},
      {L"ApplyPortChanges", 131, M, VTS_BOOL VTS_I4, &C::ApplyPortChanges},
      {L"ClearMemory", 132, M, "", &C::ClearMemory},
      {L"LockController", 133, M, "", &C::Lock},
      {L"UnlockController", 134, M, "", &C::Unlock},
      {L"CheckAccessRights", 135, M, VTS_I4, &C::CheckAccessRights},
      {L"RegisterComponent", 136, M, VTS_I4 VTS_I4 VTS_I4, &C::RegisterComponent},
      {L"UnregisterComponent", 137, M, VTS_I4, &C::UnregisterComponent},
      {L"UnregisterAllComponents", 138, M, "", &C::UnregisterAll},
      {L"FlushPendingEvents", 139, M, "", &C::FlushEvents},
      {L"SaveNetworkConnectionInfoToTopolis", 140, M, VTS_BOOL VTS_BOOL, &C::SaveToTopolis},
      {L"UpdateNetworkConnectionInfoFromTopolis", 141, M, VTS_BOOL, &C::UpdateFromTopolis},
      {L"Upload", 142, M, VTS_BOOL VTS_I4, &C::Upload},
      {L"CreateDataServer", 150, M, "", &C::CreateDataServer},
      {L"DisconnectAllDataServers", 151, M, "", &C::DisconnectAll},
      {L"ImportRawXMLFromString", 160, M,
       VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_BSTR VTS_I4 VTS_BSTR VTS_BOOL VTS_PI4,
       &C::ImportRawXMLFromString},
      {L"CreateRecoveryFile", 161, M, "", &C::CreateRecoveryFile},
      {L"CanCorrelate", 162, M, VTS_PBOOL VTS_PBOOL VTS_PI4, &C::CanCorrelate},
      {L"PartialImportFromVDXFile", 163, M,
       VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL VTS_PI4,
       &C::PartialImport},
      {L"AcceptPendingProgramEdits", 164, M, VTS_I4 VTS_BSTR VTS_BOOL, &C::AcceptPending},
      {L"CancelPendingProgramEdits", 165, M, VTS_I4 VTS_BSTR, &C::CancelPending},
      {L"AssembleAcceptedProgramEdits", 166, M, VTS_I4 VTS_BSTR, &C::AssembleAccepted},
      {L"CancelAcceptedProgramEdits", 167, M, VTS_I4 VTS_BSTR, &C::CancelAccepted},
      {L"TestAcceptedProgramEdits", 168, M, VTS_I4 VTS_BSTR, &C::TestAccepted},
      {L"UntestAcceptedProgramEdits", 169, M, VTS_I4 VTS_BSTR, &C::UntestAccepted},
      {L"IsTestingAcceptedProgramEdits", 170, M, VTS_I4 VTS_BSTR VTS_PBOOL, &C::IsTesting},
      {L"FinalizeAllProgramEdits", 171, M, VTS_I4 VTS_BSTR VTS_BOOL, &C::FinalizeAll},
      {L"GetTagExternalAccess", 172, M, VTS_BSTR VTS_BSTR, &C::GetTagExternalAccess},
      {L"GetPropertyEnum", 173, M, VTS_I4 VTS_BSTR VTS_BSTR VTS_I4 VTS_BOOL, &C::GetPropertyEnum},
      {L"GetTopolisSrv", 174, M, VTS_I4, &C::GetTopolisSrv},
      {L"ExportAOIsPublicXmlString", 175, M, VTS_I4 VTS_BSTR VTS_I4 VTS_PI4, &C::ExportAOIs},
      {L"GetBus", 410, M, VTS_I4 VTS_I4 VTS_I4, &C::GetBus},
      {L"GetNewBus", 411, M, VTS_BSTR, &C::GetNewBus},
      {L"CreateConnectedMessagingInterface", 420, M, VTS_I4 VTS_BSTR VTS_I4, &C::Connected},
      {L"CreateUnconnectedMessagingInterface", 421, M, VTS_I4 VTS_BSTR VTS_I4, &C::Unconnected},
      {L"ReconfigureModule", 422, M, VTS_I4, &C::Reconfigure},
      {L"ForceReconnectModule", 423, M, VTS_I4, &C::Reconnect},
      {L"DiagnosticResetConnection", 424, M, VTS_I4, &C::ResetConnection},
  };
  return t;
}

}  // namespace

IDispatch* NewController(std::shared_ptr<ProjectState> state) {
  return new Controller(std::move(state));
}

}  // namespace vardel_sim
