// Root of the library's class tree.  Every object is created on the C heap
// through the allocation contract of runtime/ram.h: operator new never
// throws, records the memory error and yields null when the heap is
// exhausted, so `new (std::nothrow)`-style checks are written as
//   T* t = new T(...);  if (t == nullptr) return 1;  // memory error recorded
// and objects are deleted through their virtual destructor, which releases
// the memory with free().
#ifndef TQ_OBJECTS_TQOBJECT_H
#define TQ_OBJECTS_TQOBJECT_H

#include <cstddef>

class TqObject {
 public:
  TqObject() = default;
  virtual ~TqObject() = default;

  // Three-way order: negative when this object sorts before OTHER, 0 when
  // equal, positive after.  The root answers 0 for any pair.
  virtual short compare(const TqObject* other) const;

  // The allocation contract for objects: malloc of the object's size (1 byte
  // for 0), the memory error recorded on failure and null handed back
  // without running the constructor.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  static void operator delete[](void* block) noexcept;
  // Placement form, for objects built inside memory someone else owns.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

// A record that can be linked behind another.  Nothing in this system reads
// `next`; the constructor leaves it unset as the records it models always did
// set it themselves before linking.
class TqNode : public TqObject {
 public:
  TqNode* next;
};

#endif
