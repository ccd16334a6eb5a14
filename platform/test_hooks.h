// For tests only: the platform layer's live counts of automation strings,
// safe arrays and exception objects, and the switch that makes one of its
// allocations fail. Programs have no use for them; tests include this header
// (or platform/alloc_control.h, which includes it).
#pragma once

#include "platform/platform_api.h"

namespace platform_alloc {

// Makes the n-th next allocation fail (1: the very next); 0 disarms. Only
// that one allocation fails; the gate is disarmed once it has fired.
PLATFORM_API void FailNth(long n);
// True while an armed failure has not been reached yet.
PLATFORM_API bool FailureArmed();
// Number of allocations requested through the gate since the process began,
// by every thread.
PLATFORM_API long AllocationCount();

// Live automation strings, safe arrays and exception objects (made and not
// yet freed), over every thread, ended threads included.
PLATFORM_API long LiveBstrs();
PLATFORM_API long LiveSafeArrays();
PLATFORM_API long LiveExceptions();

}  // namespace platform_alloc
