// Hosts that use separate root objects on separate threads: what the
// simulator shares between them (the UId counters) hands out every number
// once.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace sim_tests {
namespace {

class SimThreadsTest : public SimTest {};

// What one thread saw: the UIds it was given and the values it read.
struct Seen {
  std::vector<long> controllers;
  std::vector<long> items;
  std::vector<std::wstring> values;
  std::string failure;
};

// Opens the project `opens` times, each time with two data servers of three
// items; stops at the first failure, which it notes.
void Work(const std::wstring& path, int opens, Seen* seen) {
  auto ok = [&](long hr, const char* what) {
    if (hr != S_OK && seen->failure.empty()) seen->failure = what;
    return hr == S_OK;
  };
  IDispVardelServices root;
  root.AttachDispatch(vardel_sim::CreateServices(), TRUE);
  for (int k = 0; k < opens; ++k) {
    IDispatch* d = nullptr;
    if (!ok(root.Open(path.c_str(), &d), "Open failed")) return;
    IDispController ctl(d, TRUE);
    long uid = 0;
    ctl.GetUId(&uid);
    seen->controllers.push_back(uid);
    for (int s = 0; s < 2; ++s) {
      if (!ok(ctl.CreateDataServer(&d), "CreateDataServer failed")) return;
      IDispDataServer server(d, TRUE);
      for (const wchar_t* operand :
           {L"Line3_Temperature", L"Line3_ZoneTemps[2]", L"Line3_Recipe"}) {
        if (!ok(server.Add(0, operand, 0, &d), "Add failed")) return;
        IDispDataItem item(d, TRUE);
        long dataUid = 0;
        item.GetDataUId(&dataUid);
        seen->items.push_back(dataUid);
        CString value;
        if (!ok(item.GetFormattedValueString(0, &value), "reading a value failed")) return;
        seen->values.push_back(Text(value));
      }
    }
  }
}

TEST_F(SimThreadsTest, TwelveHostsGetDistinctUIds) {
  constexpr int kThreads = 12, kOpens = 40;
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, SamplePath(), kOpens, &seen[t]);
  for (std::thread& t : threads) t.join();

  std::set<long> controllers, items;
  size_t controllerCount = 0, itemCount = 0;
  for (const Seen& s : seen) {
    ASSERT_EQ("", s.failure);
    controllers.insert(s.controllers.begin(), s.controllers.end());
    items.insert(s.items.begin(), s.items.end());
    controllerCount += s.controllers.size();
    itemCount += s.items.size();
    // Each thread read its own copy of the sample: the same values.
    for (size_t k = 0; k < s.values.size(); ++k) EXPECT_EQ(seen[0].values[k % 3], s.values[k]);
  }
  EXPECT_EQ(size_t{kThreads * kOpens}, controllerCount);
  EXPECT_EQ(controllerCount, controllers.size()) << "a controller UId was handed out twice";
  EXPECT_EQ(size_t{kThreads * kOpens * 6}, itemCount);
  EXPECT_EQ(itemCount, items.size()) << "a DataUId was handed out twice";
  EXPECT_EQ(L"21.5", seen[0].values[0]);
}

}  // namespace
}  // namespace sim_tests
