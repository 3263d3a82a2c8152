// Sorted arrays: bisection over entries ordered by the item's compare(),
// with equal entries kept in order of arrival.
#include "objects/tqsorted.h"

int TqSortedArray::add(TqObject* item) {
  if (count == 0 || appendMode != 0) return addAtIndex(item, count);
  unsigned long index = 0;
  if (findIndexOf(item, index) == 1) return addAtIndex(item, findIndexOfLastKey(item, index) + 1);
  return addAtIndex(item, index);
}

int TqSortedArray::findIndexOf(TqObject* item, unsigned long& index) {
  if (count == 0 || item->compare(items[0]) < 0) {
    index = 0;
    return 0;
  }
  // Signed bounds: high may step below low to end the search.
  long low = 0;
  long high = static_cast<long>(count) - 1;
  long mid = 0;
  short c = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    c = item->compare(items[mid]);
    if (c > 0) {
      low = mid + 1;
    } else if (c < 0) {
      high = mid - 1;
    } else {
      index = static_cast<unsigned long>(mid);
      return 1;
    }
  }
  index = static_cast<unsigned long>(mid) + (c > 0 ? 1 : 0);
  return 0;
}

unsigned long TqSortedArray::findIndexOfLastKey(TqObject* item, unsigned long index) {
  while (index + 1 < count && item->compare(items[index + 1]) == 0) ++index;
  return index;
}
