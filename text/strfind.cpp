// Searches in 8-bit text.  Every search advances by whole characters of its
// tqCPType, so a match is only reported at the start of a character.
#include <cstring>
#include <initializer_list>

#include "runtime/ram.h"
#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

using tqtext::measure;
using tqtext::Narrow;
using tqtext::Wide;

// Texts shorter than this are upper-cased in a copy on the stack.
constexpr unsigned long kStackCopySize = 1024;

// Every byte is a character: the stepping of TQ_CP_SBCS in the two-case find.
struct ByteWalk {
  static unsigned long next(const unsigned char*, unsigned long i, unsigned long) { return i + 1; }
};

// The candidate loop of every search: the character starts of the N units at
// TEXT that leave at least MINLEN units, in order; MATCH (start, end of the
// character there) accepts one.  Answers the first accepted start, or with
// LAST the last one; null when none is.
template <class Walker, class Unit, class Match>
const Unit* scan(const Unit* text, unsigned long n, unsigned long minLen, const Walker& walk,
                 bool last, Match match) {
  if (minLen > n) return nullptr;
  const Unit* hit = nullptr;
  for (unsigned long i = 0; i < n && i <= n - minLen;) {
    unsigned long end = walk.next(text, i, n);
    if (match(i, end)) {
      hit = text + i;
      if (!last) return hit;
    }
    i = end;
  }
  return hit;
}

// First (or last) character that is the unit C; never the terminator.
template <class Walker, class Unit>
const Unit* findUnit(const Unit* text, unsigned long n, Unit c, const Walker& walk, bool last) {
  if (c == 0) return nullptr;
  return scan(text, n, 1, walk, last,
              [&](unsigned long i, unsigned long end) { return walk.unitIs(text, i, end, c); });
}

// The pattern find: at each character start, the first unit, then the rest
// exactly; the match lies wholly inside N.  UTF-16 adds that the match must
// not end inside a pair.
template <class Walker, class Unit>
const Unit* findPattern(const Unit* text, unsigned long n, const Unit* pattern, unsigned long m,
                        const Walker& walk) {
  if (m == 0) return nullptr;
  return scan(text, n, m, walk, false, [&](unsigned long i, unsigned long) {
    return text[i] == pattern[0] &&
           std::memcmp(text + i + 1, pattern + 1, (m - 1) * sizeof(Unit)) == 0 &&
           !walk.splitsAt(text, i + m, n);
  });
}

// The pattern find by characters: every character of PATTERN must be the
// same (Walker::same, with IGNORECASE) as the next character of TEXT.
template <class Walker, class Unit>
const Unit* findChars(const Unit* text, unsigned long n, const Unit* pattern, unsigned long m,
                      const Walker& walk, bool ignoreCase) {
  if (m == 0) return nullptr;
  return scan(text, n, 1, walk, false, [&](unsigned long i, unsigned long) {
    unsigned long j = 0;
    while (j < m) {
      if (i >= n) return false;
      unsigned long ti = walk.next(text, i, n);
      unsigned long pj = walk.next(pattern, j, m);
      if (!walk.same(text + i, ti - i, pattern + j, pj - j, ignoreCase)) return false;
      i = ti;
      j = pj;
    }
    return true;
  });
}

// First C outside the sections that Q1, Q2 or Q3 (0: unused) open and the
// same quote closes.
template <class Walker, class Unit>
const Unit* findOutsideQuotes(const Unit* text, unsigned long n, Unit c, Unit q1, Unit q2,
                              Unit q3, const Walker& walk) {
  if (c == 0) return nullptr;
  Unit open = 0;
  return scan(text, n, 1, walk, false, [&](unsigned long i, unsigned long end) {
    if (open != 0) {
      if (walk.unitIs(text, i, end, open)) open = 0;
      return false;
    }
    if (walk.unitIs(text, i, end, c)) return true;
    for (Unit q : {q1, q2, q3}) {
      if (q != 0 && walk.unitIs(text, i, end, q)) open = q;
    }
    return false;
  });
}

// The last '.' after the last '/'.
template <class Walker, class Unit>
const Unit* findExt(const Unit* text, unsigned long n, const Walker& walk) {
  const Unit* dot = nullptr;
  scan(text, n, 1, walk, false, [&](unsigned long i, unsigned long end) {
    if (walk.unitIs(text, i, end, '/')) dot = nullptr;
    if (walk.unitIs(text, i, end, '.')) dot = text + i;
    return false;
  });
  return dot;
}

// strContains (WANT true) and strDoesNotContain (WANT false).
unsigned short everyCharacterIs(const unsigned char* text, const unsigned char* set,
                                unsigned int flags, tqCPType type, bool want) {
  Narrow walk{type};
  unsigned long setLength = set == nullptr ? 0 : measure(set);
  const unsigned char* odd = scan(text, measure(text), 1, walk, false,
                                  [&](unsigned long i, unsigned long end) {
    unsigned char b = text[i];
    bool single = end == i + 1;
    bool in = (single && (flags & TQ_SET_LOWER) && b >= 'a' && b <= 'z') ||
              (single && (flags & TQ_SET_UPPER) && b >= 'A' && b <= 'Z') ||
              (single && (flags & TQ_SET_DIGIT) && b >= '0' && b <= '9') ||
              findPattern(set, setLength, text + i, end - i, walk) != nullptr;
    return in != want;
  });
  return odd == nullptr ? 1 : 0;
}

}  // namespace

const unsigned char* strFind(const unsigned char* text, unsigned char c, tqCPType type) {
  return findUnit(text, measure(text), c, Narrow{type}, false);
}

const unsigned char* strFind(const unsigned char* text, const unsigned char* pattern,
                             tqCPType type) {
  return strFind(text, measure(text), pattern, measure(pattern), type);
}

const unsigned char* strFind(const unsigned char* text, unsigned long textLength,
                             const unsigned char* pattern, unsigned long patternLength,
                             tqCPType type) {
  return findPattern(text, textLength, pattern, patternLength, Narrow{type});
}

const unsigned char* strFindReverse(const unsigned char* text, unsigned char c, tqCPType type) {
  return findUnit(text, measure(text), c, Narrow{type}, true);
}

const unsigned char* strFindCi(const unsigned char* text, const unsigned char* pattern,
                               tqCPType type) {
  return strFindCi(text, measure(text), pattern, measure(pattern), type);
}

const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, tqCPType type) {
  return strFindCi(text, textLength, pattern, measure(pattern), type);
}

const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, unsigned long patternLength,
                               tqCPType type) {
  // Nothing can match: spare the caller two allocations.
  if (patternLength == 0 || patternLength > textLength) return nullptr;

  // Upper-cased copies of exactly the counted bytes, each with a terminator
  // so that the case mapping cannot read past it.  Names and paths, which
  // is what the callers mostly search, fit on the stack: a failed heap copy
  // can only answer "not found", and a file name wrongly found not to hold
  // a prefix or a driver-manager word would be branded under the wrong name.
  unsigned char textSpace[kStackCopySize];
  unsigned char patternSpace[kStackCopySize];
  unsigned char* textCopy = textSpace;
  unsigned char* patternCopy = patternSpace;
  if (textLength >= kStackCopySize) {
    textCopy = static_cast<unsigned char*>(ramAlloc(textLength + 1));
    if (textCopy == nullptr) return nullptr;  // memory error recorded
  }
  if (patternLength >= kStackCopySize) {
    patternCopy = static_cast<unsigned char*>(ramAlloc(patternLength + 1));
    if (patternCopy == nullptr) {  // memory error recorded
      if (textCopy != textSpace) ramFreeC(textCopy);
      return nullptr;
    }
  }
  strCopy(textCopy, text, textLength);
  strCopy(patternCopy, pattern, patternLength);
  strUpper(textCopy, textLength);
  strUpper(patternCopy, patternLength);

  const unsigned char* hit = strFind(textCopy, textLength, patternCopy, patternLength, type);
  const unsigned char* result = hit == nullptr ? nullptr : text + (hit - textCopy);
  if (patternCopy != patternSpace) ramFreeC(patternCopy);
  if (textCopy != textSpace) ramFreeC(textCopy);
  return result;
}

const unsigned char* strFindAnsi(const unsigned char* text, unsigned char c) {
  return strFind(text, c, TQ_CP_ANSI);
}

const unsigned char* strFind(const unsigned char* text, unsigned char c, unsigned char q1,
                             unsigned char q2, unsigned char q3, tqCPType type) {
  return findOutsideQuotes(text, measure(text), c, q1, q2, q3, Narrow{type});
}

const unsigned char* strFindExt(const unsigned char* text, tqCPType type) {
  return findExt(text, measure(text), Narrow{type});
}

const unsigned char* strFindExt(const unsigned char* text, unsigned long length, tqCPType type) {
  return findExt(text, length, Narrow{type});
}

const unsigned short* strFindExt(const unsigned short* text) {
  return findExt(text, measure(text), Wide());
}

const unsigned short* strFindExt(const unsigned short* text, unsigned long count) {
  return findExt(text, count, Wide());
}

const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* upper, const unsigned char* lower,
                               unsigned long patternLength, tqCPType type) {
  if (patternLength == 0) return nullptr;
  auto match = [&](unsigned long i, unsigned long) {
    for (unsigned long k = 0; k < patternLength; ++k) {
      if (text[i + k] != upper[k] && text[i + k] != lower[k]) return false;
    }
    return true;
  };
  if (type == TQ_CP_SBCS) return scan(text, textLength, patternLength, ByteWalk(), false, match);
  return scan(text, textLength, patternLength, Narrow{type}, false, match);
}

unsigned short strContains(const unsigned char* text, const unsigned char* set,
                           unsigned int flags, tqCPType type) {
  return everyCharacterIs(text, set, flags, type, true);
}

unsigned short strDoesNotContain(const unsigned char* text, const unsigned char* set,
                                 unsigned int flags, tqCPType type) {
  return everyCharacterIs(text, set, flags, type, false);
}

const unsigned short* strFind(const unsigned short* text, unsigned short c) {
  return findUnit(text, measure(text), c, Wide(), false);
}

const unsigned short* strFind(const unsigned short* text, unsigned short c, unsigned short q1,
                              unsigned short q2, unsigned short q3) {
  return findOutsideQuotes(text, measure(text), c, q1, q2, q3, Wide());
}

const unsigned short* strFind(const unsigned short* text, const unsigned short* pattern) {
  return strFind(text, measure(text), pattern, measure(pattern));
}

const unsigned short* strFind(const unsigned short* text, unsigned long textCount,
                              const unsigned short* pattern, unsigned long patternCount) {
  return findPattern(text, textCount, pattern, patternCount, Wide());
}

const unsigned short* strFindReverse(const unsigned short* text, unsigned short c) {
  return findUnit(text, measure(text), c, Wide(), true);
}

const unsigned short* strFindCi(const unsigned short* text, const unsigned short* pattern) {
  return strFindCi(text, measure(text), pattern, measure(pattern));
}

const unsigned short* strFindCi(const unsigned short* text, unsigned long textCount,
                                const unsigned short* pattern, unsigned long patternCount) {
  return findChars(text, textCount, pattern, patternCount, Wide(), true);
}

const unsigned short* strFindAnyChar(const unsigned short* text, const unsigned short* set) {
  unsigned long setCount = measure(set);
  return scan(text, measure(text), 1, Wide(), false, [&](unsigned long i, unsigned long end) {
    return findPattern(set, setCount, text + i, end - i, Wide()) != nullptr;
  });
}

const unsigned short* strFindAnyChar(const unsigned short* text, const unsigned char* set) {
  unsigned long setLength = measure(set);
  return scan(text, measure(text), 1, Wide(), false, [&](unsigned long i, unsigned long end) {
    return end == i + 1 && text[i] < 0x100 && std::memchr(set, text[i], setLength) != nullptr;
  });
}
