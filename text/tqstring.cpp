// 8-bit views and owned 8-bit strings.  Searches step by whole characters of
// the text's kind, so a match never starts inside a double-byte character.
// Every growth of an owned string goes through the virtual resize with
// exactly the capacity the operation needs.
#include "text/tqstring.h"

#include <limits.h>
#include <string.h>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {

constexpr unsigned short kErrBorrowedBuffer = 2716;
// Longest decimal form of a 64-bit value ("-9223372036854775808").
constexpr unsigned int kDecimalDigitsMax = 20;

unsigned long byteLength(const unsigned char* t) { return t == nullptr ? 0 : BUTSTLEN(t); }

// Overwrites N bytes with zero in a way the compiler cannot drop as a dead
// store before free().
void wipe(void* p, unsigned long n) {
  if (p == nullptr || n == 0) return;
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (unsigned long i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqSubString

TqSubString::TqSubString(const unsigned char* t, tqCPType type)
    : length(byteLength(t)), text(const_cast<unsigned char*>(t)), cpType(type) {}

unsigned long TqSubString::findChar(unsigned short c, unsigned long start) const {
  if (text == nullptr || c > 0xFF) return length;
  unsigned long i = start;
  while (i < length) {
    if (text[i] == c) return i;
    unsigned long next = tqCharNext(text, i, cpType);
    i = next > i ? next : i + 1;
  }
  return length;
}

unsigned long TqSubString::findSubString(const unsigned char* pattern, unsigned long start) const {
  return findCounted(pattern, byteLength(pattern), start);
}

unsigned long TqSubString::findCounted(const unsigned char* pattern, unsigned long patternLength,
                                       unsigned long start) const {
  if (text == nullptr || pattern == nullptr || patternLength == 0) return length;
  if (start > length || patternLength > length - start) return length;
  const unsigned long last = length - patternLength;
  unsigned long i = start;
  while (i <= last) {
    if (text[i] == pattern[0] && memcmp(text + i + 1, pattern + 1, patternLength - 1) == 0) {
      return i;
    }
    unsigned long next = tqCharNext(text, i, cpType);
    i = next > i ? next : i + 1;
  }
  return length;
}

short TqSubString::compare(const TqObject* other) const {
  const TqSubString* o = static_cast<const TqSubString*>(other);
  return strCompareCi(text, text == nullptr ? 0 : length, o->text,
                      o->text == nullptr ? 0 : o->length);
}

// ---------------------------------------------------------------------------
// TqString

TqString::~TqString() { releaseBuffer(); }

void TqString::releaseBuffer() {
  if (ownsBuffer != 0 && text != nullptr) {
    if (wipeOnRelease != 0) wipe(text, capacity);
    ramFreeC(text);
  }
  text = nullptr;
  length = 0;
  capacity = 0;
  ownsBuffer = 1;
}

void TqString::terminate() {
  if (text != nullptr && length < capacity) text[length] = 0;
}

unsigned int TqString::initialize(const unsigned char* t, tqCPType type) {
  return initialize(t, byteLength(t), type);
}

unsigned int TqString::initialize(const unsigned char* t, unsigned long len, tqCPType type) {
  if (t == nullptr) len = 0;
  if (len == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(len + 1) != 0) return 1;
  if (len > 0) memmove(text, t, len);
  length = len;
  cpType = type;
  terminate();
  return 0;
}

unsigned int TqString::initialize(unsigned long cap, tqCPType type) {
  if (cap == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (resize(cap + 1) != 0) return 1;
  length = 0;
  cpType = type;
  terminate();
  return 0;
}

void TqString::initializeWithBuffer(unsigned char* buffer, unsigned long cap, unsigned long len) {
  releaseBuffer();
  text = buffer;
  capacity = cap;
  length = len;
  ownsBuffer = 0;
}

void TqString::initializeTakeBuffer(unsigned char* buffer, unsigned long cap, unsigned long len) {
  releaseBuffer();
  text = buffer;
  capacity = cap;
  length = len;
  ownsBuffer = 1;
}

void TqString::unInitialize() { releaseBuffer(); }

unsigned int TqString::ensureCapacity(unsigned long added) {
  if (added > ULONG_MAX - 1 - length) {
    ramAddMemoryError();
    return 1;
  }
  unsigned long need = length + added + 1;
  if (text != nullptr && capacity >= need) return 0;
  return resize(need);
}

unsigned int TqString::concat(unsigned char c) {
  if (ensureCapacity(1) != 0) return 1;
  text[length++] = c;
  return 0;
}

unsigned int TqString::concat(const unsigned char* t) { return concat(t, byteLength(t)); }

unsigned int TqString::concat(const unsigned char* t, unsigned long len) {
  if (t == nullptr || len == 0) return 0;
  if (ensureCapacity(len) != 0) return 1;
  memmove(text + length, t, len);
  length += len;
  return 0;
}

unsigned int TqString::concat(unsigned long value) {
  unsigned char digits[kDecimalDigitsMax];
  unsigned int n = convert(digits, kDecimalDigitsMax, value);
  return concat(digits, static_cast<unsigned long>(n));
}

unsigned int TqString::concat(long value) {
  unsigned char digits[kDecimalDigitsMax];
  unsigned int n = convert(digits, kDecimalDigitsMax, value);
  return concat(digits, static_cast<unsigned long>(n));
}

unsigned int TqString::changeBytes(unsigned long position, unsigned long oldLength,
                                   const unsigned char* newText, unsigned long newLength) {
  // A stretch that starts or reaches past the end is cut at the end, so a
  // wrong offset can never move bytes outside the text.
  if (position > length) position = length;
  if (oldLength > length - position) oldLength = length - position;
  if (newLength == 0 && newText != nullptr) newLength = BUTSTLEN(newText);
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
    memmove(text + position + newLength, text + tailStart, length - tailStart);
  }
  if (newText != nullptr && newLength > 0) memmove(text + position, newText, newLength);
  length = length - oldLength + newLength;
  terminate();
  return 0;
}

unsigned int TqString::replaceSubString(const unsigned char* find,
                                        const unsigned char* replacement) {
  return replaceSubString(find, byteLength(find), replacement, byteLength(replacement));
}

unsigned int TqString::replaceSubString(const unsigned char* find, unsigned long findLength,
                                        const unsigned char* replacement,
                                        unsigned long replacementLength) {
  if (text == nullptr || length == 0) return 0;
  if (replacement == nullptr) replacementLength = 0;
  // An empty replacement is passed on as none: changeBytes would otherwise
  // measure a non-null text given with length 0.
  const unsigned char* with = replacementLength == 0 ? nullptr : replacement;
  unsigned long start = 0;
  for (;;) {
    unsigned long found = findCounted(find, findLength, start);
    if (found >= length) return 0;
    if (changeBytes(found, findLength, with, replacementLength) != 0) return 1;
    // Text that a replacement put in is never searched again.
    start = found + replacementLength;
    if (start >= length) return 0;
  }
}

unsigned int TqString::replaceSubString(const TqSubString& stretch,
                                        const unsigned char* replacement,
                                        unsigned long replacementLength) {
  if (replacement == nullptr) replacementLength = 0;
  // A view of some other text names no stretch of this one: nothing to
  // replace, and nothing is recorded (the caller's mistake, not a condition).
  if (text == nullptr || stretch.text < text || stretch.text > text + length) return 1;
  const unsigned long position = static_cast<unsigned long>(stretch.text - text);
  return changeBytes(position, stretch.length, replacementLength == 0 ? nullptr : replacement,
                     replacementLength);
}

unsigned int TqString::resize(unsigned long cap) {
  if (ownsBuffer == 0) {
    addError(kErrBorrowedBuffer);
    return 1;
  }
  void* block = text != nullptr ? ramRealloc(text, cap) : ramAlloc(cap);
  if (block == nullptr) return 1;  // memory error recorded; old buffer kept
  text = static_cast<unsigned char*>(block);
  capacity = cap;
  if (length >= cap) length = cap == 0 ? 0 : cap - 1;
  terminate();
  return 0;
}

// ---------------------------------------------------------------------------
// TqStringEx

TqStringEx::~TqStringEx() {
  // The base destructor releases the buffer; wiping is switched on for it.
  wipeOnRelease = 1;
}

unsigned int TqStringEx::resize(unsigned long cap) {
  if (ownsBuffer == 0) return TqString::resize(cap);  // refuses: borrowed
  // A new block instead of realloc, so no copy of the text is left behind
  // in memory that the heap hands out again.
  unsigned char* block = static_cast<unsigned char*>(ramAlloc(cap));
  if (block == nullptr) return 1;
  unsigned long keep = length;
  if (keep >= cap) keep = cap == 0 ? 0 : cap - 1;
  if (text != nullptr) {
    if (keep > 0) memcpy(block, text, keep);
    wipe(text, capacity);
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

unsigned long TqSubString::countChar(unsigned char c) const {
  unsigned long count = 0;
  for (unsigned long i = findChar(c, 0); i < length; i = findChar(c, i + 1)) ++count;
  return count;
}

unsigned long TqSubString::hash() const {
  unsigned long sum = 0;
  for (unsigned long i = 0; text != nullptr && i < length && i < 5; ++i) {
    unsigned char b = text[i];
    sum += (b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b;
  }
  return sum;
}

unsigned int TqString::addQuotes(unsigned char quote) {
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
  // Written from the back, so every byte is read before it is overwritten.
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

void TqString::removeQuotes() {
  if (text == nullptr || length < 2 || text[0] != text[length - 1]) return;
  const unsigned char quote = text[0];
  unsigned long out = 0;
  for (unsigned long i = 1; i + 1 < length; ++i) {
    text[out++] = text[i];
    if (text[i] == quote && i + 2 < length && text[i + 1] == quote) ++i;
  }
  length = out;
  terminate();
}

unsigned int TqString::forceEol(unsigned int n) {
  unsigned long have = 0;
  while (have < n && have < length && text[length - 1 - have] == '\n') ++have;
  if (have >= n) return 0;
  if (ensureCapacity(n - have) != 0) return 1;
  for (; have < n; ++have) text[length++] = '\n';
  terminate();
  return 0;
}

namespace {
const unsigned char kSpecialChars[] = "{}[](),;?*=!@";
}  // namespace

unsigned short TqSubString::hasSpecialChars() const {
  for (unsigned long i = 0; text != nullptr && i < length;) {
    if (text[i] != 0 && strchr(reinterpret_cast<const char*>(kSpecialChars), text[i]) != nullptr) {
      return 1;
    }
    unsigned long next = tqCharNext(text, i, cpType);
    i = next > i ? next : i + 1;
  }
  return 0;
}

unsigned short TqSubString::isEnclosedInBraces() const {
  return text != nullptr && length >= 2 && text[0] == '{' && text[length - 1] == '}' ? 1 : 0;
}

unsigned int TqString::addQuotedBytes(const TqSubString& view, unsigned char quote) {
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
  const unsigned char* from = inside ? text + offset : view.text;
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
