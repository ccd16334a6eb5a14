// The client processes the local server watches (Windows only): one handle
// for each process that called it, as many as there are. A process is
// known by its id only while its handle is held and it has not ended (while
// a handle is open the system gives that id to no other process), so a new
// client that got the id of one that ended is watched in its own right.
#pragma once

#include <windows.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/win_handle.h"

namespace vardel_server {

class ClientWatch {
 public:
  // Watches `process` (a handle with SYNCHRONIZE access, taken over) of the
  // process with id `pid`; false, the handle closed, when a live process
  // with that id is watched already.
  bool Add(DWORD pid, HANDLE process);
  // Drops the processes that have ended; the number still watched.
  size_t Reap();
  // Waits up to `ms` for one of the processes to end (just waits with none
  // watched). Reap and Wait belong to one thread: only Reap closes handles.
  void Wait(DWORD ms);

 private:
  std::mutex mutex_;
  std::vector<std::pair<DWORD, platform_win::ScopedHandle>> clients_;
};

}  // namespace vardel_server
