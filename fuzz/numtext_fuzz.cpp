// Decimal text to numbers.  The first byte chooses the type (its low three
// bits: the four widths, unsigned and signed) and whether the text is
// counted (bit 3) or NUL-terminated; the rest is the text.  A counted text
// sits in a block of exactly its size, so a read past the count is reported;
// a terminated one ends at its first NUL.  The answer, the value and the
// error recorded are compared with a plain reading: blanks, one sign, digits,
// blanks, and the range of the type.
#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <vector>

#include "tests/support/fuzzsupport.h"
#include "text/convert.h"

namespace {

bool blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the text must give: 0 with the number, or the error number.
struct Expected {
  unsigned short error;
  bool negative;
  unsigned __int128 magnitude;
};

Expected model(const uint8_t* text, size_t length, bool isSigned, unsigned __int128 positiveMax,
               unsigned __int128 negativeMax) {
  size_t i = 0;
  while (i < length && blank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || (isSigned && text[i] == '-'))) negative = text[i++] == '-';
  size_t first = i;
  unsigned __int128 value = 0;
  bool huge = false;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!huge) value = value * 10 + (text[i] - '0');
    if (value > static_cast<unsigned __int128>(UINT64_MAX) * 10) huge = true;
  }
  bool noDigits = i == first;
  while (i < length && blank(text[i])) ++i;
  if (noDigits || i != length) return {TQ_ERR_NOT_A_NUMBER, false, 0};
  if (huge || value > (negative ? negativeMax : positiveMax))
    return {TQ_ERR_NUMBER_TOO_LARGE, false, 0};
  return {0, negative, value};
}

template <typename T>
void check(const uint8_t* body, size_t size, bool counted) {
  using Limits = std::numeric_limits<T>;
  unsigned __int128 positiveMax = static_cast<unsigned __int128>(Limits::max());
  unsigned __int128 negativeMax = Limits::is_signed ? positiveMax + 1 : 0;

  size_t length = size;
  if (!counted) {
    length = 0;
    while (length < size && body[length] != 0) ++length;
  }
  Expected want = model(body, length, Limits::is_signed, positiveMax, negativeMax);

  tqfuzz::ErrorScope errors;
  T value = static_cast<T>(0x5A);
  int rc;
  if (counted) {
    tqfuzz::ExactBuffer text(body, size);
    rc = convert(text.data(), static_cast<unsigned long>(size), &value);
  } else {
    tqfuzz::ExactBuffer text(length + 1);
    for (size_t i = 0; i < length; ++i) text.data()[i] = body[i];
    text.data()[length] = 0;
    rc = convert(text.data(), &value);
  }
  if (want.error != 0) {
    FUZZ_CHECK(rc == 1, "a bad text must fail");
    FUZZ_CHECK(errors.lastNumber() == want.error, "wrong error for a bad text");
    FUZZ_CHECK(value == static_cast<T>(0x5A), "a failure must leave the value alone");
    return;
  }
  FUZZ_CHECK(rc == 0, "a good text must convert");
  FUZZ_CHECK(errors.lastNumber() == 0, "a good text must record nothing");
  __int128 signedValue = want.negative ? -static_cast<__int128>(want.magnitude)
                                       : static_cast<__int128>(want.magnitude);
  FUZZ_CHECK(static_cast<__int128>(value) == signedValue, "converted value differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t choice = data[0];
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  bool counted = (choice & 0x08) != 0;
  switch (choice & 0x07) {
    case 0:
      check<unsigned long>(body, length, counted);
      break;
    case 1:
      check<long>(body, length, counted);
      break;
    case 2:
      check<unsigned int>(body, length, counted);
      break;
    case 3:
      check<int>(body, length, counted);
      break;
    case 4:
      check<unsigned short>(body, length, counted);
      break;
    case 5:
      check<short>(body, length, counted);
      break;
    case 6:
      check<unsigned char>(body, length, counted);
      break;
    default:
      check<signed char>(body, length, counted);
      break;
  }
  return 0;
}
