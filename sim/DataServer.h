// Data servers and what their item objects and enumerators share with them.
// Internal to vardel_sim.
//
// Ownership: the data server owns its item records; an item object is a view
// of one record and holds a reference to its data server, so the server
// lives as long as any of its items. The server holds its controller. No
// reference runs back down, so nothing keeps itself alive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/Objects.h"

namespace vardel_sim {

// One item of a data server.
struct ItemRecord {
  std::wstring tag;  // the tag's name as the project spells it
  int index = -1;    // element, -1 for the whole tag
  int32_t tagUid = 0;
  int32_t dataUid = 0;
  LONG cookie = 0;
  LONG updateRate = 0;  // as the client asked
  LONG rate = 0;        // as sampled: raised to kMinimumRateMs, 0 for every change
  LONG maxLength = 0;   // AddString items: characters shown, 0 for all
  bool monitoring = true;
  bool removed = false;
  IDispatch* view = nullptr;  // the live item object, not owned
  uint64_t seq = 0;           // order of adding within its data server

  // What the client sees (DataServer.cpp: sampling).
  std::vector<Element> shown;  // the values at the last sample
  int64_t sampleAt = -1;       // its time on the clock
  int64_t changeAt = -1;       // the time of the last change it carries
  uint64_t delivered = 0;      // samples that carried a change
  uint64_t seen = 0;           // delivered as the client last saw it
  bool pending = false;        // a change since the last sample
  int32_t errorStatus = 0;     // of the sample: an invalid event's status, 0 for valid

  std::wstring Operand() const {
    return index < 0 ? tag : tag + L"[" + std::to_wstring(index) + L"]";
  }
};
using RecordPtr = std::shared_ptr<ItemRecord>;

// What an item object and an enumerator reach of their data server, which
// they keep alive through Dispatch().
class ItemHost {
 public:
  virtual IDispatch* Dispatch() = 0;  // the data server itself
  virtual ProjectState& State() = 0;
  // The item object of a record, made when none is alive; one reference for the caller.
  virtual IDispatch* ViewOf(const RecordPtr& r) = 0;
  // Called by an item object as it goes.
  virtual void ViewGone(IDispatch* view) = 0;
  // The values of a record (`count` of them, of its tag `tag`) as its
  // sample at the clock's time shows them; the client has seen them from
  // then on.
  virtual const Element* Sampled(ItemRecord& r, const Tag& tag, int count) = 0;
  // After a write through the record's own item: it shows the new values
  // at once (a writer sees its write); its next sample still carries the
  // change.
  virtual void WrittenThrough(ItemRecord& r) = 0;
  // Takes the record's sample due at the clock's time, if any, without
  // its being seen (DataValid and ErrorStatus).
  virtual void Refresh(ItemRecord& r) = 0;
  // After a record's monitoring was switched.
  virtual void MonitoringSwitched(ItemRecord& r) = 0;

 protected:
  ~ItemHost() = default;
};

// Factories: each returns a new object carrying one reference, which holds
// one on server->Dispatch().
IDispatch* NewDataItem(ItemHost* server, RecordPtr record);
IEnumVARIANT* NewItemEnum(ItemHost* server, std::vector<RecordPtr> items, size_t pos);

}  // namespace vardel_sim
