// The library's C-string family over 8-bit text (NUL-terminated or counted)
// and UTF-16 text.  Every 8-bit search steps by whole characters of its
// tqCPType, so a match never starts inside a double-byte character.
// Comparisons answer -1, 0 or 1; equality tests 1 or 0; searches a pointer
// to the match or null; copies a pointer to the terminator they wrote.
#ifndef TQ_TEXT_STRFUNCS_H
#define TQ_TEXT_STRFUNCS_H

#include "text/tqdbcs.h"

// Case-insensitive comparison of 8-bit text.
unsigned short strEqualCi(const unsigned char* a, const unsigned char* b);
short strCompareCi(const unsigned char* a, const unsigned char* b);
short strCompareCi(const unsigned char* a, unsigned long countA, const unsigned char* b,
                   unsigned long countB);
// Case-insensitive comparison of counted UTF-16 text, by code point.
short strCompareCi(const unsigned short* a, unsigned long countA, const unsigned short* b,
                   unsigned long countB);

// UTF-16 comparison, unit by unit.
short strCompare(const unsigned short* a, const unsigned short* b);
unsigned short strEqual(const unsigned short* a, const unsigned short* b);
unsigned long strLen(const unsigned short* s);

// Copies at most SIZE - 1 bytes and always terminates (SIZE >= 1).
unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src);
// Copies exactly COUNT bytes and a terminator (DST holds COUNT + 1).
unsigned char* strCopy(unsigned char* dst, const unsigned char* src, unsigned long count);
unsigned short* strCopy(unsigned short* dst, const unsigned short* src);
// Low 8 bits of every unit, without conversion.
unsigned char* strCopy(unsigned char* dst, const unsigned short* src);

const unsigned char* strFind(const unsigned char* text, unsigned char c, tqCPType type = TQ_CP_ANSI);
const unsigned char* strFind(const unsigned char* text, const unsigned char* pattern,
                             tqCPType type = TQ_CP_ANSI);
const unsigned char* strFind(const unsigned char* text, unsigned long textLength,
                             const unsigned char* pattern, unsigned long patternLength,
                             tqCPType type = TQ_CP_ANSI);
const unsigned char* strFindReverse(const unsigned char* text, unsigned char c,
                                    tqCPType type = TQ_CP_ANSI);
// Case-insensitive finds.  They work on upper-cased heap copies: when a copy
// cannot be had the memory error is recorded and the answer is null.
const unsigned char* strFindCi(const unsigned char* text, const unsigned char* pattern,
                               tqCPType type = TQ_CP_ANSI);
const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, tqCPType type = TQ_CP_ANSI);
const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, unsigned long patternLength,
                               tqCPType type = TQ_CP_ANSI);

// Mutable-text conveniences over the const searches.
inline unsigned char* strFind(unsigned char* text, unsigned char c, tqCPType type = TQ_CP_ANSI) {
  return const_cast<unsigned char*>(strFind(static_cast<const unsigned char*>(text), c, type));
}
inline unsigned char* strFindCi(unsigned char* text, const unsigned char* pattern,
                                tqCPType type = TQ_CP_ANSI) {
  return const_cast<unsigned char*>(
      strFindCi(static_cast<const unsigned char*>(text), pattern, type));
}

// Length of TEXT's first COUNT bytes without trailing white space.
unsigned long strRightTrim(const unsigned char* text, unsigned long count,
                           tqCPType type = TQ_CP_ANSI);

#endif
