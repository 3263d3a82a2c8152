// Trailing white space of counted 8-bit text.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

using tqtest::uc;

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
    EXPECT_EQ(r.expected, strRightTrim(uc(r.text.data()), r.count, r.type))
        << "'" << r.text << "' " << r.count;
  }
}
