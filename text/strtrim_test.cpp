// Trailing white space of counted 8-bit text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

TEST(StrRightTrim, AnswersTheLengthWithoutTrailingWhiteSpace) {
  struct Row {
    std::string text;
    unsigned long count;
    tqCPType type;
    unsigned long expected;
  } rows[] = {
      {"abc  ", 5, TQ_CP_ANSI, 3},
      {"   ", 3, TQ_CP_ANSI, 0},
      {"a b", 3, TQ_CP_ANSI, 3},
      {"", 0, TQ_CP_ANSI, 0},
      {"abc", 0, TQ_CP_ANSI, 0},
      {"a\t\r\n\v\f", 6, TQ_CP_ANSI, 1},
      {"  a", 3, TQ_CP_ANSI, 3},          // leading white space stays
      {"ab   cd", 4, TQ_CP_ANSI, 2},      // only the count is looked at
      {std::string("ab\0", 3), 3, TQ_CP_ANSI, 3},  // NUL is not white space
      {"a\xA0", 2, TQ_CP_ANSI, 2},        // no character of the C locale: kept
      // A last UTF-8 character reaching past the count is cut at the count.
      {"a \xE2\x82\xAC", 3, TQ_CP_UTF8, 3},
      {"\xC3\xA9 ", 3, TQ_CP_UTF8, 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strRightTrim(tqText(r.text.data()), r.count, r.type))
        << "'" << r.text << "' " << r.count;
  }
}

TEST(StrRightTrim, InPlaceFormWritesTheTerminator) {
  struct Row {
    std::string text;
    tqCPType type;
    std::string expected;
  } rows[] = {
      {"abc  ", TQ_CP_ANSI, "abc"}, {"   ", TQ_CP_ANSI, ""},   {"", TQ_CP_ANSI, ""},
      {"a \t\r\n", TQ_CP_ANSI, "a"}, {"a b", TQ_CP_ANSI, "a b"}, {"\xC3\xA9 ", TQ_CP_UTF8, "\xC3\xA9"},
  };
  for (const Row& r : rows) {
    std::string s = r.text;
    EXPECT_EQ(r.expected.size(), strRightTrim(tqText(&s[0]), r.type)) << r.text;
    EXPECT_EQ(r.expected, s.c_str()) << r.text;
  }
}

namespace {
std::vector<unsigned short> swapped(std::vector<unsigned short> units) {
  for (unsigned short& u : units) u = static_cast<unsigned short>((u >> 8) | (u << 8));
  return units;
}
}  // namespace

TEST(StrRightTrimW, CountedSwappedAndInPlaceFormsTrimIcuWhiteSpace) {
  struct Row {
    std::vector<unsigned short> units;  // without a terminator
    unsigned long count, expected;
  } rows[] = {
      {{'a', 'b', 'c', ' ', ' '}, 5, 3},
      {{' ', ' ', ' '}, 3, 0},
      {{'a', ' ', 'b'}, 3, 3},
      {{}, 0, 0},
      {{'a', '\t', 0x3000, 0x2003}, 4, 1},  // ideographic and em space
      {{'a', 0xA0}, 2, 2},                   // no-break space is not white space to ICU
      {{'a', 0xD801, 0xDC28, ' '}, 4, 3},    // a pair is one character
      {{'a', 0xD801, 0xDC28}, 2, 2},         // a pair cut by the count: its high half stays
      {{'a', 'b', ' ', 'c'}, 3, 2},          // only the count is looked at
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.units.size() << " units, count " << r.count);
    EXPECT_EQ(r.expected, strRightTrim(r.units.data(), r.count));
    EXPECT_EQ(r.expected, strRightTrimUTF16Swap(swapped(r.units).data(), r.count));
    std::vector<unsigned short> terminated(r.units.begin(), r.units.begin() + r.count);
    terminated.push_back(0);
    terminated.push_back(0xAAAA);
    EXPECT_EQ(r.expected, strRightTrim(terminated.data()));
    EXPECT_EQ(0, terminated[r.expected]);
    EXPECT_EQ(0xAAAA, terminated.back());
  }
  // The swapped form is not the host one: a tab stored swapped is white
  // space, a host tab read swapped is U+0900.
  const std::vector<unsigned short> swappedTab = {0x6100, 0x0900};
  const std::vector<unsigned short> hostTab = {0x6100, 0x0009};
  EXPECT_EQ(1u, strRightTrimUTF16Swap(swappedTab.data(), 2));
  EXPECT_EQ(2u, strRightTrimUTF16Swap(hostTab.data(), 2));
  EXPECT_EQ(2u, strRightTrim(swappedTab.data(), 2));
}

TEST(StrRightTrimBlanks, TrimsOnlySpacesInBothWidths) {
  struct Row {
    std::string text;
    unsigned long count, expected;
  } rows[] = {
      {"abc \t ", 6, 5}, {"a  ", 3, 1}, {"\t", 1, 1}, {"", 0, 0},
      {"   ", 3, 0},     {"a  b", 3, 1}, {std::string("a\0 ", 3), 3, 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strRightTrimBlanks(tqText(r.text.data()), r.count))
        << "'" << r.text << "'";
    std::vector<unsigned short> w(r.text.begin(), r.text.end());
    EXPECT_EQ(r.expected, strRightTrimBlanks(w.data(), r.count)) << "'" << r.text << "'";
  }
}
