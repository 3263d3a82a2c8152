// Copies of 8-bit and UTF-16 text.  Each answers the terminator it wrote so
// that copies chain.
#include <cassert>
#include <cstring>

#include "text/strfuncs.h"

unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src) {
  assert(size >= 1 && "destination has no room for the terminator");
  if (size == 0) return dst;  // nothing may be written; never dst[-1]
  dst[size - 1] = 0;
  unsigned long i = 0;
  while (i < size - 1) {
    dst[i] = src[i];
    if (src[i] == 0) return dst + i;
    ++i;
  }
  return dst + i;
}

unsigned char* strCopy(unsigned char* dst, const unsigned char* src, unsigned long count) {
  if (count != 0) std::memmove(dst, src, count);
  dst[count] = 0;
  return dst + count;
}

unsigned short* strCopy(unsigned short* dst, const unsigned short* src) {
  while ((*dst = *src) != 0) {
    ++dst;
    ++src;
  }
  return dst;
}

unsigned char* strCopy(unsigned char* dst, const unsigned short* src) {
  while (*src != 0) *dst++ = static_cast<unsigned char>(*src++ & 0xFF);
  *dst = 0;
  return dst;
}
