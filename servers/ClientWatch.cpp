#include "servers/ClientWatch.h"

#include <algorithm>

namespace vardel_server {
namespace {

bool Ended(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

}  // namespace

bool ClientWatch::Add(DWORD pid, HANDLE process) {
  platform_win::ScopedHandle handle(process);
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // An entry of an ended process stays until Reap closes it: a process
  // with its id now is another one.
  for (const auto& c : clients_)
    if (c.first == pid && !Ended(c.second.get())) return false;
  clients_.emplace_back(pid, std::move(handle));
  return true;
}

size_t ClientWatch::Reap() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A wait on a group of handles at a time (at most MAXIMUM_WAIT_OBJECTS):
  // each round drops the first ended one of the group.
  for (size_t first = 0; first < clients_.size();) {
    const size_t n = std::min<size_t>(MAXIMUM_WAIT_OBJECTS, clients_.size() - first);
    HANDLE group[MAXIMUM_WAIT_OBJECTS];
    for (size_t k = 0; k < n; ++k) group[k] = clients_[first + k].second.get();
    const DWORD w = WaitForMultipleObjects(static_cast<DWORD>(n), group, FALSE, 0);
    if (w >= WAIT_OBJECT_0 && w < WAIT_OBJECT_0 + n)
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(first + (w - WAIT_OBJECT_0)));
    else
      first += n;
  }
  return clients_.size();
}

void ClientWatch::Wait(DWORD ms) {
  HANDLE group[MAXIMUM_WAIT_OBJECTS];
  DWORD n = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (; n < MAXIMUM_WAIT_OBJECTS && n < clients_.size(); ++n)
      group[n] = clients_[n].second.get();
  }
  // The handles stay open: only this thread's Reap closes them.
  if (n == 0)
    Sleep(ms);
  else
    WaitForMultipleObjects(n, group, FALSE, ms);
}

}  // namespace vardel_server
