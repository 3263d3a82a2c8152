// Copying of non-overlapping areas, eight bytes per step without aligning
// first (the loads and stores are unaligned-safe through memcpy of a fixed
// width, which compiles to one move each).
#include <stdint.h>
#include <string.h>

#include "runtime/but.h"

void fastMemCopy(void* dst, const void* src, unsigned long n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (unsigned long words = n / 8; words != 0; --words, d += 8, s += 8) {
    uint64_t w;
    memcpy(&w, s, 8);
    memcpy(d, &w, 8);
  }
  if ((n & 4) != 0) {
    uint32_t w;
    memcpy(&w, s, 4);
    memcpy(d, &w, 4);
    d += 4;
    s += 4;
  }
  if ((n & 2) != 0) {
    uint16_t w;
    memcpy(&w, s, 2);
    memcpy(d, &w, 2);
    d += 2;
    s += 2;
  }
  if ((n & 1) != 0) *d = *s;
}
