// Growable pointer arrays.  Every buffer comes from the allocation path of
// runtime/ram.h; a growth that cannot get memory leaves the array exactly as
// it was, so a caller that gives up on 1 still holds a consistent array.
#include "objects/tqarray.h"

#include <assert.h>
#include <stdint.h>

#include "runtime/ram.h"

namespace {

const unsigned long kDefaultGrowBy = 16;

// Bytes for N slots, or 0 when the product does not fit a size_t (the
// caller treats that as an exhausted heap: no such block can exist).
std::size_t slotBytes(unsigned long n) {
  if (n > SIZE_MAX / sizeof(TqObject*)) return 0;
  return static_cast<std::size_t>(n) * sizeof(TqObject*);
}

// A block for N slots, all null.  N == 0 asks for 1 byte, as the
// allocation contract does for every empty request.  Null with the memory
// error recorded on failure.
TqObject** allocSlots(unsigned long n) {
  std::size_t bytes = slotBytes(n);
  if (n != 0 && bytes == 0) {
    ramAddMemoryError();
    return nullptr;
  }
  TqObject** slots = static_cast<TqObject**>(ramAlloc(bytes));
  if (slots == nullptr) return nullptr;  // memory error recorded
  for (unsigned long i = 0; i < n; ++i) slots[i] = nullptr;
  return slots;
}

}  // namespace

void TqArray::init(int owns) {
  items = nullptr;
  capacity = 0;
  count = 0;
  growBy = kDefaultGrowBy;
  ownsContents = owns & 1;
  reservedFlag = 0;
  ownsBuffer = 0;
}

TqArray::~TqArray() {
  if (ownsContents) TqArray::deleteContents();
  if (ownsBuffer) ramFreeC(items);
}

int TqArray::setInitialSize(unsigned long n) {
  assert(count == 0 && "setInitialSize on an array that holds entries");
  TqObject** slots = allocSlots(n);
  if (slots == nullptr) return 1;  // memory error recorded; array unchanged
  // Meant for a new array; should one already have a buffer of its own, it
  // is released rather than leaked.
  if (ownsBuffer) ramFreeC(items);
  items = slots;
  capacity = n;
  count = 0;
  ownsBuffer = 1;
  return 0;
}

int TqArray::increaseSize(unsigned long by, unsigned int keepContents, unsigned int) {
  unsigned long newCapacity;
  if (by == 0) {
    newCapacity = capacity == 0 ? 1 : capacity * 2;
    if (newCapacity < capacity) {  // wrapped
      ramAddMemoryError();
      return 1;
    }
  } else {
    newCapacity = capacity + by;
    if (newCapacity < capacity) {
      ramAddMemoryError();
      return 1;
    }
  }

  if (keepContents != 0) {
    TqObject** slots = allocSlots(newCapacity);
    if (slots == nullptr) return 1;  // memory error recorded; array unchanged
    for (unsigned long i = 0; i < capacity; ++i) slots[i] = items[i];
    if (ownsBuffer) ramFreeC(items);
    items = slots;
    capacity = newCapacity;
    ownsBuffer = 1;
    return 0;
  }

  // Without the contents the old buffer goes first, so its memory can serve
  // the new one; a failure then leaves the array with no buffer at all.
  if (ownsBuffer) ramFreeC(items);
  items = nullptr;
  capacity = 0;
  count = 0;
  ownsBuffer = 0;
  TqObject** slots = allocSlots(newCapacity);
  if (slots == nullptr) return 1;  // memory error recorded
  items = slots;
  capacity = newCapacity;
  ownsBuffer = 1;
  return 0;
}

int TqArray::addAtIndex(const TqObject* item, unsigned long index) {
  assert(index <= count && "insertion index beyond the entries");
  if (count == capacity && increaseSize(growBy, 1) != 0) return 1;  // memory error recorded
  for (unsigned long i = count; i > index; --i) items[i] = items[i - 1];
  items[index] = const_cast<TqObject*>(item);
  ++count;
  return 0;
}

void TqArray::removeAtIndex(unsigned long index) {
  assert(index < count && "removal index beyond the entries");
  for (unsigned long i = index + 1; i < count; ++i) items[i - 1] = items[i];
  --count;
}

int TqArray::shrink(unsigned long n) {
  if (n == 0) {
    if (ownsBuffer) ramFreeC(items);
    items = nullptr;
    capacity = 0;
    count = 0;
    ownsBuffer = 0;
    return 0;
  }

  std::size_t bytes = slotBytes(n);
  if (bytes == 0) {
    ramAddMemoryError();
    return 1;
  }
  TqObject** slots;
  if (ownsBuffer) {
    slots = static_cast<TqObject**>(ramRealloc(items, bytes));
    if (slots == nullptr) return 1;  // memory error recorded; old buffer kept
  } else {
    // A buffer we do not own cannot be resized in place: copy into one of
    // our own.
    slots = static_cast<TqObject**>(ramAlloc(bytes));
    if (slots == nullptr) return 1;  // memory error recorded
    unsigned long keep = n < capacity ? n : capacity;
    for (unsigned long i = 0; i < keep; ++i) slots[i] = items[i];
  }
  // Slots beyond the old capacity have no entry yet; they start null like
  // every slot added by a growth, and the count never covers them, so no
  // caller mistakes uninitialised memory for entries.
  for (unsigned long i = capacity; i < n; ++i) slots[i] = nullptr;
  items = slots;
  capacity = n;
  if (count > n) count = n;
  ownsBuffer = 1;
  return 0;
}

void TqArray::deleteContents() {
  for (unsigned long i = 0; i < count; ++i) {
    if (items[i] != nullptr) {
      delete items[i];
      items[i] = nullptr;
    }
  }
  count = 0;
}

TqArrayPVoid::~TqArrayPVoid() {
  // Our own release first: by the time ~TqArray runs, the entries would be
  // taken for objects.
  if (ownsContents) TqArrayPVoid::deleteContents();
}

void TqArrayPVoid::deleteContents() {
  for (unsigned long i = 0; i < count; ++i) {
    if (items[i] != nullptr) {
      ramFreeC(items[i]);
      items[i] = nullptr;
    }
  }
  count = 0;
}
