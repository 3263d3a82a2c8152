// Right-trimming of 8-bit and UTF-16 text: the length without trailing
// white space (or only trailing spaces), and the in-place forms that write
// the terminator there.  One walk serves every form.
#include <unicode/uchar.h>

#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

// UTF-16 units stored in the opposite byte order.
struct SwappedWide {
  static unsigned long next(const unsigned short* s, unsigned long i, unsigned long n) {
    return (i + 1 < n && tqtext::isHighSurrogate(tqtext::swapUnit(s[i])) &&
            tqtext::isLowSurrogate(tqtext::swapUnit(s[i + 1])))
               ? i + 2
               : i + 1;
  }
};

// Walks the characters of the N units at TEXT from the start and answers
// the end of the last one that IsSpace (start, end) rejects; 0 when every
// one is white space.  Characters end at N at the latest.
template <class Walker, class Unit, class IsSpace>
unsigned long trimmedLength(const Unit* text, unsigned long n, const Walker& walk,
                            IsSpace isSpace) {
  unsigned long end = 0;
  for (unsigned long i = 0; i < n;) {
    unsigned long next = walk.next(text, i, n);
    if (!isSpace(i, next)) end = next;
    i = next;
  }
  return end;
}

template <class Unit>
unsigned long trimmedOfBlanks(const Unit* text, unsigned long count) {
  while (count > 0 && text[count - 1] == ' ') --count;
  return count;
}

bool isWideSpace(const unsigned short* s, unsigned long n) {
  return u_isWhitespace(tqtext::Wide::codePoint(s, n)) != 0;
}

}  // namespace

unsigned long strRightTrim(const unsigned char* text, unsigned long count, tqCPType type) {
  // The decode is bounded by the count, not by the character the walk found:
  // a character of three or more bytes is walked bytewise yet still decoded.
  return trimmedLength(text, count, tqtext::Narrow{type}, [&](unsigned long i, unsigned long) {
    return tqIsWhiteSpaceWithin(text + i, count - i) != 0;
  });
}

unsigned long strRightTrim(unsigned char* text, tqCPType type) {
  unsigned long n =
      strRightTrim(static_cast<const unsigned char*>(text), tqtext::measure(text), type);
  text[n] = 0;
  return n;
}

unsigned long strRightTrim(const unsigned short* text, unsigned long count) {
  return trimmedLength(text, count, tqtext::Wide(), [&](unsigned long i, unsigned long end) {
    return isWideSpace(text + i, end - i);
  });
}

unsigned long strRightTrimUTF16Swap(const unsigned short* text, unsigned long count) {
  return trimmedLength(text, count, SwappedWide(), [&](unsigned long i, unsigned long end) {
    unsigned short units[2] = {tqtext::swapUnit(text[i]), 0};
    if (end - i == 2) units[1] = tqtext::swapUnit(text[i + 1]);
    return isWideSpace(units, end - i);
  });
}

unsigned long strRightTrim(unsigned short* text) {
  unsigned long n = strRightTrim(static_cast<const unsigned short*>(text), tqtext::measure(text));
  text[n] = 0;
  return n;
}

unsigned long strRightTrimBlanks(const unsigned char* text, unsigned long count) {
  return trimmedOfBlanks(text, count);
}

unsigned long strRightTrimBlanks(const unsigned short* text, unsigned long count) {
  return trimmedOfBlanks(text, count);
}
