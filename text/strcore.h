// Internal to the text services, not part of their interface: what the 8-bit
// and the UTF-16 members of the string family share.  An algorithm is written
// once, as a template over a walker that knows one kind of text: how far the
// character at an offset reaches and how two characters compare.  Narrow
// walks 8-bit text under a tqCPType; Wide walks UTF-16 units, in which a high
// surrogate followed by a low one is one character.
//
// Every walk is counted: a text given NUL-terminated is measured first, so a
// character whose size (UTF-8 sizes come from the first byte alone) would
// reach over the terminator or the count ends there instead, and no step
// reads a byte that is not the caller's.
#ifndef TQ_TEXT_STRCORE_H
#define TQ_TEXT_STRCORE_H

#include <unicode/uchar.h>

#include <cstring>

#include "runtime/but.h"
#include "text/tqdbcs.h"

namespace tqtext {

inline bool isHighSurrogate(unsigned int u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(unsigned int u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline UChar32 joinPair(unsigned int high, unsigned int low) {
  return static_cast<UChar32>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
}
inline unsigned short swapUnit(unsigned short u) {
  return static_cast<unsigned short>((u >> 8) | (u << 8));
}

inline unsigned long measure(const unsigned char* s) { return std::strlen(tqCStr(s)); }
inline unsigned long measure(const unsigned short* s) {
  unsigned long n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Size of the character at P of NUL-terminated 8-bit text, cut at a NUL
// inside the size its first byte claims: a sequence cut by the terminator
// never carries a walk past it.
inline unsigned long sizeInText(const unsigned char* p, tqCPType type) {
  unsigned int size = tqCharSize(p, type);
  for (unsigned int i = 1; i < size; ++i) {
    if (p[i] == 0) return i;
  }
  return size;
}

// Upper-case form of one byte taken as a one-character text, so that it
// follows exactly the rules of the in-place case mapping.
unsigned char upperByte(unsigned char c);

// 8-bit text under a tqCPType.
struct Narrow {
  using Unit = unsigned char;
  tqCPType type;

  // End of the character that starts at I of a text of N bytes, never past
  // N.  The last byte of a count is one character: the lead-byte rule would
  // ask about the byte after it, which is not the caller's.
  unsigned long next(const Unit* s, unsigned long i, unsigned long n) const {
    if (type != TQ_CP_UTF8 && n - i < 2) return i + 1;
    unsigned long e = tqCharNext(s, i, type);
    return e > n ? n : e;
  }
  // True when the character [i, end) of S begins with the unit C.
  static bool unitIs(const Unit* s, unsigned long i, unsigned long /*end*/, Unit c) {
    return s[i] == c;
  }
  // A match ending at END never cuts an 8-bit character it cannot see.
  static bool splitsAt(const Unit*, unsigned long, unsigned long) { return false; }
  // True when the characters [a, a + na) and [b, b + nb) are the same: the
  // same bytes, or, with IGNORECASE, two single bytes with the same upper
  // case.  Characters of more than one byte are compared exactly.
  static bool same(const Unit* a, unsigned long na, const Unit* b, unsigned long nb,
                   bool ignoreCase) {
    if (na != nb) return false;
    if (std::memcmp(a, b, na) == 0) return true;
    return ignoreCase && na == 1 && upperByte(*a) == upperByte(*b);
  }
};

// UTF-16 units in host byte order.
struct Wide {
  using Unit = unsigned short;

  static unsigned long next(const Unit* s, unsigned long i, unsigned long n) {
    return (i + 1 < n && isHighSurrogate(s[i]) && isLowSurrogate(s[i + 1])) ? i + 2 : i + 1;
  }
  // True when the character [i, end) of S is the single unit C: the half of
  // a pair is not a character of its own.
  static bool unitIs(const Unit* s, unsigned long i, unsigned long end, Unit c) {
    return end == i + 1 && s[i] == c;
  }
  // True when END of a text of N units falls between the halves of a pair.
  static bool splitsAt(const Unit* s, unsigned long end, unsigned long n) {
    return end > 0 && end < n && isHighSurrogate(s[end - 1]) && isLowSurrogate(s[end]);
  }
  // Code point of the character [s, s + n) that next() delimited.
  static UChar32 codePoint(const Unit* s, unsigned long n) {
    return n == 2 ? joinPair(s[0], s[1]) : static_cast<UChar32>(s[0]);
  }
  // Same code point, or, with IGNORECASE, the same ICU upper case.
  static bool same(const Unit* a, unsigned long na, const Unit* b, unsigned long nb,
                   bool ignoreCase) {
    UChar32 ca = codePoint(a, na);
    UChar32 cb = codePoint(b, nb);
    return ca == cb || (ignoreCase && u_toupper(ca) == u_toupper(cb));
  }
};

}  // namespace tqtext

#endif
