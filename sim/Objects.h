// The simulator's automation objects and the state they share. Internal to
// vardel_sim; callers reach the objects through CreateServices only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format/FileStamp.h"
#include "format/Project.h"
#include "sim/Clock.h"
#include "sim/Live.h"
#include "sim/Wait.h"
#include "sim/SimDispatch.h"

namespace vardel_sim {

// What the project reaches of its data servers: DisconnectAllDataServers,
// and the sampling of their items on the clock (see DataServer.cpp).
struct DataServerLink {
  virtual void Disconnect() = 0;
  // Before values change at `now`: the items on `tag` (null: every tag)
  // take the samples due before `now` with the values as they were.
  virtual void ValuesChanging(const Tag* tag, int64_t now) = 0;
  // After they changed: those items hold a change for their next sample.
  virtual void ValuesChanged(const Tag* tag, int64_t now) = 0;
  // The earliest time after `t` at which an item gets a sample with a
  // change; kNever for none.
  virtual int64_t NextDeliveryAfter(int64_t t) = 0;
  // The items whose sample at `t` carries a change.
  virtual void DeliveriesAt(int64_t t, std::vector<ClockChange>* out) = 0;

 protected:
  ~DataServerLink() = default;
};

// How far the simulated device is attached: online also allows transfers of
// tag data, locking and execution. The numbers are what ConnectedState reads.
enum class Connection : int32_t { Offline = 0, Connected = 1, Online = 2 };

// One open project and the simulated controller device bound to it. Shared
// by the controller object and the buses and bridge it hands out.
struct ProjectState : Timeline {
  Project project;
  std::wstring filePath;  // empty for a copy that has not been saved
  // The file at filePath as it was when read or last saved (exists false
  // when there was none): a save onto it refuses when it changed since.
  vardel_format::FileStamp fileStamp;
  bool readOnly = false;
  bool dirty = false;
  // The simulated device.
  std::wstring currentCommPath;
  Connection connected = Connection::Offline;
  bool locked = false;
  int32_t imageId = 0;
  int32_t uid = 0;
  int32_t lastImportLine = 0;
  std::map<long, std::pair<long, long>> components;
  std::vector<DataServerLink*> dataServers;  // not owned
  bool onClock = false;                      // on the clock's list of timelines
  std::unique_ptr<LiveProject> live;         // made when first needed; gone with a new set of tags
  uint64_t clockEpoch = 0;                   // ClockEpoch() when `live` and the counts below began

  // Held through every call on an object of the project (see SimDispatch.h),
  // so that threads may share them; a waiting WaitForData lets go of it.
  std::recursive_mutex lock;
  // Woken after every change of values and every move of the clock.
  Waker waker;

  int32_t NextTagUid() const;
  // The project's generators and scenario.
  LiveProject& Live();
  // Around a change of the values of `tag` (null: any tag), at the clock's
  // time: the data servers' samples before and after (DataServerLink).
  // The caller holds `lock`.
  void ValuesChanging(const Tag* tag);
  void ValuesChanged(const Tag* tag);
  // The scenario's events for a call of `object`.`member` (a property's
  // get or put of kind `kind` also by the wrapper's name, GetName or
  // SetName) now (SimDispatch.h, Gate): RPC_E_DISCONNECTED while disconnected; the mode and
  // connection events that came due are applied; a slow member takes its delay on the clock; the
  // failing call throws its status and description.
  HRESULT Gate(const wchar_t* object, const wchar_t* member, WORD kind);
  std::map<size_t, int32_t> eventCalls;  // calls counted by fail events, by event
  // The mode the project had before a scenario's mode event changed the
  // device's; what saves and exports write (AsSaved). Unset once a client
  // sets the mode.
  std::optional<int32_t> modeBeforeScenario;
  std::vector<size_t> eventsApplied;  // mode and connection events done
  // Waits with `lock` let go for a change, a move of the clock, or `wallMs`.
  void Wait(int64_t wallMs) { waker.Wait(lock, wallMs); }

  int64_t NextChangeAfter(int64_t t) override;
  void ChangesAt(int64_t t, std::vector<ClockChange>* out) override;
  void ClockMoved() override;
};

// While it lives, the project holds the mode a client gave it rather than a
// scenario's, for a save or an export to write.
class AsSaved {
 public:
  explicit AsSaved(ProjectState& s) : s_(s) {
    if (s_.modeBeforeScenario) std::swap(s_.project.mode, *s_.modeBeforeScenario);
  }
  ~AsSaved() {
    if (s_.modeBeforeScenario) std::swap(s_.project.mode, *s_.modeBeforeScenario);
  }
  AsSaved(const AsSaved&) = delete;
  AsSaved& operator=(const AsSaved&) = delete;

 private:
  ProjectState& s_;
};

// Scoped hold of a project's lock, for a call on one of its objects.
using ProjectLock = std::unique_lock<std::recursive_mutex>;

// Tags by name (case-insensitive); null when absent.
Tag* FindTag(Project& p, const std::wstring& name);
Bus* FindBus(Project& p, const std::wstring& name);
// The tag with that UId; null when absent. Tags stand in ascending UId
// order (the loader counts from 1, imports append above the highest), so
// this is a binary search, confirmed, with a scan before it says none.
Tag* FindTagByUid(Project& p, int32_t uid);
// "Tag" (index -1) or "Tag[i]"; false when the text has neither form.
bool ParseOperand(const std::wstring& text, std::wstring* tag, int* index);
// The tag and element range an operand names; refuses with a description
// (naming `member`) when the tag or the element does not exist.
Tag& ResolveOperand(Project& p, const std::wstring& operand, int* first, int* count,
                    const std::wstring& member);

// Factories: each returns a new object carrying one reference.
IDispatch* NewController(std::shared_ptr<ProjectState> state);
IDispatch* NewDataServer(IDispatch* controller, std::shared_ptr<ProjectState> state);
IDispatch* NewBus(std::shared_ptr<ProjectState> state, const std::wstring& name);
IDispatch* NewBridge(std::shared_ptr<ProjectState> state);
IDispatch* NewApplication();

// Helpers for handlers.
[[noreturn]] void Refuse(int32_t scode, const std::wstring& text);
// "controller 'Name'", as descriptions name a controller.
std::wstring Who(const Project& p);
// Refuse with kErrState, naming `member`, unless the simulated device is
// connected (or online), online, or offline.
void NeedConnected(const ProjectState& s, const wchar_t* member);
void NeedOnline(const ProjectState& s, const wchar_t* member);
void NeedOffline(const ProjectState& s, const wchar_t* member);
// `text`, when it is an identifier (IsIdentifier); otherwise refuses with
// kErrInvalidArg, naming `member`.
std::wstring Identifier(const std::wstring& text, const std::wstring& member);
// `text`, when a project file can hold it (StorableText); otherwise refuses
// with kErrInvalidArg, naming `member`. For text that the project keeps.
std::wstring Storable(const std::wstring& text, const std::wstring& member);
// A VT_ARRAY|VT_BSTR array (lower bound 0) in `v`.
void StringArray(const std::vector<std::wstring>& items, VARIANT* v);
// A VT_ARRAY|VT_I4 array (lower bound 0) in `v`.
void WordArray(const std::vector<int32_t>& items, VARIANT* v);

}  // namespace vardel_sim
