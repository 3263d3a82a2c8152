// 8-bit views and owned 8-bit strings.  Searches step by whole characters of
// the text's kind, so a match never starts inside a double-byte character.
// The algorithms shared with the UTF-16 family live in tqstrfam.h; what is
// left here is the stepping over the text's kind and the 8-bit hash.
#include "text/tqstring.h"

#include "objects/tqarray.h"
#include "runtime/but.h"
#include "text/strcore.h"
#include "text/strfuncs.h"
#include "text/tqstrfam.h"

namespace {

using tqtext::upperByte;

// A null text measures 0 bytes, so every NUL-terminated overload below treats a null argument as
// empty.
unsigned long byteLength(const unsigned char* t) { return t == nullptr ? 0 : BUTSTLEN(t); }

// Steps from the character at I to the next one of the view's kind, by at
// least one byte and never past the view's length: the lead-byte rule is not
// asked about the view's last byte, whose partner would lie past its end.
struct CharStep {
  const TqSubString* view;
  // Builds a fresh Narrow from the view's kind on each call and reads the view through the
  // pointer, so a step follows the current text and length even when the operation it serves
  // changes them.
  unsigned long operator()(unsigned long i) const {
    return tqtext::Narrow{view->cpType}.next(view->text, i, view->length);
  }
};

// Unlike CharStep, this captures only the kind, not the view, so the callee supplies the text and
// bounds itself.
tqtext::Narrow walkerOf(const TqSubString& view) { return tqtext::Narrow{view.cpType}; }

bool equalExact(const unsigned char* a, unsigned long na, const unsigned char* b,
                unsigned long nb) {
  // Lengths must match first; the na == 0 case answers equal without calling memcmp, so two empty
  // texts with null pointers compare equal.
  return na == nb && (na == 0 || memcmp(a, b, na) == 0);
}

bool equalCi(const unsigned char* a, unsigned long na, const unsigned char* b, unsigned long nb) {
  // Delegates to the same case-insensitive compare used by TqSubString::compare, so indexInSetCi
  // and compare agree on what is equal.
  return strCompareCi(a, na, b, nb) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqSubString

TqSubString::TqSubString(const unsigned char* t, tqCPType type)
    : length(byteLength(t)), text(const_cast<unsigned char*>(t)), cpType(type) {}

unsigned long TqSubString::findChar(unsigned short c, unsigned long start) const {
  // A value above 0xFF cannot be a byte of this text, so it answers the length, meaning not found.
  if (c > 0xFF) return length;
  return tqstr::findChar(text, length, c, start, CharStep{this});
}

unsigned long TqSubString::findSubString(const unsigned char* pattern, unsigned long start) const {
  // The pattern is measured here; a null pattern has length 0, which the header says matches
  // nothing.
  return findCounted(pattern, byteLength(pattern), start);
}

unsigned long TqSubString::findCounted(const unsigned char* pattern, unsigned long patternLength,
                                       unsigned long start) const {
  return tqstr::findCounted(text, length, pattern, patternLength, start, CharStep{this});
}

short TqSubString::compare(const TqObject* other) const {
  // OTHER is assumed to be a TqSubString; a null text on either side counts as length 0, whatever
  // length it holds.
  const TqSubString* o = static_cast<const TqSubString*>(other);
  return strCompareCi(text, text == nullptr ? 0 : length, o->text,
                      o->text == nullptr ? 0 : o->length);
}

unsigned long TqSubString::countChar(unsigned char c) const {
  unsigned long count = 0;
  // Each match restarts the search one byte past it; the loop ends when findChar answers the
  // length. For "a,b,c" and ',' it finds 1 and 3, then 5 ends it, giving 2.
  for (unsigned long i = findChar(c, 0); i < length; i = findChar(c, i + 1)) ++count;
  return count;
}

unsigned long TqSubString::hash() const {
  // Each byte folded as compare folds a byte that differs (a one-byte text
  // through the locale's upper case, so a Latin-1 locale folds its accented
  // letters too); the bytes of a double-byte character, which compare
  // matches exactly, are then folded alike on both sides.
  unsigned long sum = 0;
  // Only the first five bytes count: "abcdefg" and "ABCDE" hash alike, since in a locale where 'a'
  // upper-cases to 'A' both sum to 65+66+67+68+69 = 335.
  for (unsigned long i = 0; text != nullptr && i < length && i < 5; ++i) sum += upperByte(text[i]);
  return sum;
}

unsigned short TqSubString::hasSpecialChars() const {
  return tqstr::hasSpecialChars(text, length, CharStep{this});
}

unsigned short TqSubString::isEnclosedInBraces() const {
  return tqstr::isEnclosedInBraces(text, length, walkerOf(*this));
}

unsigned short TqSubString::removeEnclosingBracesStr() {
  return tqstr::removeEnclosingBraces(*this, walkerOf(*this));
}

unsigned int TqSubString::copyQuotedStr(unsigned char* buffer, unsigned long size,
                                        unsigned char quote) const {
  return tqstr::copyQuoted<TqString>(text, length, buffer, size, quote, walkerOf(*this));
}

unsigned int TqSubString::getCopyQuoted(TqString& out) const {
  // The fixed quote is the apostrophe; the kind is copied to OUT only after success, so a failure
  // leaves OUT as it was.
  if (tqstr::assignQuoted(out, text, length, static_cast<unsigned char>('\''), walkerOf(*this)) !=
      0) {
    return 1;
  }
  out.cpType = cpType;
  return 0;
}

unsigned int TqSubString::getCopyUnquoted(TqString& out) const {
  // As in getCopyQuoted, OUT's kind is changed only when the copy succeeded.
  if (tqstr::assignUnquoted(out, text, length, walkerOf(*this)) != 0) return 1;
  out.cpType = cpType;
  return 0;
}

long TqSubString::indexInSet(const unsigned char* const* set) const {
  return tqstr::indexInSet(text, length, set, equalExact);
}

long TqSubString::indexInSetCi(const unsigned char* const* set) const {
  return tqstr::indexInSet(text, length, set, equalCi);
}

unsigned long TqSubString::rightBlankTrim() {
  // A view without text keeps its length; otherwise the trimmed length replaces it.
  if (text != nullptr) length = strRightTrim(text, length, cpType);
  return length;
}

unsigned int TqSubString::getLines(TqArray& lines) const {
  // The kind is copied into the lambda so every line made gets the view's kind; a failing
  // initialize stops getLines with 1.
  const tqCPType type = cpType;
  return tqstr::getLines<TqString>(text, length, lines,
                                   [type](TqString& line, const unsigned char* t, unsigned long n) {
                                     return line.initialize(t, n, type);
                                   });
}

// ---------------------------------------------------------------------------
// TqSubStringUpper

short TqSubStringUpper::compare(const TqObject* other) const {
  const TqSubString* o = static_cast<const TqSubString*>(other);
  // Null texts count as empty, as in TqSubString::compare; only the first common bytes are walked
  // byte by byte.
  const unsigned long na = text == nullptr ? 0 : length;
  const unsigned long nb = o->text == nullptr ? 0 : o->length;
  const unsigned long common = na < nb ? na : nb;
  unsigned long i = 0;
  while (i < common) {
    // A double-byte character of the other text is compared exactly; a
    // lead byte whose second byte lies past the common length goes alone.
    if (common - i >= 2 && tqIsLeadByte(o->text + i)) {
      for (int k = 0; k < 2; ++k, ++i) {
        if (text[i] != o->text[i]) return text[i] > o->text[i] ? 1 : -1;
      }
      continue;
    }
    // An equal byte is kept as is; only a differing byte of the other text is upper-cased. For
    // this 'A' and other 'a', b becomes 'A' and they match.
    const unsigned char b = text[i] == o->text[i] ? o->text[i] : upperByte(o->text[i]);
    if (text[i] != b) return text[i] > b ? 1 : -1;
    ++i;
  }
  // When all common bytes match, the shorter text orders first: "AB" against "ABC" answers -1.
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

// ---------------------------------------------------------------------------
// TqString

TqString::~TqString() { releaseBuffer(); }

void TqString::releaseBuffer() { tqstr::releaseBuffer(*this); }

void TqString::terminate() { tqstr::terminate(*this); }

unsigned int TqString::ensureCapacity(unsigned long added) {
  // Growing may reallocate, so callers must not keep text pointers across this call.
  return tqstr::ensureCapacity(*this, added);
}

unsigned int TqString::initialize(const unsigned char* t, tqCPType type) {
  return initialize(t, byteLength(t), type);
}

unsigned int TqString::initialize(const unsigned char* t, unsigned long len, tqCPType type) {
  // The kind is set only after the copy succeeds, so a failed initialize leaves the old kind with
  // the old text.
  if (tqstr::initializeUnits(*this, t, len) != 0) return 1;
  cpType = type;
  return 0;
}

unsigned int TqString::initialize(unsigned long cap, tqCPType type) {
  if (tqstr::initializeCapacity(*this, cap) != 0) return 1;
  cpType = type;
  return 0;
}

void TqString::initializeWithBuffer(unsigned char* buffer, unsigned long cap, unsigned long len) {
  // The final 0 marks the buffer as borrowed; initializeTakeBuffer passes 1 so the string frees
  // it.
  tqstr::holdBuffer(*this, buffer, cap, len, 0);
}

void TqString::initializeTakeBuffer(unsigned char* buffer, unsigned long cap, unsigned long len) {
  tqstr::holdBuffer(*this, buffer, cap, len, 1);
}

// Leaves the string as the default constructor made it, owning and empty, ready for another
// initialize.
void TqString::unInitialize() { releaseBuffer(); }

unsigned int TqString::concat(unsigned char c) { return tqstr::concatUnit(*this, c); }

// A null T appends nothing, through the counted overload with length 0.
unsigned int TqString::concat(const unsigned char* t) { return concat(t, byteLength(t)); }

unsigned int TqString::concat(const unsigned char* t, unsigned long len) {
  return tqstr::concatUnits(*this, t, len);
}

unsigned int TqString::concat(unsigned long value) { return tqstr::concatDecimal(*this, value); }

unsigned int TqString::concat(long value) { return tqstr::concatDecimal(*this, value); }

unsigned int TqString::changeBytes(unsigned long position, unsigned long oldLength,
                                   const unsigned char* newText, unsigned long newLength) {
  return tqstr::changeUnits(*this, position, oldLength, newText, newLength);
}

unsigned int TqString::replaceSubString(const unsigned char* find,
                                        const unsigned char* replacement) {
  // Both texts are measured to their terminators; a null find has length 0.
  return replaceSubString(find, byteLength(find), replacement, byteLength(replacement));
}

unsigned int TqString::replaceSubString(const unsigned char* find, unsigned long findLength,
                                        const unsigned char* replacement,
                                        unsigned long replacementLength) {
  return tqstr::replaceAll(*this, find, findLength, replacement, replacementLength);
}

unsigned int TqString::replaceSubString(const TqSubString& stretch,
                                        const unsigned char* replacement,
                                        unsigned long replacementLength) {
  // STRETCH must be a view into this string's buffer; the header says any other view changes
  // nothing.
  return tqstr::replaceStretch(*this, stretch, replacement, replacementLength);
}

unsigned int TqString::addQuotedBytes(const TqSubString& view, unsigned char quote) {
  // Quotes are stepped by VIEW's kind, not this string's, so a view of another kind is quoted by
  // its own rules.
  return tqstr::appendQuoted(*this, view.text, view.length, quote, walkerOf(view));
}

unsigned int TqString::addQuotes(unsigned char quote) {
  return tqstr::addQuotes(*this, quote, walkerOf(*this));
}

void TqString::removeQuotes() { tqstr::removeQuotes(*this, walkerOf(*this)); }

unsigned int TqString::forceEol(unsigned int n) { return tqstr::forceEol(*this, n); }

unsigned int TqString::insertLineBreaks(unsigned long width) {
  // CharStep holds this string, so the widths are counted in characters of its kind as the text
  // grows with inserted line feeds.
  return tqstr::insertLineBreaks(*this, width, CharStep{this});
}

void TqString::removeLineBreaks() { tqstr::removeLineBreaks(*this); }

void TqString::removeTabs() { tqstr::removeTabs(*this); }

void TqString::removeLineFeeds() { tqstr::removeLineFeeds(*this); }

void TqString::removeComments() { tqstr::removeComments(*this); }

unsigned int TqString::resize(unsigned long cap) { return tqstr::resizeInPlace(*this, cap); }

// ---------------------------------------------------------------------------
// TqStringEx

TqStringEx::~TqStringEx() {
  // The base destructor releases the buffer; wiping is switched on for it.
  wipeOnRelease = 1;
}

unsigned int TqStringEx::resize(unsigned long cap) {
  // The callback calls TqString::resize by name, not virtually, so the wiping resize reaches the
  // base growth without calling itself again.
  return tqstr::resizeWiping(*this, cap, [this](unsigned long c) { return TqString::resize(c); });
}

// ---------------------------------------------------------------------------
// TqReplaceString

TqReplaceString::TqReplaceString(TqString& t) : TqSubString(), target(&t), written(0) {
  // The view takes the target's kind before rewriteStart begins the rewrite, so searches over the
  // unread input step by the target's characters.
  cpType = t.cpType;
  tqstr::rewriteStart(*this);
}

// Settling here leaves the target's length and terminator right even when no one called settle.
TqReplaceString::~TqReplaceString() { settle(); }

void TqReplaceString::copy(unsigned long n) { tqstr::rewriteCopy(*this, n); }

void TqReplaceString::skip(unsigned long n) { tqstr::rewriteSkip(*this, n); }

unsigned int TqReplaceString::put(const unsigned char* t, unsigned long len) {
  return tqstr::rewritePut(*this, t, len);
}

// The byte is passed by address as a one-byte text, so both put overloads share the same growth
// and failure path.
unsigned int TqReplaceString::put(unsigned char c) { return tqstr::rewritePut(*this, &c, 1); }

void TqReplaceString::settle() { tqstr::rewriteSettle(*this); }
