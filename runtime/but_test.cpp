#include "runtime/but.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

// A target area inside a buffer with guard bytes on both sides, placed at a
// chosen alignment.
class Guarded {
 public:
  static const size_t kGuard = 16;
  Guarded(size_t alignment, size_t size, unsigned char fill)
      : size_(size), fill_(fill), raw_(kGuard * 2 + size + 16, 0xee) {
    // raw_.data() from the heap is 16-byte aligned on this platform; find
    // the first address with the wanted offset modulo 8.
    uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data()) + kGuard;
    uintptr_t at = (base + 7) & ~uintptr_t{7};
    start_ = raw_.data() + (at - reinterpret_cast<uintptr_t>(raw_.data())) + alignment;
    memset(start_, fill_, size_);
  }
  unsigned char* target() { return start_; }
  // True when nothing outside the target area changed.
  bool guardsIntact() const {
    for (const unsigned char* p = raw_.data(); p < start_; ++p)
      if (*p != 0xee) return false;
    for (const unsigned char* p = start_ + size_; p < raw_.data() + raw_.size(); ++p)
      if (*p != 0xee) return false;
    return true;
  }

 private:
  size_t size_;
  unsigned char fill_;
  std::vector<unsigned char> raw_;
  unsigned char* start_;
};

TEST(ButMemory, ZeroFillAndCopyWriteExactlyNBytesAtEveryAlignment) {
  unsigned char source[32];
  for (int i = 0; i < 32; ++i) source[i] = static_cast<unsigned char>(0x40 + i);
  for (size_t align = 0; align < 8; ++align) {
    for (size_t n = 0; n <= 17; ++n) {
      SCOPED_TRACE("align=" + std::to_string(align) + " n=" + std::to_string(n));
      Guarded z(align, n, 0x77);
      memZero(z.target(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(0, z.target()[i]) << i;
      EXPECT_TRUE(z.guardsIntact());

      Guarded f(align, n, 0x77);
      BUTU8FIL(f.target(), 0x1ab, n);  // low byte only
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(0xab, f.target()[i]) << i;
      EXPECT_TRUE(f.guardsIntact());

      // Source misaligned too: fastMemCopy does not align either side.
      for (size_t srcAlign = 0; srcAlign < 8; srcAlign += 3) {
        Guarded c(align, n, 0x77);
        fastMemCopy(c.target(), source + srcAlign, n);
        EXPECT_EQ(0, memcmp(c.target(), source + srcAlign, n));
        EXPECT_TRUE(c.guardsIntact());
      }
      Guarded m(align, n, 0x77);
      BUTMEMCP(m.target(), source, n);
      EXPECT_EQ(0, memcmp(m.target(), source, n));
      EXPECT_TRUE(m.guardsIntact());
    }
  }
  for (size_t n : {64ul, 1000ul}) {  // long runs through the 8-byte loop
    Guarded z(3, n, 0x77);
    memZero(z.target(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(0, z.target()[i]);
    EXPECT_TRUE(z.guardsIntact());
  }
}

TEST(ButMemory, ZeroWordsAtBothWordAlignments) {
  for (size_t align : {0ul, 4ul}) {
    for (unsigned long words = 0; words <= 5; ++words) {
      Guarded z(align, words * 4, 0x77);
      memZero4Byte(z.target(), words);
      for (size_t i = 0; i < words * 4; ++i) ASSERT_EQ(0, z.target()[i]);
      EXPECT_TRUE(z.guardsIntact()) << "align=" << align << " words=" << words;
    }
  }
}

TEST(ButMemory, OverlappingMovesInTheirDirections) {
  unsigned char down[] = "abcdefgh";
  BUTMEMCP(down, down + 1, 7);  // move down by one, first to last
  EXPECT_EQ(0, memcmp(down, "bcdefghh", 8));

  unsigned char up[] = "abcdefgh";
  BUTMMCPD(up + 1, up, 7);  // move up by one, last to first
  EXPECT_EQ(0, memcmp(up, "aabcdefg", 8));
}

TEST(ButMemory, CompareIsUnsignedAndStopsAtFirstDifference) {
  struct Case {
    const char* a;
    const char* b;
    unsigned long n;
    int expected;
  } cases[] = {
      {"abc", "xyz", 0, 0},
      {"\x80", "\x7f", 1, 1},
      {"\x7f", "\x80", 1, -1},
      {"abc", "abc", 3, 0},
      {"abz", "aby", 3, 1},
      {"ab\x01", "ab\xff", 3, -1},
      {"b\x00", "a\xff", 2, 1},  // the first difference decides
      {"abcX", "abcY", 3, 0},    // beyond n does not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, BUTMMCMP(c.a, c.b, c.n)) << c.a << " vs " << c.b;
  }
}

TEST(ButString, CompareGivesExactlyMinusOneZeroOrOne) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"", "", 0},       {"a", "z", -1},   {"z", "a", 1},     {"abc", "abc", 0},
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"\xff", "a", 1},  {"a", "\x80", -1},
      {"", "\x01", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, BUTSTCMP(tqText(c.a), tqText(c.b))) << c.a << "|" << c.b;
}

TEST(ButString, CopyAndAppendAnswerTheTerminator) {
  unsigned char buf[32];
  memset(buf, 0x77, sizeof buf);
  unsigned char* end = BUTSTCPY(buf, tqText(""));
  EXPECT_EQ(buf, end);
  EXPECT_EQ(0, buf[0]);
  EXPECT_EQ(0x77, buf[1]);  // exactly one byte stored

  end = BUTSTCPY(BUTSTCPY(buf, tqText("lib")), tqText("zq"));  // chained copies
  EXPECT_STREQ("libzq", tqCStr(buf));
  EXPECT_EQ(buf + 5, end);

  unsigned char empty[16] = {0};
  EXPECT_EQ(empty + 4, BUTSTCAT(empty, tqText("odbc")));
  EXPECT_STREQ("odbc", tqCStr(empty));
  EXPECT_EQ(empty + 7, BUTSTCAT(empty, tqText(".so")));
  EXPECT_STREQ("odbc.so", tqCStr(empty));
  EXPECT_EQ(empty + 7, BUTSTCAT(empty, tqText("")));
}

TEST(ButString, LengthAtEveryAlignmentAndTerminatorPosition) {
  // Bytes of 0x80 and above make the word test fire without a zero byte,
  // so both of its outcomes are exercised.
  const unsigned char fillers[] = {'a', 0x80, 0xff, 0x01};
  for (unsigned char filler : fillers) {
    for (size_t align = 0; align < 8; ++align) {
      for (size_t len = 0; len <= 20; ++len) {
        Guarded g(align, len + 1, filler);
        g.target()[len] = 0;
        EXPECT_EQ(len, BUTSTLEN(g.target()))
            << "filler=" << int(filler) << " align=" << align << " len=" << len;
      }
    }
  }
  // Mixed bytes around the terminator within one word.
  unsigned char mixed[] = {0x81, 0x01, 0xfe, 0x7f, 0x80, 0x00, 0xff, 0x00};
  EXPECT_EQ(5ul, BUTSTLEN(mixed));
}

TEST(ButString, LengthOfExactlySizedHeapStrings) {
  // Blocks exactly as long as the text: the word reads at the end stay in
  // the terminator's aligned word, which the sanitizer build must accept.
  for (size_t len = 0; len <= 12; ++len) {
    for (size_t offset = 0; offset < 4; ++offset) {
      unsigned char* block = static_cast<unsigned char*>(malloc(offset + len + 1));
      memset(block, 'x', offset + len);
      block[offset + len] = 0;
      EXPECT_EQ(len, BUTSTLEN(block + offset)) << len << "/" << offset;
      free(block);
    }
  }
}

}  // namespace
