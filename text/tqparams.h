// Message texts with numbered parameter markers: a percent sign, s (text) or
// d (number), an x from parameter 10 on, and the number (%s1, %d2, %sx10).
// Parameters are numbered by the order of the calls, whatever their type.
#ifndef TQ_TEXT_TQPARAMS_H
#define TQ_TEXT_TQPARAMS_H

#include "text/tqstring.h"
#include "text/tqstringw.h"

class TqParamStringW : public TqStringW {
 public:
  TqParamStringW() : paramCounter(0), status(0) {}
  ~TqParamStringW() override = default;

  // Release the current buffer, reset the counter and initialise as
  // TqStringW; bit 0 of status tells a failure.  Answer 1 on failure.
  unsigned int initialize(const unsigned short* t);
  unsigned int initialize(const unsigned short* t, unsigned long len);
  unsigned int initialize(const unsigned char* t, tqCPType type);
  unsigned int initialize(const unsigned char* t, UConverter* converter);
  unsigned int initialize(const unsigned char* t, long codePageNumber);
  unsigned int initialize(unsigned long capacity);

  // Substitute the next parameter: text (letter s), number in decimal
  // (letter d), view (letter s).  0, or 1 with bit 0 of status set when the
  // text could not grow.
  unsigned int setParam(const unsigned short* t);
  unsigned int setParam(unsigned long value);
  unsigned int setParam(long value);
  unsigned int setParam(const TqSubStringW& view);
  // Substitute T enclosed in QUOTE, every QUOTE inside it doubled.
  unsigned int setQuotedParam(const unsigned short* t, unsigned short quote);
  // Advances the counter and writes the marker for it (with LETTER s or d)
  // into BUFFER, terminated; BUFFER holds at least 16 units.
  void buildMatchString(unsigned short* buffer, unsigned short letter);

  // setParam unless a substitution or the initialisation has failed.
  TqParamStringW& operator<<(const unsigned short* t);
  TqParamStringW& operator<<(unsigned long value);
  TqParamStringW& operator<<(long value);
  TqParamStringW& operator<<(const TqSubStringW& view);

  unsigned short paramCounter;
  unsigned char status;

 private:
  void restart();
  // Sets or clears bit 0 of status after an initialize; answers RC.
  unsigned int settle(unsigned int rc);
  // Takes the next parameter number and replaces its LETTER markers by LEN
  // units of T.  0, or 1 with bit 0 of status set.
  unsigned int substitute(unsigned short letter, const unsigned short* t, unsigned long len);
};

class TqParamString : public TqString {
 public:
  TqParamString() : paramCounter(0), status(0) {}
  ~TqParamString() override = default;

  unsigned int initialize(const unsigned char* t, tqCPType type = TQ_CP_ANSI);
  unsigned int initialize(const unsigned char* t, unsigned long len, tqCPType type = TQ_CP_ANSI);
  // An empty text with room for CAPACITY bytes and a terminator.
  unsigned int initialize(unsigned long capacity, tqCPType type = TQ_CP_ANSI);

  unsigned int setParam(const unsigned char* t);
  unsigned int setParam(unsigned long value);
  unsigned int setParam(long value);
  unsigned int setParam(const TqSubString& view);
  unsigned int setQuotedParam(const unsigned char* t, unsigned char quote);
  void buildMatchString(unsigned char* buffer, unsigned char letter);

  TqParamString& operator<<(const unsigned char* t);
  TqParamString& operator<<(unsigned long value);
  TqParamString& operator<<(long value);
  TqParamString& operator<<(const TqSubString& view);

  unsigned short paramCounter;
  unsigned char status;

 private:
  void restart();
  unsigned int settle(unsigned int rc);
  unsigned int substitute(unsigned char letter, const unsigned char* t, unsigned long len);
};

#endif
