// 8-bit strings: views (TqSubString) over text someone else owns, and owned
// strings (TqString) with a buffer they grow exactly as needed.  Operations
// that can fail answer 0 for success and 1 for failure, after recording the
// reason in the calling thread's error list.
#ifndef TQ_TEXT_TQSTRING_H
#define TQ_TEXT_TQSTRING_H

#include "objects/tqobject.h"
#include "text/tqdbcs.h"

class TqArray;
class TqString;

class TqSubString : public TqObject {
 public:
  TqSubString() : length(0), text(nullptr), cpType(TQ_CP_ANSI) {}
  TqSubString(const unsigned char* t, unsigned long len, tqCPType type = TQ_CP_ANSI)
      : length(len), text(const_cast<unsigned char*>(t)), cpType(type) {}
  explicit TqSubString(const unsigned char* t, tqCPType type = TQ_CP_ANSI);
  ~TqSubString() override = default;

  void initialize(const unsigned char* t, unsigned long len, tqCPType type = TQ_CP_ANSI) {
    text = const_cast<unsigned char*>(t);
    length = len;
    cpType = type;
  }

  // Offset of the first character at or after START (stepping by whole
  // characters of the view's kind) whose first byte is C (a C above 0xFF
  // never matches); the length when there is none, when START is not below
  // the length or when the view has no text.
  unsigned long findChar(unsigned short c, unsigned long start) const;
  // Offset of the first exact occurrence of the NUL-terminated PATTERN at or
  // after START, trying character starts only; the length when there is
  // none.  An empty pattern matches nothing.
  unsigned long findSubString(const unsigned char* pattern, unsigned long start) const;
  // The same for a pattern of PATTERNLENGTH bytes.
  unsigned long findCounted(const unsigned char* pattern, unsigned long patternLength,
                            unsigned long start) const;
  // Case-insensitive order of two views over their counted bytes.
  short compare(const TqObject* other) const override;
  // Number of characters (of the view's kind) whose first byte is C.
  unsigned long countChar(unsigned char c) const;
  // Sum of the first five bytes, each upper-cased as compare upper-cases a
  // byte (through the locale, as a one-byte text): a cheap bucket key that
  // agrees with the case-insensitive compare, views that compare equal hash
  // alike.
  unsigned long hash() const;
  // 1 when a character of the view is one of {}[](),;?*=!@, else 0.
  unsigned short hasSpecialChars() const;
  // 1 when the view's first character is { and its last is }, else 0 (the
  // second byte of a double-byte character is neither).
  unsigned short isEnclosedInBraces() const;
  // Narrows the view to what lies between enclosing { and }; 1 when it
  // did, 0 (view unchanged) when the view is not so enclosed.
  unsigned short removeEnclosingBracesStr();

  // Quotes are characters of the view's kind: the second byte of a
  // double-byte character is never taken for one, nor doubled.
  // Writes the view enclosed in QUOTE, every QUOTE inside it doubled, into
  // BUFFER of SIZE bytes, terminated.  0, or 1 when it does not fit (BUFFER
  // then holds an empty text when SIZE is at least 1); nothing is recorded.
  unsigned int copyQuotedStr(unsigned char* buffer, unsigned long size, unsigned char quote) const;
  // Makes OUT's text the view enclosed in ' with inner ' doubled; OUT takes
  // the view's kind.  The view may lie in OUT.  0, or 1 with OUT's text
  // unchanged and the reason recorded.
  unsigned int getCopyQuoted(TqString& out) const;
  // Makes OUT's text the view without its enclosing quotes (the same
  // one-byte character at both ends), each doubled quote inside made one; a view not so
  // enclosed is copied as it is.  0, or 1 as getCopyQuoted.
  unsigned int getCopyUnquoted(TqString& out) const;

  // Index of the view's bytes among SET, a null-terminated array of
  // NUL-terminated texts: exactly equal, or equal without regard to case
  // (as compare); -1 when none is.
  long indexInSet(const unsigned char* const* set) const;
  long indexInSetCi(const unsigned char* const* set) const;
  // Shortens the view by its trailing white space (whole characters of its
  // kind); answers the new length.
  unsigned long rightBlankTrim();
  // Splits the view at line feeds (a carriage return before one belongs to
  // the line end) into new TqString objects of the view's kind, appended to
  // LINES; a final line without a line feed counts, and a view ending in
  // one gets no empty line after it.  The array should own its contents
  // (the caller deletes them otherwise).  0, or 1 with the reason recorded
  // and the lines made so far left in LINES.
  unsigned int getLines(TqArray& lines) const;

  unsigned long length;
  unsigned char* text;
  tqCPType cpType;
};

// A view of text already in upper case, compared with other views without
// regard to their case: the other view's single-byte characters are
// upper-cased as strUpper would, double-byte characters compared exactly.
// The upper-casing is done once, by whoever made the text, instead of on
// both sides of every comparison.
class TqSubStringUpper : public TqSubString {
 public:
  TqSubStringUpper() = default;
  TqSubStringUpper(const unsigned char* upper, unsigned long len, tqCPType type = TQ_CP_ANSI)
      : TqSubString(upper, len, type) {}
  explicit TqSubStringUpper(const unsigned char* upper, tqCPType type = TQ_CP_ANSI)
      : TqSubString(upper, type) {}
  ~TqSubStringUpper() override = default;
  // Order of this text and OTHER (a TqSubString) upper-cased: -1, 0 or 1,
  // the shorter first when one is the start of the other.
  short compare(const TqObject* other) const override;
};

class TqString : public TqSubString {
 public:
  TqString() : capacity(0), ownsBuffer(1), wipeOnRelease(0) {}
  ~TqString() override;

  // Copy NUL-terminated text or LEN bytes (null text: empty), or make an
  // empty string with room for CAPACITY bytes and a terminator; the kind is
  // remembered for searches.  They grow the buffer the string already has
  // (through resize) rather than release it, so on a borrowed buffer they
  // fail with TQ_ERR_BORROWED_BUFFER.  0, or 1 with the reason recorded.
  unsigned int initialize(const unsigned char* t, tqCPType type = TQ_CP_ANSI);
  unsigned int initialize(const unsigned char* t, unsigned long len, tqCPType type = TQ_CP_ANSI);
  unsigned int initialize(unsigned long capacity, tqCPType type = TQ_CP_ANSI);
  // Borrows BUFFER (CAPACITY bytes, LEN in use): the string never grows or
  // frees it.  An owned buffer held before is released first.
  void initializeWithBuffer(unsigned char* buffer, unsigned long capacity, unsigned long len);
  // Adopts BUFFER, a block from the allocation path, which the string frees.
  void initializeTakeBuffer(unsigned char* buffer, unsigned long capacity, unsigned long len);
  // Releases an owned buffer; text null, length and capacity 0, owning.
  void unInitialize();

  // Appends without writing a terminator; grows to exactly length + added
  // + 1 bytes when short.  0, or 1 with the text unchanged.
  unsigned int concat(unsigned char c);
  unsigned int concat(const unsigned char* t);
  unsigned int concat(const unsigned char* t, unsigned long len);
  // Decimal text of the number.
  unsigned int concat(unsigned long value);
  unsigned int concat(long value);

  // Replaces OLDLENGTH bytes at POSITION by NEWLENGTH bytes of NEWTEXT (a
  // non-null NEWTEXT with NEWLENGTH 0 is measured up to its terminator).  A
  // stretch reaching past the end is cut at the end.  NEWTEXT must not point
  // into this string.  0, or 1 with the text unchanged.
  unsigned int changeBytes(unsigned long position, unsigned long oldLength,
                           const unsigned char* newText, unsigned long newLength);
  // Replaces every occurrence of FIND, left to right; inserted text is not
  // searched again.  0, or 1 with the replacements made so far kept.
  unsigned int replaceSubString(const unsigned char* find, const unsigned char* replacement);
  unsigned int replaceSubString(const unsigned char* find, unsigned long findLength,
                                const unsigned char* replacement, unsigned long replacementLength);
  // Replaces STRETCH, a view into this string; a view that does not start
  // inside this string changes nothing and answers 1, recording nothing.
  unsigned int replaceSubString(const TqSubString& stretch, const unsigned char* replacement,
                                unsigned long replacementLength);

  // Appends VIEW enclosed in QUOTE, every QUOTE inside it doubled (VIEW may
  // be a view of this string).  0, or 1 with the text unchanged.
  unsigned int addQuotedBytes(const TqSubString& view, unsigned char quote);
  // Encloses the text in QUOTE, doubling every one-byte character QUOTE
  // inside it (not the second byte of a double-byte character).  0, or 1
  // with the text unchanged.
  unsigned int addQuotes(unsigned char quote);
  // When the text's first and last characters are the same one-byte
  // character, drops the enclosing pair and turns each doubled quote inside
  // into one.  Quotes are told by character, as in addQuotes.
  void removeQuotes();
  // Appends line feeds until the text ends with at least N of them (then
  // terminated).  0, or 1 with the text unchanged.
  unsigned int forceEol(unsigned int n);

  // Multi-line clean-up, in place.  insertLineBreaks breaks every line
  // longer than WIDTH characters at its last blank inside the width (the
  // blank becomes the line feed) or, in a longer word, by inserting a line
  // feed after WIDTH characters; width 0 changes nothing; 0, or 1 with the
  // breaks made so far kept.  removeLineBreaks turns each line end (CR LF,
  // LF or CR) into one space; removeTabs turns each tab into one space;
  // removeLineFeeds drops every line feed; removeComments drops each line
  // whose first character after blanks is ; or #, with its line feed.
  unsigned int insertLineBreaks(unsigned long width);
  void removeLineBreaks();
  void removeTabs();
  void removeLineFeeds();
  void removeComments();

  // Grows or shrinks the buffer to exactly CAPACITY bytes (a text longer
  // than that is cut).  A borrowed buffer is never reallocated:
  // TQ_ERR_BORROWED_BUFFER.
  // On failure the buffer and text stay as they were.
  virtual unsigned int resize(unsigned long capacity);

  unsigned long capacity;
  unsigned int ownsBuffer;
  // Set by the wiping subclass: every buffer released is zeroed first.
  unsigned char wipeOnRelease;

 protected:
  void releaseBuffer();
  void terminate();
  unsigned int ensureCapacity(unsigned long added);
};

// Zeroes every buffer it gives up, over its full capacity, before releasing
// it; grows by copying into a new block.
class TqStringEx : public TqString {
 public:
  TqStringEx() { wipeOnRelease = 1; }
  ~TqStringEx() override;
  unsigned int resize(unsigned long capacity) override;
};

// Rewrites a TqString from left to right in its own buffer, without a
// second copy: the view (text, length) is the input not yet read; what is
// written goes to the front of the same buffer, behind the read position.
// When a write would overtake the input the target grows, through its
// resize, by what is missing plus 512 bytes, and the unread input moves to
// the end.  The target's length is stale during the rewrite and is settled
// (output followed by the unread input, terminated) by settle or the
// destructor; the target must outlive the rewriter and not be changed
// meanwhile.
class TqReplaceString : public TqSubString {
 public:
  explicit TqReplaceString(TqString& target);
  ~TqReplaceString() override;
  // Passes N bytes of input (at most what is left) to the output.
  void copy(unsigned long n);
  // Drops N bytes of input (at most what is left).
  void skip(unsigned long n);
  // Writes LEN bytes of T (or the byte C).  0, or 1 with the reason
  // recorded (memory, or TQ_ERR_BORROWED_BUFFER for a borrowed buffer) and
  // nothing written.
  unsigned int put(const unsigned char* t, unsigned long len);
  unsigned int put(unsigned char c);
  void settle();

  TqString* target;
  unsigned long written;
};

#endif
