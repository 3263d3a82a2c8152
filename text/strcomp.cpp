// Comparisons of 8-bit and UTF-16 text, exact and without regard to case.
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/strcore.h"
#include "text/strfuncs.h"

using tqtext::isHighSurrogate;
using tqtext::isLowSurrogate;
using tqtext::measure;

unsigned char tqtext::upperByte(unsigned char c) {
  unsigned char text[2] = {c, 0};
  strUpper(text);
  return text[0];
}

namespace {

using tqtext::upperByte;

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

// Code point at *I of TEXT (COUNT units); moves *I past it.  A high surrogate
// that is the last unit, or not followed by a low one, stands for itself.
UChar32 codePointAt(const unsigned short* text, unsigned long count, unsigned long* i) {
  unsigned int unit = text[*i];
  if (isHighSurrogate(unit) && *i + 1 < count && isLowSurrogate(text[*i + 1])) {
    UChar32 cp = tqtext::joinPair(unit, text[*i + 1]);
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

// ---------------------------------------------------------------------------
// The other argument shapes.  NUL-terminated texts are measured and compared
// as counted ones: the terminator sorts below every unit, so this is the
// same order as a walk up to the common terminator.

namespace {

// Exact comparison of counted texts of either width.
template <class Unit>
short compareCounted(const Unit* a, unsigned long countA, const Unit* b, unsigned long countB) {
  unsigned long common = countA < countB ? countA : countB;
  for (unsigned long i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  if (countA == countB) return 0;
  return countA < countB ? -1 : 1;
}

unsigned short truth(bool b) { return b ? 1 : 0; }

}  // namespace

unsigned short strEqualCi(const unsigned char* a, unsigned long countA, const unsigned char* b,
                          unsigned long countB) {
  return truth(countA == countB && strCompareCi(a, countA, b, countB) == 0);
}

short strCompare(const unsigned char* a, unsigned long countA, const unsigned char* b,
                 unsigned long countB) {
  return compareCounted(a, countA, b, countB);
}

short strCompare(const unsigned short* a, unsigned long countA, const unsigned short* b,
                 unsigned long countB) {
  return compareCounted(a, countA, b, countB);
}

short strCompare(const unsigned short* a, unsigned long countA, const unsigned short* b) {
  return compareCounted(a, countA, b, measure(b));
}

unsigned short strEqual(const unsigned short* a, unsigned long countA, const unsigned short* b,
                        unsigned long countB) {
  return truth(compareCounted(a, countA, b, countB) == 0);
}

unsigned short strEqual(const unsigned short* a, unsigned long countA, const unsigned short* b) {
  return truth(compareCounted(a, countA, b, measure(b)) == 0);
}

short strCompareCi(const unsigned short* a, const unsigned short* b) {
  return strCompareCi(a, measure(a), b, measure(b));
}

short strCompareCi(const unsigned short* a, unsigned long countA, const unsigned short* b) {
  return strCompareCi(a, countA, b, measure(b));
}

unsigned short strEqualCi(const unsigned short* a, const unsigned short* b) {
  return truth(strCompareCi(a, b) == 0);
}

unsigned short strEqualCi(const unsigned short* a, unsigned long countA, const unsigned short* b,
                          unsigned long countB) {
  return truth(strCompareCi(a, countA, b, countB) == 0);
}

unsigned short strEqualCi(const unsigned short* a, unsigned long countA, const unsigned short* b) {
  return truth(strCompareCi(a, countA, b) == 0);
}

unsigned short strEqualSameLens(const unsigned short* a, const unsigned short* b,
                                unsigned long count) {
  return truth(count == 0 || std::memcmp(a, b, count * sizeof *a) == 0);
}

short strCompareUTF8(const unsigned short* a, const unsigned char* b) {
  unsigned long countA = measure(a);
  int32_t countB = static_cast<int32_t>(measure(b));
  unsigned long i = 0;
  int32_t j = 0;
  while (i < countA && j < countB) {
    UChar32 ca = codePointAt(a, countA, &i);
    UChar32 cb = 0;
    U8_NEXT_OR_FFFD(b, j, countB, cb);
    if (ca != cb) return ca > cb ? 1 : -1;
  }
  if (i < countA) return 1;
  return j < countB ? -1 : 0;
}

unsigned short isCharEqual(const unsigned char* a, const unsigned char* b,
                           unsigned short ignoreCase, tqCPType type) {
  unsigned long na = tqtext::sizeInText(a, type);
  unsigned long nb = tqtext::sizeInText(b, type);
  return truth(tqtext::Narrow::same(a, na, b, nb, ignoreCase != 0));
}

unsigned short isCharEqual(const unsigned short* a, const unsigned short* b,
                           unsigned short ignoreCase) {
  unsigned long na = tqCharNext(a) - a;
  unsigned long nb = tqCharNext(b) - b;
  return truth(tqtext::Wide::same(a, na, b, nb, ignoreCase != 0));
}
