/*
 * Exercises the hexadecimal codecs declared in text/convert.h with GoogleTest. The four decoders
 * share one table of good input and one of bad input through decode(), which dispatches on a
 * Decoder value and, for the escape form, also checks the reported length against what was
 * actually stored. Every output buffer starts filled with kHexGuard, so a test can see exactly how
 * far a call wrote. Each case opens an ErrorListScope before calling and reads the recorded error
 * number from it afterwards, expecting 0 on success and 2708 on a bad digit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/convert.h"

namespace {

using tqtest::ErrorListScope;

// Filler for output buffers; no row in the tables below decodes to 0xEE, so a position still
// holding it was not written by the call.
const unsigned char kHexGuard = 0xEE;

// Lets the tables list byte values as int literals; each value is cut to its low eight bits.
std::vector<unsigned char> bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> v;
  for (int b : values) v.push_back(static_cast<unsigned char>(b));
  return v;
}

// The decoders share their tables: each runs every row.  The escape form
// gets an escape byte that no row decodes to, so it must write what the
// plain form writes and report that many bytes.
enum Decoder { kPlain, kHuge, kWide, kEscape };
const Decoder kDecoders[] = {kPlain, kHuge, kWide, kEscape};
// 0x5A: no row of either shared table decodes to this byte, so the escape form doubles nothing and
// must match the plain form.
const unsigned char kUnusedEscape = 0x5A;

const char* nameOf(Decoder d) {
  switch (d) {
    case kPlain:
      return "dehexify";
    case kHuge:
      return "dehexifyHuge";
    case kWide:
      return "wideDehexify";
    case kEscape:
      return "dehexify with escape";
  }
  return "?";
}

// Runs one decoder on TEXT. The wide form widens each char of TEXT to one 16-bit unit, so every
// row keeps COUNT within the text's length.
int decode(Decoder d, unsigned char* dst, const char* text, unsigned long count) {
  switch (d) {
    case kPlain:
      return dehexify(dst, tqText(text), count);
    case kHuge:
      return dehexifyHuge(dst, tqText(text), count);
    case kWide: {
      std::vector<unsigned short> wide(text, text + std::string(text).size());
      return wideDehexify(dst, wide.data(), count);
    }
    case kEscape: {
      // 999 is no length any row produces, so a call that leaves the length unset fails the check
      // below.
      unsigned long written = 999;
      int rc = dehexify(dst, tqText(text), count, kUnusedEscape, &written);
      // Counts the stored bytes as the leading positions that no longer hold the guard, within the
      // 16-byte buffers every caller passes.
      unsigned long expected = 0;
      while (expected < 16 && dst[expected] != kHexGuard) ++expected;
      EXPECT_EQ(expected, written) << "reported length";
      return rc;
    }
  }
  // Reached only for a value outside the enum.
  return -1;
}

// Row "abc" with count 3: "ab" gives 0xAB and the lone 'c' gives 0xC0; the guards after the
// expected bytes show that nothing more was written.
TEST(Dehexify, DecodesPairsAndOddTail) {
  struct Case {
    const char* text;
    unsigned long count;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"4a6F", 4, bytes({0x4A, 0x6F})},
      {"abc", 3, bytes({0xAB, 0xC0})},  // odd count: last digit is a high half
      {"F", 1, bytes({0xF0})},
      {"0123456789abcdefABCDEF", 22,
       bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF})},
      {"4142zz", 4, bytes({0x41, 0x42})},  // only COUNT characters are read
      {"", 0, bytes({})},
  };
  for (Decoder d : kDecoders)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(nameOf(d)) + " " + c.text);
      ErrorListScope errors;
      // Sixteen bytes is more than the longest row's 11 decoded bytes, so the guards always follow
      // the output.
      std::vector<unsigned char> dst(16, kHexGuard);
      EXPECT_EQ(0, decode(d, dst.data(), c.text, c.count));
      EXPECT_EQ(c.expected,
                std::vector<unsigned char>(dst.begin(), dst.begin() + c.expected.size()));
      for (size_t i = c.expected.size(); i < dst.size(); ++i) ASSERT_EQ(kHexGuard, dst[i]) << i;
      EXPECT_EQ(0, errors.lastNumber());
    }
}

// Row "12x4": the pair "12" is stored as 0x12, then 'x' fails the second pair, so dst[1] keeps the
// guard. Row "1234 " fails on its odd tail, the blank.
TEST(Dehexify, BadDigitRecords2708AndKeepsEarlierBytes) {
  struct Case {
    const char* text;
    unsigned long count;
    std::vector<unsigned char> before;  // bytes written before the bad digit
  } cases[] = {
      {"4g", 2, bytes({})},                                           // bad low half
      {"g4", 2, bytes({})},                                           // bad high half
      {"12x4", 4, bytes({0x12})}, {"1234 ", 5, bytes({0x12, 0x34})},  // bad odd tail
      {"12G4", 4, bytes({0x12})},  // letters past F are no digits
  };
  for (Decoder d : kDecoders)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(nameOf(d)) + " " + c.text);
      ErrorListScope errors;
      std::vector<unsigned char> dst(16, kHexGuard);
      EXPECT_EQ(1, decode(d, dst.data(), c.text, c.count));
      EXPECT_EQ(2708, errors.lastNumber());
      ASSERT_NE(nullptr, errors.list()->getLastError());
      EXPECT_FALSE(errors.list()->getLastError()->isWarning());
      EXPECT_EQ(1u, errors.list()->errorCount);
      EXPECT_EQ(c.before, std::vector<unsigned char>(dst.begin(), dst.begin() + c.before.size()));
      EXPECT_EQ(kHexGuard, dst[c.before.size()]) << "bad pair must not be stored";
    }
}

// Row "4a5c5C" with escape 0x5C: 0x4A once, then each 0x5C twice, five bytes in all, and written
// reports 5.
TEST(Dehexify, EscapeByteIsWrittenTwice) {
  struct Case {
    const char* text;
    unsigned char escape;
    int result;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"4a5c5C", 0x5C, 0, bytes({0x4A, 0x5C, 0x5C, 0x5C, 0x5C})},
      {"5", 0x50, 0, bytes({0x50, 0x50})},  // the odd tail's byte counts too
      {"00ff00", 0x00, 0, bytes({0x00, 0x00, 0xFF, 0x00, 0x00})},
      {"275x", 0x27, 1, bytes({0x27, 0x27})},  // the length so far, on failure too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorListScope errors;
    std::vector<unsigned char> dst(16, kHexGuard);
    unsigned long written = 999;
    EXPECT_EQ(c.result,
              dehexify(dst.data(), tqText(c.text), std::string(c.text).size(), c.escape, &written));
    EXPECT_EQ(c.expected.size(), written);
    EXPECT_EQ(c.expected, std::vector<unsigned char>(dst.begin(), dst.begin() + c.expected.size()));
    EXPECT_EQ(kHexGuard, dst[c.expected.size()]);
    EXPECT_EQ(c.result == 0 ? 0 : 2708, errors.lastNumber());
  }
  // Two bytes exactly: "41" decodes to 0x41, which equals the escape and is therefore stored
  // twice.
  ErrorListScope errors;
  unsigned char one[2];
  EXPECT_EQ(0, dehexify(one, tqText("41"), 2, 0x41, nullptr));  // the length is optional
  EXPECT_EQ(0x41, one[1]);
}

TEST(Dehexify, WideUnitsAboveAByteAreNoDigits) {
  // The low byte of each unit is a digit; the unit itself is not.
  for (unsigned short unit : {0x0134, 0x0141, 0xFF21 /* full-width A */, 0x3000 + '0'}) {
    SCOPED_TRACE(unit);
    ErrorListScope errors;
    unsigned short text[2] = {'4', unit};
    unsigned char dst[2] = {kHexGuard, kHexGuard};
    // '4' is a digit but the second unit is not, so the first pair is never stored and dst[0]
    // keeps the guard.
    EXPECT_EQ(1, wideDehexify(dst, text, 2));
    EXPECT_EQ(2708, errors.lastNumber());
    EXPECT_EQ(kHexGuard, dst[0]);
  }
}

// All 256 byte values give 512 digits from each encoder; the narrow and wide outputs must match
// unit for unit, and the wide text must decode back to the input.
TEST(Hexify, EveryEncoderRoundTripsEveryByte) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> plain(513, kHexGuard);
  std::vector<unsigned char> huge(513, kHexGuard);
  std::vector<unsigned short> wide(513, kHexGuard);
  EXPECT_EQ(512u, hexify(plain.data(), all.data(), all.size()));
  EXPECT_EQ(512u, hexifyHuge(huge.data(), all.data(), all.size()));
  EXPECT_EQ(512u, wideHexify(wide.data(), all.data(), all.size()));
  EXPECT_EQ(plain, huge);
  // plain is widened whole, guard included, so index 512 is compared as well.
  EXPECT_EQ(std::vector<unsigned short>(plain.begin(), plain.end()), wide);
  EXPECT_EQ(kHexGuard, wide[512]);

  ErrorListScope errors;
  std::vector<unsigned char> back(256);
  EXPECT_EQ(0, wideDehexify(back.data(), wide.data(), 512));
  EXPECT_EQ(all, back);
}

TEST(Hexify, BytesRoundTripThroughDehexify) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> hex(512 + 1, kHexGuard);
  EXPECT_EQ(512u, hexify(hex.data(), all.data(), all.size()));
  EXPECT_EQ(kHexGuard, hex[512]);
  // Bytes 0, 1 and 2 give the first six digits; positions 508 to 511 hold bytes 0xFE and 0xFF, in
  // upper case as kHexDigits writes them.
  EXPECT_EQ("000102", std::string(hex.begin(), hex.begin() + 6));
  EXPECT_EQ("FEFF", std::string(hex.end() - 5, hex.end() - 1));
  EXPECT_EQ(1, isHexString(hex.data(), 512));

  ErrorListScope errors;
  std::vector<unsigned char> back(256);
  EXPECT_EQ(0, dehexify(back.data(), hex.data(), 512));
  EXPECT_EQ(all, back);
}

// Four bytes become eight digits in the same array; the guard at position 8 shows the encoder
// stopped at 2 * count.
TEST(Hexify, InPlaceWorksFromTheEnd) {
  unsigned char buffer[9] = {0x00, 0x1F, 0xA0, 0xFF, 0, 0, 0, 0, kHexGuard};
  EXPECT_EQ(8u, hexify(buffer, buffer, 4));
  EXPECT_EQ("001FA0FF", std::string(buffer, buffer + 8));
  EXPECT_EQ(kHexGuard, buffer[8]);
}

// Digits are counted until the rest of the value is zero, at least one, then raised to minDigits:
// 0xFF with 4 gives two digits padded to "00FF". The ULONG_MAX rows assume a 64-bit unsigned long.
TEST(Hexify, ValueWithMinimumDigits) {
  struct Case {
    unsigned long value;
    unsigned int minDigits;
    const char* expected;
  } cases[] = {
      {0UL, 0, "0"},
      {0UL, 4, "0000"},
      {0xFFUL, 4, "00FF"},
      {0xABCUL, 1, "ABC"},
      {0x100000000UL, 0, "100000000"},
      {ULONG_MAX, 0, "FFFFFFFFFFFFFFFF"},
      {ULONG_MAX, 18, "00FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<unsigned char> buffer(24, kHexGuard);
    unsigned int n = hexify(buffer.data(), c.value, c.minDigits);
    EXPECT_EQ(std::string(c.expected).size(), n);
    EXPECT_STREQ(c.expected, tqCStr(buffer.data()));
    // buffer[n] holds the terminating 0; the byte after it must be untouched.
    EXPECT_EQ(kHexGuard, buffer[n + 1]);
  }
}

TEST(Hexify, IsHexStringRejectsAnyOtherByte) {
  EXPECT_EQ(1, isHexString(tqText("09afAF"), 6));
  // Count 0 checks nothing and answers 1.
  EXPECT_EQ(1, isHexString(tqText(""), 0));
  EXPECT_EQ(0, isHexString(tqText("0g"), 2));
  // Only COUNT bytes are checked, so the 'g' at index 1 is never read.
  EXPECT_EQ(1, isHexString(tqText("0g"), 1));
  EXPECT_EQ(0, isHexString(tqText("@"), 1));  // the byte just below 'A'
  EXPECT_EQ(0, isHexString(tqText("/"), 1));  // the byte just below '0'
}

}  // namespace
