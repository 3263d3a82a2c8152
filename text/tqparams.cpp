// Parameter substitution into message texts.  Each setParam takes the next
// parameter number, whatever the parameter's type, and replaces every marker
// of that number and type; a message without such a marker stays as it is
// and the number is used up all the same.  Once a substitution has failed
// (only for lack of memory) bit 0 of status is set and the << operators do
// nothing, so a chain of << on an error record cannot half-apply.
#include "text/tqparams.h"

#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/convert.h"

namespace {

constexpr unsigned char kStatusFailed = 0x01;

// Longest decimal form of a 64-bit value and its terminator.
constexpr unsigned int kDecimalBufSize = 21;
// A marker: '%', letter, 'x', up to five digits of a 16-bit counter, NUL.
constexpr unsigned int kMarkerBufSize = 16;

unsigned long unitLength(const unsigned short* t) {
  unsigned long n = 0;
  if (t == nullptr) return 0;
  while (t[n] != 0) ++n;
  return n;
}

unsigned long byteLength(const unsigned char* t) { return t == nullptr ? 0 : BUTSTLEN(t); }

// Writes the marker for parameter NUMBER with LETTER into BUFFER (room for
// kMarkerBufSize), terminated; answers its length.
template <typename Unit>
unsigned long writeMarker(Unit* buffer, Unit letter, unsigned short number) {
  unsigned long n = 0;
  buffer[n++] = '%';
  buffer[n++] = letter;
  // The x keeps the marker of parameter 1 from matching the front of the
  // markers of parameters 10 and above.
  if (number >= 10) buffer[n++] = 'x';
  unsigned char digits[kDecimalBufSize];
  unsigned int count = convert(digits, kDecimalBufSize - 1, static_cast<unsigned long>(number));
  for (unsigned int i = 0; i < count; ++i) buffer[n++] = digits[i];
  buffer[n] = 0;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqParamStringW

unsigned int TqParamStringW::settle(unsigned int rc) {
  if (rc != 0) {
    status |= kStatusFailed;
  } else {
    status &= static_cast<unsigned char>(~kStatusFailed);
  }
  return rc;
}

void TqParamStringW::restart() {
  // A parameter string never keeps a buffer across initialize, and never a
  // borrowed one.
  unInitialize();
  paramCounter = 0;
}

unsigned int TqParamStringW::initialize(const unsigned short* t) {
  restart();
  return settle(TqStringW::initialize(t));
}

unsigned int TqParamStringW::initialize(const unsigned short* t, unsigned long len) {
  restart();
  return settle(TqStringW::initialize(t, len));
}

unsigned int TqParamStringW::initialize(const unsigned char* t, tqCPType type) {
  restart();
  if (type == TQ_CP_UCS2) {
    return settle(TqStringW::initialize(reinterpret_cast<const unsigned short*>(t)));
  }
  return settle(TqStringW::initialize(t, byteLength(t), type));
}

unsigned int TqParamStringW::initialize(const unsigned char* t, UConverter* converter) {
  restart();
  return settle(TqStringW::initialize(t, byteLength(t), converter));
}

unsigned int TqParamStringW::initialize(const unsigned char* t, long codePageNumber) {
  restart();
  return settle(TqStringW::initialize(t, byteLength(t), codePageNumber));
}

unsigned int TqParamStringW::initialize(unsigned long cap) {
  restart();
  return settle(TqStringW::initialize(cap));
}

void TqParamStringW::buildMatchString(unsigned short* buffer, unsigned short letter) {
  ++paramCounter;
  writeMarker<unsigned short>(buffer, letter, paramCounter);
}

unsigned int TqParamStringW::substitute(unsigned short letter, const unsigned short* t,
                                        unsigned long len) {
  unsigned short marker[kMarkerBufSize];
  buildMatchString(marker, letter);
  if (replaceSubString(marker, unitLength(marker), t, len) != 0) {
    status |= kStatusFailed;
    return 1;
  }
  return 0;
}

unsigned int TqParamStringW::setParam(const unsigned short* t) {
  return substitute('s', t, unitLength(t));
}

unsigned int TqParamStringW::setParam(unsigned long value) {
  unsigned short digits[kDecimalBufSize];
  unsigned short n = convert(digits, value);
  return substitute('d', digits, n);
}

unsigned int TqParamStringW::setParam(long value) {
  unsigned char narrowDigits[kDecimalBufSize];
  unsigned short n = convert(narrowDigits, value);
  unsigned short digits[kDecimalBufSize];
  for (unsigned short i = 0; i < n; ++i) digits[i] = narrowDigits[i];
  return substitute('d', digits, n);
}

unsigned int TqParamStringW::setParam(const TqSubStringW& view) {
  return substitute('s', view.text, view.text == nullptr ? 0 : view.length);
}

unsigned int TqParamStringW::setQuotedParam(const unsigned short* t, unsigned short quote) {
  const unsigned long len = unitLength(t);
  unsigned long quotes = 0;
  for (unsigned long i = 0; i < len; ++i) {
    if (t[i] == quote) ++quotes;
  }
  TqStringW quoted;
  if (quoted.initialize(len + quotes + 2) != 0) {
    status |= kStatusFailed;
    return 1;
  }
  // Room was made above, so these appends cannot fail.
  quoted.concat(quote);
  for (unsigned long i = 0; i < len; ++i) {
    quoted.concat(t[i]);
    if (t[i] == quote) quoted.concat(quote);
  }
  quoted.concat(quote);
  return substitute('s', quoted.text, quoted.length);
}

TqParamStringW& TqParamStringW::operator<<(const unsigned short* t) {
  if ((status & kStatusFailed) == 0) setParam(t);
  return *this;
}

TqParamStringW& TqParamStringW::operator<<(unsigned long value) {
  if ((status & kStatusFailed) == 0) setParam(value);
  return *this;
}

TqParamStringW& TqParamStringW::operator<<(long value) {
  if ((status & kStatusFailed) == 0) setParam(value);
  return *this;
}

TqParamStringW& TqParamStringW::operator<<(const TqSubStringW& view) {
  if ((status & kStatusFailed) == 0) setParam(view);
  return *this;
}

// ---------------------------------------------------------------------------
// TqParamString: the same over 8-bit text, in bytes.

unsigned int TqParamString::settle(unsigned int rc) {
  if (rc != 0) {
    status |= kStatusFailed;
  } else {
    status &= static_cast<unsigned char>(~kStatusFailed);
  }
  return rc;
}

void TqParamString::restart() {
  unInitialize();
  paramCounter = 0;
}

unsigned int TqParamString::initialize(const unsigned char* t, tqCPType type) {
  restart();
  return settle(TqString::initialize(t, type));
}

unsigned int TqParamString::initialize(const unsigned char* t, unsigned long len, tqCPType type) {
  restart();
  return settle(TqString::initialize(t, len, type));
}

void TqParamString::buildMatchString(unsigned char* buffer, unsigned char letter) {
  ++paramCounter;
  writeMarker<unsigned char>(buffer, letter, paramCounter);
}

unsigned int TqParamString::substitute(unsigned char letter, const unsigned char* t,
                                       unsigned long len) {
  unsigned char marker[kMarkerBufSize];
  buildMatchString(marker, letter);
  if (replaceSubString(marker, byteLength(marker), t, len) != 0) {
    status |= kStatusFailed;
    return 1;
  }
  return 0;
}

unsigned int TqParamString::setParam(const unsigned char* t) {
  return substitute('s', t, byteLength(t));
}

unsigned int TqParamString::setParam(unsigned long value) {
  unsigned char digits[kDecimalBufSize];
  unsigned int n = convert(digits, kDecimalBufSize - 1, value);
  return substitute('d', digits, n);
}

unsigned int TqParamString::setParam(long value) {
  unsigned char digits[kDecimalBufSize];
  unsigned int n = convert(digits, kDecimalBufSize - 1, value);
  return substitute('d', digits, n);
}

unsigned int TqParamString::setParam(const TqSubString& view) {
  return substitute('s', view.text, view.text == nullptr ? 0 : view.length);
}

unsigned int TqParamString::setQuotedParam(const unsigned char* t, unsigned char quote) {
  const unsigned long len = byteLength(t);
  unsigned long quotes = 0;
  for (unsigned long i = 0; i < len; ++i) {
    if (t[i] == quote) ++quotes;
  }
  TqString quoted;
  if (quoted.initialize(len + quotes + 2, cpType) != 0) {
    status |= kStatusFailed;
    return 1;
  }
  // Room was made above, so these appends cannot fail.
  quoted.concat(quote);
  for (unsigned long i = 0; i < len; ++i) {
    quoted.concat(t[i]);
    if (t[i] == quote) quoted.concat(quote);
  }
  quoted.concat(quote);
  return substitute('s', quoted.text, quoted.length);
}

TqParamString& TqParamString::operator<<(const unsigned char* t) {
  if ((status & kStatusFailed) == 0) setParam(t);
  return *this;
}

TqParamString& TqParamString::operator<<(unsigned long value) {
  if ((status & kStatusFailed) == 0) setParam(value);
  return *this;
}

TqParamString& TqParamString::operator<<(long value) {
  if ((status & kStatusFailed) == 0) setParam(value);
  return *this;
}

TqParamString& TqParamString::operator<<(const TqSubString& view) {
  if ((status & kStatusFailed) == 0) setParam(view);
  return *this;
}
