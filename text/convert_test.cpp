#include "text/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Buffers are filled with this before each call; every unit past the digits
// must still hold it afterwards, so a write past the maximum length shows.
const unsigned short kGuard = 0xEE;
const unsigned int kBufferUnits = 40;

template <typename Unit>
std::string text(const std::vector<Unit>& buffer, unsigned int count) {
  std::string s;
  for (unsigned int i = 0; i < count; ++i) s += static_cast<char>(buffer[i]);
  return s;
}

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

TEST(ConvertDecimal, TerminatedFormsFitTheirTwentyOneUnitBuffer) {
  // The caller's buffer is 21 units; one guard unit follows it.
  std::vector<unsigned short> wide(22, kGuard);
  EXPECT_EQ(20, convert(wide.data(), ULONG_MAX));
  EXPECT_EQ("18446744073709551615", text(wide, 20));
  EXPECT_EQ(0, wide[20]);
  EXPECT_EQ(kGuard, wide[21]);

  std::vector<unsigned short> zero(22, kGuard);
  EXPECT_EQ(1, convert(zero.data(), 0UL));
  EXPECT_EQ('0', zero[0]);
  EXPECT_EQ(0, zero[1]);
  EXPECT_EQ(kGuard, zero[2]);

  std::vector<unsigned char> narrow(22, kGuard);
  EXPECT_EQ(20, convert(narrow.data(), LONG_MIN));
  EXPECT_STREQ("-9223372036854775808", reinterpret_cast<const char*>(narrow.data()));
  EXPECT_EQ(kGuard, narrow[21]);

  std::vector<unsigned char> positive(22, kGuard);
  EXPECT_EQ(19, convert(positive.data(), LONG_MAX));
  EXPECT_STREQ("9223372036854775807", reinterpret_cast<const char*>(positive.data()));
  EXPECT_EQ(kGuard, positive[20]);
}

}  // namespace
