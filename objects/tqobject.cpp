// The root class: comparison that orders nothing, and the allocation
// contract for every object of the library (C heap, memory error on
// failure, never an exception).
#include "objects/tqobject.h"

#include "runtime/ram.h"

short TqObject::compare(const TqObject*) const { return 0; }

// A null answer makes the compiler skip the constructor (the operator is
// noexcept), so `new T` yields null and the memory error is already in the
// calling thread's list.
void* TqObject::operator new(std::size_t size) noexcept { return ramAlloc(size); }

void TqObject::operator delete(void* block) noexcept { ramFreeC(block); }

void* TqObject::operator new[](std::size_t size) noexcept { return ramAlloc(size); }

void TqObject::operator delete[](void* block) noexcept { ramFreeC(block); }
