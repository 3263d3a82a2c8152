// UTF-16 views and owned UTF-16 strings.  Every growth of an owned string
// goes through the virtual resize with exactly the capacity the operation
// needs, so a subclass (the wiping TqStringWEx, or a test double) sees and
// controls every allocation.  The algorithms shared with the 8-bit family
// live in tqstrfam.h; what is left here is stepping over surrogate pairs,
// the UTF-16 hash and the conversions to and from 8-bit text.
#include "text/tqstringw.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <wchar.h>

#include "objects/tqarray.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strcore.h"
#include "text/strfuncs.h"
#include "text/tqstrfam.h"

namespace {

using tqstr::kDecimalBufSize;
using tqstr::unitLength;

using tqtext::Wide;

// What a rendering that cannot be made answers: the memory error's own
// text, which needs no allocation.
const unsigned char* outOfMemoryText() { return MemoryError.getErrorText(); }

// Code point of the character [I, END) of T that Wide::next delimited (a
// surrogate pair joined).
unsigned long codePointOf(const unsigned short* t, unsigned long i, unsigned long end) {
  return static_cast<unsigned long>(Wide::codePoint(t + i, end - i));
}

// Steps from the character at I to the next one: a surrogate pair is one.
struct PairStep {
  const TqSubStringW* view;
  unsigned long operator()(unsigned long i) const {
    return Wide::next(view->text, i, view->length);
  }
};

// Steps unit by unit.
unsigned long unitStep(unsigned long i) { return i + 1; }

bool equalExact(const unsigned short* a, unsigned long na, const unsigned short* b,
                unsigned long nb) {
  return na == nb && (na == 0 || memcmp(a, b, na * sizeof(unsigned short)) == 0);
}

bool equalCi(const unsigned short* a, unsigned long na, const unsigned short* b, unsigned long nb) {
  return strCompareCi(a, na, b, nb) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqSubStringW

TqSubStringW::TqSubStringW(const unsigned short* t)
    : length(unitLength(t)), text(const_cast<unsigned short*>(t)) {}

unsigned long TqSubStringW::findChar(unsigned short c, unsigned long start) const {
  return tqstr::findChar(text, length, c, start, PairStep{this});
}

unsigned long TqSubStringW::findSubString(const unsigned short* pattern,
                                          unsigned long start) const {
  return findCounted(pattern, unitLength(pattern), start);
}

unsigned long TqSubStringW::findCounted(const unsigned short* pattern, unsigned long patternLength,
                                        unsigned long start) const {
  return tqstr::findCounted(text, length, pattern, patternLength, start, PairStep{this});
}

short TqSubStringW::compare(const TqObject* other) const {
  const TqSubStringW* o = static_cast<const TqSubStringW*>(other);
  return strCompareCi(text, text == nullptr ? 0 : length, o->text,
                      o->text == nullptr ? 0 : o->length);
}

unsigned long TqSubStringW::countChar(unsigned short c) const {
  unsigned long n = 0;
  for (unsigned long i = 0; text != nullptr && i < length; ++i) n += text[i] == c ? 1 : 0;
  return n;
}

unsigned long TqSubStringW::hash() const {
  // By code point, as compare folds: a pair's halves upper-cased on their
  // own would keep two pairs that compare equal apart.
  unsigned long sum = 0;
  unsigned long i = 0;
  for (unsigned int k = 0; text != nullptr && i < length && k < 6; ++k) {
    const unsigned long end = Wide::next(text, i, length);
    const UChar32 upper = u_toupper(static_cast<UChar32>(codePointOf(text, i, end)));
    sum += static_cast<unsigned long>(upper) << (3 * k);
    i = end;
  }
  return sum;
}

unsigned short TqSubStringW::hasSpecialChars() const {
  return tqstr::hasSpecialChars(text, length, unitStep);
}

unsigned short TqSubStringW::isEnclosedInBraces() const {
  return tqstr::isEnclosedInBraces(text, length, Wide());
}

unsigned short TqSubStringW::removeEnclosingBracesStr() {
  return tqstr::removeEnclosingBraces(*this, Wide());
}

unsigned int TqSubStringW::copyQuotedStr(unsigned short* buffer, unsigned long size,
                                         unsigned short quote) const {
  return tqstr::copyQuoted<TqStringW>(text, length, buffer, size, quote, Wide());
}

unsigned int TqSubStringW::getCopyQuoted(TqStringW& out) const {
  return tqstr::assignQuoted(out, text, length, static_cast<unsigned short>('\''), Wide());
}

unsigned int TqSubStringW::getCopyUnquoted(TqStringW& out) const {
  return tqstr::assignUnquoted(out, text, length, Wide());
}

long TqSubStringW::indexInSet(const unsigned short* const* set) const {
  return tqstr::indexInSet(text, length, set, equalExact);
}

long TqSubStringW::indexInSetCi(const unsigned short* const* set) const {
  return tqstr::indexInSet(text, length, set, equalCi);
}

unsigned long TqSubStringW::rightBlankTrim() {
  // White space is all in the basic plane, so a low surrogate never is.
  while (text != nullptr && length > 0 && u_isWhitespace(text[length - 1])) --length;
  return length;
}

unsigned int TqSubStringW::getLines(TqArray& lines) const {
  return tqstr::getLines<TqStringW>(text, length, lines,
                                    [](TqStringW& line, const unsigned short* t, unsigned long n) {
                                      return line.initialize(t, n);
                                    });
}

// ---------------------------------------------------------------------------
// TqSubStringUpperW

short TqSubStringUpperW::compare(const TqObject* other) const {
  const TqSubStringW* o = static_cast<const TqSubStringW*>(other);
  const unsigned long na = text == nullptr ? 0 : length;
  const unsigned long nb = o->text == nullptr ? 0 : o->length;
  unsigned long i = 0, j = 0;
  while (i < na && j < nb) {
    const unsigned long endA = Wide::next(text, i, na);
    const unsigned long endB = Wide::next(o->text, j, nb);
    const unsigned long a = codePointOf(text, i, endA);
    unsigned long b = codePointOf(o->text, j, endB);
    if (a != b) b = static_cast<unsigned long>(u_toupper(static_cast<UChar32>(b)));
    if (a != b) return a > b ? 1 : -1;
    i = endA;
    j = endB;
  }
  // As the case-insensitive compare: the one with fewer units left first.
  const unsigned long restA = na - i, restB = nb - j;
  if (restA == restB) return 0;
  return restA < restB ? -1 : 1;
}

// ---------------------------------------------------------------------------
// TqStringW

TqStringW::~TqStringW() {
  releaseBuffer();
  releaseNarrow();
}

void TqStringW::releaseBuffer() { tqstr::releaseBuffer(*this); }

void TqStringW::releaseNarrow() {
  if (narrow == nullptr) return;
  if (wipeOnRelease != 0) tqstr::wipe(narrow, BUTSTLEN(narrow));
  ramFreeC(narrow);
  narrow = nullptr;
}

void TqStringW::terminate() { tqstr::terminate(*this); }

unsigned int TqStringW::ensureCapacity(unsigned long added) {
  return tqstr::ensureCapacity(*this, added);
}

unsigned int TqStringW::initialize(const unsigned short* t) { return initialize(t, unitLength(t)); }

unsigned int TqStringW::initialize(const unsigned short* t, unsigned long len) {
  return tqstr::initializeUnits(*this, t, len);
}

unsigned int TqStringW::initialize(const unsigned char* t, unsigned long len, tqCPType type) {
  if (t == nullptr) len = 0;
  if (type == TQ_CP_UCS2) {
    // The bytes already are UTF-16 units; LEN counts units.
    return initialize(reinterpret_cast<const unsigned short*>(t), len);
  }
  if (type == TQ_CP_ANSI) return initializeFromLocale(t, len);
  return initializeFromUtf8(t, len);
}

unsigned int TqStringW::initializeFromLocale(const unsigned char* t, unsigned long len) {
  // Every byte yields at most two units (a surrogate pair needs a character
  // of at least two bytes in any multibyte code page, and a one-byte
  // character gives one unit), so 2 * len + 1 always holds the result.
  if (len > (ULONG_MAX - 1) / 2) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(2 * len + 1) != 0) return 1;
  unsigned long out = 0;
  unsigned long i = 0;
  // The restartable forms with a state of our own: the plain mbtowc keeps
  // its shift state in the C library, shared by every thread.
  while (i < len) {
    if (t[i] < 0x80) {
      text[out++] = t[i++];
      continue;
    }
    // The last byte is never asked about its partner, which lies past the
    // text; a lead byte there is cut off and ends the conversion below.
    unsigned long size = len - i < 2 ? 1 : tqCharSize(t + i, TQ_CP_ANSI);
    wchar_t wc = 0;
    mbstate_t state{};
    size_t n = mbrtowc(&wc, tqCStr(t + i), size, &state);
    bool decoded = n != static_cast<size_t>(-1) && n != static_cast<size_t>(-2) && n > 0;
    if (!decoded && MB_CUR_MAX > size) {
      // The lead-byte rule sizes double-byte characters only; a code page
      // with longer characters (UTF-8 as the locale's) is decoded whole.
      state = mbstate_t{};
      unsigned long room = len - i < MB_CUR_MAX ? len - i : MB_CUR_MAX;
      n = mbrtowc(&wc, tqCStr(t + i), room, &state);
      if (n == static_cast<size_t>(-2)) break;  // cut off at the end
      if (n != static_cast<size_t>(-1) && n > 0) {
        decoded = true;
        size = n;
      }
    }
    unsigned long code = static_cast<unsigned long>(wc);
    if (!decoded || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      // The locale cannot decode it: keep each byte as the unit of the same
      // value, as the byte-widening concat does, so nothing is lost.
      for (unsigned long k = 0; k < size; ++k) text[out++] = t[i + k];
      i += size;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      text[out++] = static_cast<unsigned short>(0xD800 + (code >> 10));
      text[out++] = static_cast<unsigned short>(0xDC00 + (code & 0x3FF));
    } else {
      text[out++] = static_cast<unsigned short>(code);
    }
    i += size;
  }
  length = out;
  terminate();
  return 0;
}

unsigned int TqStringW::initializeFromUtf8(const unsigned char* t, unsigned long len) {
  if (len >= static_cast<unsigned long>(INT32_MAX)) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(len + 1) != 0) return 1;
  int32_t produced = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(text), static_cast<int32_t>(len), &produced, tqCStr(t),
                static_cast<int32_t>(len), &status);
  if (U_FAILURE(status)) {
    releaseBuffer();
    addError(TQ_ERR_ICU_FAILURE).setState(TQ_MSG_STATE_TRUNCATED);
    return 1;
  }
  length = static_cast<unsigned long>(produced);
  terminate();
  return 0;
}

unsigned int TqStringW::initialize(const unsigned char* t, unsigned long len,
                                   UConverter* converter) {
  if (t == nullptr) len = 0;
  if (len == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(len + 1) != 0) return 1;
  if (len == 0) {
    length = 0;
    terminate();
    return 0;
  }
  unsigned long written = 0;
  TqConvertReturn rc = jwAnsiToUCS2(text, len + 1, t, len, &written, nullptr, converter, 0);
  if (rc != TQ_CONV_OK || written > len) {
    // The converter's verdict is the caller's to interpret; nothing recorded.
    releaseBuffer();
    return 1;
  }
  length = written;
  terminate();
  return 0;
}

unsigned int TqStringW::initialize(const unsigned char* t, unsigned long len, long codePageNumber) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(ucnvIANAidToICUname(codePageNumber), &status);
  if (U_FAILURE(status) || converter == nullptr) {
    if (converter != nullptr) ucnv_close(converter);
    if (status == U_FILE_ACCESS_ERROR) {
      unsigned char number[kDecimalBufSize];
      convert(number, codePageNumber);
      TqError& e = addError(TQ_ERR_ICU_NO_DATA);
      e.setState(TQ_MSG_STATE_GENERAL);
      e.appendText(number);
      return 1;
    }
    checkICUreturn(U_FAILURE(status) ? status : U_INTERNAL_PROGRAM_ERROR);
    return 1;
  }
  unsigned int rc = initialize(t, len, converter);
  ucnv_close(converter);
  return rc;
}

unsigned int TqStringW::initialize(unsigned long cap) {
  return tqstr::initializeCapacity(*this, cap);
}

void TqStringW::initializeWithBuffer(unsigned short* buffer, unsigned long cap, unsigned long len) {
  tqstr::holdBuffer(*this, buffer, cap, len, 0);
}

void TqStringW::initializeTakeBuffer(unsigned short* buffer, unsigned long cap, unsigned long len) {
  tqstr::holdBuffer(*this, buffer, cap, len, 1);
}

void TqStringW::unInitialize() { releaseBuffer(); }

unsigned int TqStringW::concat(unsigned short unit) { return tqstr::concatUnit(*this, unit); }

unsigned int TqStringW::concat(const unsigned short* t, unsigned long len) {
  return tqstr::concatUnits(*this, t, len);
}

unsigned int TqStringW::concat(const unsigned char* t, unsigned long len) {
  return tqstr::concatUnits(*this, t, len);
}

unsigned int TqStringW::concat(unsigned long value) { return tqstr::concatDecimal(*this, value); }

unsigned int TqStringW::concat(long value) { return tqstr::concatDecimal(*this, value); }

unsigned int TqStringW::changeChars(unsigned long position, unsigned long oldLength,
                                    const unsigned short* newText, unsigned long newLength) {
  return tqstr::changeUnits(*this, position, oldLength, newText, newLength);
}

unsigned int TqStringW::replaceSubString(const unsigned short* find,
                                         const unsigned short* replacement) {
  return replaceSubString(find, unitLength(find), replacement, unitLength(replacement));
}

unsigned int TqStringW::replaceSubString(const unsigned short* find, unsigned long findLength,
                                         const unsigned short* replacement,
                                         unsigned long replacementLength) {
  return tqstr::replaceAll(*this, find, findLength, replacement, replacementLength);
}

unsigned int TqStringW::replaceSubString(const TqSubStringW& stretch,
                                         const unsigned short* replacement,
                                         unsigned long replacementLength) {
  return tqstr::replaceStretch(*this, stretch, replacement, replacementLength);
}

unsigned int TqStringW::addQuotedChars(const TqSubStringW& view, unsigned short quote) {
  return tqstr::appendQuoted(*this, view.text, view.length, quote, Wide());
}

unsigned int TqStringW::addQuotes(unsigned short quote) {
  return tqstr::addQuotes(*this, quote, Wide());
}

void TqStringW::removeQuotes() { tqstr::removeQuotes(*this, Wide()); }

unsigned int TqStringW::forceEol(unsigned int n) { return tqstr::forceEol(*this, n); }

unsigned int TqStringW::insertLineBreaks(unsigned long width) {
  return tqstr::insertLineBreaks(*this, width, PairStep{this});
}

void TqStringW::removeLineBreaks() { tqstr::removeLineBreaks(*this); }

void TqStringW::removeTabs() { tqstr::removeTabs(*this); }

void TqStringW::removeLineFeeds() { tqstr::removeLineFeeds(*this); }

void TqStringW::removeComments() { tqstr::removeComments(*this); }

unsigned int TqStringW::resize(unsigned long cap) { return tqstr::resizeInPlace(*this, cap); }

const unsigned char* TqStringW::asCStr(tqCPType type) {
  releaseNarrow();
  const unsigned long len = text == nullptr ? 0 : length;
  if (len > (ULONG_MAX - 1) / 3 || 3 * len + 1 > static_cast<unsigned long>(INT32_MAX)) {
    ramAddMemoryError();
    return outOfMemoryText();
  }
  const unsigned long size = 3 * len + 1;
  unsigned char* out = static_cast<unsigned char*>(ramAlloc(size));
  if (out == nullptr) return outOfMemoryText();
  narrow = out;
  if (type == TQ_CP_UTF8) {
    int32_t produced = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(tqCStr(out), static_cast<int32_t>(size), &produced,
                reinterpret_cast<const UChar*>(text), static_cast<int32_t>(len), &status);
    if (U_SUCCESS(status) && static_cast<unsigned long>(produced) < size) {
      out[produced] = 0;
      return out;
    }
    // ICU refused (a lone surrogate, say): keep the low byte of each unit.
    for (unsigned long i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[len] = 0;
    return out;
  }
  unsigned long pos = 0;
  char mb[MB_LEN_MAX];
  mbstate_t state{};
  for (unsigned long i = 0; i < len;) {
    const unsigned long end = Wide::next(text, i, len);
    const unsigned long code = codePointOf(text, i, end);
    i = end;
    size_t n = wcrtomb(mb, static_cast<wchar_t>(code), &state);
    if (n == static_cast<size_t>(-1) || n == 0) {
      // The locale has no bytes for it.
      state = mbstate_t{};
      mb[0] = '?';
      n = 1;
    }
    if (n > size - 1 - pos) break;  // never past the buffer
    memcpy(out + pos, mb, n);
    pos += n;
  }
  out[pos] = 0;
  return out;
}

// ---------------------------------------------------------------------------
// TqStringWEx

TqStringWEx::~TqStringWEx() {
  // The base destructor releases what is left; wiping is switched on for it.
  wipeOnRelease = 1;
}

unsigned int TqStringWEx::resize(unsigned long cap) {
  return tqstr::resizeWiping(*this, cap, [this](unsigned long c) { return TqStringW::resize(c); });
}

// ---------------------------------------------------------------------------
// TqReplaceStringW

TqReplaceStringW::TqReplaceStringW(TqStringW& t) : TqSubStringW(), target(&t), written(0) {
  tqstr::rewriteStart(*this);
}

TqReplaceStringW::~TqReplaceStringW() { settle(); }

void TqReplaceStringW::copy(unsigned long n) { tqstr::rewriteCopy(*this, n); }

void TqReplaceStringW::skip(unsigned long n) { tqstr::rewriteSkip(*this, n); }

unsigned int TqReplaceStringW::put(const unsigned short* t, unsigned long len) {
  return tqstr::rewritePut(*this, t, len);
}

unsigned int TqReplaceStringW::put(unsigned short unit) {
  return tqstr::rewritePut(*this, &unit, 1);
}

void TqReplaceStringW::settle() { tqstr::rewriteSettle(*this); }
