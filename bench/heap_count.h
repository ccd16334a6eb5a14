// Heap allocations of the whole process as the benchmark sees them: every
// global operator new (replaced in this binary) plus every request through
// the platform layer's allocation gate.
#pragma once

#include <cstddef>

namespace vardel_bench {

long OperatorNewCount();
long HeapAllocations();

// Built with VARDEL_HEAP_BYTES (the simulator's benchmark): the bytes of the
// blocks that operator new and TrackedAlloc hand out (malloc_usable_size),
// counted while a HeapBytes object is alive. Blocks made before and freed
// meanwhile count as given back, so the figures are the net change since
// the start.
class HeapBytes {
 public:
  HeapBytes();  // starts counting from zero
  ~HeapBytes();
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  long long Now() const;   // held now
  long long Peak() const;  // the most held at any one time
};

// malloc and free, counted as operator new is: for libraries that take
// their own allocation functions (pugixml's set_memory_management_functions).
void* TrackedAlloc(std::size_t bytes);
void TrackedFree(void* block);

}  // namespace vardel_bench
