// The algorithms the 8-bit and UTF-16 string families have in common,
// written once over the unit type (unsigned char or unsigned short).
// Internal to the text services: the classes in tqstring.h, tqstringw.h and
// tqparams.h forward to these, and only what truly differs between the two
// widths stays in their own files: how a search steps over a character
// (lead bytes of the text's kind, or surrogate pairs), hashing and the
// conversions into UTF-16.  Algorithms that must tell characters apart take
// the text's walker (tqtext::Narrow or tqtext::Wide): a quote or a brace is
// a character of one unit, never the second byte of a double-byte one.
//
// The string templates work on the public fields every owned string has
// (text, length, capacity, ownsBuffer, wipeOnRelease) and grow only through
// its virtual resize, so a subclass still sees and controls every
// allocation.  They answer 0 for success and 1 for failure with the reason
// recorded, as the members do.
#ifndef TQ_TEXT_TQSTRFAM_H
#define TQ_TEXT_TQSTRFAM_H

#include <limits.h>
#include <string.h>

#include <type_traits>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strcore.h"

namespace tqstr {

// Longest decimal form of a 64-bit value ("-9223372036854775808" or
// "18446744073709551615") and room for its terminator.
constexpr unsigned int kDecimalBufSize = 21;
// Bit 0 of a parameter string's status: a substitution or the
// initialisation has failed.
constexpr unsigned char kParamFailed = 0x01;

template <typename Unit>
unsigned long unitLength(const Unit* t) {
  unsigned long n = 0;
  if (t == nullptr) return 0;
  while (t[n] != 0) ++n;
  return n;
}

// Overwrites N bytes at P with zero in a way the compiler cannot drop as a
// dead store before free().
inline void wipe(void* p, unsigned long n) {
  if (p == nullptr || n == 0) return;
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (unsigned long i = 0; i < n; ++i) v[i] = 0;
}

// Writes the decimal text of VALUE (unsigned long or long) into OUT, which
// holds kDecimalBufSize units, unterminated; answers the number of units.
template <typename Unit, typename Number>
unsigned long writeDecimal(Unit* out, Number value) {
  unsigned char digits[kDecimalBufSize];
  unsigned int n = convert(digits, kDecimalBufSize - 1, value);
  for (unsigned int i = 0; i < n; ++i) out[i] = digits[i];
  return n;
}

// ---------------------------------------------------------------------------
// Views

// Offset of the first exact occurrence of PATTERN (PATTERNLENGTH units) at
// or after START, trying only the offsets that NEXT steps to (NEXT(i) is the
// offset of the character after the one at i); LENGTH when there is none.
template <typename Unit, typename Next>
unsigned long findCounted(const Unit* text, unsigned long length, const Unit* pattern,
                          unsigned long patternLength, unsigned long start, Next next) {
  if (text == nullptr || pattern == nullptr || patternLength == 0) return length;
  if (start > length || patternLength > length - start) return length;
  const unsigned long last = length - patternLength;
  for (unsigned long i = start; i <= last; i = next(i)) {
    if (text[i] != pattern[0]) continue;
    if (memcmp(text + i + 1, pattern + 1, (patternLength - 1) * sizeof(Unit)) == 0) return i;
  }
  return length;
}

// Offset of the first character at or after START whose first unit is C.
template <typename Unit, typename Next>
unsigned long findChar(const Unit* text, unsigned long length, unsigned short c,
                       unsigned long start, Next next) {
  if (text == nullptr) return length;
  for (unsigned long i = start; i < length; i = next(i)) {
    if (text[i] == c) return i;
  }
  return length;
}

// 1 when a character (as NEXT steps) is one of {}[](),;?*=!@, else 0.
template <typename Unit, typename Next>
unsigned short hasSpecialChars(const Unit* text, unsigned long length, Next next) {
  static const char kSpecialChars[] = "{}[](),;?*=!@";
  for (unsigned long i = 0; text != nullptr && i < length; i = next(i)) {
    if (text[i] != 0 && text[i] < 0x80 && strchr(kSpecialChars, text[i]) != nullptr) return 1;
  }
  return 0;
}

// Offset of the last character of the N units at T, found by walking from
// the start (0 for an empty text).
template <typename Unit, typename Walk>
unsigned long lastCharStart(const Unit* t, unsigned long n, const Walk& walk) {
  unsigned long last = 0;
  for (unsigned long i = 0; i < n; i = walk.next(t, i, n)) last = i;
  return last;
}

// True when the text's first and last characters are the one-unit OPEN and
// CLOSE, and they are two characters.
template <typename Unit, typename Walk>
bool isEnclosedIn(const Unit* text, unsigned long length, Unit open, Unit close, const Walk& walk) {
  if (text == nullptr || length < 2) return false;
  if (walk.next(text, 0, length) != 1 || text[0] != open) return false;
  return lastCharStart(text, length, walk) == length - 1 && text[length - 1] == close;
}

template <typename Unit, typename Walk>
unsigned short isEnclosedInBraces(const Unit* text, unsigned long length, const Walk& walk) {
  return isEnclosedIn(text, length, static_cast<Unit>('{'), static_cast<Unit>('}'), walk) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Buffers

template <typename Str>
void terminate(Str& s) {
  if (s.text != nullptr && s.length < s.capacity) s.text[s.length] = 0;
}

// Releases an owned buffer (zeroed first by a wiping string); the string is
// then empty and owning.
template <typename Str>
void releaseBuffer(Str& s) {
  if (s.ownsBuffer != 0 && s.text != nullptr) {
    if (s.wipeOnRelease != 0) wipe(s.text, s.capacity * sizeof(*s.text));
    ramFreeC(s.text);
  }
  s.text = nullptr;
  s.length = 0;
  s.capacity = 0;
  s.ownsBuffer = 1;
}

// Borrows (OWNS 0) or adopts (OWNS 1) BUFFER after releasing what is held.
template <typename Str, typename Unit>
void holdBuffer(Str& s, Unit* buffer, unsigned long cap, unsigned long len, unsigned int owns) {
  releaseBuffer(s);
  s.text = buffer;
  s.capacity = cap;
  s.length = len;
  s.ownsBuffer = owns;
}

// Grows to exactly length + ADDED + 1 units when the buffer is shorter.
template <typename Str>
unsigned int ensureCapacity(Str& s, unsigned long added) {
  if (added > ULONG_MAX - 1 - s.length) {
    ramAddMemoryError();
    return 1;
  }
  const unsigned long need = s.length + added + 1;
  if (s.text != nullptr && s.capacity >= need) return 0;
  return s.resize(need);
}

// The plain resize: realloc in place of the old block.
template <typename Str>
unsigned int resizeInPlace(Str& s, unsigned long cap) {
  using Unit = std::remove_pointer_t<decltype(s.text)>;
  if (s.ownsBuffer == 0) {
    addError(TQ_ERR_BORROWED_BUFFER);
    return 1;
  }
  if constexpr (sizeof(Unit) > 1) {
    if (cap > ULONG_MAX / sizeof(Unit)) {
      ramAddMemoryError();
      return 1;
    }
  }
  void* block =
      s.text != nullptr ? ramRealloc(s.text, cap * sizeof(Unit)) : ramAlloc(cap * sizeof(Unit));
  if (block == nullptr) return 1;  // memory error recorded; old buffer kept
  s.text = static_cast<Unit*>(block);
  s.capacity = cap;
  if (s.length >= cap) s.length = cap == 0 ? 0 : cap - 1;
  terminate(s);
  return 0;
}

// The wiping resize: a new block instead of realloc, so no copy of the text
// is left behind in memory that the heap hands out again.  BASE is the
// plain resize, which refuses a borrowed buffer.
template <typename Str, typename Base>
unsigned int resizeWiping(Str& s, unsigned long cap, Base base) {
  using Unit = std::remove_pointer_t<decltype(s.text)>;
  if (s.ownsBuffer == 0) return base(cap);  // refuses: borrowed
  if constexpr (sizeof(Unit) > 1) {
    if (cap > ULONG_MAX / sizeof(Unit)) {
      ramAddMemoryError();
      return 1;
    }
  }
  Unit* block = static_cast<Unit*>(ramAlloc(cap * sizeof(Unit)));
  if (block == nullptr) return 1;
  unsigned long keep = s.length;
  if (keep >= cap) keep = cap == 0 ? 0 : cap - 1;
  if (s.text != nullptr) {
    if (keep > 0) memcpy(block, s.text, keep * sizeof(Unit));
    wipe(s.text, s.capacity * sizeof(Unit));
    ramFreeC(s.text);
  }
  s.text = block;
  s.capacity = cap;
  s.length = keep;
  terminate(s);
  return 0;
}

// ---------------------------------------------------------------------------
// Filling and appending

// Copies LEN units of T (null: empty) into a buffer of exactly LEN + 1.
template <typename Str, typename Unit>
unsigned int initializeUnits(Str& s, const Unit* t, unsigned long len) {
  if (t == nullptr) len = 0;
  if (len == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (s.resize(len + 1) != 0) return 1;
  if (len > 0) memmove(s.text, t, len * sizeof(Unit));
  s.length = len;
  terminate(s);
  return 0;
}

// An empty text with room for CAP units and a terminator.
template <typename Str>
unsigned int initializeCapacity(Str& s, unsigned long cap) {
  if (cap == ULONG_MAX) {
    ramAddMemoryError();
    return 1;
  }
  if (s.resize(cap + 1) != 0) return 1;
  s.length = 0;
  terminate(s);
  return 0;
}

// Appends LEN units of T unterminated; a source of narrower units is
// widened unit by unit, without conversion.
template <typename Str, typename Src>
unsigned int concatUnits(Str& s, const Src* t, unsigned long len) {
  if (t == nullptr || len == 0) return 0;
  if (ensureCapacity(s, len) != 0) return 1;
  if constexpr (sizeof(Src) == sizeof(*s.text)) {
    memmove(s.text + s.length, t, len * sizeof(Src));
  } else {
    for (unsigned long i = 0; i < len; ++i) s.text[s.length + i] = t[i];
  }
  s.length += len;
  return 0;
}

template <typename Str, typename Unit>
unsigned int concatUnit(Str& s, Unit unit) {
  if (ensureCapacity(s, 1) != 0) return 1;
  s.text[s.length++] = unit;
  return 0;
}

template <typename Str, typename Number>
unsigned int concatDecimal(Str& s, Number value) {
  std::remove_pointer_t<decltype(s.text)> digits[kDecimalBufSize];
  const unsigned long n = writeDecimal(digits, value);
  return concatUnits(s, digits, n);
}

// ---------------------------------------------------------------------------
// Changing and replacing

// Replaces OLDLENGTH units at POSITION by NEWLENGTH units of NEWTEXT (a
// non-null NEWTEXT with NEWLENGTH 0 is measured up to its terminator).
template <typename Str, typename Unit>
unsigned int changeUnits(Str& s, unsigned long position, unsigned long oldLength,
                         const Unit* newText, unsigned long newLength) {
  // A stretch that starts or reaches past the end is cut at the end, so a
  // wrong offset can never move units outside the text.
  if (position > s.length) position = s.length;
  if (oldLength > s.length - position) oldLength = s.length - position;
  if (newLength == 0 && newText != nullptr) newLength = unitLength(newText);
  if (newLength > oldLength) {
    if (newLength - oldLength > ULONG_MAX - 1 - s.length) {
      ramAddMemoryError();
      return 1;
    }
    const unsigned long need = s.length - oldLength + newLength + 1;
    if (s.text == nullptr || s.capacity < need) {
      if (s.resize(need) != 0) return 1;
    }
  }
  const unsigned long tailStart = position + oldLength;
  if (newLength != oldLength && tailStart < s.length) {
    memmove(s.text + position + newLength, s.text + tailStart,
            (s.length - tailStart) * sizeof(Unit));
  }
  if (newText != nullptr && newLength > 0) {
    memmove(s.text + position, newText, newLength * sizeof(Unit));
  }
  s.length = s.length - oldLength + newLength;
  terminate(s);
  return 0;
}

// Replaces every occurrence of FIND (as the string's own findCounted steps),
// left to right; inserted text is not searched again.
template <typename Str, typename Unit>
unsigned int replaceAll(Str& s, const Unit* find, unsigned long findLength, const Unit* replacement,
                        unsigned long replacementLength) {
  if (s.text == nullptr || s.length == 0) return 0;
  if (replacement == nullptr) replacementLength = 0;
  // An empty replacement is passed on as none: changeUnits would otherwise
  // measure a non-null text given with length 0.
  const Unit* with = replacementLength == 0 ? nullptr : replacement;
  unsigned long start = 0;
  for (;;) {
    const unsigned long found = s.findCounted(find, findLength, start);
    if (found >= s.length) return 0;
    if (changeUnits(s, found, findLength, with, replacementLength) != 0) return 1;
    // Text that a replacement put in is never searched again.
    start = found + replacementLength;
    if (start >= s.length) return 0;
  }
}

// Replaces the stretch that STRETCH names in this string; a view of some
// other text names no stretch of this one and answers 1, recording nothing
// (the caller's mistake, not a condition).
template <typename Str, typename View, typename Unit>
unsigned int replaceStretch(Str& s, const View& stretch, const Unit* replacement,
                            unsigned long replacementLength) {
  if (replacement == nullptr) replacementLength = 0;
  if (s.text == nullptr || stretch.text < s.text || stretch.text > s.text + s.length) return 1;
  const unsigned long position = static_cast<unsigned long>(stretch.text - s.text);
  return changeUnits(s, position, stretch.length, replacementLength == 0 ? nullptr : replacement,
                     replacementLength);
}

// ---------------------------------------------------------------------------
// Quotes and line ends

// Number of one-unit characters equal to QUOTE among the COUNT units at T.
template <typename Unit, typename Walk>
unsigned long countQuotes(const Unit* t, unsigned long count, Unit quote, const Walk& walk) {
  unsigned long n = 0;
  for (unsigned long i = 0; i < count;) {
    const unsigned long end = walk.next(t, i, count);
    if (end == i + 1 && t[i] == quote) ++n;
    i = end;
  }
  return n;
}

// Writes, from offset AT of the string's buffer on, QUOTE, the COUNT units
// of FROM with every one-unit QUOTE doubled, and QUOTE; QUOTES is how many
// there are to double.  The buffer holds AT + COUNT + QUOTES + 2 units.
// FROM may lie anywhere in the buffer: it is first moved to the back of the
// stretch to be written, then read from the front, and the writing, which
// gains one unit on the reading at each doubled quote, never catches up
// with it.
template <typename Str, typename Unit, typename Walk>
void writeQuoted(Str& s, unsigned long at, const Unit* from, unsigned long count,
                 unsigned long quotes, Unit quote, const Walk& walk) {
  Unit* src = s.text + at + quotes + 1;
  if (count > 0) memmove(src, from, count * sizeof(Unit));
  unsigned long out = at;
  s.text[out++] = quote;
  for (unsigned long i = 0; i < count;) {
    const unsigned long end = walk.next(src, i, count);
    const bool isQuote = end == i + 1 && src[i] == quote;
    for (; i < end; ++i) s.text[out++] = src[i];
    if (isQuote) s.text[out++] = quote;
  }
  s.text[out++] = quote;
}

// Appends COUNT units of FROM enclosed in QUOTE, every one-unit QUOTE inside
// doubled.  FROM may lie in this string's buffer, which growth can move.
template <typename Str, typename Unit, typename Walk>
unsigned int appendQuoted(Str& s, const Unit* from, unsigned long count, Unit quote,
                          const Walk& walk) {
  if (from == nullptr) count = 0;
  const unsigned long quotes = countQuotes(from, count, quote, walk);
  if (count > ULONG_MAX - 3 - quotes) {
    ramAddMemoryError();
    return 1;
  }
  const bool inside = s.text != nullptr && from >= s.text && from < s.text + s.capacity;
  const unsigned long offset = inside ? static_cast<unsigned long>(from - s.text) : 0;
  if (ensureCapacity(s, count + quotes + 2) != 0) return 1;
  if (inside) from = s.text + offset;
  writeQuoted(s, s.length, from, count, quotes, quote, walk);
  s.length += count + quotes + 2;
  terminate(s);
  return 0;
}

// Encloses the whole text in QUOTE, doubling every one-unit QUOTE inside it.
template <typename Str, typename Unit, typename Walk>
unsigned int addQuotes(Str& s, Unit quote, const Walk& walk) {
  const unsigned long inner = s.text == nullptr ? 0 : s.length;
  const unsigned long quotes = countQuotes(s.text, inner, quote, walk);
  if (quotes > ULONG_MAX - 3 - inner) {
    ramAddMemoryError();
    return 1;
  }
  if (ensureCapacity(s, quotes + 2) != 0) return 1;
  writeQuoted(s, 0, s.text, inner, quotes, quote, walk);
  s.length = inner + quotes + 2;
  terminate(s);
  return 0;
}

// When the text's first and last characters are the same one-unit quote,
// drops the pair and turns each doubled quote inside into one.
template <typename Str, typename Walk>
void removeQuotes(Str& s, const Walk& walk) {
  if (s.text == nullptr || s.length < 2) return;
  const auto quote = s.text[0];
  if (!isEnclosedIn(s.text, s.length, quote, quote, walk)) return;
  const unsigned long last = s.length - 1;
  unsigned long out = 0;
  for (unsigned long i = 1; i < last;) {
    const unsigned long end = walk.next(s.text, i, last);
    const bool isQuote = end == i + 1 && s.text[i] == quote;
    for (; i < end; ++i) s.text[out++] = s.text[i];
    if (isQuote && i < last && walk.next(s.text, i, last) == i + 1 && s.text[i] == quote) ++i;
  }
  s.length = out;
  terminate(s);
}

// Appends line feeds until the text ends with at least N of them.
template <typename Str>
unsigned int forceEol(Str& s, unsigned int n) {
  unsigned long have = 0;
  while (have < n && have < s.length && s.text[s.length - 1 - have] == '\n') ++have;
  if (have >= n) return 0;
  if (ensureCapacity(s, n - have) != 0) return 1;
  for (; have < n; ++have) s.text[s.length++] = '\n';
  terminate(s);
  return 0;
}

// ---------------------------------------------------------------------------
// View tools

// Index of the view's text among SET, a null-terminated array of
// NUL-terminated texts, by EQUAL(view text, view length, entry, entry
// length); -1 when none matches or SET is null.
template <typename Unit, typename Equal>
long indexInSet(const Unit* text, unsigned long length, const Unit* const* set, Equal equal) {
  if (set == nullptr) return -1;
  if (text == nullptr) length = 0;
  for (long i = 0; set[i] != nullptr; ++i) {
    if (equal(text, length, set[i], unitLength(set[i]))) return i;
  }
  return -1;
}

// Narrows a view enclosed in { and } to what lies between; 1 when it did.
template <typename View, typename Walk>
unsigned short removeEnclosingBraces(View& v, const Walk& walk) {
  if (isEnclosedInBraces(v.text, v.length, walk) == 0) return 0;
  ++v.text;
  v.length -= 2;
  return 1;
}

// Appends COUNT units of FROM, which may lie in this string's own buffer.
template <typename Str, typename Unit>
unsigned int appendView(Str& s, const Unit* from, unsigned long count) {
  if (from == nullptr || count == 0) return 0;
  const bool inside = s.text != nullptr && from >= s.text && from < s.text + s.capacity;
  const unsigned long offset = inside ? static_cast<unsigned long>(from - s.text) : 0;
  if (ensureCapacity(s, count) != 0) return 1;
  if (inside) from = s.text + offset;
  memmove(s.text + s.length, from, count * sizeof(Unit));
  s.length += count;
  terminate(s);
  return 0;
}

// Makes OUT's text what APPEND(OUT) appends to an empty string, where the
// source may lie in OUT's own buffer.  Growth goes through OUT's resize; on
// failure OUT keeps its text.
template <typename Str, typename Unit, typename Append>
unsigned int rebuild(Str& out, const Unit* from, Append append) {
  const unsigned long old = out.length;
  const bool inside = out.text != nullptr && from >= out.text && from < out.text + out.capacity;
  if (inside) {
    // Appended behind the old text, which is then dropped: the source is
    // read before anything it holds is overwritten.
    if (append(out) != 0) return 1;
    return changeUnits(out, 0, old, static_cast<const Unit*>(nullptr), 0);
  }
  out.length = 0;  // the growth below keeps the buffer's contents
  if (append(out) != 0) {
    out.length = old;
    terminate(out);
    return 1;
  }
  terminate(out);
  return 0;
}

// Writes COUNT units of FROM enclosed in QUOTE (inner quotes doubled) into
// BUFFER of SIZE units, terminated.  1, recording nothing, when it does not
// fit (BUFFER then holds an empty text when SIZE allows).
template <typename Str, typename Unit, typename Walk>
unsigned int copyQuoted(const Unit* from, unsigned long count, Unit* buffer, unsigned long size,
                        Unit quote, const Walk& walk) {
  if (buffer == nullptr || size == 0) return 1;
  buffer[0] = 0;
  if (from == nullptr) count = 0;
  const unsigned long quotes = countQuotes(from, count, quote, walk);
  if (count > size || quotes > size || count + quotes + 3 > size) return 1;
  // The buffer is borrowed, so the append below never grows it.
  Str borrowed;
  borrowed.initializeWithBuffer(buffer, size, 0);
  return appendQuoted(borrowed, from, count, quote, walk);
}

// OUT's text becomes COUNT units of FROM enclosed in QUOTE, inner quotes
// doubled; or FROM without enclosing quotes, doubled ones made one.
template <typename Str, typename Unit, typename Walk>
unsigned int assignQuoted(Str& out, const Unit* from, unsigned long count, Unit quote,
                          const Walk& walk) {
  if (from == nullptr) count = 0;
  return rebuild(out, from, [&](Str& o) { return appendQuoted(o, from, count, quote, walk); });
}
template <typename Str, typename Unit, typename Walk>
unsigned int assignUnquoted(Str& out, const Unit* from, unsigned long count, const Walk& walk) {
  if (from == nullptr) count = 0;
  if (rebuild(out, from, [&](Str& o) { return appendView(o, from, count); }) != 0) return 1;
  removeQuotes(out, walk);
  return 0;
}

// Splits COUNT units of TEXT at line feeds (a carriage return before one
// belongs to the line end) into new strings of type Str appended to LINES.
// A final line without a line feed counts; a text that ends with one gets
// no empty line after it.  MAKE(str, start, len) fills one line.  0, or 1
// with the lines made so far kept in LINES.
template <typename Str, typename Unit, typename Array, typename Make>
unsigned int getLines(const Unit* text, unsigned long count, Array& lines, Make make) {
  if (text == nullptr) return 0;
  unsigned long start = 0;
  while (start < count) {
    unsigned long end = start;
    while (end < count && text[end] != '\n') ++end;
    unsigned long len = end - start;
    if (len > 0 && text[start + len - 1] == '\r') --len;
    Str* line = new Str;
    if (line == nullptr) return 1;  // memory error recorded by the allocator
    if (make(*line, text + start, len) != 0 || lines.addAtIndex(line, lines.count) != 0) {
      delete line;
      return 1;
    }
    start = end + 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Multi-line text

inline bool isBlankUnit(unsigned long u) { return u == ' ' || u == '\t'; }

// Drops every line feed.
template <typename Str>
void removeLineFeeds(Str& s) {
  if (s.text == nullptr) return;
  unsigned long out = 0;
  for (unsigned long i = 0; i < s.length; ++i) {
    if (s.text[i] != '\n') s.text[out++] = s.text[i];
  }
  s.length = out;
  terminate(s);
}

// Turns every tab into one space, so columns no longer depend on tab stops.
template <typename Str>
void removeTabs(Str& s) {
  for (unsigned long i = 0; s.text != nullptr && i < s.length; ++i) {
    if (s.text[i] == '\t') s.text[i] = ' ';
  }
}

// Joins the lines: each line end (CR LF, LF or a lone CR) becomes one space.
template <typename Str>
void removeLineBreaks(Str& s) {
  if (s.text == nullptr) return;
  unsigned long out = 0;
  for (unsigned long i = 0; i < s.length; ++i) {
    const auto u = s.text[i];
    if (u == '\r' && i + 1 < s.length && s.text[i + 1] == '\n') continue;
    s.text[out++] = (u == '\r' || u == '\n') ? ' ' : u;
  }
  s.length = out;
  terminate(s);
}

// Drops every comment line, with its line end: a line whose first
// character after blanks is ';' or '#', as in profile files.
template <typename Str>
void removeComments(Str& s) {
  if (s.text == nullptr) return;
  unsigned long out = 0;
  unsigned long start = 0;
  while (start < s.length) {
    unsigned long end = start;
    while (end < s.length && s.text[end] != '\n') ++end;
    if (end < s.length) ++end;  // the line feed goes with its line
    unsigned long first = start;
    while (first < end && isBlankUnit(s.text[first])) ++first;
    const bool comment = first < end && (s.text[first] == ';' || s.text[first] == '#');
    if (!comment) {
      if (out != start) memmove(s.text + out, s.text + start, (end - start) * sizeof(*s.text));
      out += end - start;
    }
    start = end;
  }
  s.length = out;
  terminate(s);
}

// Breaks every line longer than WIDTH characters (as NEXT steps): at its
// last blank inside the width, which becomes the line feed, or, in a word
// longer than the width, by inserting a line feed after WIDTH characters.
// Width 0 changes nothing.  0, or 1 (a failed insertion) with the breaks
// made so far kept.
template <typename Str, typename Next>
unsigned int insertLineBreaks(Str& s, unsigned long width, Next next) {
  using Unit = std::remove_pointer_t<decltype(s.text)>;
  if (width == 0 || s.text == nullptr) return 0;
  const unsigned long none = ULONG_MAX;
  unsigned long lineStart = 0, lastBlank = none, column = 0;
  unsigned long i = 0;
  while (i < s.length) {
    const Unit u = s.text[i];
    if (u == '\n') {
      lineStart = i + 1;
      lastBlank = none;
      column = 0;
      i = i + 1;
      continue;
    }
    if (column < width) {
      if (isBlankUnit(u) && i > lineStart) lastBlank = i;
      ++column;
      i = next(i);
      continue;
    }
    // The character at I would stand past the width.
    if (isBlankUnit(u)) {
      s.text[i] = '\n';
      continue;  // handled as the line end it now is
    }
    if (lastBlank != none) {
      s.text[lastBlank] = '\n';
      lineStart = lastBlank + 1;
      lastBlank = none;
      column = 0;
      for (unsigned long j = lineStart; j < i; j = next(j)) ++column;
      continue;
    }
    const Unit lineFeed = '\n';
    if (changeUnits(s, i, 0, &lineFeed, 1) != 0) return 1;
    lineStart = i + 1;
    column = 0;
    i = i + 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// In-place rewriting (TqReplaceString, TqReplaceStringW)
//
// The rewriter's view (text, length) is the input not yet read, inside the
// target's buffer; output goes to the front of the same buffer, behind the
// read position.  The target's length is stale until settle.

// Extra units a growth adds beyond what the pending write needs, so a
// rewrite that lengthens many small stretches grows seldom.
constexpr unsigned long kRewriteSlack = 512;

template <typename Rw>
void rewriteStart(Rw& r) {
  r.written = 0;
  r.text = r.target == nullptr ? nullptr : r.target->text;
  r.length = r.target == nullptr || r.target->text == nullptr ? 0 : r.target->length;
}

// Passes N units of input (at most what is left) to the output.
template <typename Rw>
void rewriteCopy(Rw& r, unsigned long n) {
  if (r.target == nullptr || r.text == nullptr) return;
  if (n > r.length) n = r.length;
  auto* out = r.target->text + r.written;
  if (out != r.text && n > 0) memmove(out, r.text, n * sizeof(*r.text));
  r.written += n;
  r.text += n;
  r.length -= n;
}

// Drops N units of input (at most what is left).
template <typename Rw>
void rewriteSkip(Rw& r, unsigned long n) {
  if (r.text == nullptr) return;
  if (n > r.length) n = r.length;
  r.text += n;
  r.length -= n;
}

// Writes LEN units of T to the output.  When they would overtake the
// input, the target grows by what is missing plus the slack and the unread
// input moves to the end of the new buffer.  0, or 1 (memory, or a borrowed
// target) with nothing written.
template <typename Rw, typename Unit>
unsigned int rewritePut(Rw& r, const Unit* t, unsigned long len) {
  if (r.target == nullptr || t == nullptr || len == 0) return 0;
  auto& target = *r.target;
  unsigned long readAt =
      target.text == nullptr ? 0 : static_cast<unsigned long>(r.text - target.text);
  const unsigned long gap = readAt - r.written;
  if (len > gap) {
    const unsigned long missing = len - gap;
    if (missing > ULONG_MAX - kRewriteSlack - 1 - target.capacity) {
      ramAddMemoryError();
      return 1;
    }
    const unsigned long cap = target.capacity + missing + kRewriteSlack + (target.text == nullptr);
    // Every unit up to the end of the input must survive the growth, also
    // through a resize that copies only the text's length.
    const unsigned long oldLength = target.length;
    target.length = readAt + r.length;
    if (target.resize(cap) != 0) {
      target.length = oldLength;
      return 1;
    }
    target.length = oldLength;
    const unsigned long newReadAt = cap - 1 - r.length;
    if (r.length > 0) {
      memmove(target.text + newReadAt, target.text + readAt, r.length * sizeof(Unit));
    }
    readAt = newReadAt;
    r.text = target.text + readAt;
  }
  memcpy(target.text + r.written, t, len * sizeof(Unit));
  r.written += len;
  return 0;
}

// Ends the rewrite: the unread input follows the output, the target's
// length becomes their sum and the text is terminated.  The rewriter is
// then detached.
template <typename Rw>
void rewriteSettle(Rw& r) {
  if (r.target == nullptr) return;
  if (r.target->text != nullptr) {
    rewriteCopy(r, r.length);
    r.target->length = r.written;
    terminate(*r.target);
  }
  r.target = nullptr;
  r.text = nullptr;
  r.length = 0;
}

// ---------------------------------------------------------------------------
// Parameter strings

// Sets or clears the failure bit after an initialize; answers RC.
template <typename Param>
unsigned int settle(Param& p, unsigned int rc) {
  if (rc != 0) {
    p.status |= kParamFailed;
  } else {
    p.status &= static_cast<unsigned char>(~kParamFailed);
  }
  return rc;
}

// A parameter string never keeps a buffer across initialize, and never a
// borrowed one.
template <typename Param>
void restart(Param& p) {
  p.unInitialize();
  p.paramCounter = 0;
}

// Advances the counter and writes the marker for the new number with
// LETTER into BUFFER (16 units), terminated.
template <typename Param, typename Unit>
void buildMatchString(Param& p, Unit* buffer, Unit letter) {
  const unsigned short number = ++p.paramCounter;
  unsigned long n = 0;
  buffer[n++] = '%';
  buffer[n++] = letter;
  // The x keeps the marker of parameter 1 from matching the front of the
  // markers of parameters 10 and above.
  if (number >= 10) buffer[n++] = 'x';
  n += writeDecimal(buffer + n, static_cast<unsigned long>(number));
  buffer[n] = 0;
}

// Takes the next parameter number and replaces its LETTER markers by LEN
// units of T; sets the failure bit when the text cannot grow.
template <typename Param, typename Unit>
unsigned int substitute(Param& p, Unit letter, const Unit* t, unsigned long len) {
  // '%', letter, 'x', up to five digits of a 16-bit counter, NUL.
  Unit marker[16];
  p.buildMatchString(marker, letter);
  if (p.replaceSubString(marker, unitLength(marker), t, len) != 0) {
    p.status |= kParamFailed;
    return 1;
  }
  return 0;
}

template <typename Param, typename Number>
unsigned int substituteDecimal(Param& p, Number value) {
  using Unit = std::remove_pointer_t<decltype(p.text)>;
  Unit digits[kDecimalBufSize];
  const unsigned long n = writeDecimal(digits, value);
  return substitute(p, static_cast<Unit>('d'), digits, n);
}

// Substitutes T enclosed in QUOTE.  The quoted copy is built in a temporary
// TEMP string with exactly one allocation.
template <typename Temp, typename Param, typename Unit, typename Walk>
unsigned int substituteQuoted(Param& p, const Unit* t, Unit quote, const Walk& walk) {
  Temp quoted;
  if (appendQuoted(quoted, t, unitLength(t), quote, walk) != 0) {
    p.status |= kParamFailed;
    return 1;
  }
  return substitute(p, static_cast<Unit>('s'), quoted.text, quoted.length);
}

// The << operators: setParam unless a substitution or the initialisation
// has already failed, so a chain cannot half-apply.
template <typename Param, typename Arg>
Param& streamParam(Param& p, const Arg& arg) {
  if ((p.status & kParamFailed) == 0) p.setParam(arg);
  return p;
}

}  // namespace tqstr

#endif
