// Exact and case-insensitive comparisons of 8-bit and UTF-16 text.
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

using tqtest::uc;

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
    EXPECT_EQ(r.expected, strCompareCi(uc(r.a), uc(r.b))) << r.a << " / " << r.b;
    EXPECT_EQ(r.expected == 0 ? 1 : 0, strEqualCi(uc(r.a), uc(r.b))) << r.a << " / " << r.b;
  }
  EXPECT_EQ(1, strEqualCi(uc("NewPrefix"), uc("NEWPREFIX")));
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
    EXPECT_EQ(r.expected, strCompareCi(uc(r.a.c_str()), r.a.size(), uc(r.b.c_str()), r.b.size()))
        << r.a << " / " << r.b;
  }
  // Only the counts are looked at, not what follows them.
  EXPECT_EQ(0, strCompareCi(uc("ABX"), 2, uc("abY"), 2));
}

TEST(StrCompareCi, DoubleByteCharactersCompareExactly) {
  struct Locale {
    bool ok = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Locale() { std::setlocale(LC_CTYPE, "C"); }
  } locale;
  if (!locale.ok) GTEST_SKIP() << "no C.UTF-8 locale on this host";
  // e acute (C3 A9) against E acute (C3 89): no folding, second bytes decide.
  EXPECT_EQ(1, strCompareCi(uc("x\xC3\xA9"), uc("X\xC3\x89")));
  EXPECT_EQ(0, strCompareCi(uc("x\xC3\xA9"), uc("X\xC3\xA9")));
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
