// Hosts that drive their own wrappers and servers on separate threads: the
// typical request (root Open, CreateDataServer, Add, the item's formatted
// value) in every thread at once, each thread with its own fake servers.
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"

namespace core_tests {
namespace {

// One thread's servers and what it saw; a failure is noted, not asserted,
// so that the main thread reports it.
struct Host {
  FakeServer root, controller, dataServer, item;
  std::string failure;

  void Run(int rounds) {
    root.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&controller)));
    controller.On(150, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&dataServer)));
    dataServer.On(100, DISPATCH_METHOD, Answer::Ok(Value::Dispatch(&item)));
    item.On(16, DISPATCH_PROPERTYGET, Answer::Ok(Value::Str(L"21.5")));
    for (int k = 0; k < rounds && failure.empty(); ++k) Once();
  }

  void Once() {
    IDispVardelServices rootWrapper(&root, FALSE);
    IDispatch* out = nullptr;
    if (rootWrapper.Open(L"C:\\projects\\line1.vdp", &out) != S_OK) return Fail("Open");
    IDispController controllerWrapper(out, TRUE);
    if (controllerWrapper.CreateDataServer(&out) != S_OK) return Fail("CreateDataServer");
    IDispDataServer dataServerWrapper(out, TRUE);
    if (dataServerWrapper.Add(0, L"Line1.Temperature", 1, &out) != S_OK) return Fail("Add");
    IDispDataItem itemWrapper(out, TRUE);
    CString value;
    if (itemWrapper.GetFormattedValueString(3, &value) != S_OK)
      return Fail("GetFormattedValueString");
    if (Text(value) != L"21.5") return Fail("wrong value");
    // A failing call: the server's text reaches this thread's wrapper only.
    IDispatch* none = nullptr;
    dataServer.Push(Answer::Exception(static_cast<HRESULT>(0x80042010u), L"tag not found"));
    if (dataServerWrapper.Add(0, L"Line1.Missing", 1, &none) == S_OK)
      return Fail("missing tag found");
    if (Text(dataServerWrapper.GetErrorDescription()) != L"tag not found")
      return Fail("error text");
  }

  void Fail(const char* what) {
    if (failure.empty()) failure = what;
  }
};

using WrapperThreadsTest = CoreTest;

TEST_F(WrapperThreadsTest, EightHostsRunTypicalRequestsAtOnce) {
  constexpr int kThreads = 8, kRounds = 200;
  std::vector<Host> hosts(kThreads);
  std::vector<std::thread> threads;
  for (Host& h : hosts) threads.emplace_back([&h] { h.Run(kRounds); });
  for (std::thread& t : threads) t.join();
  for (const Host& h : hosts) {
    EXPECT_EQ("", h.failure);
    EXPECT_EQ(size_t{kRounds}, h.root.CallCount());
    EXPECT_EQ(size_t{2 * kRounds}, h.dataServer.CallCount());
    EXPECT_EQ(size_t{kRounds}, h.item.CallCount());
    for (const FakeServer* s : {&h.root, &h.controller, &h.dataServer, &h.item})
      EXPECT_EQ(1, s->RefCount()) << "references out of balance";
  }
  // The fixture checks that no string, array or exception object is left.
}

}  // namespace
}  // namespace core_tests
