// Byte primitives over memory areas and zero-terminated byte strings.  They
// trust their arguments (no null tests, no bounds beyond the counts given).
#include "runtime/but.h"

#include <stdint.h>

namespace {

// A 4-byte load that may look at memory of any type: the length scan reads
// text through it.
typedef uint32_t __attribute__((may_alias)) AliasedWord;

const uint32_t kZeroTestAdd = 0x7efefeffu;
const uint32_t kZeroTestMask = 0x81010100u;

}  // namespace

void BUTMEMCP(void* dst, const void* src, unsigned long n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (unsigned long i = 0; i < n; ++i) d[i] = s[i];
}

void BUTMMCPD(void* dst, const void* src, unsigned long n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n != 0) {
    --n;
    d[n] = s[n];
  }
}

int BUTMMCMP(const void* a, const void* b, unsigned long n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (unsigned long i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  }
  return 0;
}

unsigned char* BUTSTCPY(unsigned char* dst, const unsigned char* src) {
  while ((*dst = *src) != 0) {
    ++dst;
    ++src;
  }
  return dst;
}

unsigned char* BUTSTCAT(unsigned char* dst, const unsigned char* src) {
  return BUTSTCPY(dst + BUTSTLEN(dst), src);
}

int BUTSTCMP(const unsigned char* a, const unsigned char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  if (*a == *b) return 0;
  return *a > *b ? 1 : -1;
}

// Once the address is 4-byte aligned the scan reads whole words, and the
// word holding the terminator may extend past the end of the string's
// memory.  An aligned word never crosses a page, so the read is safe, but
// the address sanitizer would take it for an overrun of the object; the
// function is therefore kept out of its instrumentation.
__attribute__((no_sanitize("address"))) unsigned long BUTSTLEN(const unsigned char* s) {
  const unsigned char* p = s;
  while ((reinterpret_cast<uintptr_t>(p) & 3) != 0) {
    if (*p == 0) return static_cast<unsigned long>(p - s);
    ++p;
  }
  for (;;) {
    uint32_t word = *reinterpret_cast<const AliasedWord*>(p);
    // Fires for every word holding a zero byte, and now and then for one
    // without (bytes of 0x80 and above): the bytes decide.
    if (((word + kZeroTestAdd) ^ ~word) & kZeroTestMask) {
      for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) return static_cast<unsigned long>(p + i - s);
      }
    }
    p += 4;
  }
}

void BUTU8FIL(void* dst, int value, unsigned long n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  unsigned char byte = static_cast<unsigned char>(value & 0xff);
  for (unsigned long i = 0; i < n; ++i) d[i] = byte;
}
