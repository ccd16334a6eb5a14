// One fuzz target per class (VARDEL_FUZZ_CLASS names it): operations on
// wrappers attached to the fuzzed server, each a member chosen from the
// class's table with arguments from the bytes, or a copy, an assignment, a
// release or a detach and re-attach. After each member: no exception but the
// memory exception where the member may let it pass, a status that is 0 or
// negative, and an empty description on success. After the input: every
// string, array and exception object freed, every reference given back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/alloc_control.h"

#ifndef VARDEL_FUZZ_CLASS
#error "VARDEL_FUZZ_CLASS names the class that the target drives"
#endif

namespace {

using member_table::Members;
using member_table::Row;
using vardel_fuzz::Bytes;
using vardel_fuzz::CountedObject;
using vardel_fuzz::Finding;
using vardel_fuzz::FuzzServer;
using vardel_fuzz::FuzzSource;
using vardel_fuzz::ValueMaker;
using W = VARDEL_FUZZ_CLASS;

constexpr unsigned kMaxOperations = 64;
constexpr uint8_t kSeparator[] = {0xF7, 'v', 'a', 'r', 'd', 'e', 'l', 0xF7};
constexpr std::ptrdiff_t kSeparatorSize = sizeof kSeparator;

FuzzServer g_server;
CountedObject g_child("child");

[[noreturn]] void MemberFinding(const Row<W>& row, const char* what) {
  std::fprintf(stderr, "\n*** %s::%s\n", Members<W>::kName, row.signature);
  Finding(what);
}

void CallOne(W& wrapper, Bytes& bytes, ValueMaker& maker) {
  const std::vector<Row<W>>& rows = Members<W>::All();
  const Row<W>& row = rows[bytes.U16() % rows.size()];
  FuzzSource source(bytes, maker);
  long status = S_OK;
  bool memoryException = false;
  try {
    status = row.call(wrapper, source);
  } catch (CMemoryException* e) {
    memoryException = true;
    e->Delete();
  } catch (CException*) {
    MemberFinding(row, "an exception of the platform's family left the member");
  } catch (...) {
    MemberFinding(row, "an exception left the member");
  }
  const bool failed = source.Armed() && !platform_alloc::FailureArmed();
  platform_alloc::FailNth(0);

  if (memoryException) {
    if (!row.mayThrowMemory)
      MemberFinding(row, "the memory exception left a member that must report it");
    if (!failed) MemberFinding(row, "a memory exception with no allocation failed");
    return;
  }
  if (status > 0) MemberFinding(row, "a positive status");
  if (status != static_cast<HRESULT>(status)) MemberFinding(row, "a status outside 32 bits");
  if (status == S_OK && !wrapper.GetErrorDescription().IsEmpty())
    MemberFinding(row, "a member succeeded and left an error description");
}

// One input: fresh wrappers, then the operations until the bytes run out.
void RunInput(const uint8_t* data, size_t size) {
  const long bstrs = platform_alloc::LiveBstrs();
  const long arrays = platform_alloc::LiveSafeArrays();
  const long exceptions = AfxLiveExceptionCount();
  Bytes bytes(data, size);
  {
    ValueMaker maker(bytes, g_server, g_child);
    g_server.Use(&bytes, &maker);
    g_child.SetBytes(&bytes);
    {
      W attached(&g_server, FALSE);
      W other;
      for (unsigned op = 0; op < kMaxOperations && !bytes.Empty(); ++op) {
        switch (bytes.Below(16)) {
          case 12: {
            W copy(attached);
            CallOne(copy, bytes, maker);
            break;
          }
          case 13:
            other = attached;
            CallOne(other, bytes, maker);
            break;
          case 14: attached.ReleaseDispatch(); break;
          case 15: {
            IDispatch* held = nullptr;
            attached.DetachDispatch(&held);
            if (held) {
              attached.AttachDispatch(held, TRUE);
            } else {
              attached.AttachDispatch(&g_server, FALSE);
            }
            break;
          }
          default: CallOne(attached, bytes, maker); break;
        }
      }
    }
    g_server.Use(nullptr, nullptr);
    g_child.SetBytes(nullptr);
  }
  if (g_server.Refs() != 1) Finding("the server's references are out of balance");
  if (g_child.Refs() != 1) Finding("the handed-out object's references are out of balance");
  if (platform_alloc::LiveBstrs() != bstrs) Finding("automation strings leaked");
  if (platform_alloc::LiveSafeArrays() != arrays) Finding("safe arrays leaked");
  if (AfxLiveExceptionCount() != exceptions) Finding("exception objects leaked");
}

}  // namespace

// The bytes may hold several inputs, each ended by the separator, so that
// the seed corpus fits in a few files; each runs as if it came alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* part = data;
  for (const uint8_t* at = data; end - at >= kSeparatorSize;) {
    if (std::memcmp(at, kSeparator, kSeparatorSize) == 0) {
      RunInput(part, static_cast<size_t>(at - part));
      at += kSeparatorSize;
      part = at;
    } else {
      ++at;
    }
  }
  RunInput(part, static_cast<size_t>(end - part));
  return 0;
}
