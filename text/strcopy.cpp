// Copies of 8-bit and UTF-16 text, and between the two widths.  Each answers
// the terminator it wrote so that copies chain.  Every shape (bounded,
// counted, both, widening, narrowing, swapped) is the one copy loop below
// with its limits and its unit mapping.
#include <cassert>
#include <cstring>
#include <type_traits>

#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

// No limit: the bound of an unbounded copy, the count of a NUL-terminated
// source.
constexpr unsigned long kNoLimit = ~0UL;

struct Same {
  template <class S>
  S operator()(S u) const { return u; }
};
struct Low8 {
  unsigned char operator()(unsigned short u) const { return static_cast<unsigned char>(u & 0xFF); }
};
struct Widen {
  unsigned short operator()(unsigned char b) const { return b; }
};
struct Swapped {
  unsigned short operator()(unsigned short u) const { return tqtext::swapUnit(u); }
  unsigned short operator()(unsigned char b) const { return tqtext::swapUnit(b); }
};

// Copies units of SRC to DST through MAP: exactly COUNT of them, or up to
// SRC's terminator when COUNT is kNoLimit; but at most ROOM.  Then writes a
// terminator (a zero unit reads the same in either byte order).
template <class D, class S, class Map>
D* copyUnits(D* dst, unsigned long room, const S* src, unsigned long count, Map map) {
  unsigned long n = 0;
  if (count == kNoLimit) {
    while (n < room && src[n] != 0) ++n;
  } else {
    n = count < room ? count : room;
  }
  if constexpr (std::is_same<D, unsigned short>::value && std::is_same<S, unsigned short>::value) {
    // A cut between the two halves of a pair would leave half a character.
    bool cut = n == room && (count == kNoLimit ? src[n] != 0 : n < count);
    if (cut && n > 0 && tqtext::isHighSurrogate(src[n - 1])) --n;
  }
  if constexpr (std::is_same<D, S>::value && std::is_same<Map, Same>::value) {
    // The same width unchanged: a counted copy may overlap its source.
    if (n != 0) std::memmove(dst, src, n * sizeof *dst);
  } else {
    for (unsigned long i = 0; i < n; ++i) dst[i] = map(src[i]);
  }
  dst[n] = 0;
  return dst + n;
}

// Room of a bounded copy: SIZE less the terminator.  The last unit of the
// destination is a terminator whatever the copy does after.
template <class D>
unsigned long roomOf(D* dst, unsigned long size) {
  assert(size >= 1 && "destination has no room for the terminator");
  dst[size - 1] = 0;
  return size - 1;
}

}  // namespace

unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src) {
  if (size == 0) return dst;  // nothing may be written; never dst[-1]
  return copyUnits(dst, roomOf(dst, size), src, kNoLimit, Same());
}

unsigned char* strCopy(unsigned char* dst, const unsigned char* src, unsigned long count) {
  return copyUnits(dst, kNoLimit, src, count, Same());
}

unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src,
                       unsigned long count) {
  if (size == 0) return dst;
  return copyUnits(dst, roomOf(dst, size), src, count, Same());
}

unsigned char* strCat(unsigned char* dst, const unsigned char* src, unsigned long count) {
  return strCopy(dst + tqtext::measure(dst), src, count);
}

unsigned short* strCopy(unsigned short* dst, const unsigned short* src) {
  return copyUnits(dst, kNoLimit, src, kNoLimit, Same());
}

unsigned short* strCopy(unsigned short* dst, unsigned long size, const unsigned short* src) {
  if (size == 0) return dst;
  return copyUnits(dst, roomOf(dst, size), src, kNoLimit, Same());
}

unsigned short* strCopy(unsigned short* dst, const unsigned short* src, unsigned long count) {
  return copyUnits(dst, kNoLimit, src, count, Same());
}

unsigned short* strCopy(unsigned short* dst, unsigned long size, const unsigned short* src,
                        unsigned long count) {
  if (size == 0) return dst;
  return copyUnits(dst, roomOf(dst, size), src, count, Same());
}

unsigned char* strCopy(unsigned char* dst, const unsigned short* src) {
  return copyUnits(dst, kNoLimit, src, kNoLimit, Low8());
}

unsigned char* strCopy(unsigned char* dst, const unsigned short* src, unsigned long count) {
  return copyUnits(dst, kNoLimit, src, count, Low8());
}

unsigned short* strCopy(unsigned short* dst, const unsigned char* src) {
  return copyUnits(dst, kNoLimit, src, kNoLimit, Widen());
}

unsigned short* strCopy(unsigned short* dst, const unsigned char* src, unsigned long count) {
  return copyUnits(dst, kNoLimit, src, count, Widen());
}

unsigned short* strCopyUTF16Swap(unsigned short* dst, const unsigned char* src) {
  return copyUnits(dst, kNoLimit, src, kNoLimit, Swapped());
}

unsigned short* strCopyUTF16Swap(unsigned short* dst, const unsigned short* src) {
  return copyUnits(dst, kNoLimit, src, kNoLimit, Swapped());
}
