// Growable arrays of object pointers (TqArray) and of malloc'ed blocks
// (TqArrayPVoid).  Failures are answered with 1 after the memory error has
// been recorded in the calling thread's error list; nothing throws.
#ifndef TQ_OBJECTS_TQARRAY_H
#define TQ_OBJECTS_TQARRAY_H

#include "objects/tqobject.h"

class TqArray : public TqObject {
 public:
  explicit TqArray(int ownsContents = 0) { init(ownsContents); }
  ~TqArray() override;

  // Set-up shared by every constructor: empty, no buffer, growBy 16,
  // ownsContents from bit 0 of the argument.
  void init(int ownsContents);

  // On a new, empty array: N null slots (1 byte asked for when N is 0).
  // 0 = done; 1 = no memory, the array stays empty with capacity 0.
  int setInitialSize(unsigned long n);

  // Inserts ITEM before entry INDEX (INDEX == count appends), growing by
  // growBy first when full.  0 = done; 1 = no memory and nothing changed.
  int addAtIndex(const TqObject* item, unsigned long index);

  // Takes entry INDEX out without destroying it; later entries move down.
  // INDEX must be below count.
  void removeAtIndex(unsigned long index);

  // Grows the buffer by BY slots (0: double, or 1 slot from none).  With
  // KEEPCONTENTS the old slots are kept and a failure leaves the array as it
  // was; without, the array is emptied first and a failure leaves it with no
  // buffer.  0 = done, 1 = no memory.  The third argument has no effect.
  int increaseSize(unsigned long by, unsigned int keepContents, unsigned int unused = 0);

  // Capacity becomes N and count at most N.  N == 0 releases an owned
  // buffer (answers 0); otherwise the buffer is reallocated to N slots (a
  // buffer the array does not own is copied into one it does), answering 1
  // with the buffer unchanged when that fails.  Slots beyond the old capacity
  // start null and are not counted as entries.
  int shrink(unsigned long n);

  // Destroys every non-null entry among the first count through its virtual
  // destructor; the slots become null and count 0.
  virtual void deleteContents();

  TqObject** items;
  unsigned long capacity;
  unsigned long count;
  unsigned long growBy;
  unsigned char ownsContents : 1;
  unsigned char reservedFlag : 1;
  unsigned char ownsBuffer : 1;
};

// Entries are blocks from malloc (texts, mostly), released with free().
class TqArrayPVoid : public TqArray {
 public:
  explicit TqArrayPVoid(int ownsContents = 0) : TqArray(ownsContents) {}
  ~TqArrayPVoid() override;

  int addAtIndex(const void* block, unsigned long index) {
    return TqArray::addAtIndex(static_cast<const TqObject*>(block), index);
  }
  int add(const void* block) { return addAtIndex(block, count); }
  void* at(unsigned long index) const { return static_cast<void*>(items[index]); }

  // Releases every entry among the first count with free(); slots become
  // null and count 0.
  void deleteContents() override;
};

#endif
