// UTF-16 strings: views (TqSubStringW) and owned strings (TqStringW) that
// also convert 8-bit text of any kind into UTF-16, through ICU.
#ifndef TQ_TEXT_TQSTRINGW_H
#define TQ_TEXT_TQSTRINGW_H

#include <unicode/ucnv.h>

#include "objects/tqobject.h"
#include "text/tqdbcs.h"

class TqArray;
class TqStringW;

class TqSubStringW : public TqObject {
 public:
  TqSubStringW() : length(0), text(nullptr) {}
  TqSubStringW(const unsigned short* t, unsigned long len)
      : length(len), text(const_cast<unsigned short*>(t)) {}
  explicit TqSubStringW(const unsigned short* t);
  ~TqSubStringW() override = default;

  void initialize(const unsigned short* t, unsigned long len) {
    text = const_cast<unsigned short*>(t);
    length = len;
  }
  // Offset of the first character at or after START that begins with unit
  // C (a surrogate pair counts as one character); the length when there is
  // none, when START is not below the length or when there is no text.
  unsigned long findChar(unsigned short c, unsigned long start) const;
  // Offset of the first exact occurrence of the NUL-terminated PATTERN at or
  // after START, trying character starts only; the length when there is
  // none.  An empty pattern matches nothing.
  unsigned long findSubString(const unsigned short* pattern, unsigned long start) const;
  // The same for a pattern of PATTERNLENGTH units (it may hold NUL units).
  unsigned long findCounted(const unsigned short* pattern, unsigned long patternLength,
                            unsigned long start) const;
  // Case-insensitive order of two views, by code point.
  short compare(const TqObject* other) const override;
  // Number of units equal to C (the half of a pair counts too).
  unsigned long countChar(unsigned short c) const;
  // The first six characters' code points upper-cased as compare does
  // (ICU's simple mapping), each shifted left by three times its index,
  // summed: views that compare equal hash alike.
  unsigned long hash() const;
  // 1 when the view holds any of the bytes {}[](),;?*=!@, else 0.
  unsigned short hasSpecialChars() const;
  // 1 when the view starts with { and ends with }, else 0.
  unsigned short isEnclosedInBraces() const;
  // The view tools of TqSubString, in units: the same contracts.  The
  // case-insensitive set search compares by code point (as compare), and
  // the trim drops trailing ICU white space.
  unsigned short removeEnclosingBracesStr();
  unsigned int copyQuotedStr(unsigned short* buffer, unsigned long size,
                             unsigned short quote) const;
  unsigned int getCopyQuoted(TqStringW& out) const;
  unsigned int getCopyUnquoted(TqStringW& out) const;
  long indexInSet(const unsigned short* const* set) const;
  long indexInSetCi(const unsigned short* const* set) const;
  unsigned long rightBlankTrim();
  // Lines become new TqStringW objects.
  unsigned int getLines(TqArray& lines) const;

  unsigned long length;
  unsigned short* text;
};

// A view of UTF-16 text already in upper case, compared with other views
// by code point, the other side upper-cased (ICU simple mapping).
class TqSubStringUpperW : public TqSubStringW {
 public:
  TqSubStringUpperW() = default;
  TqSubStringUpperW(const unsigned short* upper, unsigned long len) : TqSubStringW(upper, len) {}
  explicit TqSubStringUpperW(const unsigned short* upper) : TqSubStringW(upper) {}
  ~TqSubStringUpperW() override = default;
  // Order of this text and OTHER (a TqSubStringW) upper-cased: -1, 0 or 1.
  short compare(const TqObject* other) const override;
};

class TqStringW : public TqSubStringW {
 public:
  TqStringW() : capacity(0), narrow(nullptr), ownsBuffer(1), wipeOnRelease(0) {}
  ~TqStringW() override;

  // The initialize forms answer 0, or 1 with the reason recorded.  They
  // grow the buffer the string already has (through resize) rather than
  // release it; on a borrowed buffer they therefore fail with
  // TQ_ERR_BORROWED_BUFFER.  After a failed conversion the string holds no
  // buffer.
  //
  // UTF-16 text, NUL-terminated or LEN units (null text: empty).
  unsigned int initialize(const unsigned short* t);
  unsigned int initialize(const unsigned short* t, unsigned long len);
  // LEN bytes of 8-bit text of kind TYPE: TQ_CP_UCS2 takes the bytes as
  // LEN UTF-16 units, TQ_CP_ANSI decodes with the locale (a character the
  // locale cannot decode keeps its bytes as units of the same value; one cut
  // off at the end is dropped), any other kind is read as UTF-8 (invalid
  // UTF-8: TQ_ERR_ICU_FAILURE with the truncation state).
  unsigned int initialize(const unsigned char* t, unsigned long len, tqCPType type);
  // Converts with an open ICU converter; a conversion that is not complete
  // fails without a record (the converter's result is the caller's to read).
  unsigned int initialize(const unsigned char* t, unsigned long len, UConverter* converter);
  // Converts from the code page with that number; a converter whose data is
  // missing records TQ_ERR_ICU_NO_DATA with the number appended to its text.
  unsigned int initialize(const unsigned char* t, unsigned long len, long codePageNumber);
  // Empty string with room for CAPACITY units and a terminator.
  unsigned int initialize(unsigned long capacity);
  // Borrows BUFFER (CAPACITY units, LEN in use): the string never grows or
  // frees it.  An owned buffer held before is released first.
  void initializeWithBuffer(unsigned short* buffer, unsigned long capacity, unsigned long len);
  // Adopts BUFFER, a block from the allocation path, which the string frees.
  void initializeTakeBuffer(unsigned short* buffer, unsigned long capacity, unsigned long len);
  // Releases an owned buffer; text null, length and capacity 0, owning.
  void unInitialize();

  // Appends without writing a terminator; grows to exactly length + added
  // + 1 units when short.  0, or 1 with the text unchanged.
  unsigned int concat(unsigned short unit);
  unsigned int concat(const unsigned short* t, unsigned long len);
  // Each byte becomes the unit of the same value, without conversion.
  unsigned int concat(const unsigned char* t, unsigned long len);
  // Decimal text of the number.
  unsigned int concat(unsigned long value);
  unsigned int concat(long value);

  // Replaces OLDLENGTH units at POSITION by NEWLENGTH units of NEWTEXT (a
  // non-null NEWTEXT with NEWLENGTH 0 is measured up to its terminator).
  // A stretch reaching past the end is cut at the end.  NEWTEXT must not
  // point into this string.  0, or 1 with the text unchanged.
  unsigned int changeChars(unsigned long position, unsigned long oldLength,
                           const unsigned short* newText, unsigned long newLength);
  // Replaces every occurrence of FIND, left to right; inserted text is not
  // searched again.  0, or 1 (memory or borrowed buffer) with the
  // replacements made so far kept.
  unsigned int replaceSubString(const unsigned short* find, const unsigned short* replacement);
  unsigned int replaceSubString(const unsigned short* find, unsigned long findLength,
                                const unsigned short* replacement, unsigned long replacementLength);
  // Replaces STRETCH, a view into this string; a view that does not start
  // inside this string changes nothing and answers 1, recording nothing.
  unsigned int replaceSubString(const TqSubStringW& stretch, const unsigned short* replacement,
                                unsigned long replacementLength);

  // Appends VIEW enclosed in QUOTE, every QUOTE inside it doubled (VIEW may
  // be a view of this string).  0, or 1 with the text unchanged.
  unsigned int addQuotedChars(const TqSubStringW& view, unsigned short quote);
  // Encloses the text in QUOTE, doubling every QUOTE inside it.  0, or 1
  // with the text unchanged.
  unsigned int addQuotes(unsigned short quote);
  // When the text is enclosed in the same unit at both ends, drops the
  // enclosing pair and turns each doubled quote inside into one.
  void removeQuotes();
  // Appends line feeds until the text ends with at least N of them (then
  // terminated).  0, or 1 with the text unchanged.
  unsigned int forceEol(unsigned int n);

  // Multi-line clean-up as TqString's; widths count characters (a
  // surrogate pair is one).
  unsigned int insertLineBreaks(unsigned long width);
  void removeLineBreaks();
  void removeTabs();
  void removeLineFeeds();
  void removeComments();

  // Grows or shrinks the buffer to exactly CAPACITY units (a text longer
  // than that is cut).  A borrowed buffer is never reallocated:
  // TQ_ERR_BORROWED_BUFFER.
  // On failure the buffer and text stay as they were.
  virtual unsigned int resize(unsigned long capacity);

  // 8-bit rendering of the text, held by the string until the next call or
  // its destruction; "Out Of Memory" when no buffer can be had.  With
  // TQ_CP_UTF8 it is UTF-8; otherwise the locale's bytes, "?" for a
  // character the locale cannot write.
  const unsigned char* asCStr(tqCPType type);

  unsigned long capacity;
  unsigned char* narrow;
  unsigned int ownsBuffer;
  // Set by the wiping subclass: every buffer released is zeroed first.
  unsigned char wipeOnRelease;

 protected:
  void releaseBuffer();
  void releaseNarrow();
  // Writes the terminator at the length when the buffer has room for it.
  void terminate();
  unsigned int ensureCapacity(unsigned long added);

 private:
  unsigned int initializeFromLocale(const unsigned char* t, unsigned long len);
  unsigned int initializeFromUtf8(const unsigned char* t, unsigned long len);
};

// Zeroes every buffer it gives up (over its full capacity) and its narrow
// rendering before releasing them; grows by copying into a new block.
class TqStringWEx : public TqStringW {
 public:
  TqStringWEx() { wipeOnRelease = 1; }
  ~TqStringWEx() override;
  unsigned int resize(unsigned long capacity) override;
};

// TqReplaceString over a TqStringW, in units (growth adds 512 units).
class TqReplaceStringW : public TqSubStringW {
 public:
  explicit TqReplaceStringW(TqStringW& target);
  ~TqReplaceStringW() override;
  void copy(unsigned long n);
  void skip(unsigned long n);
  unsigned int put(const unsigned short* t, unsigned long len);
  unsigned int put(unsigned short unit);
  void settle();

  TqStringW* target;
  unsigned long written;
};

#endif
