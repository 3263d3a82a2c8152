// The allocation path of the library: every block and every object comes
// from the C heap through here, so that an exhausted heap is handled in one
// way everywhere (memory error recorded, null handed back) and so that tests
// can make any chosen allocation fail.
#include "runtime/ram.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "runtime/but.h"
#include "runtime/tqerror.h"

// The fault seam.  Without it its entry points stay, inert, so that tests
// compile in every build.
#if TQ_FAULT_SEAMS

namespace {

// Process-wide countdown.  Atomic because tests drive allocations from
// several threads (thread registration, for one) while a failure is armed.
std::atomic<unsigned long> gFailAt{0};
std::atomic<bool> gFailPersistent{false};
std::atomic<unsigned long> gRequests{0};
std::atomic<unsigned long> gFailed{0};

// Counts one allocation request and answers true when the seam says this
// one must fail.
bool seamFails() {
  unsigned long seen = gRequests.fetch_add(1, std::memory_order_relaxed) + 1;
  unsigned long at = gFailAt.load(std::memory_order_relaxed);
  if (at == 0) return false;
  if (seen == at || (seen > at && gFailPersistent.load(std::memory_order_relaxed))) {
    gFailed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace

void ramFailNthAllocation(unsigned long n, bool persistent) {
  gFailAt.store(0, std::memory_order_relaxed);
  gRequests.store(0, std::memory_order_relaxed);
  gFailed.store(0, std::memory_order_relaxed);
  gFailPersistent.store(persistent, std::memory_order_relaxed);
  gFailAt.store(n, std::memory_order_relaxed);
}

unsigned long ramFailedAllocations() { return gFailed.load(std::memory_order_relaxed); }

unsigned long ramAllocationRequests() { return gRequests.load(std::memory_order_relaxed); }

#else

namespace {
bool seamFails() { return false; }
}  // namespace

void ramFailNthAllocation(unsigned long, bool) {}
unsigned long ramFailedAllocations() { return 0; }
unsigned long ramAllocationRequests() { return 0; }

#endif

void ramAddMemoryError() { TqErrorKeeper::addMemoryError(); }

namespace {

// No object can be larger than PTRDIFF_MAX bytes; such a request is a
// size computation gone wrong.  Refusing it here gives the same answer on
// every heap (some allocators abort instead of answering null).
bool impossibleSize(std::size_t size) { return size > static_cast<std::size_t>(PTRDIFF_MAX); }

}  // namespace

void* ramAlloc(std::size_t size) {
  if (seamFails() || impossibleSize(size)) {
    ramAddMemoryError();
    return nullptr;
  }
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) ramAddMemoryError();
  return block;
}

void* ramAllocZeroed(std::size_t size) {
  if (seamFails() || impossibleSize(size)) {
    ramAddMemoryError();
    return nullptr;
  }
  void* block = calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) ramAddMemoryError();
  return block;
}

void* ramAllocC(int size) {
  if (size < 0) {
    // A negative size is a caller's arithmetic gone wrong; asking malloc for
    // it as a huge unsigned value would only fail later and less clearly.
    ramAddMemoryError();
    return nullptr;
  }
  return ramAlloc(static_cast<std::size_t>(size));
}

void* ramRealloc(void* block, std::size_t size) {
  if (seamFails() || impossibleSize(size)) {
    ramAddMemoryError();
    return nullptr;
  }
  void* grown = realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) ramAddMemoryError();
  return grown;
}

void ramFreeC(void* block) { free(block); }

unsigned char* ramStrDup(const unsigned char* text) {
  std::size_t length = strlen(tqCStr(text));
  unsigned char* copy = static_cast<unsigned char*>(ramAlloc(length + 1));
  if (copy == nullptr) return nullptr;  // memory error recorded
  memcpy(copy, text, length + 1);
  return copy;
}
