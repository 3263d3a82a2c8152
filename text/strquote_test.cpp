// Quoting and unquoting in both widths: each table runs over the 8-bit and
// the UTF-16 form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"
#include "text/strtest.h"

using strtest::bytesOf;
using strtest::latin1;

namespace {

// The 8-bit result as a std::string up to its first zero byte, so each check also depends on the
// terminator having been written.
std::string text(const unsigned char* s) { return tqCStr(s); }

}  // namespace

// Each row runs through the 8-bit copy, the 8-bit append and the UTF-16 copy. Each returned end
// must point at the terminator: for "a\"b" with '"' the result "\"a\"\"b\"" has 6 units, so end is
// dst + 6.
TEST(StrCopyQuoted, EnclosesAndDoublesTheQuote) {
  struct Row {
    const char* src;
    char quote;
    const char* expected;
  } rows[] = {
      {"abc", '"', "\"abc\""},
      {"a\"b", '"', "\"a\"\"b\""},
      {"it's", '\'', "'it''s'"},
      {"it's", '"', "\"it's\""},
      {"", '"', "\"\""},
      {"\"\"", '"', "\"\"\"\"\"\""},
  };
  for (const Row& r : rows) {
    unsigned char dst[32];
    // Filling with '#' leaves no stray zero, so text() stops only at a terminator the copy wrote.
    std::memset(dst, '#', sizeof dst);
    unsigned char* end = strCopyQuoted(dst, tqText(r.src), static_cast<unsigned char>(r.quote));
    EXPECT_EQ(r.expected, text(dst)) << r.src;
    EXPECT_EQ(dst + std::strlen(r.expected), end);

    // The rest of the array is zero-initialised, and the append starts after the existing "x=", so
    // its end lies two bytes further on.
    unsigned char cat[40] = "x=";
    end = strCatQuoted(cat, tqText(r.src), static_cast<unsigned char>(r.quote));
    EXPECT_EQ(std::string("x=") + r.expected, text(cat)) << r.src;
    EXPECT_EQ(cat + 2 + std::strlen(r.expected), end);

    // The 0xAAAA filler shows whether the UTF-16 copy wrote its own zero unit, since bytesOf stops
    // only at zero.
    std::vector<unsigned short> wide(32, 0xAAAA);
    unsigned short* wend = strCopyQuoted(wide.data(), latin1(r.src).data(),
                                         static_cast<unsigned short>(r.quote));
    EXPECT_EQ(r.expected, bytesOf(wide.data())) << r.src;
    EXPECT_EQ(wide.data() + std::strlen(r.expected), wend);
  }
}

TEST(StrCopyQuoted, ABytePartOfALongerCharacterIsNeverDoubled) {
  // 0xA9 as the "quote": inside the UTF-8 e acute it is not a character.
  unsigned char dst[16];
  // In UTF-8, C3 A9 is one character, so only the trailing lone A9 is doubled: quote, C3 A9, A9
  // A9, quote gives 6 bytes.
  strCopyQuoted(dst, tqText("\xC3\xA9\xA9"), 0xA9, TQ_CP_UTF8);
  EXPECT_EQ("\xA9\xC3\xA9\xA9\xA9\xA9", text(dst));
  // Here both A9 bytes are characters and are doubled, which gives 7 bytes.
  strCopyQuoted(dst, tqText("\xC3\xA9\xA9"), 0xA9, TQ_CP_ANSI);  // C locale: every byte
  EXPECT_EQ("\xA9\xC3\xA9\xA9\xA9\xA9\xA9", text(dst));
  // In UTF-16 a pair is one character; a lone surrogate equal to the quote is doubled.
  std::vector<unsigned short> src = {0xD801, 0xDC28, 0xD801, 0};
  std::vector<unsigned short> wide(8, 0xAAAA);
  // The pair is copied as one unit pair and left undoubled, while the lone D801 after it is
  // doubled. The 0xAAAA at index 7 shows that nothing was written past the terminator.
  strCopyQuoted(wide.data(), src.data(), 0xD801);
  EXPECT_EQ((std::vector<unsigned short>{0xD801, 0xD801, 0xDC28, 0xD801, 0xD801, 0xD801, 0,
                                         0xAAAA}),
            wide);
}

// Rows show that the first and last of the counted units are dropped unchecked. Inner pairs equal
// to the first unit are then halved: "abca" gives "bc", and a count of 1 or 0 gives "".
TEST(StrCopyUnquoted, DropsTheEndsAndUndoublesTheFirstUnitsValue) {
  struct Row {
    std::string src;
    std::string expected;
  } rows[] = {
      {"\"a\"\"b\"", "a\"b"},
      {"'it''s'", "it's"},
      {"'a\"\"b'", "a\"\"b"},  // only the first unit's value is undoubled
      {"\"a\"b\"", "a\"b"},    // a lone quote inside stays
      {"\"\"\"\"", "\""},
      {"\"\"", ""},
      {"x", ""},
      {"", ""},
      {"abca", "bc"},  // nothing is checked
  };
  for (const Row& r : rows) {
    unsigned char dst[16];
    unsigned char* end = strCopyUnquoted(dst, tqText(r.src.data()), r.src.size());
    EXPECT_EQ(r.expected, text(dst)) << r.src;
    EXPECT_EQ(dst + r.expected.size(), end);
    // The added '#' sits where the counted text ends. The expected text then holds only if the
    // call writes its own terminator: for "" that means a zero at index 0.
    std::string inPlace = r.src + '#';
    // Source and destination are the same buffer; the output is never longer than the input read
    // so far.
    strCopyUnquoted(tqText(&inPlace[0]), tqText(inPlace.data()), r.src.size());
    EXPECT_EQ(r.expected, inPlace.c_str()) << r.src;

    std::vector<unsigned short> wide = latin1(r.src);
    std::vector<unsigned short> wdst(16, 0xAAAA);
    unsigned short* wend = strCopyUnquoted(wdst.data(), wide.data(), r.src.size());
    EXPECT_EQ(r.expected, bytesOf(wdst.data())) << r.src;
    EXPECT_EQ(wdst.data() + r.expected.size(), wend);
    strCopyUnquoted(wide.data(), wide.data(), r.src.size());
    EXPECT_EQ(r.expected, bytesOf(wide.data())) << r.src;
  }
}

// Both forms work in place and answer the new length. The rows show quotes removed only when the
// text starts and ends with the same quote and no inner quote of that kind stands alone.
TEST(StrRemoveQuotes, OnlyAWellQuotedTextLosesItsQuotes) {
  struct Row {
    std::string text;
    std::string expected;  // the text afterwards
  } rows[] = {
      {"\"a\"\"b\"", "a\"b"},
      {"'x'", "x"},
      {"'it''s'", "it's"},
      {"\"\"", ""},
      {"\"\"\"\"", "\""},
      {"'a\"b'", "a\"b"},      // the other quote is an ordinary character
      {"\"a\"b\"", "\"a\"b\""},  // a lone quote inside: unchanged
      {"\"\"\"", "\"\"\""},
      {"\"abc", "\"abc"},
      {"abc\"", "abc\""},
      {"\"a'", "\"a'"},
      {"abca", "abca"},  // only quotes enclose
      {"\"", "\""},
      {"", ""},
  };
  for (const Row& r : rows) {
    std::string s = r.text;
    EXPECT_EQ(r.expected.size(), strRemoveQuotes(tqText(&s[0]))) << r.text;
    EXPECT_EQ(r.expected, s.c_str()) << r.text;
    s = r.text;
    EXPECT_EQ(r.expected.size(), strRemoveQuotes(tqText(&s[0]), s.size())) << r.text;
    EXPECT_EQ(r.expected, s.c_str()) << r.text;

    std::vector<unsigned short> wide = latin1(r.text);
    EXPECT_EQ(r.expected.size(), strRemoveQuotes(wide.data())) << r.text;
    EXPECT_EQ(r.expected, bytesOf(wide.data())) << r.text;
    wide = latin1(r.text);
    EXPECT_EQ(r.expected.size(), strRemoveQuotes(wide.data(), r.text.size())) << r.text;
    EXPECT_EQ(r.expected, bytesOf(wide.data())) << r.text;
  }
  // The counted form looks at its count only.
  std::string s = "'a'bc";
  // Only "'a'" is inside the count of 3, so the result is "a" with a terminator at index 1, and
  // "bc" is cut off.
  EXPECT_EQ(1u, strRemoveQuotes(tqText(&s[0]), 3));
  EXPECT_STREQ("a", s.c_str());
}

// An inner '[' is kept as it is ("[[a]" gives "[a"), while an inner "]]" becomes "]". Text not
// enclosed on both sides is copied unchanged.
TEST(StrCopyUnBracket, RemovesEnclosingBracketsAndUndoublesTheCloser) {
  struct Row {
    std::string src;
    std::string expected;
  } rows[] = {
      {"[a]]b]", "a]b"}, {"[ab]", "ab"}, {"[]", ""},     {"[[a]", "[a"},
      {"ab", "ab"},      {"[ab", "[ab"}, {"ab]", "ab]"}, {"", ""},
  };
  for (const Row& r : rows) {
    std::vector<unsigned short> src = latin1(r.src);
    std::vector<unsigned short> dst(16, 0xAAAA);
    unsigned short* end = strCopyUnBracket(dst.data(), src.data(), r.src.size());
    EXPECT_EQ(r.expected, bytesOf(dst.data())) << r.src;
    EXPECT_EQ(dst.data() + r.expected.size(), end);
    // Same call in place: the result must match the separate-buffer copy.
    strCopyUnBracket(src.data(), src.data(), r.src.size());
    EXPECT_EQ(r.expected, bytesOf(src.data())) << r.src;
  }
}
