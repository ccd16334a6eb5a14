// Allocation accounting of the platform layer, for tests.
//
// Every allocation that the layer makes (automation strings, safe arrays,
// string objects, list growth) passes one gate. A test can count the live
// strings and arrays, and arm the gate so that the N-th next allocation fails
// (the function then answers the way it answers when memory runs out).
#pragma once

#include <cstddef>

#include "platform/platform_api.h"

namespace platform_alloc {

// Allocates through the gate; null when the gate makes this allocation fail
// or when memory runs out. Release with Free.
PLATFORM_API void* Allocate(std::size_t bytes);
PLATFORM_API void Free(void* block);

// Makes the n-th next allocation fail (1: the very next); 0 disarms. Only
// that one allocation fails; the gate is disarmed once it has fired.
PLATFORM_API void FailNth(long n);
// True while an armed failure has not been reached yet.
PLATFORM_API bool FailureArmed();
// Number of allocations requested through the gate since the process began.
PLATFORM_API long AllocationCount();

// Live automation strings and safe arrays (made and not yet freed).
PLATFORM_API long LiveBstrs();
PLATFORM_API long LiveSafeArrays();

// Bookkeeping used by the OLE part.
PLATFORM_API void NoteBstr(int delta);
PLATFORM_API void NoteSafeArray(int delta);

}  // namespace platform_alloc
