// Character stepping, classification and case mapping, under the C locale
// the library runs in, and under a UTF-8 locale where the lead-byte rule
// sees real double-byte characters.
#include "text/tqdbcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"

// Switches to the UTF-8 locale for the rest of the test, which skips itself
// on a host without it.
#define REQUIRE_UTF8_LOCALE(scope) \
  tqtest::LocaleScope scope;       \
  if (!scope.ok()) GTEST_SKIP() << "no C.UTF-8 locale on this host"

TEST(TqCharSize, Utf8SizeComesFromTheFirstByteAlone) {
  struct Row {
    unsigned char first;
    unsigned int size;
  } rows[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2},
              {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF8, 4}, {0xFF, 4}};
  for (const Row& r : rows) {
    // The following bytes are deliberately not continuation bytes.
    unsigned char text[5] = {r.first, 'x', 'x', 'x', 0};
    EXPECT_EQ(r.size, tqCharSize(text, TQ_CP_UTF8)) << std::hex << int(r.first);
    EXPECT_EQ(text + r.size, tqCharNext(text, TQ_CP_UTF8)) << std::hex << int(r.first);
    EXPECT_EQ(r.size, tqCharNext(text, 0, TQ_CP_UTF8));
  }
}

TEST(TqCharSize, CLocaleHasNoLeadBytesSoEveryByteIsOneCharacter) {
  for (int first = 0; first < 256; ++first) {
    for (int second : {0x00, 0x41, 0x80, 0xA9, 0xFF}) {
      unsigned char text[3] = {static_cast<unsigned char>(first),
                               static_cast<unsigned char>(second), 0};
      ASSERT_EQ(0, tqIsLeadByte(text)) << first << " " << second;
      ASSERT_EQ(0, tqIsLeadByte(text, 0));
      for (tqCPType t : {TQ_CP_ANSI, TQ_CP_UCS2, TQ_CP_SBCS}) {
        ASSERT_EQ(1u, tqCharSize(text, t)) << first;
        ASSERT_EQ(1u, tqCharNext(text, 0, t));
        ASSERT_EQ(text, tqCharPrev(text, text + 1, t));
      }
    }
  }
}

TEST(TqCharSize, Utf8LocaleMakesTwoByteCharactersLeadBytes) {
  REQUIRE_UTF8_LOCALE(locale);
  const unsigned char* text = tqText("a\xC3\xA9\xE2\x82\xAC");  // a, e acute, euro sign
  EXPECT_EQ(0, tqIsLeadByte(text));
  EXPECT_EQ(1, tqIsLeadByte(text, 1));
  EXPECT_EQ(0, tqIsLeadByte(text, 2));
  // Three-byte characters are not complete within two bytes: stepped bytewise.
  EXPECT_EQ(0, tqIsLeadByte(text, 3));
  EXPECT_EQ(2u, tqCharSize(text + 1));
  EXPECT_EQ(3u, tqCharNext(text, 1, TQ_CP_ANSI));
  EXPECT_EQ(4u, tqCharNext(text, 3, TQ_CP_ANSI));
}

TEST(TqCharPrev, Utf8StepsBackToTheLeadOfASequence) {
  // e acute, a, euro sign, U+1F600, then five stray continuation bytes.
  const unsigned char text[] = {0xC3, 0xA9, 0x61, 0xE2, 0x82, 0xAC, 0xF0, 0x9F,
                                0x98, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0};
  struct Row {
    unsigned long offset, expected;
  } rows[] = {
      {0, 0},    // at the start: the start
      {2, 0},    // after C3 A9: its lead
      {3, 2},    // after the ASCII a
      {6, 3},    // after the euro sign
      {10, 6},   // after a four-byte sequence
      {15, 14},  // more than three continuation bytes: one byte back
      {11, 10},  // 80 preceded by 80 80 80 (no lead within reach): one byte back
  };
  for (const Row& r : rows) {
    EXPECT_EQ(text + r.expected, tqCharPrev(text, text + r.offset, TQ_CP_UTF8)) << r.offset;
    EXPECT_EQ(r.expected, tqCharPrev(text, r.offset, TQ_CP_UTF8)) << r.offset;
  }
  // A continuation byte right after BEGIN, with no lead in front: one back.
  EXPECT_EQ(text + 1, tqCharPrev(text + 1, text + 2, TQ_CP_UTF8));
  // Never looks before BEGIN, even when the lead byte lies just before it.
  EXPECT_EQ(text + 5, tqCharPrev(text + 4, text + 6, TQ_CP_UTF8));
}

TEST(TqCharPrev, DoubleByteCharacterBeforePositionIsFoundFromTheStart) {
  REQUIRE_UTF8_LOCALE(locale);
  const unsigned char* text = tqText(
      "\xC3\xA9"
      "a\xC3\xA9");
  EXPECT_EQ(text, tqCharPrev(text, text + 2, TQ_CP_ANSI));  // before a: the whole e acute
  EXPECT_EQ(text, tqCharPrev(text, text + 1, TQ_CP_ANSI));  // inside it: its start
  EXPECT_EQ(text + 2, tqCharPrev(text, text + 3, TQ_CP_ANSI));
  EXPECT_EQ(text + 3, tqCharPrev(text, text + 5, TQ_CP_ANSI));
  EXPECT_EQ(3u, tqCharPrev(text, 5, TQ_CP_ANSI));
}

TEST(TqIsClass, CLocaleClassesAreTheAsciiOnes) {
  struct Row {
    unsigned char c;
    unsigned short space, alpha, alnum;
  } rows[] = {
      {' ', 1, 0, 0},  {'\t', 1, 0, 0}, {'\n', 1, 0, 0}, {'\v', 1, 0, 0}, {'\f', 1, 0, 0},
      {'\r', 1, 0, 0}, {0, 0, 0, 0},    {'a', 0, 1, 1},  {'Z', 0, 1, 1},  {'5', 0, 0, 1},
      {'_', 0, 0, 0},  {'.', 0, 0, 0},  {0xA0, 0, 0, 0}, {0xE9, 0, 0, 0},
  };
  for (const Row& r : rows) {
    unsigned char text[2] = {r.c, 0};
    EXPECT_EQ(r.space, tqIsWhiteSpace(text)) << int(r.c);
    EXPECT_EQ(r.space, tqIsWhiteSpace(text, 0)) << int(r.c);
    EXPECT_EQ(r.alpha, tqIsAlpha(text)) << int(r.c);
    EXPECT_EQ(r.alpha, tqIsAlpha(text, TQ_CP_UTF8)) << int(r.c);
    EXPECT_EQ(r.alnum, tqIsAlphaNumeric(text)) << int(r.c);
  }
}

TEST(TqIsAsciiSpace, TheCLocalesWhiteSpaceInEveryWidth) {
  for (unsigned int c = 0; c < 256; ++c) {
    unsigned char text[2] = {static_cast<unsigned char>(c), 0};
    EXPECT_EQ(tqIsWhiteSpace(text) == 1, tqIsAsciiSpace(text[0])) << c;
  }
  for (unsigned short u : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) {
    EXPECT_TRUE(tqIsAsciiSpace(u)) << u;
  }
  for (unsigned short u : {0x00, 0x08, 0x0E, 0x1C, 0x85, 0xA0, 0x2003, 0x3000, 0x0920, 0x2009}) {
    EXPECT_FALSE(tqIsAsciiSpace(u)) << u;
  }
}

TEST(TqIsClass, Utf8LocaleDecodesTheWholeCharacter) {
  REQUIRE_UTF8_LOCALE(locale);
  EXPECT_EQ(1, tqIsAlpha(tqText("\xC3\xA9")));
  EXPECT_EQ(1, tqIsAlphaNumeric(tqText("\xC3\xA9")));
  EXPECT_EQ(0, tqIsAlpha(tqText("\xA9")));               // a stray continuation byte is nothing
  EXPECT_EQ(1, tqIsWhiteSpace(tqText("\xE2\x80\x83")));  // em space
}

TEST(JavaCase, LatinRangesAndIcuAbove) {
  struct Row {
    unsigned int in, upper, lower;
  } rows[] = {
      {0x61, 0x41, 0x61},     {0x7A, 0x5A, 0x7A},     {0x41, 0x41, 0x61},
      {0x5A, 0x5A, 0x7A},     {0x40, 0x40, 0x40},     {0x5B, 0x5B, 0x5B},
      {0x60, 0x60, 0x60},     {0x7B, 0x7B, 0x7B},     {0xB5, 0xB5, 0xB5},
      {0xC0, 0xC0, 0xE0},     {0xDE, 0xDE, 0xFE},     {0xDF, 0xDF, 0xDF},
      {0xE0, 0xC0, 0xE0},     {0xFE, 0xDE, 0xFE},     {0xF7, 0xD7, 0xF7},
      {0xD7, 0xD7, 0xF7},     {0xFF, 0x178, 0xFF},    {0x178, 0x178, 0xFF},
      {0x3B1, 0x391, 0x3B1},  {0x391, 0x391, 0x3B1},  {0x10428, 0x10400, 0x10428},
      {0x10400, 0x10400, 0x10428},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.upper, javaToUpper(r.in)) << std::hex << r.in;
    EXPECT_EQ(r.lower, javaToLower(r.in)) << std::hex << r.in;
  }
}

TEST(StrUpper, MapsInPlaceAndLeavesNullAndEmptyAlone) {
  struct Row {
    const char* in;
    const char* upper;
    const char* lower;
  } rows[] = {
      {"abc", "ABC", "abc"},
      {"a1b-Z_[", "A1B-Z_[", "a1b-z_["},
      {"", "", ""},
      {"x\xE9y", "X\xE9Y", "x\xE9y"},  // not a character of the C locale: unchanged
  };
  for (const Row& r : rows) {
    std::string up = r.in, low = r.in;
    strUpper(tqText(&up[0]));
    strLower(tqText(&low[0]));
    EXPECT_EQ(r.upper, up);
    EXPECT_EQ(r.lower, low);
  }
  strUpper(static_cast<unsigned char*>(nullptr));
  strLower(static_cast<unsigned char*>(nullptr));
  strUpper(static_cast<unsigned char*>(nullptr), 3);
}

TEST(StrUpper, BoundedFormStopsAtLengthAndAtNul) {
  struct Row {
    std::string in;
    unsigned long length;
    std::string upper;
  } rows[] = {
      {"abc", 2, "ABc"},
      {"abc", 0, "abc"},
      {"abc", 3, "ABC"},
      {std::string("ab\0cd", 5), 5, std::string("AB\0cd", 5)},
  };
  for (const Row& r : rows) {
    std::string up = r.in, low = r.upper;
    strUpper(tqText(&up[0]), r.length);
    EXPECT_EQ(r.upper, up) << r.length;
    strLower(tqText(&low[0]), r.length);
    EXPECT_EQ(r.in, low) << r.length;
  }
  // A copy of exactly LENGTH bytes, no terminator: nothing past it is read.
  std::vector<unsigned char> exact = {'a', 'b'};
  strUpper(exact.data(), exact.size());
  EXPECT_EQ((std::vector<unsigned char>{'A', 'B'}), exact);
}

TEST(StrUpper, Utf8LocaleMapsWholeCharactersOfEqualLength) {
  REQUIRE_UTF8_LOCALE(locale);
  std::string text = "\xC3\xA9\xC3\xBF\xC3\x9F\xC4\xB1" "a";  // e acute, y diaeresis, sharp s, dotless i, a
  strUpper(tqText(&text[0]));
  // Y diaeresis goes through ICU (U+0178, two bytes too); sharp s keeps its
  // case; dotless i would become the one-byte I and is left alone.
  EXPECT_EQ("\xC3\x89\xC5\xB8\xC3\x9F\xC4\xB1" "A", text);

  // The bounded form leaves a character that would straddle the bound.
  std::string cut = "a\xC3\xA9";
  strUpper(tqText(&cut[0]), 2);
  EXPECT_EQ("A\xC3\xA9", cut);
  strUpper(tqText(&cut[0]), 3);
  EXPECT_EQ("A\xC3\x89", cut);
}

TEST(TqCharNextW, StepsOverAPairOnlyWhenItIsComplete) {
  struct Row {
    std::vector<unsigned short> units;
    unsigned long step;
  } rows[] = {
      {{0xD801, 0xDC28, 0x41, 0}, 2},  // high then low surrogate
      {{0xDC28, 0x41, 0}, 1},          // lone low surrogate
      {{0xD801, 0x41, 0}, 1},          // high surrogate without its partner
      {{0xD801, 0}, 1},                // ... right before the terminator
      {{0x41, 0xDC28, 0}, 1},
  };
  for (const Row& r : rows) {
    const unsigned short* p = r.units.data();
    EXPECT_EQ(p + r.step, tqCharNext(p)) << r.units[0];
    EXPECT_EQ(r.step, tqCharNext(p, 0));
    unsigned short* w = const_cast<unsigned short*>(p);
    EXPECT_EQ(w + r.step, tqCharNext(w));
  }
}

TEST(StrUpperW, MapsCodePointsAndKeepsPairsTogether) {
  // a, sharp s, e acute, Deseret small long i (a pair), lone high surrogate
  std::vector<unsigned short> text = {'a', 0xDF, 0xE9, 0xD801, 0xDC28, 0xD801, 'b', 0};
  strUpper(text.data());
  EXPECT_EQ((std::vector<unsigned short>{'A', 0xDF, 0xC9, 0xD801, 0xDC00, 0xD801, 'B', 0}), text);
  strLower(text.data());
  EXPECT_EQ((std::vector<unsigned short>{'a', 0xDF, 0xE9, 0xD801, 0xDC28, 0xD801, 'b', 0}), text);

  // The counted forms stop at COUNT, and do not join a pair cut by it.
  std::vector<unsigned short> counted = {'a', 'b', 0xD801, 0xDC28, 'c'};
  strUpper(counted.data(), 3);
  EXPECT_EQ((std::vector<unsigned short>{'A', 'B', 0xD801, 0xDC28, 'c'}), counted);
  strLower(counted.data(), 1);
  EXPECT_EQ((std::vector<unsigned short>{'a', 'B', 0xD801, 0xDC28, 'c'}), counted);
  strUpper(static_cast<unsigned short*>(nullptr));
}

TEST(TqCharLen, CountsCharactersAndFindsTheLastOne) {
  struct Row {
    std::string text;
    unsigned long length;  // of the counted forms
    tqCPType type;
    unsigned long count;       // tqCharLen, counted
    unsigned long last;        // tqCharLast, counted
  } rows[] = {
      {"abc", 3, TQ_CP_ANSI, 3, 2},
      {"abc", 2, TQ_CP_ANSI, 2, 1},
      {"", 0, TQ_CP_ANSI, 0, 0},
      {"\xC3\xA9" "a\xE2\x82\xAC", 6, TQ_CP_UTF8, 3, 3},
      {"\xC3\xA9" "a\xE2\x82\xAC", 6, TQ_CP_ANSI, 6, 5},  // C locale: bytes
      {"a\xE2\x82\xAC", 3, TQ_CP_UTF8, 2, 1},  // a last character cut by the count counts
      {"\x80\x80" "a", 3, TQ_CP_UTF8, 3, 2},   // stray continuation bytes are characters
      {std::string("a\0b", 3), 3, TQ_CP_ANSI, 3, 2},
      {std::string("a\0b\0", 4), 4, TQ_CP_UCS2, 2, 3},  // units: length / 2
      {std::string("a\0b\0c", 5), 5, TQ_CP_UCS2, 2, 4},
  };
  for (const Row& r : rows) {
    const unsigned char* p = tqText(r.text.data());
    EXPECT_EQ(r.count, tqCharLen(p, r.length, r.type)) << r.text << " " << r.length;
    EXPECT_EQ(r.last, tqCharLast(p, r.length, r.type)) << r.text << " " << r.length;
  }

  // NUL-terminated forms, over exact-size buffers.
  struct Terminated {
    std::vector<unsigned char> text;
    tqCPType type;
    unsigned long count;
    long last;
  } terminated[] = {
      {{'a', 'b', 0}, TQ_CP_ANSI, 2, 1},
      {{0}, TQ_CP_ANSI, 0, 0},  // empty: the terminator
      {{0xC3, 0xA9, 'a', 0}, TQ_CP_UTF8, 2, 2},
      {{'a', 0xE2, 0}, TQ_CP_UTF8, 2, 1},  // a sequence cut by the terminator is one
      {{'a', 0, 'b', 0, 0, 0}, TQ_CP_UCS2, 2, -1},
      {{0, 'a', 0, 0}, TQ_CP_UCS2, 1, -1},  // a zero byte is not a zero unit
  };
  for (const Terminated& t : terminated) {
    EXPECT_EQ(t.count, tqCharLen(t.text.data(), t.type));
    if (t.last >= 0) {
      EXPECT_EQ(t.text.data() + t.last, tqCharLast(t.text.data(), t.type));
    }
  }
}

TEST(TqUTF8CharLen, CountsOnlyCharactersThatFitWholly) {
  struct Row {
    std::string text;
    unsigned long length, expected;
  } rows[] = {
      {"a\xC3\xA9", 3, 2},  {"a\xC3\xA9", 2, 1},  {"\xE2\x82\xAC", 2, 0},
      {"\xF8xxx", 4, 1},    {"\x80\xBF", 2, 2},   {std::string("a\0b", 3), 3, 3},
      {"", 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, tqUTF8CharLen(tqText(r.text.data()), r.length))
        << r.text << " " << r.length;
  }
}

TEST(TqCharEqual, SameSizeAndSameBytes) {
  struct Row {
    std::string a, b;
    tqCPType type;
    unsigned short expected;
  } rows[] = {
      {"ax", "ay", TQ_CP_ANSI, 1},
      {"a", "A", TQ_CP_ANSI, 0},  // exact
      {"\xC3\xA9x", "\xC3\xA9y", TQ_CP_UTF8, 1},
      {"\xC3\xA9", "\xC3\x89", TQ_CP_UTF8, 0},  // second bytes differ
      {"\xC3\xA9", "\xC3\x89", TQ_CP_ANSI, 1},  // C locale: only the first byte is the character
      {"\xC3\xA9", "\xC3", TQ_CP_UTF8, 0},      // cut by the terminator: sizes differ
      {"", "", TQ_CP_ANSI, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, tqCharEqual(tqText(r.a.c_str()), tqText(r.b.c_str()), r.type))
        << r.a << "/" << r.b;
    std::string a = "_" + r.a, b = "__" + r.b;
    EXPECT_EQ(r.expected, tqCharEqual(tqText(a.c_str()), 1, tqText(b.c_str()), 2, r.type)) << r.a;
  }
}

TEST(TqIs2ndByte, OnlyInsideADoubleByteCharacter) {
  const unsigned char* text = tqText(
      "\xC3\xA9"
      "a\xC3\xA9");
  for (unsigned long i = 0; i < 5; ++i) {
    EXPECT_EQ(0, tqIs2ndByte(text, text + i)) << i;  // C locale: no double-byte characters
  }
  EXPECT_EQ(1, tqStrSBCSChar(text, text + 1, 0xA9));
  EXPECT_EQ(0, tqStrSBCSChar(text, text + 1, 'a'));

  REQUIRE_UTF8_LOCALE(locale);
  struct Row {
    unsigned long offset;
    unsigned short second;
  } rows[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}};
  for (const Row& r : rows) EXPECT_EQ(r.second, tqIs2ndByte(text, text + r.offset)) << r.offset;
  EXPECT_EQ(0, tqStrSBCSChar(text, text + 1, 0xA9));  // the trail byte of e acute
  EXPECT_EQ(1, tqStrSBCSChar(text, text + 2, 'a'));
  EXPECT_EQ(1, tqStrSBCSChar(text, text + 3, 0xC3));
}

TEST(TqSkipBlanks, StopsAtTheFirstCharacterThatIsNotWhiteSpace) {
  struct Row {
    const char* text;
    unsigned long expected;
  } rows[] = {{" \t\r\nab", 4}, {"ab ", 0}, {"   ", 3}, {"", 0}, {"\v\fx", 2}};
  for (const Row& r : rows) {
    const unsigned char* narrow = tqText(r.text);
    EXPECT_EQ(narrow + r.expected, tqSkipBlanks(narrow)) << r.text;
    EXPECT_EQ(narrow + r.expected, tqSkipBlanks(narrow, TQ_CP_UTF8)) << r.text;
    std::vector<unsigned short> wide(narrow, narrow + std::strlen(r.text) + 1);
    EXPECT_EQ(wide.data() + r.expected, tqSkipBlanks(wide.data())) << r.text;
  }
  // UTF-16 white space is ICU's: the ideographic space is, no-break space is not.
  std::vector<unsigned short> wide = {0x3000, 0x2003, 0xA0, 'x', 0};
  EXPECT_EQ(wide.data() + 2, tqSkipBlanks(wide.data()));
  std::string mutableText = "  x";
  EXPECT_EQ(tqText(&mutableText[2]), tqSkipBlanks(tqText(&mutableText[0])));
}

TEST(TqIsClassW, ClassesOfTheCodePointAtThePosition) {
  struct Row {
    std::vector<unsigned short> units;
    unsigned short space, alpha, alnum;
  } rows[] = {
      {{' ', 0}, 1, 0, 0},        {{'\t', 0}, 1, 0, 0},      {{0x3000, 0}, 1, 0, 0},
      {{0xA0, 0}, 0, 0, 0},       {{'a', 0}, 0, 1, 1},       {{'5', 0}, 0, 0, 1},
      {{0xE9, 0}, 0, 1, 1},       {{0, 0}, 0, 0, 0},         {{'_', 0}, 0, 0, 0},
      {{0x0663, 0}, 0, 0, 0},     // an Arabic-Indic digit: only 0-9 count as digits
      {{0xD801, 0xDC28, 0}, 0, 1, 1},  // a letter outside the BMP, as a pair
      {{0xD801, 'a', 0}, 0, 0, 0},     // a lone high surrogate is no letter
  };
  for (const Row& r : rows) {
    const unsigned short* p = r.units.data();
    EXPECT_EQ(r.space, tqIsWhiteSpace(p)) << std::hex << r.units[0];
    EXPECT_EQ(r.alpha, tqIsAlpha(p)) << std::hex << r.units[0];
    EXPECT_EQ(r.alnum, tqIsAlphaNumeric(p)) << std::hex << r.units[0];
    std::vector<unsigned short> swapped;
    for (unsigned short u : r.units) swapped.push_back(static_cast<unsigned short>((u >> 8) | (u << 8)));
    EXPECT_EQ(r.space, tqIsWhiteSpaceUTF16Swap(swapped.data())) << std::hex << r.units[0];
  }
  // The swapped form reads the other byte order, not both: a tab stored
  // swapped is white space, a tab in host order reads as U+0900, which is not.
  std::vector<unsigned short> tab = {0x0900, 0};
  EXPECT_EQ(1, tqIsWhiteSpaceUTF16Swap(tab.data()));
  EXPECT_EQ(0, tqIsWhiteSpace(tab.data()));
  std::vector<unsigned short> hostTab = {0x0009, 0};
  EXPECT_EQ(0, tqIsWhiteSpaceUTF16Swap(hostTab.data()));
}

TEST(TqCharPrevW, StepsBackOverCompletePairsOnly) {
  // a, pair, lone low surrogate, lone high surrogate, b
  const std::vector<unsigned short> text = {'a', 0xD801, 0xDC28, 0xDC00, 0xD801, 'b', 0};
  const unsigned short* p = text.data();
  struct Row {
    unsigned long offset, expected;
  } rows[] = {{0, 0}, {1, 0}, {3, 1}, {2, 1}, {4, 3}, {5, 4}, {6, 5}};
  for (const Row& r : rows) EXPECT_EQ(p + r.expected, tqCharPrev(p, p + r.offset)) << r.offset;
  // A low surrogate whose high one lies before BEGIN is a character of its own.
  EXPECT_EQ(p + 2, tqCharPrev(p + 2, p + 3));
  // Forward and backward walks agree on every boundary.
  for (const unsigned short* q = p; *q != 0; q = tqCharNext(q)) {
    EXPECT_EQ(q, tqCharPrev(p, tqCharNext(q)));
  }
  EXPECT_EQ(5u, tqCharLen(p));
  EXPECT_EQ(p + 5, tqCharLast(p));

  struct Counted {
    std::vector<unsigned short> units;
    unsigned long length, last;
  } counted[] = {
      {{0}, 0, 0},
      {{0xD801, 0xDC28, 0}, 1, 0},
      {{'x', 0xD801, 0xDC28, 0}, 2, 1},
      {{0xDC28, 0xD801, 0}, 2, 1},  // reversed halves: two lone surrogates
  };
  for (const Counted& c : counted) {
    EXPECT_EQ(c.length, tqCharLen(c.units.data()));
    EXPECT_EQ(c.units.data() + c.last, tqCharLast(c.units.data()));
  }
}
