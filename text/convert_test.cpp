/*
 * Tests for the decimal conversions declared in text/convert.h, checked against what the header
 * promises. Every buffer starts filled with a guard value, and after each call the tests read the
 * written units back as plain text, then check that every unit past them still holds the guard.
 * The text-to-number tests run one table of texts over eight integer types, in both the terminated
 * and the counted form. They work out each expected value or error number from the type's range,
 * and compare it with the error number and parameter text read back through an error-list scope.
 * Those parameter texts come from a message loader that ParameterTexts installs for the length of
 * each test.
 */
#include "text/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"

namespace {

// Buffers are filled with this before each call; every unit past the digits
// must still hold it afterwards, so a write past the maximum length shows.
const unsigned short kGuard = 0xEE;
// Room for the largest maximum length used (32) plus guard units after it, so a call that writes
// up to its maximum instead of stopping at the digits still lands inside the vector and shows up.
const unsigned int kBufferUnits = 40;

// Narrows each unit to a char, so narrow and wide buffers can both be compared with one expected
// string; the digits are ASCII, so nothing is lost.
template <typename Unit>
std::string text(const std::vector<Unit>& buffer, unsigned int count) {
  std::string s;
  for (unsigned int i = 0; i < count; ++i) s += static_cast<char>(buffer[i]);
  return s;
}

// Answers the index of the first unit at or after FROM that no longer holds the guard, or UINT_MAX
// when all of them do; the tests expect UINT_MAX.
template <typename Unit>
unsigned int untouchedFrom(const std::vector<Unit>& buffer, unsigned int from) {
  for (unsigned int i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) return i;
  }
  return UINT_MAX;
}

struct UnsignedCase {
  unsigned long value;
  unsigned int maxLength;
  const char* expected;  // "" when the digits must not fit
};

// Each row sits on a boundary: a digit count (9 and 10 with at most 1 unit), the 32-bit limit, the
// first value past it, and 2^64 - 1 with exactly 20 units and with one unit too few. An empty
// expectation also requires the answer 0 and an untouched buffer.
const UnsignedCase kUnsignedCases[] = {
    {0UL, 1, "0"},
    {0UL, 0, ""},
    {7UL, 32, "7"},
    {9UL, 1, "9"},
    {10UL, 1, ""},
    {10UL, 2, "10"},
    {4294967295UL, 10, "4294967295"},  // largest value of the 32-bit path
    {4294967295UL, 9, ""},
    {4294967296UL, 10, "4294967296"},  // smallest value of the grouped path
    {4294967296UL, 9, ""},
    {1000000000000000000UL, 19, "1000000000000000000"},  // all-zero inner groups
    {1000000000000000001UL, 19, "1000000000000000001"},
    {999999999999999999UL, 18, "999999999999999999"},
    {12345678901234567890UL, 20, "12345678901234567890"},
    {ULONG_MAX, 20, "18446744073709551615"},
    {ULONG_MAX, 19, ""},
    {ULONG_MAX, 32, "18446744073709551615"},
};

// Runs the same rows through the byte and the UTF-16 overloads, because both take an unsigned long
// value and must agree unit for unit.
template <typename Unit>
void checkUnsigned64() {
  for (const UnsignedCase& c : kUnsignedCases) {
    SCOPED_TRACE(std::to_string(c.value) + " max " + std::to_string(c.maxLength));
    std::vector<Unit> buffer(kBufferUnits, kGuard);
    unsigned int n = convert(buffer.data(), c.maxLength, c.value);
    std::string expected = c.expected;
    EXPECT_EQ(expected.size(), n);
    EXPECT_EQ(expected, text(buffer, n));
    EXPECT_EQ(UINT_MAX, untouchedFrom(buffer, n)) << "written past the digits";
  }
}

TEST(ConvertDecimal, Unsigned64BitNarrowAndWide) {
  checkUnsigned64<unsigned char>();
  checkUnsigned64<unsigned short>();
}

// The unsigned int overloads; 100 in two units checks that a third digit is refused, not cut off.
template <typename Unit>
void checkUnsigned32() {
  struct Case {
    unsigned int value;
    unsigned int maxLength;
    const char* expected;
  } cases[] = {
      {0u, 1, "0"},
      {0u, 0, ""},
      {99u, 2, "99"},
      {100u, 2, ""},
      {1000000000u, 10, "1000000000"},
      {UINT_MAX, 10, "4294967295"},
      {UINT_MAX, 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " max " + std::to_string(c.maxLength));
    std::vector<Unit> buffer(kBufferUnits, kGuard);
    unsigned int n = convert(buffer.data(), c.maxLength, c.value);
    std::string expected = c.expected;
    EXPECT_EQ(expected.size(), n);
    EXPECT_EQ(expected, text(buffer, n));
    EXPECT_EQ(UINT_MAX, untouchedFrom(buffer, n));
  }
}

TEST(ConvertDecimal, Unsigned32BitNarrowAndWide) {
  checkUnsigned32<unsigned char>();
  checkUnsigned32<unsigned short>();
}

// The answer and the written text are checked separately: for -123 in three units the answer is 0,
// yet a '-' was already written. The guard check starts after the written text, not after the
// answer.
TEST(ConvertDecimal, SignedValues) {
  struct Case {
    long value;
    unsigned int maxLength;
    unsigned int result;
    const char* written;  // what the buffer holds before the guard bytes
  } cases[] = {
      {0L, 1, 1, "0"},
      {42L, 2, 2, "42"},
      {42L, 1, 0, ""},
      {LONG_MAX, 19, 19, "9223372036854775807"},
      {LONG_MAX, 18, 0, ""},
      {-1L, 2, 2, "-1"},
      {-5L, 1, 0, ""},  // no room for sign and digit: nothing written
      {-5L, 0, 0, ""},
      {-123L, 4, 4, "-123"},
      {-123L, 3, 0, "-"},  // the sign stays although the digits did not fit
      {-4294967296L, 11, 11, "-4294967296"},
      {LONG_MIN, 20, 20, "-9223372036854775808"},
      {LONG_MIN, 19, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " max " + std::to_string(c.maxLength));
    std::vector<unsigned char> buffer(kBufferUnits, kGuard);
    unsigned int n = convert(buffer.data(), c.maxLength, c.value);
    std::string written = c.written;
    EXPECT_EQ(c.result, n);
    EXPECT_EQ(written, text(buffer, static_cast<unsigned int>(written.size())));
    EXPECT_EQ(UINT_MAX, untouchedFrom(buffer, static_cast<unsigned int>(written.size())));
  }
}

// 20 digits plus a terminator fill exactly 21 units, so unit 21, the extra one, must keep its
// guard.
TEST(ConvertDecimal, TerminatedFormsFitTheirTwentyOneUnitBuffer) {
  // The caller's buffer is 21 units; one guard unit follows it.
  std::vector<unsigned short> wide(22, kGuard);
  EXPECT_EQ(20, convert(wide.data(), ULONG_MAX));
  EXPECT_EQ("18446744073709551615", text(wide, 20));
  EXPECT_EQ(0, wide[20]);
  EXPECT_EQ(kGuard, wide[21]);

  std::vector<unsigned short> zero(22, kGuard);
  // 0UL picks the unsigned long form, which writes the single digit and then the terminator.
  EXPECT_EQ(1, convert(zero.data(), 0UL));
  EXPECT_EQ('0', zero[0]);
  EXPECT_EQ(0, zero[1]);
  EXPECT_EQ(kGuard, zero[2]);

  std::vector<unsigned char> narrow(22, kGuard);
  // LONG_MIN gives 20 characters (sign and 19 digits), the longest signed text, so its terminator
  // takes unit 20.
  EXPECT_EQ(20, convert(narrow.data(), LONG_MIN));
  EXPECT_STREQ("-9223372036854775808", tqCStr(narrow.data()));
  EXPECT_EQ(kGuard, narrow[21]);

  std::vector<unsigned char> positive(22, kGuard);
  EXPECT_EQ(19, convert(positive.data(), LONG_MAX));
  EXPECT_STREQ("9223372036854775807", tqCStr(positive.data()));
  EXPECT_EQ(kGuard, positive[20]);
}

// Text to number: one table of texts, run over every width, signed and
// unsigned, terminated and counted.  Each row gives the number the text
// spells (or that it spells none); what each type must answer follows from
// the type's range.
struct NumberText {
  const char* text;
  bool isNumber;       // blanks, one sign, digits, blanks
  bool negative;       // a '-' sign: only the signed forms take it
  // May be longer than 20 digits; magnitudeOf then reports that it does not fit 64 bits.
  const char* digits;  // the magnitude, as digits without leading zeros
};

// Each row is tried with every type, so the pairs around each limit (127/128, -128/-129,
// 65535/65536 and so on) fall inside one type's range and just outside another's.
const NumberText kNumberTexts[] = {
    {"0", true, false, "0"},
    {"  +42 \t\r\n", true, false, "42"},
    {"007", true, false, "7"},
    {"-0", true, true, "0"},
    {"-1", true, true, "1"},
    {"127", true, false, "127"},
    {"128", true, false, "128"},
    {"-128", true, true, "128"},
    {"-129", true, true, "129"},
    {"255", true, false, "255"},
    {"256", true, false, "256"},
    {"32767", true, false, "32767"},
    {"32768", true, false, "32768"},
    {"-32768", true, true, "32768"},
    {"-32769", true, true, "32769"},
    {"65535", true, false, "65535"},
    {"65536", true, false, "65536"},
    {"2147483647", true, false, "2147483647"},
    {"2147483648", true, false, "2147483648"},
    {"-2147483648", true, true, "2147483648"},
    {"-2147483649", true, true, "2147483649"},
    {"4294967295", true, false, "4294967295"},
    {"4294967296", true, false, "4294967296"},
    {"9223372036854775807", true, false, "9223372036854775807"},
    {"9223372036854775808", true, false, "9223372036854775808"},
    {"-9223372036854775808", true, true, "9223372036854775808"},
    {"-9223372036854775809", true, true, "9223372036854775809"},
    {"18446744073709551615", true, false, "18446744073709551615"},
    {"18446744073709551616", true, false, "18446744073709551616"},
    {"000000000000000000000000001", true, false, "1"},
    {"123456789012345678901234567890", true, false, "123456789012345678901234567890"},
    {"", false, false, ""},
    {" \t ", false, false, ""},
    {"+", false, false, ""},
    {"-", false, false, ""},
    {"12a", false, false, ""},
    {"1 2", false, false, ""},
    {"+-1", false, false, ""},
    {"--1", false, false, ""},
    {"- 1", false, false, ""},
    {"0x10", false, false, ""},
    {"1.5", false, false, ""},
    {"1,000", false, false, ""},
    {"\xef\xbc\x91", false, false, ""},  // a full-width digit is not an ASCII digit
    // Syntax is judged before size: a huge text with a stray byte is no number.
    {"99999999999999999999999999x", false, false, ""},
};

// Magnitude of DIGITS when it is at most 2^64 - 1.
bool magnitudeOf(const char* digits, unsigned long* out) {
  // Without leading zeros, more than 20 digits always exceed 2^64 - 1, so there is no need to scan
  // them.
  if (std::strlen(digits) > 20) return false;
  unsigned long value = 0;
  for (const char* p = digits; *p != 0; ++p) {
    unsigned int d = static_cast<unsigned int>(*p - '0');
    // value * 10 + d fits exactly when value <= (ULONG_MAX - d) / 10. For 18446744073709551616 the
    // last step has value 1844674407370955161 and d 6, against a bound of 1844674407370955160, so
    // it reports no fit.
    if (value > (ULONG_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  *out = value;
  return true;
}

// "<parameter>": the record's text shows the text it was given.
int showParameter(unsigned int, unsigned short* buffer, int size) {
  // The tests expect each record's text to be its parameter between angle brackets; size - 1
  // leaves room for the terminator.
  static const char kText[] = "<%s1>";
  int n = 0;
  for (; kText[n] != 0 && n < size - 1; ++n) buffer[n] = static_cast<unsigned short>(kText[n]);
  buffer[n] = 0;
  return n;
}

// Installs the loader for one test only and resets it to null afterwards, so later tests do not
// see these texts.
struct ParameterTexts {
  ParameterTexts() { tqSetMessageLoader(showParameter); }
  ~ParameterTexts() { tqSetMessageLoader(nullptr); }
};

template <typename T>
void expectEveryText(bool counted) {
  using Limits = std::numeric_limits<T>;
  ParameterTexts texts;
  for (const NumberText& row : kNumberTexts) {
    SCOPED_TRACE(std::string(counted ? "counted " : "terminated ") + "\"" + row.text + "\"");
    // Expected: the value, or the error number.
    unsigned short error = 0;
    T expected = 0;
    unsigned long magnitude = 0;
    // An unsigned type refuses any '-' as not a number, "-0" included, before the size of the
    // number matters.
    if (!row.isNumber || (row.negative && !Limits::is_signed)) {
      error = TQ_ERR_NOT_A_NUMBER;
    } else if (!magnitudeOf(row.digits, &magnitude)) {
      error = TQ_ERR_NUMBER_TOO_LARGE;
    } else if (row.negative) {
      // A negative value may reach max + 1 in magnitude: for signed char "-128" fits and "-129" is
      // too large. The value is built from magnitude - 1 so that negating never overflows long.
      unsigned long limit = static_cast<unsigned long>(Limits::max()) + 1;
      if (magnitude > limit)
        error = TQ_ERR_NUMBER_TOO_LARGE;
      else if (magnitude > 0)
        expected = static_cast<T>(-static_cast<long>(magnitude - 1) - 1);
    } else {
      if (magnitude > static_cast<unsigned long>(Limits::max()))
        error = TQ_ERR_NUMBER_TOO_LARGE;
      else
        expected = static_cast<T>(magnitude);
    }

    tqtest::ErrorListScope errors;
    // Counted texts sit in a block with more digits after them, which the
    // count must keep out.
    std::string block = std::string(row.text) + "9";
    // 99 fits every type, so it shows that a failing call left VALUE untouched.
    T value = static_cast<T>(99);
    // The counted form gets the text's length inside a block with a '9' after it: "127" is read
    // from "1279", so reading past the count would give 1279.
    int rc = counted ? convert(tqText(block.c_str()), std::strlen(row.text), &value)
                     : convert(tqText(row.text), &value);
    if (error == 0) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(expected, value);
      EXPECT_EQ(0, errors.lastNumber());
    } else {
      EXPECT_EQ(1, rc);
      EXPECT_EQ(static_cast<T>(99), value);
      EXPECT_EQ(error, errors.lastNumber());
      // The parameter is the counted text alone, without the '9' that follows it in the block.
      EXPECT_EQ(std::string("<") + row.text + ">", errors.lastText());
    }
  }
}

template <typename T>
class ConvertText : public ::testing::Test {};
using NumberTypes = ::testing::Types<unsigned long, long, unsigned int, int, unsigned short, short,
                                     unsigned char, signed char>;
TYPED_TEST_SUITE(ConvertText, NumberTypes);

TYPED_TEST(ConvertText, TerminatedTexts) { expectEveryText<TypeParam>(false); }
TYPED_TEST(ConvertText, CountedTexts) { expectEveryText<TypeParam>(true); }

TEST(ConvertTextCounted, NulInsideCountAndEmptyCount) {
  ParameterTexts texts;
  int value = 5;
  {
    tqtest::ErrorListScope errors;
    // "1\0002" is '1', a NUL and '2'; the NUL counts as a character that is not a digit, and the
    // parameter text stops at it.
    EXPECT_EQ(1, convert(tqText("1\0002"), 3, &value));
    EXPECT_EQ(TQ_ERR_NOT_A_NUMBER, errors.lastNumber());
    EXPECT_EQ("<1>", errors.lastText());  // the parameter ends at the NUL
  }
  {
    tqtest::ErrorListScope errors;
    // A count of 0 is an empty text and so not a number, whatever bytes follow.
    EXPECT_EQ(1, convert(tqText("12"), 0, &value));
    EXPECT_EQ(TQ_ERR_NOT_A_NUMBER, errors.lastNumber());
  }
  {
    tqtest::ErrorListScope errors;
    // A count of 3 covers "12 ", so the trailing blank is allowed and the 'x' after it is never
    // seen.
    EXPECT_EQ(0, convert(tqText("12 x"), 3, &value));
    EXPECT_EQ(12, value);
  }
  tqtest::ErrorListScope errors;
  // A null text is not a number, and value keeps the 12 from the case before.
  EXPECT_EQ(1, convert(static_cast<const unsigned char*>(nullptr), &value));
  EXPECT_EQ(TQ_ERR_NOT_A_NUMBER, errors.lastNumber());
  EXPECT_EQ(12, value);
}

// Fields: the number placed in WIDTH bytes, or '*' throughout.
TEST(ConvertField, AlignmentSignAndOverflow) {
  struct Case {
    long value;  // an int, or an unsigned int when above INT_MAX
    unsigned int width;
    int leftAlign;
    unsigned int result;
    const char* field;
  } cases[] = {
      {42, 5, 0, 2, "   42"},
      {42, 5, 1, 2, "42   "},
      {0, 1, 0, 1, "0"},
      {-7, 4, 0, 2, "  -7"},
      {-7, 4, 1, 2, "-7  "},
      {-7, 1, 0, 0, "*"},
      {12345, 4, 0, 0, "****"},
      {12345, 0, 0, 0, ""},
      {4294967295L, 10, 0, 10, "4294967295"},
      {4294967295L, 12, 1, 10, "4294967295  "},
      {INT_MIN, 11, 0, 11, "-2147483648"},
      {INT_MIN, 10, 0, 0, "**********"},
      {INT_MAX, 10, 0, 10, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
    std::vector<unsigned char> buffer(kBufferUnits, kGuard);
    // Values above INT_MAX pick the unsigned int form; all other values pick the int form.
    unsigned int n =
        c.value > INT_MAX
            ? convert(buffer.data(), c.width, static_cast<unsigned int>(c.value), c.leftAlign)
            : convert(buffer.data(), c.width, static_cast<int>(c.value), c.leftAlign);
    EXPECT_EQ(c.result, n);
    // The whole field is compared, blanks or '*' included, so both the padding and the overflow
    // fill are checked.
    EXPECT_EQ(c.field, text(buffer, c.width));
    EXPECT_EQ(UINT_MAX, untouchedFrom(buffer, c.width));
  }
  // The unsigned form of a value that is an int too.
  std::vector<unsigned char> buffer(kBufferUnits, kGuard);
  EXPECT_EQ(3u, convert(buffer.data(), 4, 123u, 1));
  EXPECT_EQ("123 ", text(buffer, 4));
}

TEST(ConvertUTF16Swap, DigitsWithTheirBytesExchanged) {
  struct Case {
    unsigned long value;
    unsigned int maxLength;
    unsigned int result;
    const char* digits;
  } cases[] = {
      {0, 1, 1, "0"},         {4711, 4, 4, "4711"},
      {4711, 3, 0, ""},       {ULONG_MAX, 20, 20, "18446744073709551615"},
      {ULONG_MAX, 19, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    std::vector<unsigned short> buffer(kBufferUnits, kGuard);
    EXPECT_EQ(c.result, convertUTF16Swap(buffer.data(), c.maxLength, c.value));
    std::string expected = c.digits;
    for (unsigned int i = 0; i < expected.size(); ++i) {
      // A swapped digit has its ASCII code in the high byte: '4' (0x34) reads as 0x3400.
      EXPECT_EQ(static_cast<unsigned short>(expected[i]) << 8, buffer[i]) << i;
    }
    EXPECT_EQ(UINT_MAX, untouchedFrom(buffer, static_cast<unsigned int>(expected.size())));
    // Values that fit 32 bits also go through the unsigned int form, and the whole buffer, guards
    // included, must match the unsigned long result.
    if (c.value <= UINT_MAX) {
      std::vector<unsigned short> narrow(kBufferUnits, kGuard);
      EXPECT_EQ(c.result,
                convertUTF16Swap(narrow.data(), c.maxLength, static_cast<unsigned int>(c.value)));
      EXPECT_EQ(buffer, narrow);
    }
  }
}

}  // namespace
