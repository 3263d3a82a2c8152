// Quoting and unquoting of 8-bit and UTF-16 text: a quoted text is enclosed
// in the quote character and has each quote character inside it doubled.
// Each operation is written once for both widths.
#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

// Writes QUOTE, the N units of SRC with every one-unit character equal to
// QUOTE doubled, QUOTE and a terminator.  Characters come from WALK, so a
// byte of a longer character is never doubled.  Answers the terminator.
template <class Walker, class Unit>
Unit* quoteInto(Unit* dst, const Unit* src, unsigned long n, Unit quote, const Walker& walk) {
  Unit* out = dst;
  *out++ = quote;
  for (unsigned long i = 0; i < n;) {
    unsigned long end = walk.next(src, i, n);
    if (end - i == 1 && src[i] == quote) *out++ = quote;
    for (; i < end; ++i) *out++ = src[i];
  }
  *out++ = quote;
  *out = 0;
  return out;
}

// Copies SRC[1 .. LENGTH - 1) to DST, turning each doubled CLOSE into one,
// and terminates.  DST may be SRC: every unit is written before or where
// it was read.
template <class Unit>
Unit* unquoteInto(Unit* dst, const Unit* src, unsigned long length, Unit close) {
  unsigned long out = 0;
  unsigned long last = length < 2 ? 0 : length - 1;  // the closing unit
  for (unsigned long i = 1; i < last; ++i) {
    dst[out++] = src[i];
    if (src[i] == close && i + 1 < last && src[i + 1] == close) ++i;
  }
  dst[out] = 0;
  return dst + out;
}

// True when the LENGTH units at S are enclosed in QUOTE and every QUOTE
// inside comes doubled.
template <class Unit>
bool isWellQuoted(const Unit* s, unsigned long length, Unit quote) {
  if (length < 2 || s[0] != quote || s[length - 1] != quote) return false;
  for (unsigned long i = 1; i + 1 < length; ++i) {
    if (s[i] != quote) continue;
    if (i + 2 >= length || s[i + 1] != quote) return false;  // a lone quote inside
    ++i;
  }
  return true;
}

template <class Unit>
unsigned long removeQuotes(Unit* s, unsigned long length) {
  if (length == 0) return 0;
  Unit quote = s[0];
  if (quote != '"' && quote != '\'') return length;
  if (!isWellQuoted(s, length, quote)) return length;
  return static_cast<unsigned long>(unquoteInto(s, s, length, quote) - s);
}

template <class Unit>
Unit* copyUnquoted(Unit* dst, const Unit* src, unsigned long length) {
  return unquoteInto(dst, src, length, length == 0 ? Unit(0) : src[0]);
}

}  // namespace

unsigned char* strCopyQuoted(unsigned char* dst, const unsigned char* src, unsigned char quote,
                             tqCPType type) {
  return quoteInto(dst, src, tqtext::measure(src), quote, tqtext::Narrow{type});
}

unsigned char* strCatQuoted(unsigned char* dst, const unsigned char* src, unsigned char quote,
                            tqCPType type) {
  return strCopyQuoted(dst + tqtext::measure(dst), src, quote, type);
}

unsigned short* strCopyQuoted(unsigned short* dst, const unsigned short* src,
                              unsigned short quote) {
  return quoteInto(dst, src, tqtext::measure(src), quote, tqtext::Wide());
}

unsigned char* strCopyUnquoted(unsigned char* dst, const unsigned char* src,
                               unsigned long length) {
  return copyUnquoted(dst, src, length);
}

unsigned short* strCopyUnquoted(unsigned short* dst, const unsigned short* src,
                                unsigned long length) {
  return copyUnquoted(dst, src, length);
}

unsigned short* strCopyUnBracket(unsigned short* dst, const unsigned short* src,
                                 unsigned long length) {
  if (length >= 2 && src[0] == '[' && src[length - 1] == ']') {
    return unquoteInto(dst, src, length, static_cast<unsigned short>(']'));
  }
  return strCopy(dst, src, length);
}

unsigned long strRemoveQuotes(unsigned char* s) { return removeQuotes(s, tqtext::measure(s)); }

unsigned long strRemoveQuotes(unsigned char* s, unsigned long length) {
  return removeQuotes(s, length);
}

unsigned long strRemoveQuotes(unsigned short* s) { return removeQuotes(s, tqtext::measure(s)); }

unsigned long strRemoveQuotes(unsigned short* s, unsigned long length) {
  return removeQuotes(s, length);
}
