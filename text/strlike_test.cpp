// SQL LIKE matching: one table over the 8-bit and the UTF-16 forms, counted
// and NUL-terminated, then what only one width has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"
#include "text/strtest.h"

namespace {
using strtest::latin1;
constexpr unsigned int kCi = TQ_LIKE_IGNORE_CASE;
constexpr unsigned int kBlanks = TQ_LIKE_TRAILING_BLANKS;
}  // namespace

TEST(StrLike, MatchesWildcardsEscapesCaseAndBlanksInBothWidths) {
  struct Row {
    std::string text, pattern;
    unsigned int options;
    unsigned short expected;
    char many = '%', one = '_', escape = '\\';
  } rows[] = {
      {"abc", "abc", 0, 1},
      {"abc", "ab", 0, 0},     // the whole text must match
      {"ab", "abc", 0, 0},
      {"abc", "a%", 0, 1},
      {"abc", "%c", 0, 1},
      {"abc", "%b%", 0, 1},
      {"abc", "%%%", 0, 1},
      {"abc", "a_c", 0, 1},
      {"abc", "a_", 0, 0},
      {"ab", "a__", 0, 0},
      {"", "", 0, 1},
      {"", "%", 0, 1},
      {"", "_", 0, 0},
      {"a", "", 0, 0},
      {"abcabd", "%abd", 0, 1},   // the wildcard must give back what it took
      {"abcab", "%abd", 0, 0},
      {"mississippi", "%iss%ppi", 0, 1},
      {"mississippi", "m%s_s%i", 0, 1},
      {"aXbXc", "%X%X%", 0, 1},
      {"aXb", "%X%X%", 0, 0},
      // Escapes: the next character stands for itself.
      {"a%c", "a\\%c", 0, 1},
      {"abc", "a\\%c", 0, 0},
      {"a_c", "a\\_c", 0, 1},
      {"abc", "a\\_c", 0, 0},
      {"a\\b", "a\\\\b", 0, 1},
      {"ab", "a\\b", 0, 1},
      {"a\\", "a\\", 0, 1},      // an escape that ends the pattern is itself
      {"a\\b", "a\\b", 0, 1, '%', '_', 0},  // no escape character
      {"a", "a\\%", 0, 0},      // an escaped wildcard at the end needs its character
      {"", "\\%", 0, 0},
      {"%", "%%", 0, 1, '%', '_', '%'},  // the escape may be a wildcard character
      {"", "%%", 0, 0, '%', '_', '%'},
      // Other wildcards make % and _ ordinary.
      {"file.txt", "*.txt", 0, 1, '*', '?', '\\'},
      {"file.txt", "fil?.t?t", 0, 1, '*', '?', '\\'},
      {"50%", "50%", 0, 1, '*', '?', '\\'},
      {"50x", "50%", 0, 0, '*', '?', '\\'},
      // Case.
      {"ABC", "abc", 0, 0},
      {"ABC", "abc", kCi, 1},
      {"aBc", "A_C", kCi, 1},
      {"a_b", "A[B", kCi, 0},   // only letters fold
      {"X%", "x\\%", kCi, 1},
      // Trailing blanks of the text, spaces only.
      {"abc  ", "abc", 0, 0},
      {"abc  ", "abc", kBlanks, 1},
      {"abc  ", "abc_", kBlanks, 0},
      {"abc  ", "abc%", 0, 1},
      {"abc\t", "abc", kBlanks, 0},
      {"   ", "", kBlanks, 1},
      {"ABC ", "abc", kCi | kBlanks, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "'" << r.text << "' LIKE '" << r.pattern << "' options "
                                    << r.options);
    const unsigned char many = static_cast<unsigned char>(r.many);
    const unsigned char one = static_cast<unsigned char>(r.one);
    const unsigned char escape = static_cast<unsigned char>(r.escape);
    EXPECT_EQ(r.expected, strLike(tqText(r.text.c_str()), tqText(r.pattern.c_str()), many, one,
                                  escape, r.options));
    EXPECT_EQ(r.expected, strLike(tqText(r.text.data()), r.text.size(), tqText(r.pattern.data()),
                                  r.pattern.size(), many, one, escape, r.options));
    std::vector<unsigned short> text = latin1(r.text), pattern = latin1(r.pattern);
    EXPECT_EQ(r.expected, strLike(text.data(), pattern.data(), many, one, escape, r.options));
    EXPECT_EQ(r.expected, strLike(text.data(), r.text.size(), pattern.data(), r.pattern.size(),
                                  many, one, escape, r.options));
  }
}

TEST(StrLike, EightBitCharactersFollowTheirType) {
  struct Row {
    std::string text, pattern;
    tqCPType type;
    unsigned int options;
    unsigned short expected;
  } rows[] = {
      {"\xC3\xA9", "_", TQ_CP_UTF8, 0, 1},      // one character under UTF-8
      {"\xC3\xA9", "_", TQ_CP_ANSI, 0, 0},      // two in the C locale
      {"\xC3\xA9x", "__", TQ_CP_UTF8, 0, 1},
      {"\xC3\xA9", "\xC3_", TQ_CP_UTF8, 0, 0},  // half a character is none
      {"\xC3\xA9", "\xC3\x89", TQ_CP_UTF8, kCi, 0},  // longer characters compare exactly
      {"\xE9", "\xC9", TQ_CP_ANSI, kCi, 0},     // no character of the C locale: no folding
      {"\xE2\x82", "_", TQ_CP_UTF8, 0, 1},      // a sequence cut by the end is one character
      {std::string("a\0b", 3), "a_b", TQ_CP_ANSI, 0, 1},  // counted: NUL is a character
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, strLike(tqText(r.text.data()), r.text.size(), tqText(r.pattern.data()),
                                  r.pattern.size(), '%', '_', '\\', r.options, r.type))
        << r.text << " / " << r.pattern;
  }
}

TEST(StrLikeW, APairIsOneCharacterAndCaseIsIcus) {
  const unsigned short pairText[] = {'a', 0xD801, 0xDC28, 0};
  EXPECT_EQ(1, strLike(pairText, latin1("a_").data(), '%', '_', '\\', 0));
  EXPECT_EQ(0, strLike(pairText, latin1("a__").data(), '%', '_', '\\', 0));
  const unsigned short upperPair[] = {'A', 0xD801, 0xDC00, 0};
  EXPECT_EQ(1, strLike(pairText, upperPair, '%', '_', '\\', kCi));
  EXPECT_EQ(0, strLike(pairText, upperPair, '%', '_', '\\', 0));
  // A lone high surrogate in the pattern does not match half a pair.
  const unsigned short lone[] = {'a', 0xD801, '%', 0};
  EXPECT_EQ(0, strLike(pairText, lone, '%', '_', '\\', 0));
  const unsigned short eAcute[] = {0xE9, 0};
  const unsigned short upperE[] = {0xC9, 0};
  EXPECT_EQ(1, strLike(eAcute, upperE, '%', '_', '\\', kCi));
  // A counted text may end between the halves of a pair: the high one is a character.
  EXPECT_EQ(1, strLike(pairText, 2, latin1("a_").data(), 2, '%', '_', '\\', 0));
}

TEST(StrLike, ManyWildcardsOverALongTextStayQuick) {
  // Each wildcard is retried from the latest one only: this finishes at once
  // where a search that retried every earlier wildcard would not.
  std::string text(20000, 'a');
  std::string pattern = "%a%a%a%a%a%a%a%a%b";
  EXPECT_EQ(0, strLike(tqText(text.c_str()), tqText(pattern.c_str()), '%', '_', 0, 0));
  text += 'b';
  EXPECT_EQ(1, strLike(tqText(text.c_str()), tqText(pattern.c_str()), '%', '_', 0, 0));
}
