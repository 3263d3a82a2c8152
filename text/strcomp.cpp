// Comparisons of 8-bit and UTF-16 text, exact and without regard to case.
#include <unicode/uchar.h>

#include "text/strfuncs.h"

namespace {

// Upper-case form of one byte, taken as a one-character text, so that it
// follows exactly the rules of the in-place case mapping.
unsigned char upperByte(unsigned char c) {
  unsigned char text[2] = {c, 0};
  strUpper(text);
  return text[0];
}

// Compares one step of the case-insensitive walk.  AVAILABLE is how many
// bytes of A (and B) the walk may still look at.  Answers -1, 0 or 1 and the
// number of bytes the step covered in *step.
short compareStep(const unsigned char* a, const unsigned char* b, unsigned long available,
                  unsigned long* step) {
  // A lead byte whose second byte lies beyond the count is taken on its own:
  // the bytes past the count are not the caller's to read.
  if (available >= 2 && tqIsLeadByte(a)) {
    *step = 2;
    for (int i = 0; i < 2; ++i) {
      if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
  }
  *step = 1;
  if (*a == *b) return 0;
  unsigned char ua = upperByte(*a);
  unsigned char ub = upperByte(*b);
  if (ua == ub) return 0;
  return ua > ub ? 1 : -1;
}

bool isHighSurrogate(unsigned int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(unsigned int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code point at *I of TEXT (COUNT units); moves *I past it.  A high surrogate
// that is the last unit, or not followed by a low one, stands for itself.
UChar32 codePointAt(const unsigned short* text, unsigned long count, unsigned long* i) {
  unsigned int unit = text[*i];
  if (isHighSurrogate(unit) && *i + 1 < count && isLowSurrogate(text[*i + 1])) {
    UChar32 cp = static_cast<UChar32>(0x10000 + ((unit - 0xD800) << 10) +
                                      (text[*i + 1] - 0xDC00u));
    *i += 2;
    return cp;
  }
  *i += 1;
  return static_cast<UChar32>(unit);
}

}  // namespace

short strCompareCi(const unsigned char* a, const unsigned char* b) {
  for (;;) {
    // Two equal NULs end the walk; a NUL against any other byte is settled
    // by compareStep, since no byte upper-cases to NUL.
    if (*a == 0 && *b == 0) return 0;
    unsigned long step = 0;
    short r = compareStep(a, b, 2, &step);
    if (r != 0) return r;
    a += step;
    b += step;
  }
}

unsigned short strEqualCi(const unsigned char* a, const unsigned char* b) {
  return strCompareCi(a, b) == 0 ? 1 : 0;
}

short strCompareCi(const unsigned char* a, unsigned long countA, const unsigned char* b,
                   unsigned long countB) {
  unsigned long common = countA < countB ? countA : countB;
  unsigned long i = 0;
  while (i < common) {
    unsigned long step = 0;
    short r = compareStep(a + i, b + i, common - i, &step);
    if (r != 0) return r;
    i += step;
  }
  if (countA == countB) return 0;
  return countA < countB ? -1 : 1;
}

short strCompareCi(const unsigned short* a, unsigned long countA, const unsigned short* b,
                   unsigned long countB) {
  unsigned long i = 0;
  unsigned long j = 0;
  while (i < countA && j < countB) {
    UChar32 ca = codePointAt(a, countA, &i);
    UChar32 cb = codePointAt(b, countB, &j);
    if (ca == cb) continue;
    int32_t ua = u_toupper(ca);
    int32_t ub = u_toupper(cb);
    if (ua != ub) return ua > ub ? 1 : -1;
  }
  unsigned long leftA = countA - i;
  unsigned long leftB = countB - j;
  if (leftA == leftB) return 0;
  return leftA < leftB ? -1 : 1;
}

short strCompare(const unsigned short* a, const unsigned short* b) {
  while (*a == *b) {
    if (*a == 0) return 0;
    ++a;
    ++b;
  }
  return *a > *b ? 1 : -1;
}

unsigned short strEqual(const unsigned short* a, const unsigned short* b) {
  return strCompare(a, b) == 0 ? 1 : 0;
}
