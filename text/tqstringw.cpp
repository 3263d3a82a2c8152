// UTF-16 views and owned UTF-16 strings.  Every growth of an owned string
// goes through the virtual resize with exactly the capacity the operation
// needs, so a subclass (the wiping TqStringWEx, or a test double) sees and
// controls every allocation.
#include "text/tqstringw.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <wchar.h>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {

// Error numbers recorded here.
constexpr unsigned short kErrBorrowedBuffer = 2716;
constexpr unsigned short kErrIcuFailure = 2737;
constexpr unsigned short kErrNoConverterData = 2739;
// State index of the truncation state, and the state recorded with it.
constexpr unsigned short kTruncationStateIndex = 4;
constexpr const char* kTruncationState = "01004";
constexpr unsigned short kGeneralStateIndex = 60;
constexpr const char* kGeneralState = "HY000";

// Longest decimal form of a 64-bit value ("-9223372036854775808" or
// "18446744073709551615") and room for its terminator.
constexpr unsigned int kDecimalBufSize = 21;

const unsigned char kOutOfMemoryText[] = "Out Of Memory";

unsigned long unitLength(const unsigned short* t) {
  unsigned long n = 0;
  if (t == nullptr) return 0;
  while (t[n] != 0) ++n;
  return n;
}

bool isHighSurrogate(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(unsigned short u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units taken by the character at OFFSET: two for a complete surrogate pair
// inside the count, otherwise one.
unsigned long charUnits(const unsigned short* t, unsigned long offset, unsigned long length) {
  if (isHighSurrogate(t[offset]) && offset + 1 < length && isLowSurrogate(t[offset + 1])) {
    return 2;
  }
  return 1;
}

// Fills in the fixed SQL state of a record (not of the shared static ones).
void setState(TqError& e, const char* state, unsigned short index) {
  if (e.isStatic() || e.isDummy()) return;
  e.interfaceCode = index;
  for (int i = 0; i < 5; ++i) e.sqlState[i] = static_cast<unsigned char>(state[i]);
  e.sqlState[5] = 0;
}

// Overwrites N bytes at P with zero in a way the compiler cannot drop as a
// dead store before free().
void wipe(void* p, unsigned long n) {
  if (p == nullptr || n == 0) return;
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (unsigned long i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqSubStringW

TqSubStringW::TqSubStringW(const unsigned short* t)
    : length(unitLength(t)), text(const_cast<unsigned short*>(t)) {}

unsigned long TqSubStringW::findChar(unsigned short c, unsigned long start) const {
  if (text == nullptr) return length;
  for (unsigned long i = start; i < length; i += charUnits(text, i, length)) {
    if (text[i] == c) return i;
  }
  return length;
}

unsigned long TqSubStringW::findSubString(const unsigned short* pattern,
                                          unsigned long start) const {
  return findCounted(pattern, unitLength(pattern), start);
}

unsigned long TqSubStringW::findCounted(const unsigned short* pattern, unsigned long patternLength,
                                        unsigned long start) const {
  if (text == nullptr || pattern == nullptr || patternLength == 0) return length;
  if (start > length || patternLength > length - start) return length;
  const unsigned long last = length - patternLength;
  for (unsigned long i = start; i <= last; i += charUnits(text, i, length)) {
    if (text[i] != pattern[0]) continue;
    if (memcmp(text + i + 1, pattern + 1, (patternLength - 1) * sizeof(unsigned short)) == 0) {
      return i;
    }
  }
  return length;
}

short TqSubStringW::compare(const TqObject* other) const {
  const TqSubStringW* o = static_cast<const TqSubStringW*>(other);
  return strCompareCi(text, text == nullptr ? 0 : length, o->text,
                      o->text == nullptr ? 0 : o->length);
}

// ---------------------------------------------------------------------------
// TqStringW

TqStringW::~TqStringW() {
  releaseBuffer();
  releaseNarrow();
}

void TqStringW::releaseBuffer() {
  if (ownsBuffer != 0 && text != nullptr) {
    if (wipeOnRelease != 0) wipe(text, capacity * sizeof(unsigned short));
    ramFreeC(text);
  }
  text = nullptr;
  length = 0;
  capacity = 0;
  ownsBuffer = 1;
}

void TqStringW::releaseNarrow() {
  if (narrow == nullptr) return;
  if (wipeOnRelease != 0) wipe(narrow, BUTSTLEN(narrow));
  ramFreeC(narrow);
  narrow = nullptr;
}

void TqStringW::terminate() {
  if (text != nullptr && length < capacity) text[length] = 0;
}

unsigned int TqStringW::initialize(const unsigned short* t) { return initialize(t, unitLength(t)); }

unsigned int TqStringW::initialize(const unsigned short* t, unsigned long len) {
  if (t == nullptr) len = 0;
  if (resize(len + 1) != 0) return 1;
  if (len > 0) memmove(text, t, len * sizeof(unsigned short));
  length = len;
  terminate();
  return 0;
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
    unsigned long size = tqCharSize(t + i, TQ_CP_ANSI);
    if (size == 0) size = 1;
    if (size > len - i) break;  // a character cut off at the end of the text
    wchar_t wc = 0;
    mbstate_t state{};
    size_t n = mbrtowc(&wc, reinterpret_cast<const char*>(t + i), size, &state);
    bool decoded = n != static_cast<size_t>(-1) && n != static_cast<size_t>(-2) && n > 0;
    if (!decoded && MB_CUR_MAX > size) {
      // The lead-byte rule sizes double-byte characters only; a code page
      // with longer characters (UTF-8 as the locale's) is decoded whole.
      state = mbstate_t{};
      unsigned long room = len - i < MB_CUR_MAX ? len - i : MB_CUR_MAX;
      n = mbrtowc(&wc, reinterpret_cast<const char*>(t + i), room, &state);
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
  u_strFromUTF8(reinterpret_cast<UChar*>(text), static_cast<int32_t>(len), &produced,
                reinterpret_cast<const char*>(t), static_cast<int32_t>(len), &status);
  if (U_FAILURE(status)) {
    releaseBuffer();
    TqError& e = addError(kErrIcuFailure);
    setState(e, kTruncationState, kTruncationStateIndex);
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
      TqError& e = addError(kErrNoConverterData);
      setState(e, kGeneralState, kGeneralStateIndex);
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
  if (cap == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(cap + 1) != 0) return 1;
  length = 0;
  terminate();
  return 0;
}

void TqStringW::initializeWithBuffer(unsigned short* buffer, unsigned long cap, unsigned long len) {
  releaseBuffer();
  text = buffer;
  capacity = cap;
  length = len;
  ownsBuffer = 0;
}

void TqStringW::initializeTakeBuffer(unsigned short* buffer, unsigned long cap, unsigned long len) {
  releaseBuffer();
  text = buffer;
  capacity = cap;
  length = len;
  ownsBuffer = 1;
}

void TqStringW::unInitialize() { releaseBuffer(); }

unsigned int TqStringW::ensureCapacity(unsigned long added) {
  // Room for the text, ADDED units and a terminator.
  if (added > ULONG_MAX - 1 - length) {
    ramAddMemoryError();
    return 1;
  }
  unsigned long need = length + added + 1;
  if (text != nullptr && capacity >= need) return 0;
  return resize(need);
}

unsigned int TqStringW::concat(unsigned short unit) {
  if (ensureCapacity(1) != 0) return 1;
  text[length++] = unit;
  return 0;
}

unsigned int TqStringW::concat(const unsigned short* t, unsigned long len) {
  if (t == nullptr || len == 0) return 0;
  if (ensureCapacity(len) != 0) return 1;
  memmove(text + length, t, len * sizeof(unsigned short));
  length += len;
  return 0;
}

unsigned int TqStringW::concat(const unsigned char* t, unsigned long len) {
  if (t == nullptr || len == 0) return 0;
  if (ensureCapacity(len) != 0) return 1;
  for (unsigned long i = 0; i < len; ++i) text[length + i] = t[i];
  length += len;
  return 0;
}

unsigned int TqStringW::concat(unsigned long value) {
  unsigned short digits[kDecimalBufSize];
  unsigned short n = convert(digits, value);
  return concat(digits, n);
}

unsigned int TqStringW::concat(long value) {
  unsigned char digits[kDecimalBufSize];
  unsigned short n = convert(digits, value);
  return concat(digits, static_cast<unsigned long>(n));
}

unsigned int TqStringW::changeChars(unsigned long position, unsigned long oldLength,
                                    const unsigned short* newText, unsigned long newLength) {
  // A stretch that starts or reaches past the end is cut at the end, so a
  // wrong offset can never move bytes outside the text.
  if (position > length) position = length;
  if (oldLength > length - position) oldLength = length - position;
  if (newLength == 0 && newText != nullptr) newLength = unitLength(newText);
  if (newLength > oldLength) {
    if (newLength - oldLength > ULONG_MAX - 1 - length) {
      ramAddMemoryError();
      return 1;
    }
    unsigned long need = length - oldLength + newLength + 1;
    if (text == nullptr || capacity < need) {
      if (resize(need) != 0) return 1;
    }
  }
  const unsigned long tailStart = position + oldLength;
  if (newLength != oldLength && tailStart < length) {
    memmove(text + position + newLength, text + tailStart,
            (length - tailStart) * sizeof(unsigned short));
  }
  if (newText != nullptr && newLength > 0) {
    memmove(text + position, newText, newLength * sizeof(unsigned short));
  }
  length = length - oldLength + newLength;
  terminate();
  return 0;
}

unsigned int TqStringW::replaceSubString(const unsigned short* find,
                                         const unsigned short* replacement) {
  return replaceSubString(find, unitLength(find), replacement, unitLength(replacement));
}

unsigned int TqStringW::replaceSubString(const unsigned short* find, unsigned long findLength,
                                         const unsigned short* replacement,
                                         unsigned long replacementLength) {
  if (text == nullptr || length == 0) return 0;
  if (replacement == nullptr) replacementLength = 0;
  // An empty replacement is passed on as none: changeChars would otherwise
  // measure a non-null text given with length 0.
  const unsigned short* with = replacementLength == 0 ? nullptr : replacement;
  unsigned long start = 0;
  for (;;) {
    unsigned long found = findCounted(find, findLength, start);
    if (found >= length) return 0;
    if (changeChars(found, findLength, with, replacementLength) != 0) return 1;
    // Text that a replacement put in is never searched again.
    start = found + replacementLength;
    if (start >= length) return 0;
  }
}

unsigned int TqStringW::replaceSubString(const TqSubStringW& stretch,
                                         const unsigned short* replacement,
                                         unsigned long replacementLength) {
  if (replacement == nullptr) replacementLength = 0;
  // A view of some other text names no stretch of this one: nothing to
  // replace, and nothing is recorded (the caller's mistake, not a condition).
  if (text == nullptr || stretch.text < text || stretch.text > text + length) return 1;
  const unsigned long position = static_cast<unsigned long>(stretch.text - text);
  return changeChars(position, stretch.length, replacementLength == 0 ? nullptr : replacement,
                     replacementLength);
}

unsigned int TqStringW::resize(unsigned long cap) {
  if (ownsBuffer == 0) {
    addError(kErrBorrowedBuffer);
    return 1;
  }
  if (cap > ULONG_MAX / sizeof(unsigned short)) {
    ramAddMemoryError();
    return 1;
  }
  void* block = text != nullptr ? ramRealloc(text, cap * sizeof(unsigned short))
                                : ramAlloc(cap * sizeof(unsigned short));
  if (block == nullptr) return 1;  // memory error recorded; old buffer kept
  text = static_cast<unsigned short*>(block);
  capacity = cap;
  if (length >= cap) length = cap == 0 ? 0 : cap - 1;
  terminate();
  return 0;
}

const unsigned char* TqStringW::asCStr(tqCPType type) {
  releaseNarrow();
  const unsigned long len = text == nullptr ? 0 : length;
  if (len > (ULONG_MAX - 1) / 3 || 3 * len + 1 > static_cast<unsigned long>(INT32_MAX)) {
    ramAddMemoryError();
    return kOutOfMemoryText;
  }
  const unsigned long size = 3 * len + 1;
  unsigned char* out = static_cast<unsigned char*>(ramAlloc(size));
  if (out == nullptr) return kOutOfMemoryText;
  narrow = out;
  if (type == TQ_CP_UTF8) {
    int32_t produced = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(reinterpret_cast<char*>(out), static_cast<int32_t>(size), &produced,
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
    unsigned long code = text[i];
    unsigned long units = charUnits(text, i, len);
    if (units == 2) code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    i += units;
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
  if (ownsBuffer == 0) return TqStringW::resize(cap);  // refuses: borrowed
  if (cap > ULONG_MAX / sizeof(unsigned short)) {
    ramAddMemoryError();
    return 1;
  }
  // A new block instead of realloc, so no copy of the text is left behind
  // in memory that the heap hands out again.
  unsigned short* block = static_cast<unsigned short*>(ramAlloc(cap * sizeof(unsigned short)));
  if (block == nullptr) return 1;
  unsigned long keep = length;
  if (keep >= cap) keep = cap == 0 ? 0 : cap - 1;
  if (text != nullptr) {
    if (keep > 0) memcpy(block, text, keep * sizeof(unsigned short));
    wipe(text, capacity * sizeof(unsigned short));
    ramFreeC(text);
  }
  text = block;
  capacity = cap;
  length = keep;
  terminate();
  return 0;
}

// ---------------------------------------------------------------------------
// Quotes, line ends and hashing

unsigned long TqSubStringW::countChar(unsigned short c) const {
  unsigned long count = 0;
  for (unsigned long i = 0; text != nullptr && i < length; ++i) {
    if (text[i] == c) ++count;
  }
  return count;
}

unsigned long TqSubStringW::hash() const {
  unsigned long sum = 0;
  for (unsigned long i = 0; text != nullptr && i < length && i < 6; ++i) {
    sum += static_cast<unsigned long>(u_toupper(text[i])) << (3 * i);
  }
  return sum;
}

unsigned int TqStringW::addQuotes(unsigned short quote) {
  const unsigned long inner = text == nullptr ? 0 : length;
  unsigned long quotes = 0;
  for (unsigned long i = 0; i < inner; ++i) {
    if (text[i] == quote) ++quotes;
  }
  if (quotes > ULONG_MAX - 3 - inner) {
    ramAddMemoryError();
    return 1;
  }
  if (ensureCapacity(quotes + 2) != 0) return 1;
  // Written from the back, so every unit is read before it is overwritten.
  unsigned long out = inner + quotes + 2;
  text[--out] = quote;
  for (unsigned long i = inner; i > 0; --i) {
    text[--out] = text[i - 1];
    if (text[i - 1] == quote) text[--out] = quote;
  }
  text[0] = quote;
  length = inner + quotes + 2;
  terminate();
  return 0;
}

void TqStringW::removeQuotes() {
  if (text == nullptr || length < 2 || text[0] != text[length - 1]) return;
  const unsigned short quote = text[0];
  unsigned long out = 0;
  for (unsigned long i = 1; i + 1 < length; ++i) {
    text[out++] = text[i];
    if (text[i] == quote && i + 2 < length && text[i + 1] == quote) ++i;
  }
  length = out;
  terminate();
}

unsigned int TqStringW::forceEol(unsigned int n) {
  unsigned long have = 0;
  while (have < n && have < length && text[length - 1 - have] == '\n') ++have;
  if (have >= n) return 0;
  if (ensureCapacity(n - have) != 0) return 1;
  for (; have < n; ++have) text[length++] = '\n';
  terminate();
  return 0;
}

unsigned short TqSubStringW::hasSpecialChars() const {
  static const char kSpecialChars[] = "{}[](),;?*=!@";
  for (unsigned long i = 0; text != nullptr && i < length; ++i) {
    if (text[i] != 0 && text[i] < 0x80 && strchr(kSpecialChars, text[i]) != nullptr) return 1;
  }
  return 0;
}

unsigned short TqSubStringW::isEnclosedInBraces() const {
  return text != nullptr && length >= 2 && text[0] == '{' && text[length - 1] == '}' ? 1 : 0;
}

unsigned int TqStringW::addQuotedChars(const TqSubStringW& view, unsigned short quote) {
  const unsigned long count = view.text == nullptr ? 0 : view.length;
  unsigned long quotes = 0;
  for (unsigned long i = 0; i < count; ++i) {
    if (view.text[i] == quote) ++quotes;
  }
  if (count > ULONG_MAX - 3 - quotes) {
    ramAddMemoryError();
    return 1;
  }
  // The view may lie in this buffer, which growth can move.
  const bool inside = text != nullptr && view.text >= text && view.text < text + capacity;
  const unsigned long offset = inside ? static_cast<unsigned long>(view.text - text) : 0;
  if (ensureCapacity(count + quotes + 2) != 0) return 1;
  const unsigned short* from = inside ? text + offset : view.text;
  // The output lies wholly behind the old end, so a view of the old text
  // is never overwritten while it is read.
  unsigned long out = length + count + quotes + 2;
  text[--out] = quote;
  for (unsigned long i = count; i > 0; --i) {
    text[--out] = from[i - 1];
    if (from[i - 1] == quote) text[--out] = quote;
  }
  text[--out] = quote;
  length += count + quotes + 2;
  terminate();
  return 0;
}
