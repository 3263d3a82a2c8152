// Decimal text from numbers, in 8-bit bytes or UTF-16 units.  These write
// the parameters of error messages and the message numbers the catalog looks
// up, so they never allocate and never write past the length they are given.
#include "text/convert.h"

#include <limits.h>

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
