// Parameter substitution into message texts.  Each setParam takes the next
// parameter number, whatever the parameter's type, and replaces every marker
// of that number and type; a message without such a marker stays as it is
// and the number is used up all the same.  Once a substitution has failed
// (only for lack of memory) bit 0 of status is set and the << operators do
// nothing, so a chain of << on an error record cannot half-apply.  Both
// widths forward to the one algorithm in tqstrfam.h.
#include "text/tqparams.h"

#include "runtime/but.h"
#include "text/tqstrfam.h"

namespace {

// A null text counts as 0 bytes, so callers can pass a null pointer with length 0 instead of
// measuring it.
unsigned long byteLength(const unsigned char* t) { return t == nullptr ? 0 : BUTSTLEN(t); }

}  // namespace

// ---------------------------------------------------------------------------
// TqParamStringW

unsigned int TqParamStringW::settle(unsigned int rc) { return tqstr::settle(*this, rc); }

// Forwards to the shared helper in tqstrfam.h, as the other members of both widths do.
void TqParamStringW::restart() { tqstr::restart(*this); }

// Each initialize form calls restart first, then the base initialize, and returns the base's code
// only after settle has seen it; the other forms keep this order.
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
  // For TQ_CP_UCS2 the bytes are read as UTF-16 units up to a zero unit, and byteLength is skipped
  // because a unit such as 0x0061 holds a zero byte that would cut the text short.
  if (type == TQ_CP_UCS2) {
    return settle(TqStringW::initialize(reinterpret_cast<const unsigned short*>(t)));
  }
  // Any other type is measured in bytes (0 for null) and the count goes to the base together with
  // the type.
  return settle(TqStringW::initialize(t, byteLength(t), type));
}

// The byte count comes from byteLength as above, with the converter in place of a type.
unsigned int TqParamStringW::initialize(const unsigned char* t, UConverter* converter) {
  restart();
  return settle(TqStringW::initialize(t, byteLength(t), converter));
}

// As above, with a code page number in place of a type.
unsigned int TqParamStringW::initialize(const unsigned char* t, long codePageNumber) {
  restart();
  return settle(TqStringW::initialize(t, byteLength(t), codePageNumber));
}

// Capacity form: restart and settle exactly as for the text forms.
unsigned int TqParamStringW::initialize(unsigned long cap) {
  restart();
  return settle(TqStringW::initialize(cap));
}

void TqParamStringW::buildMatchString(unsigned short* buffer, unsigned short letter) {
  tqstr::buildMatchString(*this, buffer, letter);
}

unsigned int TqParamStringW::substitute(unsigned short letter, const unsigned short* t,
                                        unsigned long len) {
  return tqstr::substitute(*this, letter, t, len);
}

// Text parameters use the marker letter 's', with the length in units from tqstr::unitLength.
unsigned int TqParamStringW::setParam(const unsigned short* t) {
  return substitute('s', t, tqstr::unitLength(t));
}

// Unsigned and signed numbers both go through tqstr::substituteDecimal.
unsigned int TqParamStringW::setParam(unsigned long value) {
  return tqstr::substituteDecimal(*this, value);
}

unsigned int TqParamStringW::setParam(long value) { return tqstr::substituteDecimal(*this, value); }

// A view with null text is passed with length 0 whatever its length field holds, so a length is
// never paired with a null pointer.
unsigned int TqParamStringW::setParam(const TqSubStringW& view) {
  return substitute('s', view.text, view.text == nullptr ? 0 : view.length);
}

// The quoting is done by substituteQuoted with the wide text traits, the quote given as one unit.
unsigned int TqParamStringW::setQuotedParam(const unsigned short* t, unsigned short quote) {
  return tqstr::substituteQuoted<TqStringW>(*this, t, quote, tqtext::Wide());
}

// Each << form forwards to tqstr::streamParam and returns the reference it gives back, which lets
// calls chain.
TqParamStringW& TqParamStringW::operator<<(const unsigned short* t) {
  return tqstr::streamParam(*this, t);
}

TqParamStringW& TqParamStringW::operator<<(unsigned long value) {
  return tqstr::streamParam(*this, value);
}

TqParamStringW& TqParamStringW::operator<<(long value) { return tqstr::streamParam(*this, value); }

TqParamStringW& TqParamStringW::operator<<(const TqSubStringW& view) {
  return tqstr::streamParam(*this, view);
}

// ---------------------------------------------------------------------------
// TqParamString: the same over 8-bit text, in bytes.

unsigned int TqParamString::settle(unsigned int rc) { return tqstr::settle(*this, rc); }

void TqParamString::restart() { tqstr::restart(*this); }

// The 8-bit forms follow the wide ones: restart, base initialize, then settle.
unsigned int TqParamString::initialize(const unsigned char* t, tqCPType type) {
  restart();
  return settle(TqString::initialize(t, type));
}

unsigned int TqParamString::initialize(const unsigned char* t, unsigned long len, tqCPType type) {
  restart();
  return settle(TqString::initialize(t, len, type));
}

unsigned int TqParamString::initialize(unsigned long cap, tqCPType type) {
  restart();
  return settle(TqString::initialize(cap, type));
}

void TqParamString::buildMatchString(unsigned char* buffer, unsigned char letter) {
  tqstr::buildMatchString(*this, buffer, letter);
}

unsigned int TqParamString::substitute(unsigned char letter, const unsigned char* t,
                                       unsigned long len) {
  return tqstr::substitute(*this, letter, t, len);
}

// The length is in bytes from byteLength, so a null text substitutes with length 0.
unsigned int TqParamString::setParam(const unsigned char* t) {
  return substitute('s', t, byteLength(t));
}

unsigned int TqParamString::setParam(unsigned long value) {
  return tqstr::substituteDecimal(*this, value);
}

unsigned int TqParamString::setParam(long value) { return tqstr::substituteDecimal(*this, value); }

// As in the wide form, a null view text forces length 0.
unsigned int TqParamString::setParam(const TqSubString& view) {
  return substitute('s', view.text, view.text == nullptr ? 0 : view.length);
}

unsigned int TqParamString::setQuotedParam(const unsigned char* t, unsigned char quote) {
  // The narrow traits are built from this string's cpType, so quoting sees the text in its own
  // code-page type.
  return tqstr::substituteQuoted<TqString>(*this, t, quote, tqtext::Narrow{cpType});
}

TqParamString& TqParamString::operator<<(const unsigned char* t) {
  return tqstr::streamParam(*this, t);
}

TqParamString& TqParamString::operator<<(unsigned long value) {
  return tqstr::streamParam(*this, value);
}

TqParamString& TqParamString::operator<<(long value) { return tqstr::streamParam(*this, value); }

// Same chaining as the wide << forms.
TqParamString& TqParamString::operator<<(const TqSubString& view) {
  return tqstr::streamParam(*this, view);
}
