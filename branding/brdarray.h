// A fixed number of objects on the library's heap (runtime/ram.h), built
// together and ended together by their one owner: for arrays too large for
// the stack whose elements own something (a temporary file, a worker's
// task), so that nothing of them is built or ended by hand.
#ifndef TQ_BRANDING_BRDARRAY_H
#define TQ_BRANDING_BRDARRAY_H

#include <cassert>
#include <new>

#include "runtime/ram.h"

template <typename T>
class BrdArray {
 public:
  BrdArray() = default;
  ~BrdArray() { reset(); }
  BrdArray(const BrdArray&) = delete;
  BrdArray& operator=(const BrdArray&) = delete;

  // Ends what it held, then builds N elements (default-constructed).  0,
  // or 1 with the memory error recorded (it then holds none).
  int make(unsigned int n) {
    reset();
    items_ = static_cast<T*>(ramAlloc(n * sizeof(T)));
    if (items_ == nullptr) return 1;
    for (; size_ < n; ++size_) new (items_ + size_) T;
    return 0;
  }
  // Ends the elements, the last first, and holds none.
  void reset() {
    while (size_ > 0) items_[--size_].~T();
    ramFreeC(items_);
    items_ = nullptr;
  }

  unsigned int size() const { return size_; }
  T& operator[](unsigned int i) {
    assert(i < size_ && "an element of the array");
    return items_[i];
  }
  const T& operator[](unsigned int i) const {
    assert(i < size_ && "an element of the array");
    return items_[i];
  }

 private:
  T* items_ = nullptr;
  unsigned int size_ = 0;
};

#endif
