// Buses and the network-configuration bridge of the simulator, driven
// through IDispBus and IDispTopolisSrv.
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

// Shares the bus helpers of these tests. `c` is the controller of the sample project that the base
// fixture opens, and the counts, slots and sizes expected below are those of that sample.
class SimBusTest : public SimSampleTest {
 protected:
  // Hands the bus at `index` to the caller's wrapper, which then owns the reference because of the
  // TRUE. An ASSERT in a helper leaves only the helper, so after a failure the test goes on with
  // an unattached wrapper.
  void Bus(long index, IDispBus* bus) {
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, c.GetBus(index, 0, 0, &d)) << N(Text(c.GetErrorDescription()));
    bus->AttachDispatch(d, TRUE);
  }
  // Copies the list into a vector so that a whole result can be compared in one EXPECT_EQ. It uses
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  static std::vector<std::wstring> Free(IDispBus& bus, const wchar_t* from, long size, long max) {
    CStringArray list;
    EXPECT_EQ(S_OK, bus.EnumerateAvailableAddresses(from, size, max, &list))
        << N(Text(bus.GetErrorDescription()));
    std::vector<std::wstring> out;
    for (INT_PTR k = 0; k < list.GetSize(); ++k) out.push_back(Text(list[k]));
    return out;
  }
};

using Addresses = std::vector<std::wstring>;

TEST_F(SimBusTest, AChassisAnswersItsEntriesAndFreeSlots) {
  IDispBus local;
  Bus(0, &local);
  BOOL flag = FALSE;
  ASSERT_EQ(S_OK, local.IsChassis(&flag));
  EXPECT_TRUE(flag);
  long n = 0;
  ASSERT_EQ(S_OK, local.GetBusSize(&n));
  EXPECT_EQ(10, n);
  ASSERT_EQ(S_OK, local.GetCount(&n));
  EXPECT_EQ(5, n);

  long type = 0, size = 0;
  CString address;
  // Items are counted from 0, so 4 is the fifth and last entry. It starts at slot 4 and is 2 wide,
  // which leaves 6 to 9 free.
  ASSERT_EQ(S_OK, local.Item(4, &type, &address, &size));
  EXPECT_EQ(301, type);
  EXPECT_EQ(L"4", Text(address));
  EXPECT_EQ(2, size);
  long index = -1;
  ASSERT_EQ(S_OK, local.ItemByAddress(L"5", &type, &index));
  EXPECT_EQ(4, index) << "slot 5 is the second slot of the entry at 4";
  // Both lookups fail for different reasons: slot 7 is on the bus but empty, while 12 lies beyond
  // a bus of 10 slots, and the error text names the valid range.
  EXPECT_LT(local.ItemByAddress(L"7", &type, &index), 0);
  EXPECT_LT(local.ItemByAddress(L"12", &type, &index), 0);
  EXPECT_NE(std::wstring::npos, Text(local.GetErrorDescription()).find(L"0 to 9"));

  // An address is listed when a whole run of `size` slots starting there is free. For size 2 that
  // drops 9, since slot 10 does not exist. A maximum of 0 sets no limit, and a run of 5 fails
  // because only four slots are free.
  EXPECT_EQ(Addresses({L"6", L"7", L"8", L"9"}), Free(local, L"", 1, 0));
  EXPECT_EQ(Addresses({L"6", L"7", L"8"}), Free(local, L"", 2, 0));
  EXPECT_EQ(Addresses({L"8"}), Free(local, L"8", 2, 1));
  CString first;
  ASSERT_EQ(S_OK, local.GetFirstAvailableAddress(L"7", 3, 0, &first));
  EXPECT_EQ(L"7", Text(first));
  EXPECT_LT(local.GetFirstAvailableAddress(L"", 5, 0, &first), 0);

  // The first argument names an entry to be treated as absent, which lets a caller ask whether an
  // entry could move within its own slots. An occupied slot is still S_OK; the answer is in the
  // flag.
  ASSERT_EQ(S_OK, local.IsAddressAvailable(L"", L"5", 1, 0, &flag));
  EXPECT_FALSE(flag);
  ASSERT_EQ(S_OK, local.IsAddressAvailable(L"4", L"5", 2, 0, &flag));
  EXPECT_TRUE(flag) << "leaving out the entry at 4 frees 5 and 6";

  // A refused resize must leave the old size in place, hence the second read.
  EXPECT_LT(local.SetBusSize(4), 0) << "entries up to slot 5";
  ASSERT_EQ(S_OK, local.GetBusSize(&n));
  EXPECT_EQ(10, n);
  // The second argument is the width. The new entry takes slot 6 and makes six entries; the next
  // one, 2 wide at 5, would cover 5 and 6 and so collides with the entries at 4 and 6. With
  // replace, both go and one comes: 6 - 2 + 1 = 5.
  ASSERT_EQ(S_OK, local.Add(202, 1, FALSE, L"6", 3, 0)) << N(Text(local.GetErrorDescription()));
  EXPECT_LT(local.Add(201, 2, FALSE, L"5", 1, 0), 0);
  EXPECT_NE(std::wstring::npos, Text(local.GetErrorDescription()).find(L"overlaps"));
  ASSERT_EQ(S_OK, local.Add(201, 2, TRUE, L"5", 1, 0)) << "replace takes the place";
  ASSERT_EQ(S_OK, local.GetCount(&n));
  EXPECT_EQ(5, n);
  ASSERT_EQ(S_OK, local.Remove(L"5"));
  EXPECT_LT(local.Remove(L"5"), 0);

  CDWordArray sizes;
  ASSERT_EQ(S_OK, local.EnumerateValidBusSizes(&sizes));
  // A chassis comes only in the listed sizes, so 13 is valid and 12 is not, although 12 would hold
  // the entries.
  ASSERT_EQ(5, sizes.GetSize());
  EXPECT_EQ(13u, sizes[3]);
  ASSERT_EQ(S_OK, local.IsValidBusSize(13, &flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(S_OK, local.IsValidBusSize(12, &flag));
  EXPECT_FALSE(flag);
  ASSERT_EQ(S_OK, local.SetBusSize(13));
  // The kind is matched without regard to case: the ports report it as "Chassis".
  ASSERT_EQ(S_OK, local.IsCompatible(L"chassis", &flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(S_OK, local.IsCompatible(L"Network", &flag));
  EXPECT_FALSE(flag);

  CString text;
  // Reads the size back through the controller, which shows that the bus object changes the
  // project itself and not a copy.
  ASSERT_EQ(S_OK, c.GetProperty(2, L"Local", L"Size", &text));
  EXPECT_EQ(L"13", Text(text));
}

TEST_F(SimBusTest, PortsJoinTheNetworkToTheChassis) {
  IDispBus local, net;
  Bus(0, &local);
  Bus(1, &net);
  long entry = 0, port = 0;
  // The network hangs from port 2 of entry 1 on the chassis. The same pair is used below to look
  // at that port from the chassis side.
  ASSERT_EQ(S_OK, net.GetUpstreamPort(&entry, &port));
  EXPECT_EQ(1, entry);
  EXPECT_EQ(2, port);

  CString name, kind;
  BOOL connected = FALSE;
  long address = 0, width = 0;
  ASSERT_EQ(S_OK, local.GetPortProperties(1, 2, &name, &kind, &connected, &address, &width))
      << N(Text(local.GetErrorDescription()));
  EXPECT_EQ(L"Line3_Net", Text(name));
  EXPECT_EQ(L"Network", Text(kind));
  EXPECT_TRUE(connected);
  EXPECT_EQ(1, address);
  EXPECT_EQ(32, width);
  // This overload returns raw BSTRs, which the caller must free.
  BSTR rawName = nullptr, rawKind = nullptr;
  ASSERT_EQ(S_OK, local.GetPortProperties(4, 1, &rawName, &rawKind, &connected, &address, &width));
  EXPECT_EQ(std::wstring(L"Local"), rawName);
  EXPECT_EQ(std::wstring(L"Chassis"), rawKind);
  // On the chassis port, address and width are the entry's own slot and size.
  EXPECT_EQ(4, address);
  EXPECT_EQ(2, width);
  SysFreeString(rawName);
  SysFreeString(rawKind);
  EXPECT_LT(local.GetPortProperties(2, 2, &name, &kind, &connected, &address, &width), 0);

  EXPECT_EQ(Addresses({L"192.168.3.30", L"192.168.3.31", L"192.168.3.32"}),
            Free(net, L"192.168.3.30", 1, 3));
  // Starts as TRUE so that the FALSE expected next must have been written by the call.
  BOOL flag = TRUE;
  ASSERT_EQ(S_OK, net.IsAddressAvailable(L"", L"192.168.3.11", 1, 0, &flag));
  EXPECT_FALSE(flag);
  ASSERT_EQ(S_OK, net.IsAddressAvailable(L"", L"10.0.0.1", 1, 0, &flag));
  EXPECT_FALSE(flag);
  ASSERT_EQ(S_OK, net.HasReservedAddress(&flag));
  EXPECT_FALSE(flag);
}

TEST_F(SimBusTest, NewBusesAndGoneBuses) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.GetNewBus(const_cast<LPWSTR>(L"Spare"), &d));
  IDispBus spare(d, TRUE);
  long n = -1;
  ASSERT_EQ(S_OK, spare.GetCount(&n));
  EXPECT_EQ(0, n);
  CStringArray buses;
  ASSERT_EQ(S_OK, c.GetPropertyEnum(0, L"", L"Buses", 0, FALSE, &buses));
  // Three buses have the indexes 0 to 2, so index 3 is the first one refused.
  EXPECT_EQ(3, buses.GetSize());
  EXPECT_LT(c.GetBus(3, 0, 0, &d), 0);

  // The wrapper still holds its object after the bus is deleted. Its calls must then fail with a
  // clear message rather than answer from old data.
  ASSERT_EQ(S_OK, c.Delete(2, L"Spare"));
  EXPECT_LT(spare.GetCount(&n), 0);
  EXPECT_NE(std::wstring::npos, Text(spare.GetErrorDescription()).find(L"no longer exists"));
}

TEST_F(SimBusTest, TheBridgeKnowsTheNetworkConfigurationFile) {
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.GetTopolisSrv(0, &d));
  IDispTopolisSrv bridge(d, TRUE);
  CString text;
  ASSERT_EQ(S_OK, bridge.GetTopolisProjectFilename(&text));
  EXPECT_EQ(L"line3.vnc", Text(text));
  ASSERT_EQ(S_OK, bridge.GetTopolisOnlinePath(&text));
  EXPECT_EQ(L"SIM!Line3\\Net", Text(text));

  // Keeps the trailing slash, so a file name can be appended directly. The bridge resolves its
  // bare file name against the project's folder.
  const std::wstring folder = path.substr(0, path.rfind(L'/') + 1);
  BOOL exists = TRUE;
  // A missing file is not an error: the call succeeds, gives the full path and reports FALSE.
  ASSERT_EQ(S_OK, bridge.TopolisProjectFileExists(L"", TRUE, &exists, &text));
  EXPECT_EQ(folder + L"line3.vnc", Text(text));
  EXPECT_FALSE(exists);
  // The flags are create, include the buses, and overwrite. Without create, a missing file is
  // refused.
  EXPECT_LT(bridge.MergeToTopolisProjectFile(FALSE, TRUE, FALSE), 0);
  ASSERT_EQ(S_OK, bridge.MergeToTopolisProjectFile(TRUE, TRUE, FALSE));
  ASSERT_EQ(S_OK, bridge.TopolisProjectFileExists(L"", TRUE, &exists, &text));
  EXPECT_TRUE(exists);
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<NetworkConfiguration controller=\"Line3\">\n"
      "  <Bus name=\"Local\" kind=\"Chassis\" size=\"10\" entries=\"5\" />\n"
      "  <Bus name=\"Line3_Net\" kind=\"Network\" size=\"32\" entries=\"3\" />\n"
      "</NetworkConfiguration>\n",
      ReadFile(folder + L"line3.vnc"));
  EXPECT_LT(bridge.MergeToTopolisProjectFile(TRUE, TRUE, FALSE), 0) << "exists; needs overwrite";
  ASSERT_EQ(S_OK, bridge.MergeToTopolisProjectFile(TRUE, FALSE, TRUE));
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<NetworkConfiguration controller=\"Line3\" />\n",
            ReadFile(folder + L"line3.vnc"))
      << "without the buses";
  ASSERT_EQ(S_OK, c.SaveNetworkConnectionInfoToTopolis(TRUE, FALSE));

  ASSERT_EQ(S_OK, bridge.SetTopolisProjectFilename(L"line3b.vnc"));
  ASSERT_EQ(S_OK, c.GetProperty(0, L"", L"NetworkConfigFile", &text));
  EXPECT_EQ(L"line3b.vnc", Text(text));
  // An empty name is accepted and means that no file is configured; only the later update fails.
  ASSERT_EQ(S_OK, bridge.SetTopolisProjectFilename(L""));
  EXPECT_LT(c.UpdateNetworkConnectionInfoFromTopolis(TRUE), 0);
  EXPECT_NE(std::wstring::npos,
            Text(c.GetErrorDescription()).find(L"names no network-configuration file"));
}

}  // namespace
}  // namespace sim_tests
