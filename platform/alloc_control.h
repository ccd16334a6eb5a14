// Allocation accounting of the platform layer.
//
// Every allocation that the layer makes (automation strings, safe arrays,
// string objects, list growth) passes one gate. A test can count the live
// strings and arrays, and arm the gate so that the N-th next allocation fails
// (the function then answers the way it answers when memory runs out): those
// hooks are declared in platform/test_hooks.h, included here.
#pragma once

#include <cstddef>

#include "platform/platform_api.h"
#include "platform/test_hooks.h"

namespace platform_alloc {

// Allocates through the gate; null when the gate makes this allocation fail
// or when memory runs out. Release with Free.
PLATFORM_API void* Allocate(std::size_t bytes);
PLATFORM_API void Free(void* block);
// The same for the blocks of automation strings and safe-array descriptors,
// which are also counted live until they are freed (LiveBstrs,
// LiveSafeArrays).
PLATFORM_API void* AllocateBstr(std::size_t bytes);
PLATFORM_API void FreeBstr(void* block);
PLATFORM_API void* AllocateSafeArray(std::size_t bytes);
PLATFORM_API void FreeSafeArray(void* block);

// Bookkeeping of the exception family: +1 when an object is made, -1 when
// it goes.
PLATFORM_API void NoteException(int delta);

// Each thread counts on its own (no shared write), so counting costs a few
// plain instructions; the readers in test_hooks.h sum the threads' counts under
// a lock.

}  // namespace platform_alloc
