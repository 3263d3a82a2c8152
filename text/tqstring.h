// 8-bit strings: views (TqSubString) over text someone else owns, and owned
// strings (TqString) with a buffer they grow exactly as needed.  Operations
// that can fail answer 0 for success and 1 for failure, after recording the
// reason in the calling thread's error list.
#ifndef TQ_TEXT_TQSTRING_H
#define TQ_TEXT_TQSTRING_H

#include "objects/tqobject.h"
#include "text/tqdbcs.h"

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

  // Offset of the first character at or after START whose first byte is C;
  // the length when there is none.
  unsigned long findChar(unsigned short c, unsigned long start) const;
  // Offset of the first exact occurrence of PATTERN at or after START; the
  // length when there is none.
  unsigned long findSubString(const unsigned char* pattern, unsigned long start) const;
  // Case-insensitive order of two views.
  short compare(const TqObject* other) const override;

  unsigned long length;
  unsigned char* text;
  tqCPType cpType;
};

class TqString : public TqSubString {
 public:
  TqString() : capacity(0), ownsBuffer(1) {}
  ~TqString() override;

  unsigned int initialize(const unsigned char* t, tqCPType type = TQ_CP_ANSI);
  unsigned int initialize(const unsigned char* t, unsigned long len, tqCPType type = TQ_CP_ANSI);
  unsigned int initialize(unsigned long capacity, tqCPType type = TQ_CP_ANSI);
  // Borrows BUFFER (CAPACITY bytes, LEN in use): the string never grows or
  // frees it.
  void initializeWithBuffer(unsigned char* buffer, unsigned long capacity, unsigned long len);
  // Adopts BUFFER, a block from the allocation path, which the string frees.
  void initializeTakeBuffer(unsigned char* buffer, unsigned long capacity, unsigned long len);
  void unInitialize();

  unsigned int concat(unsigned char c);
  unsigned int concat(const unsigned char* t);
  unsigned int concat(const unsigned char* t, unsigned long len);
  unsigned int concat(unsigned long value);
  unsigned int concat(long value);

  unsigned int changeBytes(unsigned long position, unsigned long oldLength,
                           const unsigned char* newText, unsigned long newLength);
  unsigned int replaceSubString(const unsigned char* find, const unsigned char* replacement);
  unsigned int replaceSubString(const unsigned char* find, unsigned long findLength,
                                const unsigned char* replacement, unsigned long replacementLength);
  unsigned int replaceSubString(const TqSubString& stretch, const unsigned char* replacement,
                                unsigned long replacementLength);

  // Grows or shrinks the buffer to exactly CAPACITY bytes.  A borrowed
  // buffer cannot grow (error 2716).
  virtual unsigned int resize(unsigned long capacity);

  unsigned long capacity;
  unsigned int ownsBuffer;
};

// Wipes its buffer before releasing it.
class TqStringEx : public TqString {
 public:
  ~TqStringEx() override;
  unsigned int resize(unsigned long capacity) override;
};

#endif
