// UTF-16 strings: views (TqSubStringW) and owned strings (TqStringW) that
// also convert 8-bit text of any kind into UTF-16, through ICU.
#ifndef TQ_TEXT_TQSTRINGW_H
#define TQ_TEXT_TQSTRINGW_H

#include <unicode/ucnv.h>

#include "objects/tqobject.h"
#include "text/tqdbcs.h"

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
  unsigned long findChar(unsigned short c, unsigned long start) const;
  unsigned long findSubString(const unsigned short* pattern, unsigned long start) const;
  short compare(const TqObject* other) const override;

  unsigned long length;
  unsigned short* text;
};

class TqStringW : public TqSubStringW {
 public:
  TqStringW() : capacity(0), narrow(nullptr), ownsBuffer(1) {}
  ~TqStringW() override;

  unsigned int initialize(const unsigned short* t);
  unsigned int initialize(const unsigned short* t, unsigned long len);
  unsigned int initialize(const unsigned char* t, unsigned long len, tqCPType type);
  unsigned int initialize(const unsigned char* t, unsigned long len, UConverter* converter);
  unsigned int initialize(const unsigned char* t, unsigned long len, long codePageNumber);
  unsigned int initialize(unsigned long capacity);
  void initializeWithBuffer(unsigned short* buffer, unsigned long capacity, unsigned long len);
  void initializeTakeBuffer(unsigned short* buffer, unsigned long capacity, unsigned long len);
  void unInitialize();

  unsigned int concat(unsigned short unit);
  unsigned int concat(const unsigned short* t, unsigned long len);
  // Each byte becomes the unit of the same value, without conversion.
  unsigned int concat(const unsigned char* t, unsigned long len);
  unsigned int concat(unsigned long value);
  unsigned int concat(long value);

  unsigned int changeChars(unsigned long position, unsigned long oldLength,
                           const unsigned short* newText, unsigned long newLength);
  unsigned int replaceSubString(const unsigned short* find, const unsigned short* replacement);
  unsigned int replaceSubString(const unsigned short* find, unsigned long findLength,
                                const unsigned short* replacement, unsigned long replacementLength);
  unsigned int replaceSubString(const TqSubStringW& stretch, const unsigned short* replacement,
                                unsigned long replacementLength);

  virtual unsigned int resize(unsigned long capacity);

  // 8-bit rendering of the text, held by the string until the next call or
  // its destruction; "Out Of Memory" when no buffer can be had.
  const unsigned char* asCStr(tqCPType type);

  unsigned long capacity;
  unsigned char* narrow;
  unsigned int ownsBuffer;
};

class TqStringWEx : public TqStringW {
 public:
  ~TqStringWEx() override;
  unsigned int resize(unsigned long capacity) override;
};

#endif
