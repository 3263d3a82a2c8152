// Bounded, counted and UTF-16 copies, and the UTF-16 length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"
#include "text/strtest.h"

// Each row's buffer has two spare '#' bytes past SIZE, so any write at dst[size] shows. The copy
// keeps SIZE - 1 bytes of room: for "abcdef" with size 4 it copies "abc" and writes the terminator
// at dst[3].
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
    unsigned char* end = strCopy(dst.data(), r.size, tqText(r.src));
    EXPECT_STREQ(r.expected, tqCStr(dst.data())) << r.src << " " << r.size;
    // The answer points at the terminator it wrote, strlen(expected) bytes in, which is where a
    // further copy would append.
    EXPECT_EQ(dst.data() + std::strlen(r.expected), end);
    EXPECT_EQ(0, *end);
    EXPECT_EQ('#', dst[r.size]) << "wrote past SIZE";
  }
}

TEST(StrCopy, CopiesChainThroughTheirTerminators) {
  unsigned char buf[16];
  unsigned char* p = strCopy(buf, sizeof buf, tqText("lib"));
  // After "lib", p is buf + 3, so the room passed is 13. "odbc" fits, and p moves to buf + 7.
  p = strCopy(p, buf + sizeof buf - p, tqText("odbc"));
  // A counted copy has no bound: it takes ".so", ends at buf + 10 and terminates there.
  p = strCopy(p, tqText(".so.9"), 3);
  EXPECT_STREQ("libodbc.so", tqCStr(buf));
  EXPECT_EQ(buf + 10, p);
}

TEST(StrCopy, CountedCopyTakesExactlyCountBytesNulsIncluded) {
  unsigned char dst[6];
  std::memset(dst, '#', sizeof dst);
  // A count of 3 copies 'a', NUL and 'b' as they are, without stopping at the NUL. It then writes
  // a terminator at dst[3], so dst[4] and dst[5] keep their '#'.
  unsigned char* end = strCopy(dst, tqText("a\0bcd"), 3);
  EXPECT_EQ(0, std::memcmp(dst, "a\0b\0##", 6));
  EXPECT_EQ(dst + 3, end);

  // A zero count copies nothing but still writes the terminator at dst[0].
  end = strCopy(dst, tqText("xyz"), 0);
  EXPECT_EQ(dst, end);
  EXPECT_EQ(0, dst[0]);
}

TEST(StrCopyW, Utf16CopyAndNarrowingCopy) {
  std::vector<unsigned short> src = {'H', 0xD801, 0xDC28, 'i', 0};
  std::vector<unsigned short> dst(8, 0xAAAA);
  // The surrogate pair is copied as two units, so the terminator lands at index 4 and dst[5] keeps
  // its fill.
  unsigned short* end = strCopy(dst.data(), src.data());
  EXPECT_EQ(dst.data() + 4, end);
  EXPECT_EQ(0, *end);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_EQ(0xAAAA, dst[5]);

  // Narrowing keeps the low byte of each unit, no conversion: 0x100 is 0.
  std::vector<unsigned short> wide = {0x48, 0x100, 0x1E9, 0};
  unsigned char narrow[5];
  std::memset(narrow, '#', sizeof narrow);
  // The loop stops only at a zero unit, so the zero byte that 0x100 narrows to does not end the
  // copy. Three bytes are written, then a terminator at narrow[3].
  unsigned char* nend = strCopy(narrow, wide.data());
  EXPECT_EQ(narrow + 3, nend);
  EXPECT_EQ(0, std::memcmp(narrow, "\x48\x00\xE9\x00#", 5));
  // Read as C text, the result ends at the byte that 0x100 became.
  EXPECT_STREQ("H", tqCStr(narrow));

  std::vector<unsigned short> empty = {0};
  EXPECT_EQ(narrow, strCopy(narrow, empty.data()));
  EXPECT_EQ(0, narrow[0]);
}

TEST(StrLenW, CountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(0u, strLen(std::vector<unsigned short>{0}.data()));
  // Only units up to the first zero count, so 'd' after it is never reached.
  EXPECT_EQ(3u, strLen(std::vector<unsigned short>{'a', 'b', 'c', 0, 'd', 0}.data()));
  EXPECT_EQ(2u, strLen(std::vector<unsigned short>{0xD801, 0xDC28, 0}.data()));  // units, not characters
}

using strtest::bytesOf;
using strtest::latin1;

TEST(StrCopy, EveryBoundedShapeCutsAtSizeMinusOneInBothWidths) {
  constexpr unsigned long kWhole = ~0UL;  // a NUL-terminated source
  struct Row {
    std::string src;
    unsigned long size, count;
    std::string expected;
  } rows[] = {
      {"abcdef", 4, kWhole, "abc"}, {"abcdef", 1, kWhole, ""},  {"abc", 4, kWhole, "abc"},
      {"abc", 3, kWhole, "ab"},     {"", 5, kWhole, ""},        {"abcdef", 4, 2, "ab"},
      {"abcdef", 4, 3, "abc"},      {"abcdef", 4, 6, "abc"},    {"abcdef", 1, 6, ""},
      {std::string("a\0b", 3), 5, 3, std::string("a\0b", 3)},  // counted: NULs copied
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.src << " size " << r.size << " count " << r.count);
    std::vector<unsigned char> dst(r.size + 2, '#');
    // kWhole selects the NUL-terminated overload. A count larger than the room, as 6 with size 4,
    // still stops at SIZE - 1, here 3 bytes.
    unsigned char* end = r.count == kWhole
                             ? strCopy(dst.data(), r.size, tqText(r.src.c_str()))
                             : strCopy(dst.data(), r.size, tqText(r.src.data()), r.count);
    // The length comes from END rather than from a search for NUL, so the NULs of the counted row
    // are compared too.
    EXPECT_EQ(r.expected, std::string(tqCStr(dst.data()), end - dst.data()));
    EXPECT_EQ(0, *end);
    // The last byte is zeroed before copying. For count 2 with size 4, dst[2] and dst[3] are both
    // zero.
    EXPECT_EQ(0, dst[r.size - 1]) << "the last byte is always a terminator";
    EXPECT_EQ('#', dst[r.size]) << "wrote past SIZE";

    std::vector<unsigned short> src = latin1(r.src);
    std::vector<unsigned short> wdst(r.size + 2, '#');
    unsigned short* wend = r.count == kWhole ? strCopy(wdst.data(), r.size, src.data())
                                             : strCopy(wdst.data(), r.size, src.data(), r.count);
    EXPECT_EQ(r.expected, bytesOf(wdst.data(), wend - wdst.data()));
    EXPECT_EQ(0, *wend);
    EXPECT_EQ(0, wdst[r.size - 1]);
    EXPECT_EQ('#', wdst[r.size]);
  }
}

TEST(StrCopyW, BoundedCopyNeverSplitsAPair) {
  const std::vector<unsigned short> src = {'a', 0xD801, 0xDC28, 'b', 0};
  struct Row {
    unsigned long size, copied;
  } rows[] = {{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 4}, {9, 4}};
  for (const Row& r : rows) {
    std::vector<unsigned short> dst(r.size + 1, 0xAAAA);
    unsigned short* end = strCopy(dst.data(), r.size, src.data());
    EXPECT_EQ(dst.data() + r.copied, end) << r.size;
    EXPECT_EQ(0, *end);
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + r.copied, dst.begin())) << r.size;
    // A count of 4 with a smaller room cuts at the same place as the terminated copy.
    unsigned short* cend = strCopy(dst.data(), r.size, src.data(), 4);
    EXPECT_EQ(dst.data() + r.copied, cend) << r.size;
  }
  // A high surrogate that ends the source is no cut: it is copied.
  const std::vector<unsigned short> lone = {'a', 0xD801, 0};
  std::vector<unsigned short> dst(3, 0xAAAA);
  // With room 2, the unit after the high surrogate is the terminator, so there is no cut and all 2
  // units are copied.
  EXPECT_EQ(dst.data() + 2, strCopy(dst.data(), 3, lone.data()));
  EXPECT_EQ(0xD801, dst[1]);
}

TEST(StrCopy, CountedAndWidthChangingCopiesTakeExactlyTheirUnits) {
  // Bytes and units below 0x100 map one to one; NULs inside are copied.
  const std::string text("a\0\xE9z", 4);
  const std::vector<unsigned short> units = {'a', 0, 0xE9, 'z'};
  // Counts reach 4 against buffers of 6, so index count + 1 always exists to show an untouched
  // fill.
  for (unsigned long count : {0UL, 1UL, 3UL, 4UL}) {
    SCOPED_TRACE(count);
    std::vector<unsigned short> wide(6, 0xAAAA);
    EXPECT_EQ(wide.data() + count, strCopy(wide.data(), units.data(), count));
    EXPECT_TRUE(std::equal(units.begin(), units.begin() + count, wide.begin()));
    EXPECT_EQ(0, wide[count]);
    EXPECT_EQ(0xAAAA, wide[count + 1]);

    std::vector<unsigned short> widened(6, 0xAAAA);
    EXPECT_EQ(widened.data() + count, strCopy(widened.data(), tqText(text.data()), count));
    EXPECT_TRUE(std::equal(units.begin(), units.begin() + count, widened.begin()));
    EXPECT_EQ(0, widened[count]);

    std::vector<unsigned char> narrowed(6, '#');
    EXPECT_EQ(narrowed.data() + count, strCopy(narrowed.data(), units.data(), count));
    EXPECT_EQ(0, std::memcmp(narrowed.data(), text.data(), count));
    EXPECT_EQ(0, narrowed[count]);
    EXPECT_EQ('#', narrowed[count + 1]);
  }
  // Narrowing keeps the low byte; widening does not convert.
  std::vector<unsigned short> high = {0x1E9, 0x4100};
  unsigned char low[3];
  strCopy(low, high.data(), 2);
  // 0x1E9 keeps 0xE9 and 0x4100 keeps 0x00. The terminator then lands at low[2].
  EXPECT_EQ(0, std::memcmp(low, "\xE9\x00\x00", 3));
  std::vector<unsigned short> widened(4, 0xAAAA);
  EXPECT_EQ(widened.data() + 2, strCopy(widened.data(), tqText("\xC3\xA9")));
  // Each byte becomes its own unit: C3 A9 are not decoded as one UTF-8 character.
  EXPECT_EQ((std::vector<unsigned short>{0xC3, 0xA9, 0, 0xAAAA}), widened);
}

TEST(StrCopyUTF16Swap, WritesEveryUnitInTheOtherByteOrder) {
  std::vector<unsigned short> dst(5, 0xAAAA);
  EXPECT_EQ(dst.data() + 3, strCopyUTF16Swap(dst.data(), tqText("A\xE9z")));
  // A byte is widened, then swapped: 'A' (0x41) becomes 0x4100.
  EXPECT_EQ((std::vector<unsigned short>{0x4100, 0xE900, 0x7A00, 0, 0xAAAA}), dst);
  std::vector<unsigned short> src = {0x1234, 0xD801, 0xDC28, 0};
  EXPECT_EQ(dst.data() + 3, strCopyUTF16Swap(dst.data(), src.data()));
  // Each half of the pair is swapped on its own. The zero terminator reads the same in either byte
  // order.
  EXPECT_EQ((std::vector<unsigned short>{0x3412, 0x01D8, 0x28DC, 0, 0xAAAA}), dst);
  EXPECT_EQ(dst.data(), strCopyUTF16Swap(dst.data(), tqText("")));
  EXPECT_EQ(0, dst[0]);
}

TEST(StrCat, AppendsCountBytesAndTerminates) {
  unsigned char buf[16];
  std::memset(buf, '#', sizeof buf);
  strCopy(buf, sizeof buf, tqText("lib"));
  // The end of "lib" is found by measuring, and 7 bytes, "odbc.so", are appended. The terminator
  // goes at buf[10], and buf[11] keeps its '#'.
  unsigned char* end = strCat(buf, tqText("odbc.so.9"), 7);
  EXPECT_STREQ("libodbc.so", tqCStr(buf));
  EXPECT_EQ(buf + 10, end);
  EXPECT_EQ('#', buf[11]);
  EXPECT_EQ(buf + 10, strCat(buf, tqText("xyz"), 0));
  EXPECT_STREQ("libodbc.so", tqCStr(buf));
  unsigned char empty[4] = {0, '#', '#', '#'};
  // The destination measures as empty, and the counted copy takes 'a' and the NUL, ending at empty
  // + 2, not at the first NUL.
  EXPECT_EQ(empty + 2, strCat(empty, tqText("a\0b"), 2));
  EXPECT_EQ(0, std::memcmp(empty, "a\0\0#", 4));
}
