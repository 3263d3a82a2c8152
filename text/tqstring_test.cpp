#include "text/tqstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objects/tqarray.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"
#include "tests/support/textedge.h"
#include "text/strfuncs.h"
#include "text/strtest.h"
#include "text/tqscanne.h"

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

namespace {

// Runs BODY under the C locale, under C.UTF-8 and under GBK, each that the
// host has or can make; names the locale in the trace.
template <typename Body>
void underEveryLocale(Body body) {
  {
    SCOPED_TRACE("C");
    body("C");
  }
  {
    tqtest::LocaleScope utf8;
    SCOPED_TRACE("C.UTF-8");
    if (utf8.ok()) body("C.UTF-8");
  }
  tqtest::CodePageScope gbk(tqtest::CodePage::kGbk);
  SCOPED_TRACE("GBK");
  if (gbk.ok()) {
    body("GBK");
  } else {
    ADD_FAILURE() << "GBK not checked: " << gbk.why();
  }
}

}  // namespace

// Every member that walks a counted text, given one whose last byte is a
// lead byte (of GBK and of UTF-8) right before an inaccessible page: none may
// read the byte after it, and the lead byte stays a character of its own.
TEST(CountedTextAtAPageEdge, NoMemberReadsPastTheLastByte) {
  ErrorListScope errors;
  using Member = std::function<void(unsigned char*, unsigned long)>;
  const struct Row {
    const char* what;
    Member run;
  } rows[] = {
      {"findChar",
       [](unsigned char* t, unsigned long n) { EXPECT_EQ(n, TqSubString(t, n).findChar('}', 0)); }},
      {"findSubString of one byte",
       [](unsigned char* t, unsigned long n) {
         EXPECT_EQ(n, TqSubString(t, n).findSubString(tqText("}"), 0));
       }},
      {"countChar",
       [](unsigned char* t, unsigned long n) { EXPECT_EQ(0u, TqSubString(t, n).countChar('}')); }},
      {"hasSpecialChars",
       [](unsigned char* t, unsigned long n) {
         EXPECT_EQ(0, TqSubString(t, n).hasSpecialChars());
       }},
      {"isEnclosedInBraces",
       [](unsigned char* t, unsigned long n) {
         TqSubString v(t, n);
         EXPECT_EQ(0, v.isEnclosedInBraces());
         EXPECT_EQ(0, v.removeEnclosingBracesStr());
       }},
      {"rightBlankTrim",
       [](unsigned char* t, unsigned long n) {
         TqSubString v(t, n);
         EXPECT_EQ(n, v.rightBlankTrim());
         EXPECT_EQ(n, strRightTrim(t, n, TQ_CP_ANSI));
       }},
      {"quoting",
       [](unsigned char* t, unsigned long n) {
         TqSubString v(t, n);
         TqString quoted;
         ASSERT_EQ(0u, v.getCopyQuoted(quoted));
         EXPECT_EQ(n + 2, quoted.length);
         EXPECT_EQ(0u, v.getCopyUnquoted(quoted));
       }},
      {"scanner",
       [](unsigned char* t, unsigned long n) {
         TqScanner s(t, n);
         TqToken token;
         for (int i = 0; i < 8 && s.getToken(token) != TQ_TOKEN_END; ++i) {
           EXPECT_LE(token.position + token.length, n);
         }
         TqScanner list(t, n);
         TqArray items(1);
         EXPECT_EQ(0u, list.parseList(&items, ','));
       }},
      {"UTF-16 from the code page",
       [](unsigned char* t, unsigned long n) {
         TqStringW w;
         EXPECT_EQ(0u, w.initialize(t, n, TQ_CP_ANSI));
       }},
      {"previous character",
       [](unsigned char* t, unsigned long n) {
         // Both walk from the start; the last character starts where the
         // step back from the end lands.
         EXPECT_EQ(tqCharLast(t, n, TQ_CP_ANSI), tqCharPrev(t, n, TQ_CP_ANSI));
       }},
  };
  underEveryLocale([&](const std::string&) {
    // ab then a GBK lead byte; a UTF-8 lead of two and of three bytes.
    for (const char* text : {"a b\x81", "a b\xC3", "a b\xE2\x82", "a b\xE2"}) {
      tqtest::GuardedBytes bytes(text);
      for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.run(bytes.data(), bytes.size());
      }
    }
  });
}

// Under GBK a character's second byte can be '}', '`' or '{': braces and
// quotes are one-byte characters, never such a second byte.
TEST(CountedTextAtAPageEdge, BracesAndQuotesAreWholeCharacters) {
  ErrorListScope errors;
  tqtest::CodePageScope gbk(tqtest::CodePage::kGbk);
  if (!gbk.ok()) GTEST_SKIP() << gbk.why();
  struct Brace {
    const char* text;
    unsigned short enclosed;
  } braces[] = {{"{\x81}", 0}, {"{\x81}}", 1}, {"{}", 1}, {"{\x81{}", 1}};
  for (const Brace& b : braces) {
    TqSubString v(tqText(b.text));
    EXPECT_EQ(b.enclosed, v.isEnclosedInBraces()) << b.text;
    EXPECT_EQ(b.enclosed, v.removeEnclosingBracesStr()) << b.text;
  }
  struct Quote {
    std::string plain, quoted;
  } quotes[] = {
      {"\x81`", "`\x81``"},     // the second byte is not doubled
      {"\x81``", "`\x81````"},  // the quote after it is
      {"a`\x81`b", "`a``\x81`b`"},
  };
  for (const Quote& q : quotes) {
    SCOPED_TRACE(q.plain);
    TqString s;
    ASSERT_EQ(0u, s.initialize(tqText(q.plain)));
    ASSERT_EQ(0u, s.addQuotes('`'));
    EXPECT_EQ(q.quoted, textOf(s));
    s.removeQuotes();
    EXPECT_EQ(q.plain, textOf(s));
    TqString appended;
    ASSERT_EQ(0u, appended.addQuotedBytes(TqSubString(tqText(q.plain)), '`'));
    EXPECT_EQ(q.quoted, textOf(appended));
    std::vector<unsigned char> buffer(q.quoted.size() + 1);
    EXPECT_EQ(0u, TqSubString(tqText(q.plain)).copyQuotedStr(buffer.data(), buffer.size(), '`'));
    EXPECT_EQ(q.quoted, std::string(tqCStr(buffer.data())));
  }
  // A text whose last byte is a second byte equal to its first is not
  // enclosed in quotes.
  TqString notQuoted;
  ASSERT_EQ(0u, notQuoted.initialize(tqText("`\x81`")));
  notQuoted.removeQuotes();
  EXPECT_EQ("`\x81`", textOf(notQuoted));
}

// Views that compare equal hash alike: under a Latin-1 locale the compare
// folds accented letters, and so must the hash.
TEST(TqStringView, HashAgreesWithCompareUnderLatin1) {
  tqtest::CodePageScope latin1(tqtest::CodePage::kLatin1);
  if (!latin1.ok()) GTEST_SKIP() << latin1.why();
  TqSubString lower(tqText("caf\xE9!")), upper(tqText("CAF\xC9!"));
  ASSERT_EQ(0, lower.compare(&upper));
  EXPECT_EQ(lower.hash(), upper.hash());
}
