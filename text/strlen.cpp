// Length of UTF-16 text.
#include "text/strfuncs.h"

unsigned long strLen(const unsigned short* s) {
  unsigned long n = 0;
  while (s[n] != 0) ++n;
  return n;
}
