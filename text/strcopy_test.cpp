// Bounded, counted and UTF-16 copies, and the UTF-16 length.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

using tqtest::uc;

TEST(StrCopy, BoundedCopyCutsAtSizeMinusOneAndAlwaysTerminates) {
  struct Row {
    const char* src;
    unsigned long size;
    const char* expected;
  } rows[] = {
      {"abcdef", 4, "abc"},
      {"abcdef", 1, ""},
      {"abc", 4, "abc"},  // exactly fits
      {"abc", 3, "ab"},   // one byte short
      {"", 5, ""},
      {"\xC3\xA9", 2, "\xC3"},  // cut without regard to characters
  };
  for (const Row& r : rows) {
    std::vector<unsigned char> dst(r.size + 2, '#');
    unsigned char* end = strCopy(dst.data(), r.size, uc(r.src));
    EXPECT_STREQ(r.expected, reinterpret_cast<char*>(dst.data())) << r.src << " " << r.size;
    EXPECT_EQ(dst.data() + std::strlen(r.expected), end);
    EXPECT_EQ(0, *end);
    EXPECT_EQ('#', dst[r.size]) << "wrote past SIZE";
  }
}

TEST(StrCopy, CopiesChainThroughTheirTerminators) {
  unsigned char buf[16];
  unsigned char* p = strCopy(buf, sizeof buf, uc("lib"));
  p = strCopy(p, buf + sizeof buf - p, uc("odbc"));
  p = strCopy(p, uc(".so.9"), 3);
  EXPECT_STREQ("libodbc.so", reinterpret_cast<char*>(buf));
  EXPECT_EQ(buf + 10, p);
}

TEST(StrCopy, CountedCopyTakesExactlyCountBytesNulsIncluded) {
  unsigned char dst[6];
  std::memset(dst, '#', sizeof dst);
  unsigned char* end = strCopy(dst, uc("a\0bcd"), 3);
  EXPECT_EQ(0, std::memcmp(dst, "a\0b\0##", 6));
  EXPECT_EQ(dst + 3, end);

  end = strCopy(dst, uc("xyz"), 0);
  EXPECT_EQ(dst, end);
  EXPECT_EQ(0, dst[0]);
}

TEST(StrCopyW, Utf16CopyAndNarrowingCopy) {
  std::vector<unsigned short> src = {'H', 0xD801, 0xDC28, 'i', 0};
  std::vector<unsigned short> dst(8, 0xAAAA);
  unsigned short* end = strCopy(dst.data(), src.data());
  EXPECT_EQ(dst.data() + 4, end);
  EXPECT_EQ(0, *end);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_EQ(0xAAAA, dst[5]);

  // Narrowing keeps the low byte of each unit, no conversion: 0x100 is 0.
  std::vector<unsigned short> wide = {0x48, 0x100, 0x1E9, 0};
  unsigned char narrow[5];
  std::memset(narrow, '#', sizeof narrow);
  unsigned char* nend = strCopy(narrow, wide.data());
  EXPECT_EQ(narrow + 3, nend);
  EXPECT_EQ(0, std::memcmp(narrow, "\x48\x00\xE9\x00#", 5));
  EXPECT_STREQ("H", reinterpret_cast<char*>(narrow));

  std::vector<unsigned short> empty = {0};
  EXPECT_EQ(narrow, strCopy(narrow, empty.data()));
  EXPECT_EQ(0, narrow[0]);
}

TEST(StrLenW, CountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(0u, strLen(std::vector<unsigned short>{0}.data()));
  EXPECT_EQ(3u, strLen(std::vector<unsigned short>{'a', 'b', 'c', 0, 'd', 0}.data()));
  EXPECT_EQ(2u, strLen(std::vector<unsigned short>{0xD801, 0xDC28, 0}.data()));  // units, not characters
}
