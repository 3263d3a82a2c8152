// Right-trimming of counted 8-bit text.
#include "text/strfuncs.h"

unsigned long strRightTrim(const unsigned char* text, unsigned long count, tqCPType type) {
  unsigned long end = 0;
  unsigned long offset = 0;
  while (offset < count) {
    unsigned long next = tqCharNext(text, offset, type);
    if (!tqIsWhiteSpace(text + offset)) end = next;
    offset = next;
  }
  // A last character that claims bytes beyond the count is cut at the count.
  return end < count ? end : count;
}
