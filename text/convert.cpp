// Decimal text from numbers, in 8-bit bytes or UTF-16 units.  These write
// the parameters of error messages and the message numbers the catalog looks
// up, so they never allocate and never write past the length they are given.
#include "text/convert.h"

#include <limits.h>
#include <string.h>

#include <limits>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"

namespace {

// Every 64-bit value has at most 20 digits; the terminated forms pass this
// larger limit so that any value fits.
const unsigned int kTerminatedMaxLength = 32;

// One group of the 64-bit routine: the largest power of ten below 2^32, so
// that each group's digits come from 32-bit divisions.
const unsigned int kGroup = 1000000000u;
const unsigned int kGroupDigits = 9;

// Number of decimal digits of VALUE (1 for zero), by comparison with the
// powers of ten.
unsigned int digits32(unsigned int value) {
  static const unsigned int kPowers[] = {10u,      100u,      1000u,      10000u,     100000u,
                                         1000000u, 10000000u, 100000000u, 1000000000u};
  unsigned int count = 1;
  for (unsigned int power : kPowers) {
    if (value < power) break;
    ++count;
  }
  return count;
}

// Writes exactly COUNT digits of VALUE ending at BUFFER[COUNT - 1], with
// leading zeros when VALUE is shorter (the inner groups of a 64-bit value).
template <typename Unit>
void putDigits(Unit* buffer, unsigned int count, unsigned int value) {
  for (unsigned int i = count; i > 0; --i) {
    buffer[i - 1] = static_cast<Unit>('0' + value % 10);
    value /= 10;
  }
}

template <typename Unit>
unsigned int convert32(Unit* buffer, unsigned int maxLength, unsigned int value) {
  unsigned int count = digits32(value);
  if (count > maxLength) return 0;
  putDigits(buffer, count, value);
  return count;
}

template <typename Unit>
unsigned int convert64(Unit* buffer, unsigned int maxLength, unsigned long value) {
  if (value <= UINT_MAX) return convert32(buffer, maxLength, static_cast<unsigned int>(value));
  // Split into nine-digit groups, least significant first.  A 64-bit value
  // has at most three: 2 + 9 + 9 digits.
  unsigned int groups[3];
  unsigned int groupCount = 0;
  while (value >= kGroup) {
    groups[groupCount++] = static_cast<unsigned int>(value % kGroup);
    value /= kGroup;
  }
  unsigned int top = static_cast<unsigned int>(value);
  unsigned int topDigits = digits32(top);
  unsigned int count = topDigits + groupCount * kGroupDigits;
  if (count > maxLength) return 0;
  putDigits(buffer, topDigits, top);
  Unit* at = buffer + topDigits;
  while (groupCount > 0) {
    putDigits(at, kGroupDigits, groups[--groupCount]);
    at += kGroupDigits;
  }
  return count;
}

template <typename Unit>
unsigned int convertSigned(Unit* buffer, unsigned int maxLength, long value) {
  if (value >= 0) return convert64(buffer, maxLength, static_cast<unsigned long>(value));
  if (maxLength <= 1) return 0;
  buffer[0] = static_cast<Unit>('-');
  // Negate in unsigned arithmetic so that the smallest value has a magnitude.
  unsigned long magnitude = 0UL - static_cast<unsigned long>(value);
  unsigned int count = convert64(buffer + 1, maxLength - 1, magnitude);
  if (count == 0) return 0;  // the '-' stays; the caller sees 0
  return count + 1;
}

// Text to number.  Only ASCII blanks count as white space here: the counted
// forms must never look past LENGTH, and a multibyte test could.
bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum ScanResult { kScanOk, kScanNotNumber, kScanTooLarge };

// Reads LENGTH bytes of TEXT as blanks, an optional sign, digits, blanks.
// The magnitude may reach POSITIVEMAX, or NEGATIVEMAX after a '-' (taken only
// when MINUSALLOWED).  The syntax is checked to the end before the size, so
// a long text with a stray character is "not a number", not "too large".
ScanResult scanDecimal(const unsigned char* text, unsigned long length, bool minusAllowed,
                       unsigned long positiveMax, unsigned long negativeMax,
                       unsigned long* magnitude, bool* negative) {
  unsigned long i = 0;
  while (i < length && isBlank(text[i])) ++i;
  bool minus = false;
  if (i < length && (text[i] == '+' || (minusAllowed && text[i] == '-'))) {
    minus = text[i] == '-';
    ++i;
  }
  unsigned long firstDigit = i;
  unsigned long value = 0;
  bool overflow = false;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned int digit = text[i] - '0';
    if (value > (ULONG_MAX - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (i == firstDigit) return kScanNotNumber;
  while (i < length && isBlank(text[i])) ++i;
  if (i != length) return kScanNotNumber;
  if (overflow || value > (minus ? negativeMax : positiveMax)) return kScanTooLarge;
  *magnitude = value;
  *negative = minus;
  return kScanOk;
}

// Records NUMBER with the text as parameter.  A counted text gets a
// terminated copy; when even that cannot be had, the record goes without it
// (beside the memory error).
void recordBadNumber(unsigned short number, const unsigned char* text, unsigned long length,
                     bool terminated) {
  if (terminated) {
    addError(number) << text;
    return;
  }
  unsigned char* copy = static_cast<unsigned char*>(ramAlloc(length + 1));
  if (copy == nullptr) {
    addError(number);
    return;
  }
  if (length > 0) memcpy(copy, text, length);
  copy[length] = 0;
  addError(number) << copy;
  ramFreeC(copy);
}

template <typename T>
int textToNumber(const unsigned char* text, unsigned long length, bool terminated, T* value) {
  using Limits = std::numeric_limits<T>;
  const unsigned long positiveMax = static_cast<unsigned long>(Limits::max());
  // The magnitude of the smallest value, worked out without overflowing.
  const unsigned long negativeMax = Limits::is_signed ? positiveMax + 1 : 0;
  unsigned long magnitude = 0;
  bool negative = false;
  switch (scanDecimal(text, length, Limits::is_signed, positiveMax, negativeMax, &magnitude,
                      &negative)) {
    case kScanNotNumber:
      recordBadNumber(TQ_ERR_NOT_A_NUMBER, text, length, terminated);
      return 1;
    case kScanTooLarge:
      recordBadNumber(TQ_ERR_NUMBER_TOO_LARGE, text, length, terminated);
      return 1;
    case kScanOk:
      break;
  }
  if (!negative || magnitude == 0) {
    *value = static_cast<T>(magnitude);
  } else {
    // -(m - 1) - 1 reaches the smallest value without negating it.
    *value = static_cast<T>(-static_cast<long>(magnitude - 1) - 1);
  }
  return 0;
}

template <typename T>
int textToNumber(const unsigned char* text, T* value) {
  unsigned long length = text != nullptr ? strlen(tqCStr(text)) : 0;
  static const unsigned char kEmpty[] = "";
  return textToNumber(text != nullptr ? text : kEmpty, length, true, value);
}

// Writes the digits (and sign) of a value of at most ten digits into a field
// of WIDTH bytes: blanks around, or '*' throughout when they do not fit.
unsigned int fillField(unsigned char* field, unsigned int width, bool negative,
                       unsigned int magnitude, int leftAlign) {
  unsigned char digits[11];
  unsigned int count = 0;
  if (negative) digits[count++] = '-';
  count += convert32(digits + count, 10, magnitude);
  if (count > width) {
    memset(field, '*', width);
    return 0;
  }
  unsigned int pad = width - count;
  unsigned char* at = field;
  if (leftAlign == 0) {
    memset(at, ' ', pad);
    at += pad;
  }
  memcpy(at, digits, count);
  if (leftAlign != 0) memset(at + count, ' ', pad);
  return count;
}

// The UTF-16 digits of VALUE, then every unit written byte-swapped.
template <typename Value>
unsigned int convertSwapped(unsigned short* buffer, unsigned int maxLength, Value value) {
  unsigned int count = convert(buffer, maxLength, value);
  jwUCS2Swap(buffer, buffer, count);
  return count;
}

}  // namespace

unsigned int convert(unsigned char* buffer, unsigned int maxLength, unsigned long value) {
  return convert64(buffer, maxLength, value);
}

unsigned int convert(unsigned char* buffer, unsigned int maxLength, long value) {
  return convertSigned(buffer, maxLength, value);
}

unsigned int convert(unsigned char* buffer, unsigned int maxLength, unsigned int value) {
  return convert32(buffer, maxLength, value);
}

unsigned int convert(unsigned short* buffer, unsigned int maxLength, unsigned long value) {
  return convert64(buffer, maxLength, value);
}

unsigned int convert(unsigned short* buffer, unsigned int maxLength, unsigned int value) {
  return convert32(buffer, maxLength, value);
}

unsigned short convert(unsigned short* buffer, unsigned long value) {
  unsigned int count = convert64(buffer, kTerminatedMaxLength, value);
  buffer[count] = 0;
  return static_cast<unsigned short>(count);
}

unsigned short convert(unsigned char* buffer, long value) {
  unsigned int count = convertSigned(buffer, kTerminatedMaxLength, value);
  buffer[count] = 0;
  return static_cast<unsigned short>(count);
}

unsigned int convert(unsigned char* field, unsigned int width, unsigned int value, int leftAlign) {
  return fillField(field, width, false, value, leftAlign);
}

unsigned int convert(unsigned char* field, unsigned int width, int value, int leftAlign) {
  // Unsigned negation, so that the smallest int has a magnitude too.
  unsigned int magnitude =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  return fillField(field, width, value < 0, magnitude, leftAlign);
}

unsigned int convertUTF16Swap(unsigned short* buffer, unsigned int maxLength, unsigned int value) {
  return convertSwapped(buffer, maxLength, value);
}

unsigned int convertUTF16Swap(unsigned short* buffer, unsigned int maxLength, unsigned long value) {
  return convertSwapped(buffer, maxLength, value);
}

int convert(const unsigned char* text, unsigned long* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, long* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, unsigned int* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, int* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, unsigned short* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, short* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, unsigned char* value) { return textToNumber(text, value); }
int convert(const unsigned char* text, signed char* value) { return textToNumber(text, value); }

int convert(const unsigned char* text, unsigned long length, unsigned long* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, long* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, unsigned int* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, int* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, unsigned short* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, short* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, unsigned char* value) {
  return textToNumber(text, length, false, value);
}
int convert(const unsigned char* text, unsigned long length, signed char* value) {
  return textToNumber(text, length, false, value);
}
