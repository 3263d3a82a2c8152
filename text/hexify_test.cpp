#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "text/convert.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::uc;

const unsigned char kGuard = 0xEE;

std::vector<unsigned char> bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> v;
  for (int b : values) v.push_back(static_cast<unsigned char>(b));
  return v;
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorListScope errors;
    std::vector<unsigned char> dst(16, kGuard);
    EXPECT_EQ(0, dehexify(dst.data(), uc(c.text), c.count));
    EXPECT_EQ(c.expected, std::vector<unsigned char>(dst.begin(), dst.begin() + c.expected.size()));
    for (size_t i = c.expected.size(); i < dst.size(); ++i) ASSERT_EQ(kGuard, dst[i]) << i;
    EXPECT_EQ(0, errors.lastNumber());
  }
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorListScope errors;
    std::vector<unsigned char> dst(8, kGuard);
    EXPECT_EQ(1, dehexify(dst.data(), uc(c.text), c.count));
    EXPECT_EQ(2708, errors.lastNumber());
    ASSERT_NE(nullptr, errors.list()->getLastError());
    EXPECT_FALSE(errors.list()->getLastError()->isWarning());
    EXPECT_EQ(1u, errors.list()->errorCount);
    EXPECT_EQ(c.before, std::vector<unsigned char>(dst.begin(), dst.begin() + c.before.size()));
    EXPECT_EQ(kGuard, dst[c.before.size()]) << "bad pair must not be stored";
  }
}

TEST(Hexify, BytesRoundTripThroughDehexify) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> hex(512 + 1, kGuard);
  EXPECT_EQ(512u, hexify(hex.data(), all.data(), all.size()));
  EXPECT_EQ(kGuard, hex[512]);
  EXPECT_EQ("000102", std::string(hex.begin(), hex.begin() + 6));
  EXPECT_EQ("FEFF", std::string(hex.end() - 5, hex.end() - 1));
  EXPECT_EQ(1, isHexString(hex.data(), 512));

  ErrorListScope errors;
  std::vector<unsigned char> back(256);
  EXPECT_EQ(0, dehexify(back.data(), hex.data(), 512));
  EXPECT_EQ(all, back);
}

TEST(Hexify, InPlaceWorksFromTheEnd) {
  unsigned char buffer[9] = {0x00, 0x1F, 0xA0, 0xFF, 0, 0, 0, 0, kGuard};
  EXPECT_EQ(8u, hexify(buffer, buffer, 4));
  EXPECT_EQ("001FA0FF", std::string(buffer, buffer + 8));
  EXPECT_EQ(kGuard, buffer[8]);
}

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
    std::vector<unsigned char> buffer(24, kGuard);
    unsigned int n = hexify(buffer.data(), c.value, c.minDigits);
    EXPECT_EQ(std::string(c.expected).size(), n);
    EXPECT_STREQ(c.expected, reinterpret_cast<const char*>(buffer.data()));
    EXPECT_EQ(kGuard, buffer[n + 1]);
  }
}

TEST(Hexify, IsHexStringRejectsAnyOtherByte) {
  EXPECT_EQ(1, isHexString(uc("09afAF"), 6));
  EXPECT_EQ(1, isHexString(uc(""), 0));
  EXPECT_EQ(0, isHexString(uc("0g"), 2));
  EXPECT_EQ(1, isHexString(uc("0g"), 1));
  EXPECT_EQ(0, isHexString(uc("@"), 1));  // the byte just below 'A'
  EXPECT_EQ(0, isHexString(uc("/"), 1));  // the byte just below '0'
}

}  // namespace
