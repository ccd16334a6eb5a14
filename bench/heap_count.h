// Heap allocations of the whole process as the benchmark sees them: every
// global operator new (replaced in this binary) plus every request through
// the platform layer's allocation gate.
#pragma once

namespace vardel_bench {

long OperatorNewCount();
long HeapAllocations();

}  // namespace vardel_bench
