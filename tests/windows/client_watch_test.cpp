// The local server's watch of its client processes, with events standing in
// for process handles: any number of them, and a process id that comes back
// after its process ended is watched again.
#include <gtest/gtest.h>

#include <vector>

#include "servers/ClientWatch.h"

namespace {

// A manual-reset event that Signal ends; the watch gets a duplicate.
struct StandIn {
  platform_win::ScopedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE Copy() const {
    HANDLE h = nullptr;
    DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &h, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return h;
  }
  void End() const { SetEvent(event.get()); }
};

TEST(ClientWatchTest, AnIdThatComesBackAfterItsProcessEndedIsWatchedAgain) {
  vardel_server::ClientWatch watch;
  const StandIn first, same, next, after;
  EXPECT_TRUE(watch.Add(7, first.Copy()));
  EXPECT_FALSE(watch.Add(7, same.Copy())) << "one live process, watched twice";
  EXPECT_EQ(1u, watch.Reap());
  first.End();
  // Ended but not yet dropped: the id is another process's now.
  EXPECT_TRUE(watch.Add(7, next.Copy()));
  EXPECT_EQ(1u, watch.Reap());
  next.End();
  EXPECT_EQ(0u, watch.Reap());
  EXPECT_TRUE(watch.Add(7, after.Copy()));
  EXPECT_EQ(1u, watch.Reap());
  after.End();
  EXPECT_EQ(0u, watch.Reap());
}

TEST(ClientWatchTest, WatchesMoreProcessesThanOneWaitTakes) {
  constexpr DWORD kClients = 3 * MAXIMUM_WAIT_OBJECTS + 5;
  vardel_server::ClientWatch watch;
  std::vector<StandIn> clients(kClients);
  for (DWORD k = 0; k < kClients; ++k) ASSERT_TRUE(watch.Add(100 + k, clients[k].Copy()));
  EXPECT_EQ(kClients, watch.Reap());
  // Ends in each group, at its edges, and the last.
  const DWORD ended[] = {0, 63, 64, 65, 130, 191, 192, kClients - 1};
  for (DWORD k : ended) clients[k].End();
  EXPECT_EQ(kClients - static_cast<DWORD>(std::size(ended)), watch.Reap());
  for (const StandIn& c : clients) c.End();
  EXPECT_EQ(0u, watch.Reap());
  watch.Wait(0);  // nothing to wait for
}

}  // namespace
