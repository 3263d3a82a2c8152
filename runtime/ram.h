// The library's one allocation path.  Every block and every object of the
// library comes from here: malloc/realloc of the size asked (1 byte for 0);
// when the heap says no, the memory error is recorded in the calling thread's
// error list (without allocating) and null goes back to the caller, which
// answers its own failure code.
#ifndef TQ_RUNTIME_RAM_H
#define TQ_RUNTIME_RAM_H

#include <cstddef>

// Records the memory error (TQ_ERR_OUT_OF_MEMORY) in the calling thread's
// current error list; counted once however often it is called.  Allocates
// nothing.
void ramAddMemoryError();

// malloc of SIZE bytes (1 for 0, and a negative size counts as a failure).
// Null with the memory error recorded when the heap is exhausted.
void* ramAllocC(int size);

// The same contract for sizes that do not fit an int.
void* ramAlloc(std::size_t size);

// As ramAlloc, the block's bytes all zero (calloc: a block the system hands
// out fresh is not written again, so its pages stay untouched until used).
void* ramAllocZeroed(std::size_t size);

// realloc of BLOCK (null: a fresh block) to SIZE bytes (1 for 0).  On
// failure answers null, records the memory error and leaves BLOCK untouched
// and still owned by the caller.
void* ramRealloc(void* block, std::size_t size);

// free(); null is accepted.
void ramFreeC(void* block);

// Heap copy of a NUL-terminated text; null (memory error recorded) when the
// heap is exhausted.
unsigned char* ramStrDup(const unsigned char* text);

// Fault seam for tests: make the Nth allocation from now fail (N counts from
// 1; 0 switches failures off).  PERSISTENT makes every allocation after the
// Nth fail too.  The counters are process-wide.  Built without
// TQ_FAULT_SEAMS these do nothing and count nothing (kRamFaultSeam false),
// so that every test still compiles.
#if TQ_FAULT_SEAMS
constexpr bool kRamFaultSeam = true;
#else
constexpr bool kRamFaultSeam = false;
#endif
void ramFailNthAllocation(unsigned long n, bool persistent = false);
// Number of allocations that were made to fail since the last
// ramFailNthAllocation call.
unsigned long ramFailedAllocations();
// Number of allocation requests seen since the last ramFailNthAllocation call.
unsigned long ramAllocationRequests();

#endif
