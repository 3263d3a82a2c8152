// An array kept in the order of its entries' compare(), or in the order of
// addition when put in append mode (the error list does that).
#ifndef TQ_OBJECTS_TQSORTED_H
#define TQ_OBJECTS_TQSORTED_H

#include "objects/tqarray.h"

class TqSortedArray : public TqArray {
 public:
  TqSortedArray() : TqArray(0), appendMode(0) {}
  ~TqSortedArray() override = default;

  // Inserts in order (after any equal entries), or appends in append mode.
  // Answers the result of addAtIndex: 0 = done, 1 = no memory.
  int add(TqObject* item);

  // Bisection search.  1 = an equal entry exists and INDEX is its position;
  // 0 = none and INDEX is where ITEM would go.
  int findIndexOf(TqObject* item, unsigned long& index);

  // From a position holding an entry equal to ITEM, the last position of
  // that run of equal entries.
  unsigned long findIndexOfLastKey(TqObject* item, unsigned long index);

  unsigned char appendMode : 2;
};

#endif
