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

// Counted 8-bit text.  strEqualCi is 0 unless the counts are equal, then as
// strCompareCi over them.  strCompare compares unsigned bytes over the
// common count, then the shorter text sorts first.  NUL bytes are ordinary.
unsigned short strEqualCi(const unsigned char* a, unsigned long countA, const unsigned char* b,
                          unsigned long countB);
short strCompare(const unsigned char* a, unsigned long countA, const unsigned char* b,
                 unsigned long countB);

// The UTF-16 comparisons in their other shapes: both texts counted (units),
// A counted and B NUL-terminated, or both NUL-terminated.  A NUL-terminated
// text is its units before the terminator.  Exact forms compare unsigned
// units, then the shorter text sorts first; equality needs equal lengths.
// The Ci forms follow the counted strCompareCi above (code points, ICU upper
// case of those that differ).
short strCompare(const unsigned short* a, unsigned long countA, const unsigned short* b,
                 unsigned long countB);
short strCompare(const unsigned short* a, unsigned long countA, const unsigned short* b);
unsigned short strEqual(const unsigned short* a, unsigned long countA, const unsigned short* b,
                        unsigned long countB);
unsigned short strEqual(const unsigned short* a, unsigned long countA, const unsigned short* b);
short strCompareCi(const unsigned short* a, const unsigned short* b);
short strCompareCi(const unsigned short* a, unsigned long countA, const unsigned short* b);
unsigned short strEqualCi(const unsigned short* a, const unsigned short* b);
unsigned short strEqualCi(const unsigned short* a, unsigned long countA, const unsigned short* b,
                          unsigned long countB);
unsigned short strEqualCi(const unsigned short* a, unsigned long countA, const unsigned short* b);
// 1 when the first COUNT units of A and B are equal (NULs included).
unsigned short strEqualSameLens(const unsigned short* a, const unsigned short* b,
                                unsigned long count);
// Compares NUL-terminated UTF-16 text A with NUL-terminated UTF-8 text B by
// code point: -1, 0 or 1, a text sorting before a longer one that begins
// with it.  A complete pair in A is one code point, a lone surrogate is
// itself; a byte sequence of B that is not well-formed UTF-8 stands for
// U+FFFD (one per maximal ill-formed part).
short strCompareUTF8(const unsigned short* a, const unsigned char* b);

// One character of each text, at A and at B: 1 when they are the same.
// 8-bit: the same size and bytes (a character never reaches over a NUL);
// with IGNORECASE two single-byte characters also match by their upper case
// as strCompareCi folds them, while longer characters are compared exactly.
// UTF-16: the same code point (a complete pair is one), or with IGNORECASE
// the same ICU upper case.
unsigned short isCharEqual(const unsigned char* a, const unsigned char* b,
                           unsigned short ignoreCase, tqCPType type = TQ_CP_ANSI);
unsigned short isCharEqual(const unsigned short* a, const unsigned short* b,
                           unsigned short ignoreCase);

// Copies at most SIZE - 1 bytes and always terminates (SIZE >= 1); a longer
// text is cut at SIZE - 1 bytes without regard to character boundaries.
unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src);
// Copies exactly COUNT bytes and a terminator (DST holds COUNT + 1).
unsigned char* strCopy(unsigned char* dst, const unsigned char* src, unsigned long count);
unsigned short* strCopy(unsigned short* dst, const unsigned short* src);
// Low 8 bits of every unit, without conversion.
unsigned char* strCopy(unsigned char* dst, const unsigned short* src);
// Copies min(COUNT, SIZE - 1) bytes of a counted source (NULs included) and
// terminates (SIZE >= 1).
unsigned char* strCopy(unsigned char* dst, unsigned long size, const unsigned char* src,
                       unsigned long count);
// Appends COUNT bytes of SRC to the NUL-terminated text in DST and
// terminates; DST must hold its text, COUNT more bytes and the terminator.
unsigned char* strCat(unsigned char* dst, const unsigned char* src, unsigned long count);

// The copies in UTF-16 units, with the 8-bit rules: bounded by SIZE units
// (SIZE >= 1, the terminator included), exactly COUNT units, or both.  A
// bounded copy that has to cut the text drops a high surrogate that would
// be its last unit, so a pair is never split; the answer then points at the
// terminator written in its place.
unsigned short* strCopy(unsigned short* dst, unsigned long size, const unsigned short* src);
unsigned short* strCopy(unsigned short* dst, const unsigned short* src, unsigned long count);
unsigned short* strCopy(unsigned short* dst, unsigned long size, const unsigned short* src,
                        unsigned long count);
// Widening: every byte becomes the unit of the same value, without
// conversion (NUL-terminated, or exactly COUNT bytes).
unsigned short* strCopy(unsigned short* dst, const unsigned char* src);
unsigned short* strCopy(unsigned short* dst, const unsigned char* src, unsigned long count);
// Narrowing of exactly COUNT units: the low 8 bits of each.
unsigned char* strCopy(unsigned char* dst, const unsigned short* src, unsigned long count);
// The widening and the UTF-16 copy, writing every unit (terminator included)
// in the opposite byte order.
unsigned short* strCopyUTF16Swap(unsigned short* dst, const unsigned char* src);
unsigned short* strCopyUTF16Swap(unsigned short* dst, const unsigned short* src);

// Quoting.  strCopyQuoted writes QUOTE, the NUL-terminated SRC with every
// single-byte character equal to QUOTE doubled (a byte inside a longer
// character of TYPE is never doubled), QUOTE and a terminator; DST holds
// twice the text and three bytes more.  strCatQuoted appends the same to the
// NUL-terminated text in DST.  Both answer the terminator written; DST must
// not overlap SRC.
unsigned char* strCopyQuoted(unsigned char* dst, const unsigned char* src, unsigned char quote,
                             tqCPType type = TQ_CP_ANSI);
unsigned char* strCatQuoted(unsigned char* dst, const unsigned char* src, unsigned char quote,
                            tqCPType type = TQ_CP_ANSI);
unsigned short* strCopyQuoted(unsigned short* dst, const unsigned short* src,
                              unsigned short quote);
// Copies the LENGTH units of SRC without the first and the last, turning
// each doubled quote (the first unit's value) into one, and terminates.
// Nothing is checked: a LENGTH below 2 gives an empty text.  DST may be SRC.
unsigned char* strCopyUnquoted(unsigned char* dst, const unsigned char* src,
                               unsigned long length);
unsigned short* strCopyUnquoted(unsigned short* dst, const unsigned short* src,
                                unsigned long length);
// Copies the LENGTH units of SRC; when they are enclosed in [ and ], without
// the brackets and with each ]] inside turned into ].  Terminates; DST may be
// SRC.
unsigned short* strCopyUnBracket(unsigned short* dst, const unsigned short* src,
                                 unsigned long length);
// Removes enclosing quotes in place when the text (NUL-terminated, or its
// first LENGTH units) starts with a double or a single quote, ends with the
// same one and every quote of that kind inside it is doubled; the quotes
// inside are undoubled and the shortened text is terminated.  Answers the
// new length, or the old one with the text untouched.
unsigned long strRemoveQuotes(unsigned char* s);
unsigned long strRemoveQuotes(unsigned char* s, unsigned long length);
unsigned long strRemoveQuotes(unsigned short* s);
unsigned long strRemoveQuotes(unsigned short* s, unsigned long length);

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

// The byte strFind of text in the locale's code page.
const unsigned char* strFindAnsi(const unsigned char* text, unsigned char c);
// First C that lies outside quotes: a quote byte (Q1, Q2 or Q3; a 0 is
// unused) opens a section that only the same byte closes, so a doubled quote
// inside a section closes and reopens it.  C itself is looked for before the
// quotes, so searching for a quote finds the first opening one.  Null when
// there is none or a section is left open before it.
const unsigned char* strFind(const unsigned char* text, unsigned char c, unsigned char q1,
                             unsigned char q2, unsigned char q3, tqCPType type = TQ_CP_ANSI);
// The extension of a file name: the last '.' after the last '/' (the whole
// text when there is no '/'), or null.  NUL-terminated or counted.
const unsigned char* strFindExt(const unsigned char* text, tqCPType type = TQ_CP_ANSI);
const unsigned char* strFindExt(const unsigned char* text, unsigned long length,
                                tqCPType type = TQ_CP_ANSI);
const unsigned short* strFindExt(const unsigned short* text);
const unsigned short* strFindExt(const unsigned short* text, unsigned long count);
// Case-insensitive find of a pattern the caller gives in both cases: at a
// candidate each byte must equal the byte of UPPER or of LOWER at the same
// place.  The match lies wholly inside TEXTLENGTH; an empty pattern is never
// found.  Candidates advance by characters of TYPE, and by single bytes for
// TQ_CP_SBCS.  Needs no copy, so it records nothing.
const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* upper, const unsigned char* lower,
                               unsigned long patternLength, tqCPType type = TQ_CP_ANSI);
// Flag bits of strContains and strDoesNotContain.
constexpr unsigned int TQ_SET_LOWER = 1;
constexpr unsigned int TQ_SET_UPPER = 2;
constexpr unsigned int TQ_SET_DIGIT = 4;
// strContains: 1 when every character of the NUL-terminated TEXT is in the
// set; strDoesNotContain: 1 when none is.  The set is the characters of the
// NUL-terminated SET (null for none) together with the classes of FLAGS:
// TQ_SET_LOWER a-z, TQ_SET_UPPER A-Z, TQ_SET_DIGIT 0-9.  Both are 1 for an
// empty text.
unsigned short strContains(const unsigned char* text, const unsigned char* set,
                           unsigned int flags, tqCPType type = TQ_CP_ANSI);
unsigned short strDoesNotContain(const unsigned char* text, const unsigned char* set,
                                 unsigned int flags, tqCPType type = TQ_CP_ANSI);

// UTF-16 searches, by characters: a complete pair is one character and is
// never matched by a single unit, and a match never ends inside a pair.
// The unit forms find a one-unit character equal to C (never the
// terminator); the quote form is the 8-bit one in units.  The pattern forms
// follow the counted 8-bit strFind (null for an empty or a too long
// pattern); the Ci forms compare code points by their ICU upper case and
// need no copy.  strFindAnyChar answers the first character that the set
// (NUL-terminated, UTF-16 or 8-bit bytes taken as units) holds.
const unsigned short* strFind(const unsigned short* text, unsigned short c);
const unsigned short* strFind(const unsigned short* text, unsigned short c, unsigned short q1,
                              unsigned short q2, unsigned short q3);
const unsigned short* strFind(const unsigned short* text, const unsigned short* pattern);
const unsigned short* strFind(const unsigned short* text, unsigned long textCount,
                              const unsigned short* pattern, unsigned long patternCount);
const unsigned short* strFindReverse(const unsigned short* text, unsigned short c);
const unsigned short* strFindCi(const unsigned short* text, const unsigned short* pattern);
const unsigned short* strFindCi(const unsigned short* text, unsigned long textCount,
                                const unsigned short* pattern, unsigned long patternCount);
const unsigned short* strFindAnyChar(const unsigned short* text, const unsigned short* set);
const unsigned short* strFindAnyChar(const unsigned short* text, const unsigned char* set);

// Options of strLike: characters match as isCharEqual with ignoreCase; spaces
// at the end of TEXT are not part of it.
constexpr unsigned int TQ_LIKE_IGNORE_CASE = 1;
constexpr unsigned int TQ_LIKE_TRAILING_BLANKS = 2;
// SQL LIKE: 1 when the whole of TEXT matches PATTERN.  In the pattern MANY
// matches any run of characters (none included), ONE matches exactly one
// character, and ESCAPE makes the character after it literal (an ESCAPE
// that ends the pattern stands for itself; 0 means no escape character).
// Every other character matches itself (isCharEqual).  Text and pattern are
// NUL-terminated or counted, 8-bit characters of TYPE or UTF-16 characters
// (a complete pair is one character).  Time is at most proportional to the
// product of the two lengths; nothing is allocated or recorded.
unsigned short strLike(const unsigned char* text, unsigned long textLength,
                       const unsigned char* pattern, unsigned long patternLength,
                       unsigned char many, unsigned char one, unsigned char escape,
                       unsigned int options, tqCPType type = TQ_CP_ANSI);
unsigned short strLike(const unsigned char* text, const unsigned char* pattern,
                       unsigned char many, unsigned char one, unsigned char escape,
                       unsigned int options, tqCPType type = TQ_CP_ANSI);
unsigned short strLike(const unsigned short* text, unsigned long textCount,
                       const unsigned short* pattern, unsigned long patternCount,
                       unsigned short many, unsigned short one, unsigned short escape,
                       unsigned int options);
unsigned short strLike(const unsigned short* text, const unsigned short* pattern,
                       unsigned short many, unsigned short one, unsigned short escape,
                       unsigned int options);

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
// In place: trims the NUL-terminated TEXT by writing its terminator after
// the last character that is not white space; answers the new length.
unsigned long strRightTrim(unsigned char* text, tqCPType type = TQ_CP_ANSI);
// UTF-16, by ICU white space (a complete pair is one character): the length
// of the first COUNT units without trailing white space, the same for units
// stored in the opposite byte order, and the in-place trim of NUL-terminated
// text.
unsigned long strRightTrim(const unsigned short* text, unsigned long count);
unsigned long strRightTrimUTF16Swap(const unsigned short* text, unsigned long count);
unsigned long strRightTrim(unsigned short* text);
// The length without trailing spaces (0x20 only; tabs and the like stay).
unsigned long strRightTrimBlanks(const unsigned char* text, unsigned long count);
unsigned long strRightTrimBlanks(const unsigned short* text, unsigned long count);

#endif
