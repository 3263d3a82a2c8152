#include "text/tqstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"
#include "text/strtest.h"

using tqtest::ErrorListScope;

namespace {

using RecordingString = strtest::Recording<TqString>;
using strtest::expectText;
using strtest::textOf;

// The growth and change rules both widths share run in tqstrfam_test.cpp;
// here the 8-bit string's own forms: the kind it remembers and the
// NUL-terminated appends.
TEST(TqStringGrowth, KindIsRememberedAndTerminatedTextGrowsExactly) {
  ErrorListScope errors;
  RecordingString sized;
  ASSERT_EQ(0u, sized.initialize(10UL, TQ_CP_UTF8));
  EXPECT_EQ((std::vector<unsigned long>{11}), sized.asked);
  EXPECT_EQ(TQ_CP_UTF8, sized.cpType);
  expectText(sized, "");

  RecordingString s;
  ASSERT_EQ(0u, s.initialize(tqText("ab"), TQ_CP_SBCS));
  EXPECT_EQ(TQ_CP_SBCS, s.cpType);
  ASSERT_EQ(0u, s.concat(tqText("12345")));  // 2 + 5 + 1
  ASSERT_EQ(0u, s.concat(tqText("")));       // nothing to add: no growth
  ASSERT_EQ(0u, s.concat(static_cast<const unsigned char*>(nullptr)));
  EXPECT_EQ((std::vector<unsigned long>{3, 8}), s.asked);
  EXPECT_EQ("ab12345", textOf(s));
  // A failed initialize keeps the kind the string had.
  ErrorListScope refused;
  unsigned char buffer[4] = "xy";
  TqString borrowed;
  borrowed.initializeWithBuffer(buffer, 4, 2);
  EXPECT_EQ(1u, borrowed.initialize(tqText("longer"), TQ_CP_UTF8));
  EXPECT_EQ(2716, refused.lastNumber());
  EXPECT_EQ(TQ_CP_ANSI, borrowed.cpType);
}

TEST(TqStringView, CountAndHashFollowCharactersAndCase) {
  TqSubString utf(tqText("\xC3\xA9\xA9\xA9"), TQ_CP_UTF8);
  EXPECT_EQ(2u, utf.countChar(0xA9));  // not the trail byte of the first
  TqSubString a(tqText("Abcdefg")), b(tqText("aBCDExyz")), shorty(tqText("ab"));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(static_cast<unsigned long>('A' + 'B'), shorty.hash());
}

TEST(TqStringFind, StepsByWholeCharactersOfTheKind) {
  // "é" is C3 A9 in UTF-8: A9 must not be found inside it.
  TqSubString v(tqText("\xC3\xA9\xA9x\xC3\xA9"), TQ_CP_UTF8);
  EXPECT_EQ(6u, v.length);
  EXPECT_EQ(2u, v.findChar(0xA9, 0));
  EXPECT_EQ(6u, v.findChar(0xA9, 3));
  EXPECT_EQ(6u, v.findChar(0x1A9, 0));  // above 0xFF never matches
  EXPECT_EQ(6u, v.findChar('x', 6));    // start at the length
  EXPECT_EQ(4u, v.findSubString(tqText("\xC3\xA9"), 1));
  EXPECT_EQ(2u, v.findSubString(tqText("\xA9x"), 0));
  EXPECT_EQ(6u, v.findSubString(tqText(""), 0));
  EXPECT_EQ(6u, v.findSubString(tqText("x"), 6));

  TqSubString bytes(tqText("\xC3\xA9"), 2, TQ_CP_SBCS);
  EXPECT_EQ(1u, bytes.findChar(0xA9, 0));
  EXPECT_EQ(0u, TqSubString().findSubString(tqText("a"), 0));
}

TEST(TqStringCompare, IgnoresCaseOverTheCountedBytes) {
  TqSubString a(tqText("odbc.ini")), b(tqText("ODBC.INI")), c(tqText("abd")), d(tqText("ABC")),
      prefix(tqText("abcdef"), 2);
  EXPECT_EQ(0, a.compare(&b));
  EXPECT_EQ(1, c.compare(&d));
  EXPECT_EQ(-1, prefix.compare(&d));  // "ab" sorts before "abc"
}

}  // namespace
