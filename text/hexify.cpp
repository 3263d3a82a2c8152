// Hexadecimal text to bytes and back.  The patch engine reads byte strings
// from the product description as hexadecimal text, so a bad digit there is
// a user's mistake and is recorded, not asserted.
#include "runtime/tqerror.h"
#include "text/convert.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
// A 64-bit value has at most 16 hexadecimal digits.
const unsigned int kMaxValueDigits = 16;

// Value of a hexadecimal digit, or -1 for any other unit (a UTF-16 unit
// above 0xFF included).
template <typename Unit>
int hexValue(Unit c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes COUNT digits of TEXT pair by pair, handing each byte to PUT in
// order; an odd last digit gives a byte whose low half is 0.  0, or 1 with
// 2708 recorded at the first unit that is not a digit.
template <typename Unit, typename Put>
int decodeHex(const Unit* text, unsigned long count, Put put) {
  for (unsigned long i = 0; i < count; i += 2) {
    int high = hexValue(text[i]);
    int low = i + 1 < count ? hexValue(text[i + 1]) : 0;
    if (high < 0 || low < 0) {
      addError(TQ_ERR_BAD_HEX_DIGIT);
      return 1;
    }
    put(static_cast<unsigned char>((high << 4) | low));
  }
  return 0;
}

// Two digits per byte of SRC into DST.  From the last byte backwards: when
// DST is SRC, byte i is read before its digits overwrite positions 2i and
// 2i+1, which no later (lower) byte needs.
template <typename Unit>
unsigned long encodeHex(Unit* dst, const unsigned char* src, unsigned long count) {
  for (unsigned long i = count; i > 0; --i) {
    unsigned char byte = src[i - 1];
    dst[2 * (i - 1)] = static_cast<Unit>(kHexDigits[byte >> 4]);
    dst[2 * (i - 1) + 1] = static_cast<Unit>(kHexDigits[byte & 0xF]);
  }
  return 2 * count;
}

}  // namespace

int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count) {
  return decodeHex(text, count, [&dst](unsigned char byte) { *dst++ = byte; });
}

int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count,
             unsigned char escape, unsigned long* outLength) {
  unsigned long written = 0;
  int rc = decodeHex(text, count, [&](unsigned char byte) {
    dst[written++] = byte;
    if (byte == escape) dst[written++] = byte;
  });
  if (outLength != nullptr) *outLength = written;
  return rc;
}

int wideDehexify(unsigned char* dst, const unsigned short* text, unsigned long count) {
  return decodeHex(text, count, [&dst](unsigned char byte) { *dst++ = byte; });
}

int dehexifyHuge(unsigned char* dst, const unsigned char* text, unsigned long count) {
  return dehexify(dst, text, count);
}

unsigned int hexify(unsigned char* buffer, unsigned long value, unsigned int minDigits) {
  unsigned int count = 1;
  while (count < kMaxValueDigits && (value >> (4 * count)) != 0) ++count;
  if (count < minDigits) count = minDigits;
  for (unsigned int i = count; i > 0; --i) {
    buffer[i - 1] = static_cast<unsigned char>(kHexDigits[value & 0xF]);
    value >>= 4;
  }
  buffer[count] = 0;
  return count;
}

unsigned long hexify(unsigned char* dst, const unsigned char* src, unsigned long count) {
  return encodeHex(dst, src, count);
}

unsigned long hexifyHuge(unsigned char* dst, const unsigned char* src, unsigned long count) {
  return encodeHex(dst, src, count);
}

unsigned long wideHexify(unsigned short* dst, const unsigned char* src, unsigned long count) {
  return encodeHex(dst, src, count);
}

int isHexString(const unsigned char* text, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    if (hexValue(text[i]) < 0) return 0;
  }
  return 1;
}
