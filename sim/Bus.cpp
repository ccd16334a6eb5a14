// The bus object: one I/O bus of the project, by name.
#include <algorithm>

#include "sim/Objects.h"

namespace vardel_sim {
namespace {

using std::to_wstring;

class BusObject : public DispatchObject<BusObject> {
 public:
  BusObject(std::shared_ptr<ProjectState> state, std::wstring name)
      : s_(std::move(state)), name_(std::move(name)) {}
  static const std::vector<Member<BusObject>>& Table();
  ProjectLock Hold() { return ProjectLock(s_->lock); }
  HRESULT Gate(const wchar_t* member, WORD kind) { return s_->Gate(L"Bus", member, kind); }

 private:
  // The reference points at the project's own bus, so writing to it changes the project. Use it
  // within one call only. `member` serves the error text alone. The line after Refuse dereferences
  // b, so Refuse must not return.
  Bus& B(const wchar_t* member) {
    Bus* b = FindBus(s_->project, name_);
    if (!b) Refuse(kErrNotFound, std::wstring(member) + L": bus '" + name_ + L"' no longer exists");
    return *b;
  }
  std::wstring Who(const Bus& b) const { return L"bus '" + b.name + L"'"; }
  // Turns an address text into a position counted from 0, or refuses with the range the bus
  // accepts. Callers that want a plain "no" for a bad address use AddressIndex directly, as
  // IsAddressAvailable does.
  int Position(const Bus& b, const std::wstring& address, const wchar_t* member) {
    int at;
    if (!AddressIndex(b, address, &at))
      Refuse(kErrInvalidArg, std::wstring(member) + L": '" + address + L"' is not an address of " +
                                 Who(b) + L" (" + AddressAt(b, 0) + L" to " +
                                 AddressAt(b, b.size - 1) + L")");
    return at;
  }
  // Index of the entry that covers position `at`, -1 for none.
  static int EntryAt(const Bus& b, int at) {
    // An entry covers its start and the size - 1 positions after it: one at position 4 with size 3
    // covers 4, 5 and 6, so 7 finds nothing. An entry whose address does not convert is passed
    // over.
    for (size_t k = 0; k < b.entries.size(); ++k) {
      int start;
      if (AddressIndex(b, b.entries[k].address, &start) && at >= start &&
          at < start + b.entries[k].size)
        return static_cast<int>(k);
    }
    return -1;
  }
  // True when positions at to at + size - 1 lie on the bus and are free. `ignore` is the index of
  // an entry whose places count as free; -1 leaves out none. On a bus of size 10, size 2 at
  // position 8 ends exactly at the limit and can fit, size 3 cannot.
  static bool Fits(const Bus& b, int at, int size, int ignore) {
    if (size < 1 || at < 0 || at + size > b.size) return false;
    for (int k = at; k < at + size; ++k) {
      // Position 0 is never free on a bus with a reserved address, even when no entry covers it.
      if (k == 0 && b.reservedAddress) return false;
      const int e = EntryAt(b, k);
      if (e >= 0 && e != ignore) return false;
    }
    return true;
  }
  // Fits would answer false for a size below 1, which would read as a full bus; this makes it an
  // argument error instead.
  void NeedSize(LONG size, const wchar_t* member) {
    if (size < 1)
      Refuse(kErrInvalidArg,
             std::wstring(member) + L": the size must be 1 or more, not " + to_wstring(size));
  }
  // Lists the start addresses where an entry of `size` would fit, from `from` (the bus's beginning
  // when empty) upward, at most `max` of them, or all when it is 0.
  std::vector<std::wstring> Free(const Bus& b, const std::wstring& from, LONG size, LONG max,
                                 const wchar_t* member) {
    NeedSize(size, member);
    if (max < 0)
      Refuse(kErrInvalidArg, std::wstring(member) + L": the maximum count must be 0 (all) or more");
    const int start = from.empty() ? 0 : Position(b, from, member);
    std::vector<std::wstring> out;
    // Moves one position at a time, so the places listed may overlap. With bus size 6, position 0
    // reserved and position 3 taken, size 2 gives positions 1 and 4: 2 runs into 3, and 5 would
    // need position 6.
    for (int at = start; at < b.size && (max == 0 || out.size() < static_cast<size_t>(max)); ++at)
      if (Fits(b, at, size, -1)) out.push_back(AddressAt(b, at));
    return out;
  }

  void GetFirstAddress(Call& c) { c.RetStr(B(L"FirstAddress").firstAddress); }
  void GetBusSize(Call& c) { c.RetI4(B(L"BusSize").size); }
  void PutBusSize(Call& c) {
    Bus& b = B(L"BusSize");
    // The new size is tried on a copy, so a refused size leaves the project's bus and the dirty
    // flag as they were.
    Bus next = b;
    next.size = c.I4(0);
    std::wstring why;
    if (!CheckBus(next, &why)) Refuse(kErrInvalidArg, L"BusSize: " + Who(b) + L": " + why);
    b = next;
    s_->dirty = true;
  }
  void GetIsChassis(Call& c) { c.RetBool(B(L"IsChassis").kind == BusKind::Chassis); }
  void GetHasReserved(Call& c) { c.RetBool(B(L"HasReservedAddress").reservedAddress); }
  void GetCount(Call& c) { c.RetI4(static_cast<LONG>(B(L"Count").entries.size())); }
  // Puts a new entry at the given address. With replace TRUE, entries that overlap its range go
  // first; otherwise CheckBus decides whether the place can be taken.
  void Add(Call& c) {
    Bus& b = B(L"Add");
    const LONG type = c.I4(0), size = c.I4(1);
    const std::wstring address = c.Str(3);
    NeedSize(size, L"Add");
    const int at = Position(b, address, L"Add");
    // Entries are taken out of this copy only, so a refusal further down does not lose the ones
    // that were to be replaced.
    Bus next = b;
    if (c.Bool(2)) {
      auto& es = next.entries;
      es.erase(std::remove_if(es.begin(), es.end(),
                              [&](const BusEntry& e) {
                                int s;
                                // Two ranges overlap when each starts before the other ends. For a
                                // new entry at 4 with size 2, an old one at 3 with size 2 goes (3
                                // < 6 and 4 < 5), while one at 6 stays, since 6 < 6 is false.
                                return AddressIndex(next, e.address, &s) && s < at + size &&
                                       at < s + e.size;
                              }),
               es.end());
    }
    BusEntry e;
    // Stores the address as AddressAt writes it for this position, not as the caller spelled it.
    e.address = AddressAt(b, at);
    e.module = L"Module " + to_wstring(type);
    e.type = type;
    e.size = size;
    e.major = c.I4(4);
    e.minor = c.I4(5);
    // Goes to the end of the list whatever its address, so an entry's index does not follow
    // address order.
    next.entries.push_back(e);
    std::wstring why;
    if (!CheckBus(next, &why))
      Refuse(kErrInvalidArg,
             L"Add: " + Who(b) + L": " + why + L" (pass replace TRUE to take the place)");
    b = next;
    s_->dirty = true;
  }
  // Takes any address the entry covers, not just its start. The entries behind it move down by one
  // index, so an index obtained earlier may name another entry afterwards.
  void Remove(Call& c) {
    Bus& b = B(L"Remove");
    const std::wstring address = c.Str(0);
    const int e = EntryAt(b, Position(b, address, L"Remove"));
    if (e < 0)
      Refuse(kErrNotFound, L"Remove: there is no entry at '" + address + L"' on " + Who(b));
    b.entries.erase(b.entries.begin() + e);
    s_->dirty = true;
  }
  // Looks up by list index: the type and start address go to the out arguments, the size is the
  // result. ItemByAddress goes the other way and returns the index.
  void Item(Call& c) {
    Bus& b = B(L"Item");
    const LONG index = c.I4(0);
    if (index < 0 || index >= static_cast<LONG>(b.entries.size()))
      Refuse(kErrNotFound, L"Item: there is no entry " + to_wstring(index) + L" on " + Who(b) +
                               L" (it has " + to_wstring(b.entries.size()) + L")");
    const BusEntry& e = b.entries[static_cast<size_t>(index)];
    c.PI4(1) = e.type;
    c.SetPBstr(2, e.address);
    c.RetI4(e.size);
  }
  void ItemByAddress(Call& c) {
    Bus& b = B(L"ItemByAddress");
    const std::wstring address = c.Str(0);
    const int e = EntryAt(b, Position(b, address, L"ItemByAddress"));
    if (e < 0)
      Refuse(kErrNotFound, L"ItemByAddress: there is no entry at '" + address + L"' on " + Who(b));
    c.PI4(1) = b.entries[static_cast<size_t>(e)].type;
    c.RetI4(e);
  }
  void EnumerateAvailable(Call& c) {
    Bus& b = B(L"EnumerateAvailableAddresses");
    VARIANT v;
    StringArray(Free(b, c.Str(0), c.I4(1), c.I4(2), L"EnumerateAvailableAddresses"), &v);
    c.RetVariant(v);
  }
  void EnumerateSizes(Call& c) {
    VARIANT v;
    WordArray(ValidBusSizes(B(L"EnumerateValidBusSizes").kind), &v);
    c.RetVariant(v);
  }
  // Asks Free for a single place and stops there; finding none is an error here, where
  // EnumerateAvailable gives an empty list.
  void FirstAvailable(Call& c) {
    Bus& b = B(L"GetFirstAvailableAddress");
    const auto free = Free(b, c.Str(0), c.I4(1), 1, L"GetFirstAvailableAddress");
    if (free.empty())
      Refuse(kErrNotFound, L"GetFirstAvailableAddress: " + Who(b) +
                               L" has no room for an entry of size " + to_wstring(c.I4(1)));
    c.RetStr(free[0]);
  }
  // The first argument names an entry to leave out, which lets a caller ask whether that entry
  // could move or grow. With it at position 4 and size 2, asking for size 3 at 4 depends only on
  // position 6 being on the bus and free.
  void IsAddressAvailable(Call& c) {
    Bus& b = B(L"IsAddressAvailable");
    const std::wstring ignore = c.Str(0);
    int skip = -1;
    if (!ignore.empty()) {
      skip = EntryAt(b, Position(b, ignore, L"IsAddressAvailable"));
      if (skip < 0)
        Refuse(kErrNotFound,
               L"IsAddressAvailable: there is no entry at '" + ignore + L"' to leave out");
    }
    NeedSize(c.I4(2), L"IsAddressAvailable");
    int at;
    // An address that does not belong to the bus answers FALSE rather than an error. AddressIndex
    // must stay on the left: `at` has no value until it succeeds.
    c.RetBool(AddressIndex(b, c.Str(1), &at) && Fits(b, at, c.I4(2), skip));
  }
  void IsCompatible(Call& c) {
    c.RetBool(SameText(c.Str(0), BusKindName(B(L"IsCompatible").kind)));
  }
  void IsValidBusSize(Call& c) {
    const auto sizes = ValidBusSizes(B(L"IsValidBusSize").kind);
    c.RetBool(std::find(sizes.begin(), sizes.end(), c.I4(0)) != sizes.end());
  }
  void GetUpstreamPort(Call& c) {
    Bus& b = B(L"GetUpstreamPort");
    c.PI4(0) = b.upstreamEntry;
    c.PI4(1) = b.upstreamPort;
  }
  // Describes what a port of an entry connects to. The out arguments are written only after a bus
  // has been found, so a refusal leaves them untouched.
  void GetPortProperties(Call& c) {
    Bus& b = B(L"GetPortProperties");
    const LONG entry = c.I4(0), port = c.I4(1);
    if (entry < 0 || entry >= static_cast<LONG>(b.entries.size()))
      Refuse(kErrNotFound,
             L"GetPortProperties: there is no entry " + to_wstring(entry) + L" on " + Who(b));
    // The last two results depend on the port: for port 1 they are the entry's position and size
    // on this bus, for other ports the index of the attached bus in the project and that bus's
    // size.
    const Bus* on = nullptr;
    LONG address = 0, width = 0;
    if (port == 1) {
      on = &b;
      int at = 0;
      AddressIndex(b, b.entries[static_cast<size_t>(entry)].address, &at);
      address = at;
      width = b.entries[static_cast<size_t>(entry)].size;
    } else {
      // Buses hang off entries counted over all buses in file order.
      const auto& buses = s_->project.buses;
      LONG global = entry;
      // Adds the entries of the buses before this one. If those hold 3 and 2, entry 1 here becomes
      // 1 + 3 + 2 = 6, the number compared with upstreamEntry. The test by address needs b to be
      // the element in the project's list, not a copy.
      for (const Bus& x : buses) {
        if (&x == &b) break;
        global += static_cast<LONG>(x.entries.size());
      }
      for (size_t k = 0; k < buses.size(); ++k)
        if (&buses[k] != &b && buses[k].upstreamEntry == global && buses[k].upstreamPort == port) {
          on = &buses[k];
          address = static_cast<LONG>(k);
          width = buses[k].size;
        }
    }
    if (!on)
      Refuse(kErrNotFound, L"GetPortProperties: entry " + to_wstring(entry) + L" on " + Who(b) +
                               L" has no port " + to_wstring(port) +
                               L" (port 1 is its own bus, other ports the buses that hang off it)");
    c.SetPBstr(2, on->name);
    c.SetPBstr(3, BusKindName(on->kind));
    c.PBool(4) = VARIANT_TRUE;
    c.PI4(5) = address;
    c.PI4(6) = width;
  }

  std::shared_ptr<ProjectState> s_;
  std::wstring name_;
};

const std::vector<Member<BusObject>>& BusObject::Table() {
  using B = BusObject;
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // Handlers read arguments by position, so a change to a VTS_ string must be matched by the
  // indexes in its handler. Neighbouring VTS_ macros are string literals that join into one, hence
  // no commas between them. The two BusSize rows share an id and differ by get or put.
  static const std::vector<Member<B>> t = {
      {L"FirstAddress", 1, G, "", &B::GetFirstAddress},
      {L"BusSize", 2, G, "", &B::GetBusSize},
      {L"BusSize", 2, P, VTS_I4, &B::PutBusSize},
      {L"IsChassis", 3, G, "", &B::GetIsChassis},
      {L"HasReservedAddress", 4, G, "", &B::GetHasReserved},
      {L"Count", 5, G, "", &B::GetCount},
      {L"Add", 30, M, VTS_I4 VTS_I4 VTS_BOOL VTS_BSTR VTS_I4 VTS_I4, &B::Add},
      {L"Remove", 31, M, VTS_BSTR, &B::Remove},
      {L"Item", 32, M, VTS_I4 VTS_PI4 VTS_PBSTR, &B::Item},
      {L"ItemByAddress", 33, M, VTS_BSTR VTS_PI4, &B::ItemByAddress},
      {L"EnumerateAvailableAddresses", 34, M, VTS_BSTR VTS_I4 VTS_I4, &B::EnumerateAvailable},
      {L"EnumerateValidBusSizes", 35, M, "", &B::EnumerateSizes},
      {L"GetFirstAvailableAddress", 36, M, VTS_BSTR VTS_I4 VTS_I4, &B::FirstAvailable},
      {L"IsAddressAvailable", 37, M, VTS_BSTR VTS_BSTR VTS_I4 VTS_I4, &B::IsAddressAvailable},
      {L"IsCompatible", 38, M, VTS_BSTR, &B::IsCompatible},
      {L"IsValidBusSize", 39, M, VTS_I4, &B::IsValidBusSize},
      {L"GetUpstreamPort", 40, M, VTS_PI4 VTS_PI4, &B::GetUpstreamPort},
      {L"GetPortProperties", 41, M, VTS_I4 VTS_I4 VTS_PBSTR VTS_PBSTR VTS_PBOOL VTS_PI4 VTS_PI4,
       &B::GetPortProperties},
  };
  return t;
}

}  // namespace

IDispatch* NewBus(std::shared_ptr<ProjectState> state, const std::wstring& name) {
  return new BusObject(std::move(state), name);
}

}  // namespace vardel_sim
