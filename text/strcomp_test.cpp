// Exact and case-insensitive comparisons of 8-bit and UTF-16 text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

namespace {
std::vector<unsigned short> units(std::initializer_list<unsigned short> list) { return list; }
}  // namespace

TEST(StrCompareCi, TerminatedTextsCompareByUpperCase) {
  struct Row {
    const char* a;
    const char* b;
    short expected;
  } rows[] = {
      {"odbc.ini", "ODBC.INI", 0},
      {"abc", "ABD", -1},
      {"ABD", "abc", 1},
      {"ab", "abc", -1},  // the terminator sorts below c
      {"abc", "ab", 1},
      {"", "", 0},
      {"a", "", 1},
      {"", "a", -1},
      // Folding to upper case puts _ and [ after the letters, not before.
      {"_", "a", 1},
      {"a", "[", -1},
      // Not characters of the C locale: compared as they are, unsigned.
      {"\xE9", "\xC9", 1},
      {"\x7F", "\x80", -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strCompareCi(tqText(r.a), tqText(r.b))) << r.a << " / " << r.b;
    EXPECT_EQ(r.expected == 0 ? 1 : 0, strEqualCi(tqText(r.a), tqText(r.b))) << r.a << " / " << r.b;
  }
  EXPECT_EQ(1, strEqualCi(tqText("NewPrefix"), tqText("NEWPREFIX")));
}

TEST(StrCompareCi, CountedTextsCompareTheCommonLengthThenTheCounts) {
  struct Row {
    std::string a;
    std::string b;
    short expected;
  } rows[] = {
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"aBc", "AbC", 0},
      {"", "", 0},
      {"", "x", -1},
      // NUL bytes are ordinary bytes of counted text.
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
      {std::string("a\0", 2), std::string("a", 1), 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected,
              strCompareCi(tqText(r.a.c_str()), r.a.size(), tqText(r.b.c_str()), r.b.size()))
        << r.a << " / " << r.b;
  }
  // Only the counts are looked at, not what follows them.
  EXPECT_EQ(0, strCompareCi(tqText("ABX"), 2, tqText("abY"), 2));
}

TEST(StrCompareCi, DoubleByteCharactersCompareExactly) {
  tqtest::LocaleScope locale;
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale on this host";
  // e acute (C3 A9) against E acute (C3 89): no folding, second bytes decide.
  EXPECT_EQ(1, strCompareCi(tqText("x\xC3\xA9"), tqText("X\xC3\x89")));
  EXPECT_EQ(0, strCompareCi(tqText("x\xC3\xA9"), tqText("X\xC3\xA9")));
  // A lead byte that is the last byte of the common length is compared on
  // its own; the exact-size buffers let the sanitizer catch a read past it.
  std::vector<unsigned char> a = {'x', 0xC3};
  std::vector<unsigned char> b = {'X', 0xC3};
  EXPECT_EQ(0, strCompareCi(a.data(), a.size(), b.data(), b.size()));
  std::vector<unsigned char> longer = {'X', 0xC3, 0xA9};
  EXPECT_EQ(-1, strCompareCi(a.data(), a.size(), longer.data(), longer.size()));
}

TEST(StrCompareCiW, CountedUtf16ComparesCodePoints) {
  struct Row {
    std::vector<unsigned short> a;
    std::vector<unsigned short> b;
    short expected;
  } rows[] = {
      {units({'A', 'b'}), units({'a', 'B'}), 0},
      {units({'a'}), units({'a', 'b'}), -1},
      {units({'a', 'b'}), units({'a'}), 1},
      {units({}), units({}), 0},
      {units({0xE9}), units({0xC9}), 0},  // ICU folds beyond ASCII
      {units({0xDF}), units({'S'}), 1},   // sharp s has no simple upper case
      // Deseret small and capital long i, each a surrogate pair.
      {units({0xD801, 0xDC28}), units({0xD801, 0xDC00}), 0},
      // A pair sorts by its code point, above every unit of the BMP.
      {units({0xD801, 0xDC28}), units({0xFFFD}), 1},
      {units({'a'}), units({0xE000}), -1},
      // A high surrogate that is its text's last unit stands for itself.
      {units({0xD801}), units({0xD801, 0xDC28}), -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strCompareCi(r.a.data(), r.a.size(), r.b.data(), r.b.size()));
  }
}

TEST(StrCompareW, TerminatedUtf16ComparesUnsignedUnits) {
  struct Row {
    std::vector<unsigned short> a;
    std::vector<unsigned short> b;
    short expected;
  } rows[] = {
      {units({'0', '1', '0', '0', '0', 0}), units({'0', '1', '0', '0', '0', 0}), 0},
      {units({'a', 'b', 'c', 0}), units({'a', 'b', 'd', 0}), -1},
      {units({'a', 'b', 'd', 0}), units({'a', 'b', 'c', 0}), 1},
      {units({'a', 'b', 0}), units({'a', 'b', 'c', 0}), -1},
      {units({'a', 0}), units({'A', 0}), 1},  // exact: case counts
      {units({0}), units({0}), 0},
      {units({0xFFFF, 0}), units({0x0001, 0}), 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strCompare(r.a.data(), r.b.data()));
    EXPECT_EQ(r.expected == 0 ? 1 : 0, strEqual(r.a.data(), r.b.data()));
  }
}

TEST(StrCompare, CountedEightBitTextsCompareBytesThenCounts) {
  struct Row {
    std::string a, b;
    short exact;
    unsigned short equalCi;
  } rows[] = {
      {"ab", "abc", -1, 0},
      {"abc", "ab", 1, 0},
      {"abc", "ABC", 1, 1},  // exact: a sorts above A
      {"ABC", "abc", -1, 1},
      {"", "", 0, 1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1, 0},
      {std::string("a\0B", 3), std::string("A\0b", 3), 1, 1},
      {"\x80", "\x7F", 1, 0},  // unsigned bytes
      {"ab", "AB ", 1, 0},     // equal case-insensitively only with equal counts
  };
  for (const Row& r : rows) {
    const unsigned char* a = tqText(r.a.data());
    const unsigned char* b = tqText(r.b.data());
    EXPECT_EQ(r.exact, strCompare(a, r.a.size(), b, r.b.size())) << r.a << " / " << r.b;
    EXPECT_EQ(-r.exact, strCompare(b, r.b.size(), a, r.a.size())) << r.a << " / " << r.b;
    EXPECT_EQ(r.equalCi, strEqualCi(a, r.a.size(), b, r.b.size())) << r.a << " / " << r.b;
  }
  // Only the counts are read.
  EXPECT_EQ(1, strEqualCi(tqText("abX"), 2, tqText("ABY"), 2));
  EXPECT_EQ(0, strCompare(tqText("abX"), 2, tqText("abY"), 2));
}

TEST(StrCompareW, EveryArgumentShapeFollowsTheSameRules) {
  // Texts without a terminator; each shape gets them counted or terminated.
  struct Row {
    std::vector<unsigned short> a, b;
    short exact, ci;
  } rows[] = {
      {units({'a', 'b'}), units({'a', 'b'}), 0, 0},
      {units({'a', 'b'}), units({'a', 'B'}), 1, 0},
      {units({'a'}), units({'a', 'b'}), -1, -1},
      {units({'A', 'b'}), units({'a'}), -1, 1},
      {units({}), units({}), 0, 0},
      {units({}), units({'x'}), -1, -1},
      {units({0xFFFF}), units({0x0001}), 1, 1},
      {units({0xE9}), units({0xC9}), 1, 0},
      {units({0xD801, 0xDC28}), units({0xD801, 0xDC00}), 1, 0},
  };
  for (const Row& r : rows) {
    std::vector<unsigned short> a = r.a, b = r.b;
    a.push_back(0);
    b.push_back(0);
    const unsigned long na = r.a.size(), nb = r.b.size();
    const unsigned short eq = r.exact == 0 ? 1 : 0, eqCi = r.ci == 0 ? 1 : 0;
    SCOPED_TRACE(testing::Message() << "row with " << na << " and " << nb << " units");
    EXPECT_EQ(r.exact, strCompare(a.data(), b.data()));
    EXPECT_EQ(r.exact, strCompare(a.data(), na, b.data(), nb));
    EXPECT_EQ(r.exact, strCompare(a.data(), na, b.data()));
    EXPECT_EQ(eq, strEqual(a.data(), b.data()));
    EXPECT_EQ(eq, strEqual(a.data(), na, b.data(), nb));
    EXPECT_EQ(eq, strEqual(a.data(), na, b.data()));
    EXPECT_EQ(r.ci, strCompareCi(a.data(), b.data()));
    EXPECT_EQ(r.ci, strCompareCi(a.data(), na, b.data(), nb));
    EXPECT_EQ(r.ci, strCompareCi(a.data(), na, b.data()));
    EXPECT_EQ(eqCi, strEqualCi(a.data(), b.data()));
    EXPECT_EQ(eqCi, strEqualCi(a.data(), na, b.data(), nb));
    EXPECT_EQ(eqCi, strEqualCi(a.data(), na, b.data()));
  }
  // A counted text is only its count, even when units follow it.
  std::vector<unsigned short> longer = {'a', 'b', 'c', 0};
  std::vector<unsigned short> shorter = {'a', 'B', 0};
  EXPECT_EQ(1, strEqual(longer.data(), 2, units({'a', 'b', 0}).data()));
  EXPECT_EQ(1, strEqualCi(longer.data(), 2, shorter.data()));
  EXPECT_EQ(0, strCompare(longer.data(), 2, units({'a', 'b', 0}).data()));
}

TEST(StrEqualSameLens, ComparesExactlyCountUnits) {
  std::vector<unsigned short> a = {'a', 0, 'b', 'X'};
  std::vector<unsigned short> b = {'a', 0, 'b', 'Y'};
  EXPECT_EQ(1, strEqualSameLens(a.data(), b.data(), 3));  // units after a NUL count too
  EXPECT_EQ(0, strEqualSameLens(a.data(), b.data(), 4));
  EXPECT_EQ(1, strEqualSameLens(a.data(), b.data(), 0));
  std::vector<unsigned short> c = {'a', 0, 'c'};
  EXPECT_EQ(0, strEqualSameLens(a.data(), c.data(), 3));
  EXPECT_EQ(0, strEqualSameLens(units({'a'}).data(), units({'A'}).data(), 1));
}

TEST(StrCompareUTF8, ComparesCodePointsNotUnitsOrBytes) {
  struct Row {
    std::vector<unsigned short> a;  // terminated
    const char* b;
    short expected;
  } rows[] = {
      {units({'a', 'b', 'c', 0}), "abc", 0},
      {units({0}), "", 0},
      {units({'a', 0}), "ab", -1},
      {units({'a', 'b', 0}), "a", 1},
      {units({0xE9, 0}), "\xC3\xA9", 0},
      {units({0xE9, 0}), "\xC3\x89", 1},
      {units({0xD83D, 0xDE00, 0}), "\xF0\x9F\x98\x80", 0},  // U+1F600 both ways
      // Code point order: U+E000 sorts below U+1F600, though its unit is above
      // the pair's high surrogate.
      {units({0xE000, 0}), "\xF0\x9F\x98\x80", -1},
      {units({0xFFFF, 0}), "\xF0\x9F\x98\x80", -1},
      // Ill-formed UTF-8 stands for U+FFFD: a lone lead byte, a stray
      // continuation byte, an overlong form.
      {units({0xFFFD, 'a', 0}), "\xC3" "a", 0},
      {units({0xFFFD, 0}), "\x80", 0},
      {units({'x', 0xFFFD, 0xFFFD, 0}), "x\xC0\x80", 0},
      // A lone surrogate is itself, below U+E000 and above U+D7FF.
      {units({0xD800, 0}), "\xEE\x80\x80", -1},
      {units({0xD800, 0}), "\xED\x9F\xBF", 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strCompareUTF8(r.a.data(), tqText(r.b))) << r.b;
  }
}

TEST(IsCharEqual, OneCharacterExactlyOrWithoutCaseInBothWidths) {
  // ASCII rows hold for both widths.
  struct Row {
    const char* a;
    const char* b;
    unsigned short exact, ci;
  } rows[] = {
      {"a", "a", 1, 1},  {"a", "A", 0, 1},   {"Z", "z", 0, 1},  {"a", "b", 0, 0},
      {"_", "\x7F", 0, 0}, {"ax", "ay", 1, 1},  // only the first character
      {"[", "{", 0, 0},  // folding letters only
      {"", "", 1, 1},    {"a", "", 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.exact, isCharEqual(tqText(r.a), tqText(r.b), 0)) << r.a << "/" << r.b;
    EXPECT_EQ(r.ci, isCharEqual(tqText(r.a), tqText(r.b), 1)) << r.a << "/" << r.b;
    std::vector<unsigned short> a(tqText(r.a), tqText(r.a) + std::strlen(r.a) + 1);
    std::vector<unsigned short> b(tqText(r.b), tqText(r.b) + std::strlen(r.b) + 1);
    EXPECT_EQ(r.exact, isCharEqual(a.data(), b.data(), 0)) << r.a << "/" << r.b;
    EXPECT_EQ(r.ci, isCharEqual(a.data(), b.data(), 1)) << r.a << "/" << r.b;
  }
  // 8-bit: characters of more than one byte compare exactly; bytes that are
  // no character of the C locale do not fold.
  EXPECT_EQ(1, isCharEqual(tqText("\xC3\xA9x"), tqText("\xC3\xA9y"), 0, TQ_CP_UTF8));
  EXPECT_EQ(0, isCharEqual(tqText("\xC3\xA9"), tqText("\xC3\x89"), 1, TQ_CP_UTF8));
  EXPECT_EQ(1,
            isCharEqual(tqText("\xC3\xA9"), tqText("\xC3\x89"), 0, TQ_CP_ANSI));  // one byte each
  EXPECT_EQ(0, isCharEqual(tqText("\xE9"), tqText("\xC9"), 1));
  EXPECT_EQ(0, isCharEqual(tqText("\xC3\xA9"), tqText("\xC3"), 0, TQ_CP_UTF8));  // cut by the NUL
  // UTF-16: ICU case beyond ASCII, and a pair is one character.
  EXPECT_EQ(1, isCharEqual(units({0xE9, 0}).data(), units({0xC9, 0}).data(), 1));
  EXPECT_EQ(1, isCharEqual(units({0xD801, 0xDC28, 0}).data(), units({0xD801, 0xDC00, 0}).data(), 1));
  EXPECT_EQ(0, isCharEqual(units({0xD801, 0xDC28, 0}).data(), units({0xD801, 0xDC00, 0}).data(), 0));
  EXPECT_EQ(0, isCharEqual(units({0xD801, 0xDC28, 0}).data(), units({0xD801, 'x', 0}).data(), 0));
}
