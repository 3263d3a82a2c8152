// Character layer: sizes, stepping, classification and case mapping of 8-bit
// text in the locale's code page or UTF-8, and stepping and case mapping of
// UTF-16 text.
//
// The locale-dependent answers use the restartable multibyte functions with
// a state of their own (mbrlen, mbrtowc, wcrtomb) rather than mblen, mbtowc
// and wctomb: those keep a hidden process-wide shift state, and the library
// is called from several threads at once.  For the stateless code pages the
// library meets, the answers are the same.
#include "text/tqdbcs.h"

#include <unicode/uchar.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "runtime/but.h"
#include "text/strcore.h"

using tqtext::isHighSurrogate;
using tqtext::isLowSurrogate;

namespace {

// Byte length of the complete character of the current locale at P, reading
// at most MAX bytes: >0 for a character, 0 for the NUL byte, -1 for a byte
// sequence that is not a character, -2 when MAX bytes end inside one.
long localeCharLength(const unsigned char* p, size_t max) {
  std::mbstate_t state{};
  size_t n = std::mbrlen(tqCStr(p), max, &state);
  if (n == static_cast<size_t>(-1)) return -1;
  if (n == static_cast<size_t>(-2)) return -2;
  return static_cast<long>(n);
}

// Decodes the character at P, reading at most MAX bytes.  Answers its byte
// length (0 for NUL) and the wide character in *wc; -1 when the bytes are not
// a character of the current locale, -2 when MAX bytes end inside one.
long decodeLocaleChar(const unsigned char* p, size_t max, wchar_t* wc) {
  std::mbstate_t state{};
  size_t n = std::mbrtowc(wc, tqCStr(p), max, &state);
  if (n == static_cast<size_t>(-1)) return -1;
  if (n == static_cast<size_t>(-2)) return -2;
  return static_cast<long>(n);
}

size_t curMax() { return static_cast<size_t>(MB_CUR_MAX); }

// Maps the character of LENGTH bytes at P in place.  The other-case form is
// written back only when it encodes to exactly LENGTH bytes: a longer form
// would overrun the text, a shorter one would leave stray bytes behind.
void mapCharInPlace(unsigned char* p, long length, wchar_t wc, bool toUpper) {
  unsigned int mapped = toUpper ? javaToUpper(static_cast<unsigned int>(wc))
                                : javaToLower(static_cast<unsigned int>(wc));
  if (mapped == static_cast<unsigned int>(wc)) return;
  char encoded[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(encoded, static_cast<wchar_t>(mapped), &state);
  if (n == static_cast<size_t>(-1) || static_cast<long>(n) != length) return;
  std::memcpy(p, encoded, n);
}

// Maps the byte at P when it is below 0x80 and answers true; false for a
// byte the locale must decode.  Such a byte starting a character is a
// character of its own in every code page a locale can use, an ASCII letter
// is the same byte in all of them, and javaToUpper and javaToLower map the
// ASCII letters among themselves: the answer is the locale's, without the
// conversion calls (names are mapped for every listed file).
bool mapAsciiInPlace(unsigned char* p, bool toUpper) {
  unsigned char c = *p;
  if (c >= 0x80) return false;
  if (toUpper && c >= 'a' && c <= 'z') *p = static_cast<unsigned char>(c - 32);
  if (!toUpper && c >= 'A' && c <= 'Z') *p = static_cast<unsigned char>(c + 32);
  return true;
}

void mapText(unsigned char* s, bool toUpper) {
  if (s == nullptr) return;
  unsigned char* p = s;
  while (*p != 0) {
    if (mapAsciiInPlace(p, toUpper)) {
      ++p;
      continue;
    }
    wchar_t wc = 0;
    long n = decodeLocaleChar(p, curMax(), &wc);
    if (n <= 0) {
      // Not a character of this locale: left as it is, passed one byte on.
      ++p;
      continue;
    }
    mapCharInPlace(p, n, wc, toUpper);
    p += n;
  }
}

// Maps at most LENGTH bytes; a character that does not fit wholly within
// them ends the walk, so a copy of exactly LENGTH bytes is never written past.
void mapTextBounded(unsigned char* s, unsigned long length, bool toUpper) {
  if (s == nullptr || length == 0) return;
  unsigned long offset = 0;
  while (offset < length && s[offset] != 0) {
    if (mapAsciiInPlace(s + offset, toUpper)) {
      ++offset;
      continue;
    }
    size_t max = curMax();
    if (length - offset < max) max = length - offset;
    wchar_t wc = 0;
    long n = decodeLocaleChar(s + offset, max, &wc);
    if (n == -2) break;  // the character runs past the bound
    if (n <= 0) {
      ++offset;
      continue;
    }
    mapCharInPlace(s + offset, n, wc, toUpper);
    offset += static_cast<unsigned long>(n);
  }
}

// Maps UTF-16 text in place by code point.  COUNT units, or up to the
// terminator when COUNTED is false.  A pair is joined before mapping and
// split again after; a mapping that would change the number of units is not
// applied, since the text cannot grow or shrink in place.
void mapTextW(unsigned short* s, unsigned long count, bool counted, bool toUpper) {
  if (s == nullptr) return;
  unsigned long i = 0;
  while (counted ? i < count : s[i] != 0) {
    unsigned int unit = s[i];
    bool hasLow =
        isHighSurrogate(unit) && (counted ? i + 1 < count : true) && isLowSurrogate(s[i + 1]);
    UChar32 cp = hasLow ? tqtext::joinPair(unit, s[i + 1]) : static_cast<UChar32>(unit);
    UChar32 mapped = toUpper ? u_toupper(cp) : u_tolower(cp);
    bool mappedIsPair = mapped >= 0x10000;
    if (mapped != cp && mappedIsPair == hasLow) {
      if (hasLow) {
        s[i] = static_cast<unsigned short>((mapped >> 10) + 0xD7C0);
        s[i + 1] = static_cast<unsigned short>((mapped & 0x3FF) | 0xDC00);
      } else {
        s[i] = static_cast<unsigned short>(mapped);
      }
    }
    i += hasLow ? 2 : 1;
  }
}

}  // namespace

unsigned int tqCharSize(const unsigned char* p, tqCPType type) {
  if (type == TQ_CP_UTF8) {
    unsigned char b = *p;
    if (b < 0xC0) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    return 4;
  }
  return tqIsLeadByte(p) ? 2 : 1;
}

const unsigned char* tqCharNext(const unsigned char* p, tqCPType type) {
  return p + tqCharSize(p, type);
}

unsigned char* tqCharNext(unsigned char* p, tqCPType type) { return p + tqCharSize(p, type); }

unsigned long tqCharNext(const unsigned char* base, unsigned long offset, tqCPType type) {
  return offset + tqCharSize(base + offset, type);
}

const unsigned char* tqCharPrev(const unsigned char* begin, const unsigned char* p, tqCPType type) {
  if (p <= begin) return begin;
  if (type == TQ_CP_UTF8) {
    auto isContinuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    if (!isContinuation(p[-1])) return p - 1;
    // Back over at most three more continuation bytes, never before BEGIN.
    unsigned long reach = static_cast<unsigned long>(p - begin);
    if (reach > 4) reach = 4;
    const unsigned char* q = p - 1;
    const unsigned char* limit = p - reach;
    while (q > limit && isContinuation(*q)) --q;
    if (!isContinuation(*q) && *q >= 0xC0) return q;
    return p - 1;
  }
  // Single-byte locales: every byte is a character.
  if (curMax() < 2) return p - 1;
  // A byte before P may be the second byte of a double-byte character, which
  // only a walk from the start can tell: find the character that ends at or
  // runs over P - 1.
  const unsigned char* q = begin;
  for (;;) {
    // The byte just before P is a character of its own whatever follows it:
    // asking the lead-byte rule would read the byte at P, which for a
    // counted text may lie past its end.
    if (p - q < 2) return q;
    const unsigned char* next = q + tqCharSize(q, type);
    if (next >= p) return q;
    q = next;
  }
}

unsigned long tqCharPrev(const unsigned char* base, unsigned long offset, tqCPType type) {
  return static_cast<unsigned long>(tqCharPrev(base, base + offset, type) - base);
}

unsigned short tqIsLeadByte(const unsigned char* p) {
  // No code page a locale can use leads a character with a byte below 0x80,
  // and a single-byte one leads none: the answer without asking the locale.
  if (*p < 0x80 || curMax() < 2) return 0;
  return localeCharLength(p, 2) == 2 ? 1 : 0;
}

unsigned short tqIsLeadByte(const unsigned char* base, unsigned long offset) {
  return tqIsLeadByte(base + offset);
}

namespace {
// Decodes at most MAX bytes at P: a NUL, a byte sequence that is no
// character and one that MAX bytes cut short are in no class.
unsigned short classify(const unsigned char* p, size_t max, int (*test)(wint_t)) {
  if (max == 0) return 0;
  wchar_t wc = 0;
  if (decodeLocaleChar(p, max, &wc) <= 0) return 0;
  return test(static_cast<wint_t>(wc)) ? 1 : 0;
}
size_t within(unsigned long left) { return left < curMax() ? left : curMax(); }
int isSpaceW(wint_t c) { return std::iswspace(c); }
int isAlphaW(wint_t c) { return std::iswalpha(c); }
int isAlnumW(wint_t c) { return std::iswalnum(c); }
}  // namespace

unsigned short tqIsWhiteSpace(const unsigned char* p) { return classify(p, curMax(), isSpaceW); }

unsigned short tqIsWhiteSpace(const unsigned char* base, unsigned long offset) {
  return tqIsWhiteSpace(base + offset);
}

unsigned short tqIsAlpha(const unsigned char* p, tqCPType) {
  return classify(p, curMax(), isAlphaW);
}

unsigned short tqIsAlphaNumeric(const unsigned char* p, tqCPType) {
  return classify(p, curMax(), isAlnumW);
}

unsigned short tqIsWhiteSpaceWithin(const unsigned char* p, unsigned long left) {
  return classify(p, within(left), isSpaceW);
}

unsigned short tqIsAlphaWithin(const unsigned char* p, unsigned long left) {
  return classify(p, within(left), isAlphaW);
}

unsigned short tqIsAlphaNumericWithin(const unsigned char* p, unsigned long left) {
  return classify(p, within(left), isAlnumW);
}

void strUpper(unsigned char* s) { mapText(s, true); }
void strUpper(unsigned char* s, unsigned long length) { mapTextBounded(s, length, true); }
void strLower(unsigned char* s) { mapText(s, false); }
void strLower(unsigned char* s, unsigned long length) { mapTextBounded(s, length, false); }

void strUpper(unsigned short* s) { mapTextW(s, 0, false, true); }
void strUpper(unsigned short* s, unsigned long count) { mapTextW(s, count, true, true); }
void strLower(unsigned short* s) { mapTextW(s, 0, false, false); }
void strLower(unsigned short* s, unsigned long count) { mapTextW(s, count, true, false); }

unsigned int javaToUpper(unsigned int c) {
  if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE)) return c - 32;
  if (c < 0xFF) return c;
  return static_cast<unsigned int>(u_toupper(static_cast<UChar32>(c)));
}

unsigned int javaToLower(unsigned int c) {
  if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE)) return c + 32;
  if (c < 0xFF) return c;
  return static_cast<unsigned int>(u_tolower(static_cast<UChar32>(c)));
}

const unsigned short* tqCharNext(const unsigned short* p) {
  // A high surrogate takes its partner along only when the partner is
  // there: a lone high surrogate before the terminator must not step over it.
  return p + ((isHighSurrogate(p[0]) && isLowSurrogate(p[1])) ? 2 : 1);
}

unsigned short* tqCharNext(unsigned short* p) {
  return p + ((isHighSurrogate(p[0]) && isLowSurrogate(p[1])) ? 2 : 1);
}

unsigned long tqCharNext(const unsigned short* base, unsigned long offset) {
  return static_cast<unsigned long>(tqCharNext(base + offset) - base);
}

// ---------------------------------------------------------------------------
// Counting, last character, equality and the double-byte walk.

namespace {

unsigned short equalChars(const unsigned char* a, const unsigned char* b, tqCPType type) {
  unsigned long size = tqtext::sizeInText(a, type);
  if (size != tqtext::sizeInText(b, type)) return 0;
  return std::memcmp(a, b, size) == 0 ? 1 : 0;
}

}  // namespace

const unsigned char* tqCharLast(const unsigned char* p, tqCPType type) {
  unsigned long length = tqtext::measure(p);
  return p + tqCharLast(p, length, type);
}

unsigned long tqCharLast(const unsigned char* base, unsigned long length, tqCPType type) {
  tqtext::Narrow walk{type};
  unsigned long last = 0;
  for (unsigned long i = 0; i < length; i = walk.next(base, i, length)) last = i;
  return last;
}

unsigned short tqCharEqual(const unsigned char* a, const unsigned char* b, tqCPType type) {
  return equalChars(a, b, type);
}

unsigned short tqCharEqual(const unsigned char* baseA, unsigned long offsetA,
                           const unsigned char* baseB, unsigned long offsetB, tqCPType type) {
  return equalChars(baseA + offsetA, baseB + offsetB, type);
}

unsigned long tqCharLen(const unsigned char* p, tqCPType type) {
  if (type == TQ_CP_UCS2) {
    // The units may sit at any byte address: read them bytewise.
    unsigned long n = 0;
    while (p[2 * n] != 0 || p[2 * n + 1] != 0) ++n;
    return n;
  }
  return tqCharLen(p, tqtext::measure(p), type);
}

unsigned long tqCharLen(const unsigned char* p, unsigned long length, tqCPType type) {
  if (type == TQ_CP_UCS2) return length / 2;
  tqtext::Narrow walk{type};
  unsigned long n = 0;
  for (unsigned long i = 0; i < length; i = walk.next(p, i, length)) ++n;
  return n;
}

unsigned long tqUTF8CharLen(const unsigned char* p, unsigned long length) {
  unsigned long n = 0;
  unsigned long i = 0;
  for (;;) {
    if (i >= length) return n;
    unsigned long size = tqCharSize(p + i, TQ_CP_UTF8);
    if (size > length - i) return n;  // the last one does not fit
    ++n;
    i += size;
  }
}

unsigned short tqIs2ndByte(const unsigned char* begin, const unsigned char* p) {
  const unsigned char* q = begin;
  while (q < p) q += tqCharSize(q, TQ_CP_ANSI);
  // The walk stepped over P: P is inside a double-byte character.
  return q > p ? 1 : 0;
}

unsigned short tqStrSBCSChar(const unsigned char* begin, const unsigned char* p, unsigned char c) {
  return (*p == c && !tqIs2ndByte(begin, p)) ? 1 : 0;
}

const unsigned char* tqSkipBlanks(const unsigned char* p, tqCPType type) {
  // White space is single-byte in every code page the library meets, and the
  // terminator is not white space, so the walk cannot pass it.
  while (tqIsWhiteSpace(p)) p = tqCharNext(p, type);
  return p;
}

// ---------------------------------------------------------------------------
// UTF-16 stepping, counting and classes.

const unsigned short* tqCharPrev(const unsigned short* begin, const unsigned short* p) {
  if (p <= begin) return begin;
  if (p - begin >= 2 && isLowSurrogate(p[-1]) && isHighSurrogate(p[-2])) return p - 2;
  return p - 1;
}

const unsigned short* tqCharLast(const unsigned short* p) {
  const unsigned short* end = p + tqtext::measure(p);
  return tqCharPrev(p, end);
}

unsigned long tqCharLen(const unsigned short* p) {
  unsigned long n = 0;
  for (; *p != 0; p = tqCharNext(p)) ++n;
  return n;
}

namespace {

UChar32 codePointAt(const unsigned short* p, bool swapped) {
  unsigned short unit = swapped ? tqtext::swapUnit(p[0]) : p[0];
  if (!isHighSurrogate(unit)) return unit;
  unsigned short low = swapped ? tqtext::swapUnit(p[1]) : p[1];
  return isLowSurrogate(low) ? tqtext::joinPair(unit, low) : static_cast<UChar32>(unit);
}

}  // namespace

unsigned short tqIsWhiteSpace(const unsigned short* p) {
  return u_isWhitespace(codePointAt(p, false)) ? 1 : 0;
}

unsigned short tqIsWhiteSpaceUTF16Swap(const unsigned short* p) {
  return u_isWhitespace(codePointAt(p, true)) ? 1 : 0;
}

unsigned short tqIsAlpha(const unsigned short* p) {
  return u_isalpha(codePointAt(p, false)) ? 1 : 0;
}

unsigned short tqIsAlphaNumeric(const unsigned short* p) {
  if (*p >= '0' && *p <= '9') return 1;
  return tqIsAlpha(p);
}

const unsigned short* tqSkipBlanks(const unsigned short* p) {
  while (tqIsWhiteSpace(p)) p = tqCharNext(p);
  return p;
}
