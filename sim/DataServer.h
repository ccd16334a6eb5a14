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
  LONG updateRate = 0;
  LONG maxLength = 0;  // AddString items: characters shown, 0 for all
  bool monitoring = true;
  bool removed = false;
  IDispatch* view = nullptr;  // the live item object, not owned
  uint64_t seq = 0;           // order of adding within its data server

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

 protected:
  ~ItemHost() = default;
};

// Factories: each returns a new object carrying one reference, which holds
// one on server->Dispatch().
IDispatch* NewDataItem(ItemHost* server, RecordPtr record);
IEnumVARIANT* NewItemEnum(ItemHost* server, std::vector<RecordPtr> items, size_t pos);

}  // namespace vardel_sim
