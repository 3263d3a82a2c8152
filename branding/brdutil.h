// Small helpers shared by the tool's own files.
#ifndef TQ_BRANDING_BRDUTIL_H
#define TQ_BRANDING_BRDUTIL_H

#include "runtime/but.h"

// A string literal as the library's byte text.
inline const unsigned char* brdText(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// OUT = A + B + C.  Callers size OUT for the longest path they can build;
// the tool checks every listed name's paths against the path buffer before
// it builds any (brand::checkListedNames).
inline void brdJoinPath(unsigned char* out, const unsigned char* a, const unsigned char* b,
                        const unsigned char* c = brdText("")) {
  unsigned char* end = BUTSTCPY(out, a);
  end = BUTSTCPY(end, b);
  BUTSTCPY(end, c);
}

#endif
