// The controller object: one open project and its simulated device.
#include <functional>
#include <utility>

#include "format/FileIO.h"
#include "platform/ascii.h"
#include "sim/Objects.h"
#include "sim/ProjectEdits.h"
#include "sim/PropertyBag.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

// The controller's Status: the mode in the low two bits, then the device's
// state as flags.
constexpr int32_t kStatusModeMask = 0x3;
constexpr int32_t kStatusConnected = 0x10;  // connected or online
// Online also sets kStatusConnected, so the two together read 0x30 when online and 0x10 when
// merely connected.
constexpr int32_t kStatusOnline = 0x20;
constexpr int32_t kStatusFaulted = 0x40;
constexpr int32_t kStatusLocked = 0x80;

// Automation face of one ProjectState. The handlers work on that shared state, which is also
// passed to the buses, data servers and bridge made here, so a change through one object is seen
// by the others. A handler makes its checks with Refuse, which does not return, and changes the
// state after them; edits to the stored project then call Changed.
class Controller : public DispatchObject<Controller> {
 public:
  explicit Controller(std::shared_ptr<ProjectState> state) : s_(std::move(state)) {}

  static const std::vector<Member<Controller>>& Table();
  // The lock belongs to the shared state and not to this object, so all objects that work on the
  // same project must take this one.
  ProjectLock Hold() { return ProjectLock(s_->lock); }
  HRESULT Gate(const wchar_t* member, WORD kind) { return s_->Gate(L"Controller", member, kind); }

 private:
  Project& P() { return s_->project; }
  // The member hides the namespace function of the same name, so the call has to be qualified; the
  // wrappers below and ExportSet do the same.
  std::wstring Who() const { return vardel_sim::Who(s_->project); }

  void NeedConnected(const wchar_t* member) { vardel_sim::NeedConnected(*s_, member); }
  void NeedOnline(const wchar_t* member) { vardel_sim::NeedOnline(*s_, member); }
  void NeedOffline(const wchar_t* member) { vardel_sim::NeedOffline(*s_, member); }
  // For changes that belong in the project file. Save and SaveAs clear the flag again after a
  // successful write.
  void Changed() { s_->dirty = true; }
  bool ForcesExist() {
    for (const Tag& t : P().tags)
      if (t.force) return true;
    return false;
  }
  // Example: mode 1, online and locked, without a fault, gives 0x1 + 0x10 + 0x20 + 0x80 = 0xB1.
  // The mask keeps a mode outside 0 to 3 from spilling into the flag bits.
  int32_t Status() {
    int32_t st = P().mode & kStatusModeMask;
    // The comparison relies on the order Offline < Connected < Online in the enum, as do the Need
    // functions at the end.
    if (s_->connected >= Connection::Connected) st |= kStatusConnected;
    if (s_->connected == Connection::Online) st |= kStatusOnline;
    if (P().faultState != 0) st |= kStatusFaulted;
    if (s_->locked) st |= kStatusLocked;
    return st;
  }

  // --- Properties ------------------------------------------------------------
  void GetName(Call& c) { c.RetStr(P().name); }
  void PutName(Call& c) {
    // Identifier runs before the assignment, so a name it refuses leaves the old one in place and
    // the project unmarked.
    P().name = Identifier(c.Str(0), L"Name");
    Changed();
  }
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
    // The path may not change under a live connection. It belongs to the session and not to the
    // project, so the dirty flag is left alone, unlike for ProjectCommPath below.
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
    // The checks run from the argument to the device: range first, then online, then the key
    // switch. A client that sends mode 5 while offline is told about the 5.
    if (mode < 0 || mode > 2)
      Refuse(kErrInvalidArg, L"Mode: " + to_wstring(mode) + L" is not 0 Program, 1 Run or 2 Test");
    NeedOnline(L"Mode");
    // Position 2 is Remote; at any other position the mode can't be changed from here.
    if (P().keySwitch != 2)
      Refuse(kErrState, L"Mode: the key switch of " + Who() + L" is not at Remote");
    P().mode = mode;
    // A mode set by the client replaces the remembered one, so nothing may later put the older
    // mode back.
    s_->modeBeforeScenario.reset();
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
  // The cast loses nothing: the mode bits and the four flags add up to at most 0xF3.
  void GetDeviceStatus(Call& c) { c.RetI2(static_cast<SHORT>(Status())); }
  void GetFaultState(Call& c) { c.RetI4(P().faultState); }
  void GetGeneralStatus(Call& c) { c.RetI4(Status()); }
  void GetPendingEdits(Call& c) {
    bool any = false;
    // True as soon as one program has the flag; a project without programs gives false.
    for (const Program& g : P().programs) any = any || g.pendingEdits;
    c.RetBool(any);
  }
  void GetControllerEdits(Call& c) {
    bool any = false;
    for (const Program& g : P().programs) any = any || g.acceptedEdits;
    c.RetBool(any);
  }
  void GetIOMapLED(Call& c) {
    // 0 below Online, whatever the tags hold; online it is 2 when at least one tag has a force and
    // 1 otherwise.
    c.RetI4(s_->connected < Connection::Online ? 0 : (ForcesExist() ? 2 : 1));
  }
  void GetIOForcesEnabled(Call& c) { c.RetBool(P().ioForcesEnabled); }
  void GetIOForcesExist(Call& c) { c.RetBool(ForcesExist()); }
  // Both Run and Test count as executing; Program mode (0) does not, and neither does a controller
  // that is merely connected.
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
    // k is used up on the way while n stays whole for the message. With buses of 3 and 2 entries,
    // n = 4 is not below 3, so k becomes 1 and the second entry of the second bus is returned; n =
    // 5 leaves k = 0 after both buses and is refused.
    LONG k = n;
    // A negative number skips the search and goes straight to the refusal; cast to size_t it would
    // become a huge index.
    if (k >= 0)
      for (Bus& b : P().buses) {
        if (k < static_cast<LONG>(b.entries.size())) return b.entries[static_cast<size_t>(k)];
        k -= static_cast<LONG>(b.entries.size());
      }
    Refuse(kErrNotFound,
           std::wstring(member) + L": there is no bus entry " + to_wstring(n) + L" in " + Who());
  }
  void ModuleProfile(Call& c) {
    // Called for its check alone: an unknown entry number is refused before an object is made. The
    // entry itself isn't passed on.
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
    // An existing file is replaced only when the second argument is TRUE.
    if (!c.Bool(1) && IsRegularFile(path))
      Refuse(kErrWriteFault,
             L"ExportVDTToFile: '" + path + L"' exists; pass overwrite TRUE to replace it");
    // The guard must have a name: an unnamed temporary would be destroyed at the end of this line,
    // before the file is written. The export leaves the file name, the stamp and the dirty flag
    // alone, so a later Save still goes to the project's own file.
    const AsSaved saved(*s_);
    SaveProjectFile(P(), path);
  }
  void ImportVDTFromFile(Call& c) {
    // Loading comes first, so a file that can't be read fails before any change is announced or
    // the open project is touched.
    Project in = LoadProjectFile(c.Str(0));
    // ValuesChanging and ValuesChanged enclose the replacement of the tags, so the first has to
    // run while the old values are still there.
    s_->ValuesChanging(nullptr);
    TakeProject(P(), std::move(in), c.Bool(1), s_->NextTagUid());
    s_->ValuesChanged(nullptr);
    Changed();
  }
  // Writes the project to `path`. Onto the file it was read from (the same
  // name, or the same file under another name), only when that file is as
  // it was then: a change made on disk since, by another program or another
  // controller, is never overwritten unseen.
  void WriteTo(const std::wstring& path, const wchar_t* member) {
    // Applies to SaveAs too: a project opened read-only can't be written under another name
    // through these two members.
    if (s_->readOnly)
      Refuse(kErrAccessDenied, std::wstring(member) + L": " + Who() + L" was opened read-only");
    const vardel_format::FileStamp& read = s_->fileStamp;
    const vardel_format::FileStamp now = vardel_format::StampOf(path);
    // The test needs both stamps to exist. A project that was never read from a file, or whose
    // file has since been deleted, is written without a refusal. So is a different existing file
    // given to SaveAs, as neither its name nor its identity matches.
    if (read.exists && now.exists && (path == s_->filePath || read.SameFile(now)) && now != read)
      Refuse(kErrWriteFault, std::wstring(member) + L": '" + path + L"' changed on disk since " +
                                 Who() + L" read it (" + vardel_format::DescribeChange(read, now) +
                                 L"); nothing was written. Open it again to take in the change, "
                                 L"or use SaveAs with another file name");
    const AsSaved saved(*s_);
    SaveProjectFile(P(), path);
    // Taken again after the write; with the old stamp, the next Save would see this write as a
    // change by someone else and refuse it.
    s_->fileStamp = vardel_format::StampOf(path);
  }
  void Save(Call&) {
    if (s_->filePath.empty())
      Refuse(kErrInvalidArg, L"Save: " + Who() + L" has no file name yet; use SaveAs");
    WriteTo(s_->filePath, L"Save");
    // Reached after a successful write only; a refused or failed one leaves the project dirty.
    s_->dirty = false;
  }
  void SaveAs(Call& c) {
    const std::wstring path = c.Str(0);
    // WriteTo compares the path with the old s_->filePath, so the new name is stored afterwards. A
    // failure keeps the project tied to its old file.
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
    // Giving the present type and text again returns FALSE and does not make the project dirty.
    const bool changed = type != P().processorType || text != P().processorTypeString;
    if (changed) {
      P().processorType = type;
      P().processorTypeString = text;
      // The description is derived from the text and has to change with it.
      P().processorTypeDescription = L"Simulated " + text + L" controller";
      Changed();
    }
    c.RetBool(changed);
  }
  void ApplyPortChanges(Call&) {}

  // --- Transfer, state and access ------------------------------------------------
  void Download(Call& c) {
    // Connected is enough here, since the transfer itself brings the controller online; a locked
    // controller is refused before anything changes.
    NeedConnected(L"Download");
    if (s_->locked)
      Refuse(kErrState, L"Download: " + Who() + L" is locked; call UnlockController first");
    s_->connected = Connection::Online;
    // Counts downloads and is set to 0 by ClearMemory. CanCorrelate takes a value above 0 as a
    // sign that the device holds a project.
    ++s_->imageId;
    // TRUE as the first argument keeps the mode. FALSE puts the controller in Program mode and
    // forgets the remembered mode, so that it can't come back over this one.
    if (!c.Bool(0)) {
      P().mode = 0;
      s_->modeBeforeScenario.reset();
    }
    // After a download the device and the project agree, so no program has edits left in any
    // stage.
    for (Program& g : P().programs) g.pendingEdits = g.acceptedEdits = g.testing = false;
  }
  void ObsoleteUpload(Call&) {
    NeedConnected(L"ObsoleteUpload");
    s_->connected = Connection::Online;
  }
  void Upload(Call&) {
    // As with Download, connected is enough and the controller ends online; the project's contents
    // are not changed.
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
    // Raises the state from Offline only. When already online the call succeeds and the controller
    // stays online, so it never lowers the connection.
    if (s_->connected == Connection::Offline) s_->connected = Connection::Connected;
  }
  void GoOnline(Call&) {
    NeedPath(L"GoOnline");
    s_->connected = Connection::Online;
  }
  void GoOffline(Call&) {
    s_->connected = Connection::Offline;
    // The lock ends with the connection. Lock and Unlock both need to be online, so a lock kept
    // here could not be released until the client was online again.
    s_->locked = false;
  }
  void CanCorrelate(Call& c) {
    NeedConnected(L"CanCorrelate");
    bool accepted = false;
    for (const Program& g : P().programs) accepted = accepted || g.acceptedEdits;
    // Three results go out through arguments: whether there is an image, whether a program has
    // accepted edits, and the image number. The return value repeats the first.
    c.PBool(0) = s_->imageId > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    c.PBool(1) = accepted ? VARIANT_TRUE : VARIANT_FALSE;
    c.PI4(2) = s_->imageId;
    c.RetBool(s_->imageId > 0);
  }
  void ClearMemory(Call&) {
    NeedConnected(L"ClearMemory");
    // Both refusals come before the change, so a refused call keeps the image and the connection.
    if (P().mode != 0) Refuse(kErrState, L"ClearMemory: " + Who() + L" is not in Program mode");
    if (s_->locked) Refuse(kErrState, L"ClearMemory: " + Who() + L" is locked");
    s_->imageId = 0;
    // Steps back from Online to Connected: members that need online are refused until GoOnline, an
    // upload or a Download. With the image number at 0, CanCorrelate answers FALSE until the next
    // Download.
    s_->connected = Connection::Connected;
  }
  void Lock(Call&) {
    NeedOnline(L"LockController");
    // A second lock is refused and not counted, so one UnlockController is enough to release it.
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
    // Rights are the low four bits. 0x10 is refused as unknown. With denied rights 0x4, a request
    // for 0x5 is refused because the two share that bit, while 0x3 passes. A request for 0 passes.
    if ((r & ~0xF) || (r & P().deniedRights))
      Refuse(kErrAccessDenied, L"CheckAccessRights: rights 0x" +
                                   platform_ascii::Hex<wchar_t>(static_cast<uint32_t>(r)) +
                                   L" are not granted on " + Who());
  }

  // --- XML export and import -------------------------------------------------
  Project ExportSet(LONG scope, const std::wstring& name, bool withValues, const wchar_t* member) {
    // The guard lives until the function returns, so the whole export set is made under it.
    const AsSaved saved(*s_);
    return vardel_sim::ExportSet(P(), scope, name, withValues, member);
  }
  void ExportXMLToString4(Call& c) {
    // The export set reaches the result through the callback. This form and the next share one
    // member name and differ by the last argument, which receives the number of exported tags.
    WithExportSet(P(), c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToString",
                  [&](const Project& out) { c.RetUtf8(ProjectToUtf8(out)); });
  }
  void ExportXMLToString5(Call& c) {
    WithExportSet(P(), c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToString", [&](const Project& out) {
      c.RetUtf8(ProjectToUtf8(out));
      c.PI4(4) = static_cast<LONG>(out.tags.size());
    });
  }
  void ExportAOIs(Call& c) {
    Project out = ExportSet(1, L"", false, L"ExportAOIsPublicXmlString");
    // The set is made with scope 1 and without values, then emptied of tags, so the text holds
    // what else the set contains and the count argument is 0.
    out.tags.clear();
    c.RetStr(ProjectToText(out));
    c.PI4(3) = 0;
  }
  void ExportXMLToFile(Call& c) {
    WithExportSet(P(), c.I4(0), c.Str(1), c.Bool(3), L"ExportXMLToFile", [&](const Project& out) {
      // The file is written before the count is stored, so a failed write leaves that argument
      // unset.
      SaveProjectFile(out, c.Str(4));
      c.PI4(5) = static_cast<LONG>(out.tags.size());
    });
  }

  // Applies imported tags (and buses) all or nothing (ApplyImport).
  LONG Apply(ImportSet set, const std::wstring& tagFilter, const std::wstring* busFilter, LONG mode,
             bool dryRun, bool keepComments, const std::wstring& source, const wchar_t* member) {
    ImportRule rule;
    rule.tagFilter = tagFilter;
    // A pointer, so that no bus filter (null) can be told from an empty one. The string stays with
    // the caller and has to outlive the ApplyImport call, which it does in PartialImport.
    rule.busFilter = busFilter;
    rule.mode = mode;
    rule.keepComments = keepComments;
    rule.dryRun = dryRun;
    rule.source = source;
    rule.member = member;
    // A dry run announces nothing and marks nothing, since it is meant to report without changing
    // the project.
    if (!dryRun) s_->ValuesChanging(nullptr);
    const LONG taken = ApplyImport(P(), std::move(set), rule, s_->NextTagUid());
    // An import that took nothing leaves the dirty flag as it was.
    if (!dryRun && taken > 0) {
      Changed();
      s_->ValuesChanged(nullptr);
    }
    return taken;
  }
  // Runs one import, recording the line of a failure.
  void Import(Call& c, int errorArg, const std::function<LONG()>& run) {
    try {
      const LONG n = run();
      // Success clears the line of an earlier failure, so LastXPathErrorPosition speaks of the
      // latest import that ran through here.
      s_->lastImportLine = 0;
      c.PI4(errorArg) = 0;
      c.RetI4(n);
    } catch (const Error& e) {
      s_->lastImportLine = e.line();
      c.PI4(errorArg) = e.line();
      // Passed on after recording, so the client still gets the error itself.
      throw;
    }
  }
  static std::wstring SourceName(const std::wstring& given, const wchar_t* dflt) {
    return given.empty() ? std::wstring(dflt) : given;
  }
  void CheckScope(LONG scope, const wchar_t* member, LONG top) {
    // `top` is included: 2 for the partial import, 1 for the others.
    if (scope < 0 || scope > top)
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": scope " + to_wstring(scope) + L" is not known");
  }
  void ImportXMLFromString(Call& c) {
    Import(c, 6, [&] {
      CheckScope(c.I4(0), L"ImportXMLFromString", 1);
      // The source name goes to the parser and into the import rule; an import from a string has
      // no path, so "(string)" stands in when the client gives no name.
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
      // Differs from ImportXMLFromString in two ways: the text is parsed with TRUE as the last
      // argument, and the client decides through its fourth argument whether comments are kept,
      // where the other imports pass true.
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
      // Scope 0 takes tags and buses, 1 tags only, 2 buses only. What is not taken stays in `in`
      // and is dropped with it.
      if (scope != 2) set.tags = std::move(in.tags);
      if (scope != 1) set.buses = std::move(in.buses);
      const std::wstring busFilter = c.Str(3);
      return Apply(std::move(set), c.Str(2), scope == 1 ? nullptr : &busFilter, c.I4(4), c.Bool(7),
                   true, path, L"PartialImportFromVDXFile");
    });
  }

  // --- Program edits -------------------------------------------------------------
  std::vector<Program*> Programs(const std::wstring& name, const wchar_t* member) {
    // The online check sits here, so the edit members below that call Programs get it without a
    // check of their own.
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
    // Moves edits from pending to accepted. Programs without pending edits are passed over, and
    // the call is refused when none had any, so with an empty name one program with edits is
    // enough.
    for (Program* g : Programs(c.Str(1), L"AcceptPendingProgramEdits"))
      if (g->pendingEdits) {
        g->pendingEdits = false;
        g->acceptedEdits = true;
        any = true;
      }
    if (!any) Refuse(kErrState, L"AcceptPendingProgramEdits: there are no pending edits to accept");
  }
  void CancelPending(Call& c) {
    // Unlike accepting, cancelling where nothing is pending succeeds.
    for (Program* g : Programs(c.Str(1), L"CancelPendingProgramEdits")) g->pendingEdits = false;
  }
  void DropAccepted(Call& c, const wchar_t* member) {
    // Testing has to end together with the accepted edits, as it applies to them. Assembling and
    // cancelling leave the same flags behind and differ in the member name used in messages.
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
    // The accepted edits stay, so they can be tested again, assembled or cancelled.
    for (Program* g : Programs(c.Str(1), L"UntestAcceptedProgramEdits")) g->testing = false;
  }
  void IsTesting(Call& c) {
    bool any = false;
    for (Program* g : Programs(c.Str(1), L"IsTestingAcceptedProgramEdits")) any = any || g->testing;
    // The answer goes out through the third argument and not as the return value; one program
    // under test among those selected is enough.
    c.PBool(2) = any ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void FinalizeAll(Call& c) {
    // Clears all three stages at once and succeeds even when there were no edits.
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
      // Remove reports whether the name was found, so a miss is refused here and Changed below is
      // reached only after a real removal.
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

  void GetProperty(Call& c) { c.RetStr(ReadProperty(*s_, c.I4(0), c.Str(1), c.Str(2))); }
  void SetProperty(Call& c) { WriteProperty(*s_, c.I4(0), c.Str(1), c.Str(2), c.Str(3)); }
  void GetPropertyList(Call& c) { c.RetStr(PropertyList(c.Str(0))); }
  void GetPropertyEnum(Call& c) {
    VARIANT v;
    StringArray(PropertyEnum(*s_, c.I4(0), c.Str(1), c.Str(2), c.I4(3), c.Bool(4)), &v);
    c.RetVariant(v);
  }
  void GetTagExternalAccess(Call& c) {
    // The scope argument is checked before the tag name, so a program scope is refused even when a
    // tag of that name exists.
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
    // emplace does not overwrite: when the id is taken, the first registration keeps its two
    // values and the call is refused.
    if (!s_->components
             .emplace(id, std::make_pair(static_cast<long>(c.I4(1)), static_cast<long>(c.I4(2))))
             .second)
      Refuse(kErrInvalidArg,
             L"RegisterComponent: component " + to_wstring(id) + L" is registered already");
  }
  void UnregisterComponent(Call& c) {
    const LONG id = c.I4(0);
    // erase returns the number of entries removed, so 0 means the id was not registered.
    if (s_->components.erase(id) == 0)
      Refuse(kErrNotFound,
             L"UnregisterComponent: component " + to_wstring(id) + L" is not registered");
  }
  void UnregisterAll(Call&) { s_->components.clear(); }
  void FlushEvents(Call&) {}

  // --- Network configuration ---------------------------------------------------
  void NeedNetworkFile(const wchar_t* member) {
    // The one condition of the two members below; a project that names a file passes.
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
    // Walks over a copy, so the loop stays valid if a server leaves s_->dataServers while it
    // disconnects.
    const std::vector<DataServerLink*> servers = s_->dataServers;
    for (DataServerLink* d : servers) d->Disconnect();
  }
  void CreateRecoveryFile(Call&) {
    if (s_->filePath.empty())
      Refuse(kErrInvalidArg,
             L"CreateRecoveryFile: " + Who() + L" has no file name yet; use SaveAs");
    const AsSaved saved(*s_);
    // Written beside the project file: "line.x" gives "line.x.recovery". The stamp and the dirty
    // flag stay as they are, because the project's own file has not been saved.
    SaveProjectFile(P(), s_->filePath + L".recovery");
  }

  // --- Buses, modules and messaging --------------------------------------------------
  void GetBus(Call& c) {
    const LONG index = c.I4(0);
    if (index < 0 || index >= static_cast<LONG>(P().buses.size()))
      Refuse(kErrNotFound, L"GetBus: there is no bus " + to_wstring(index) + L" in " + Who() +
                               L" (it has " + to_wstring(P().buses.size()) + L")");
    // The bus object gets the name and not a pointer or index, which would go stale when the list
    // of buses changes.
    c.RetDispatch(NewBus(s_, P().buses[static_cast<size_t>(index)].name));
  }
  void GetNewBus(Call& c) {
    const std::wstring name = c.Str(0);
    // An existing bus is returned as it is and the project is not marked; the identifier check
    // applies to a name about to be added.
    if (!FindBus(P(), name)) {
      if (!IsIdentifier(name))
        Refuse(kErrInvalidArg, L"GetNewBus: '" + name + L"' is not an identifier");
      Bus b;
      b.name = name;
      P().buses.push_back(b);
      Changed();
    }
    // Looked up again because push_back may have moved the buses. The name comes from the stored
    // bus, not from the client's argument.
    c.RetDispatch(NewBus(s_, FindBus(P(), name)->name));
  }
  void Messaging(Call& c, const wchar_t* member) {
    // The path is the second argument. Being online is not required, unlike for the module actions
    // below.
    if (c.Str(1).empty()) Refuse(kErrInvalidArg, std::wstring(member) + L": the path is empty");
    c.RetUnknown(NewPlainObject());
  }
  void Connected(Call& c) { Messaging(c, L"CreateConnectedMessagingInterface"); }
  void Unconnected(Call& c) { Messaging(c, L"CreateUnconnectedMessagingInterface"); }
  void ModuleAction(Call& c, const wchar_t* member) {
    // Online is checked first, then the entry number, counted over all buses as in EntryAt. The
    // action changes nothing in the project.
    NeedOnline(member);
    EntryAt(c.I4(0), member);
  }
  void Reconfigure(Call& c) { ModuleAction(c, L"ReconfigureModule"); }
  void Reconnect(Call& c) { ModuleAction(c, L"ForceReconnectModule"); }
  void ResetConnection(Call& c) { ModuleAction(c, L"DiagnosticResetConnection"); }

  // Shared with the objects made from this controller, so the state lives as long as one of them
  // still holds it.
  std::shared_ptr<ProjectState> s_;
};

const std::vector<Member<Controller>>& Controller::Table() {
  using C = Controller;
  // P here is the property-put flag and hides the member function P() inside this function.
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // The parameter strings are joined from adjacent literals, and their order is the argument index
  // in the handlers: for SetProperty, c.I4(0) is the scope and c.Str(3) the value. Change both
  // together. Entries may share a name and id when they differ in kind (Name as get and put) or in
  // parameters (ExportXMLToString).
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

// Gives text such as "controller 'Line1'", used in the middle of messages, so it starts in lower
// case.
std::wstring Who(const Project& p) { return L"controller '" + p.name + L"'"; }

// Passes for Connected and Online alike. `member` is the name the client called, so the message
// names that and not the handler.
void NeedConnected(const ProjectState& s, const wchar_t* member) {
  if (s.connected < Connection::Connected)
    Refuse(kErrState, std::wstring(member) + L": " + Who(s.project) +
                          L" is offline; call GoConnected or GoOnline first");
}
void NeedOnline(const ProjectState& s, const wchar_t* member) {
  if (s.connected < Connection::Online)
    Refuse(kErrState,
           std::wstring(member) + L": " + Who(s.project) + L" is not online; call GoOnline first");
}
// Refuses Connected as well as Online, so GoOffline is needed from either.
void NeedOffline(const ProjectState& s, const wchar_t* member) {
  if (s.connected > Connection::Offline)
    Refuse(kErrState,
           std::wstring(member) + L": " + Who(s.project) + L" is connected; call GoOffline first");
}

// The state is shared and not copied: another controller made on the same pointer would work on
// the same project.
IDispatch* NewController(std::shared_ptr<ProjectState> state) {
  return new Controller(std::move(state));
}

}  // namespace vardel_sim
