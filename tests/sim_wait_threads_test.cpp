// WaitForData on the real clock, woken by another thread's write to the
// same project: the calls of one project take turns on its lock, and a
// waiting WaitForData lets go of it.
#include <thread>

#include "sim_support.h"

namespace sim_tests {
namespace {

class SimWaitThreadsTest : public SimSampleTest {};

TEST_F(SimWaitThreadsTest, AnotherThreadsWriteWakesTheWait) {
  vardel_sim::UseRealClock();
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  IDispDataServer reader(d, TRUE);
  ASSERT_EQ(S_OK, c.CreateDataServer(&d));
  IDispDataServer writer(d, TRUE);
  ASSERT_EQ(S_OK, reader.Add(0, L"Line3_ConveyorSpeed", 0, &d));
  IDispDataItem watched(d, TRUE);
  ASSERT_EQ(S_OK, writer.Add(0, L"Line3_ConveyorSpeed", 0, &d));
  IDispDataItem written(d, TRUE);
  CString value;
  ASSERT_EQ(S_OK, watched.GetFormattedValueString(0, &value));  // the first sample seen

  long status = E_FAIL;
  std::thread waiter([&] { status = reader.WaitForData(600000); });  // ten minutes at most
  // Once the wait is under way, the write from this thread ends it.
  while (vardel_sim::ClockWaiters() == 0) std::this_thread::yield();
  const BYTE le[] = {0x2A, 0x00};
  ASSERT_EQ(S_OK, written.WriteRawValue(le, 2, 0)) << N(Text(written.GetErrorDescription()));
  waiter.join();
  EXPECT_EQ(S_OK, status) << N(Text(reader.GetErrorDescription()));
  ASSERT_EQ(S_OK, watched.GetFormattedValueString(0, &value));
  EXPECT_EQ(L"42", Text(value));
  EXPECT_EQ(0, vardel_sim::ClockWaiters());
}

}  // namespace
}  // namespace sim_tests
