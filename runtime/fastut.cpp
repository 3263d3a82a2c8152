// Clearing memory with the widest stores the alignment allows.  The stores
// go through memcpy of a constant size, which compiles to a single store of
// that width without claiming a type for the bytes.
#include <stdint.h>
#include <string.h>

#include "runtime/but.h"

namespace {

const uint64_t kZero8 = 0;
const uint32_t kZero4 = 0;
const uint16_t kZero2 = 0;

inline uintptr_t addressOf(const unsigned char* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

void memZero(void* where, unsigned long n) {
  unsigned char* p = static_cast<unsigned char*>(where);
  if (n == 0) return;
  if (n <= 6) {
    // Too short to reach an 8-byte boundary and still gain from it.
    if ((addressOf(p) & 1) != 0) {
      *p++ = 0;
      --n;
    }
    for (; n >= 2; n -= 2, p += 2) memcpy(p, &kZero2, 2);
    if (n != 0) *p = 0;
    return;
  }
  // At least 7 bytes: enough to align to 8 (at most 1 + 2 + 4 bytes).
  if ((addressOf(p) & 1) != 0) {
    *p++ = 0;
    --n;
  }
  if ((addressOf(p) & 2) != 0) {
    memcpy(p, &kZero2, 2);
    p += 2;
    n -= 2;
  }
  if ((addressOf(p) & 4) != 0) {
    memcpy(p, &kZero4, 4);
    p += 4;
    n -= 4;
  }
  for (; n >= 8; n -= 8, p += 8) memcpy(p, &kZero8, 8);
  if ((n & 4) != 0) {
    memcpy(p, &kZero4, 4);
    p += 4;
  }
  if ((n & 2) != 0) {
    memcpy(p, &kZero2, 2);
    p += 2;
  }
  if ((n & 1) != 0) *p = 0;
}

void memZero4Byte(void* where, unsigned long words) {
  unsigned char* p = static_cast<unsigned char*>(where);
  if ((addressOf(p) & 7) == 0) {
    for (unsigned long pairs = words / 2; pairs != 0; --pairs, p += 8) memcpy(p, &kZero8, 8);
    if ((words & 1) != 0) memcpy(p, &kZero4, 4);
    return;
  }
  for (; words != 0; --words, p += 4) memcpy(p, &kZero4, 4);
}
