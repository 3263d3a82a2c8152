// The library's C-string family over 8-bit text (NUL-terminated or counted)
// and UTF-16 text.  Every 8-bit search steps by whole characters of its
// tqCPType, so a match never starts inside a double-byte character.
// Comparisons answer -1, 0 or 1; equality tests 1 or 0; searches a pointer
// to the match or null; copies a pointer to the terminator they wrote.
#ifndef TQ_TEXT_STRFUNCS_H
#define TQ_TEXT_STRFUNCS_H

#include "text/tqdbcs.h"

// Case-insensitive comparison of 8-bit text.  Single-byte characters that
// differ are compared by their upper-case forms as unsigned bytes; a
// double-byte character (lead byte in A) is compared exactly.  A NUL sorts
// first, so a text sorts before a longer one that begins with it.  The
// counted form compares the common length, then the shorter text sorts first;
// a lead byte that is the last byte of the common length is taken alone.
unsigned short strEqualCi(const unsigned char* a, const unsigned char* b);
short strCompareCi(const unsigned char* a, const unsigned char* b);
short strCompareCi(const unsigned char* a, unsigned long countA, const unsigned char* b,
                   unsigned long countB);
// Case-insensitive comparison of counted UTF-16 text, by code point (ICU
// upper case of code points that differ); when one text runs out, the one
// with fewer units left sorts first.
short strCompareCi(const unsigned short* a, unsigned long countA, const unsigned short* b,
                   unsigned long countB);

// UTF-16 comparison, unit by unit.
short strCompare(const unsigned short* a, const unsigned short* b);
unsigned short strEqual(const unsigned short* a, const unsigned short* b);
unsigned long strLen(const unsigned short* s);

// Copies at most SIZE - 1 bytes and always terminates (SIZE >= 1); a longer
// text is cut at SIZE - 1 bytes without regard to character boundaries.
unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src);
// Copies exactly COUNT bytes and a terminator (DST holds COUNT + 1).
unsigned char* strCopy(unsigned char* dst, const unsigned char* src, unsigned long count);
unsigned short* strCopy(unsigned short* dst, const unsigned short* src);
// Low 8 bits of every unit, without conversion.
unsigned char* strCopy(unsigned char* dst, const unsigned short* src);

// First character whose first byte is C; null for an empty text or a NUL C.
// A character whose size would reach over the terminator ends there.
const unsigned char* strFind(const unsigned char* text, unsigned char c, tqCPType type = TQ_CP_ANSI);
// First occurrence of PATTERN lying wholly inside the text; null for an empty
// pattern or one longer than the text.  Counted text may hold NUL bytes.
const unsigned char* strFind(const unsigned char* text, const unsigned char* pattern,
                             tqCPType type = TQ_CP_ANSI);
const unsigned char* strFind(const unsigned char* text, unsigned long textLength,
                             const unsigned char* pattern, unsigned long patternLength,
                             tqCPType type = TQ_CP_ANSI);
// Last character whose first byte is C (null for none or an empty text).
const unsigned char* strFindReverse(const unsigned char* text, unsigned char c,
                                    tqCPType type = TQ_CP_ANSI);
// Case-insensitive finds.  They work on upper-cased heap copies: when a copy
// cannot be had the memory error is recorded and the answer is null.  The
// case mapping stops at the first NUL of a counted text or pattern, so bytes
// after it must match exactly.  Forms without a count use strlen.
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

// Length of TEXT's first COUNT bytes without trailing white space (0 when
// all of it is white space); writes nothing.
unsigned long strRightTrim(const unsigned char* text, unsigned long count,
                           tqCPType type = TQ_CP_ANSI);

#endif
