// The recorder with calls from two threads at once.
#ifdef VARDEL_SAMPLES_DIR  // defined when the simulator is built

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "recorder_support.h"

namespace sim_tests {
namespace {

using vardel_record::Call;

// Two threads at once: each call gets its thread's number, and the file's
// order is the order of the sequence numbers.
TEST_F(RecorderSimTest, ThreadsAreNumberedAndLinesStayInOrder) {
  Record();
  IDispController ctl;
  Open(SamplePath(), &ctl);
  std::atomic<int> failures{0};
  auto work = [&] {
    for (int i = 0; i < 50; ++i) {
      CString name;
      if (ctl.GetName(&name) != S_OK) ++failures;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(0, failures.load());
  ctl.ReleaseDispatch();
  const vardel_record::Recording r = Recorded();  // the reader checks the order
  std::vector<std::uint64_t> threads;
  for (const Call& c : r.calls) threads.push_back(c.thread);
  EXPECT_NE(threads.end(), std::find(threads.begin(), threads.end(), 2u));
  EXPECT_EQ(threads.end(), std::find(threads.begin(), threads.end(), 4u));
  EXPECT_GE(r.calls.size(), 100u);
}

}  // namespace
}  // namespace sim_tests

#endif  // VARDEL_SAMPLES_DIR
