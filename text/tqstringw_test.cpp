#include "text/tqstringw.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <clocale>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"
#include "text/strtest.h"

using tqtest::ErrorListScope;
using tqtest::u16;
using tqtest::utf8;

namespace {

using RecordingStringW = strtest::Recording<TqStringW>;
using strtest::expectText;
using strtest::textOf;

TEST(TqStringWFind, SearchesByCharacterWithinBounds) {
  // "a" U+1F600 (a surrogate pair) "b" "ab"
  const unsigned short units[] = {'a', 0xD83D, 0xDE00, 'b', 'a', 'b', 0};
  TqSubStringW v(units);
  EXPECT_EQ(6u, v.length);

  const unsigned short ab[] = {'a', 'b', 0};
  const unsigned short low[] = {0xDE00, 0};
  const unsigned short pair[] = {0xD83D, 0xDE00, 0};
  const unsigned short empty[] = {0};
  EXPECT_EQ(4u, v.findSubString(ab, 0));
  EXPECT_EQ(1u, v.findSubString(pair, 0));
  EXPECT_EQ(6u, v.findSubString(low, 0));  // never inside a pair
  EXPECT_EQ(6u, v.findSubString(empty, 0));
  EXPECT_EQ(6u, v.findSubString(ab, 5));  // pattern would run past the end
  EXPECT_EQ(6u, v.findSubString(ab, 6));  // start at the length
  EXPECT_EQ(6u, v.findSubString(ab, 99));

  EXPECT_EQ(3u, v.findChar('b', 0));
  EXPECT_EQ(5u, v.findChar('b', 4));
  EXPECT_EQ(6u, v.findChar(0xDE00, 0));
  EXPECT_EQ(6u, v.findChar('a', 6));
  EXPECT_EQ(0u, TqSubStringW().findChar('a', 0));
  EXPECT_EQ(0u, TqSubStringW().findSubString(ab, 0));
}

TEST(TqStringWCompare, IgnoresCaseAndShorterSortsFirst) {
  std::vector<unsigned short> a = u16("Odbc.INI"), b = u16("odbc.ini"), c = u16("odbc.inx"),
                              d = u16("odbc");
  TqSubStringW va(a.data()), vb(b.data()), vc(c.data()), vd(d.data());
  EXPECT_EQ(0, va.compare(&vb));
  EXPECT_EQ(-1, va.compare(&vc));
  EXPECT_EQ(1, vc.compare(&va));
  EXPECT_EQ(-1, vd.compare(&va));
}

TEST(TqStringWView, CountsUnitsAndHashesSixShiftedUnits) {
  const unsigned short units[] = {'a', 0xD83D, 0xDE00, '\n', 0xDE00, '\n', 0};
  TqSubStringW v(units);
  EXPECT_EQ(2u, v.countChar('\n'));
  EXPECT_EQ(2u, v.countChar(0xDE00));  // units, not characters: the pair's half counts
  EXPECT_EQ(0u, TqSubStringW().countChar('a'));

  std::vector<unsigned short> upper = u16("ABCDEFzz"), lower = u16("abcdefQQ");
  TqSubStringW u(upper.data()), l(lower.data());
  EXPECT_EQ(u.hash(), l.hash());
  std::vector<unsigned short> two = u16("ab");
  EXPECT_EQ(static_cast<unsigned long>('A' + ('B' << 3)), TqSubStringW(two.data()).hash());
}

// The compare folds whole code points, so the hash must: two surrogate
// pairs whose code points differ only in case (Deseret long I, small and
// capital) share their high half and differ in the low one.
TEST(TqStringWView, HashAgreesWithCompareOverSurrogatePairs) {
  const unsigned short small[] = {'x', 0xD801, 0xDC28, 0};
  const unsigned short capital[] = {'X', 0xD801, 0xDC00, 0};
  TqSubStringW a(small), b(capital);
  ASSERT_EQ(0, a.compare(&b));
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(TqStringWInit, FromEightBitTextOfEachKind) {
  ErrorListScope errors;
  struct Case {
    std::string bytes;
    tqCPType type;
    std::vector<unsigned short> expected;
  };
  const Case cases[] = {
      {"\xC3\xA9", TQ_CP_UTF8, {0xE9}},
      {"a\xF0\x9F\x98\x80z", TQ_CP_UTF8, {'a', 0xD83D, 0xDE00, 'z'}},
      {"plain", TQ_CP_SBCS, {'p', 'l', 'a', 'i', 'n'}},  // other kinds read as UTF-8
      {"", TQ_CP_UTF8, {}},
      {"abc", TQ_CP_ANSI, {'a', 'b', 'c'}},
      // The C locale decodes nothing above 0x7F: the byte is kept as its unit.
      {"x\xE9y", TQ_CP_ANSI, {'x', 0xE9, 'y'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TqStringW s;
    ASSERT_EQ(0u, s.initialize(tqText(c.bytes.c_str()), c.bytes.size(), c.type));
    EXPECT_EQ(c.expected, std::vector<unsigned short>(s.text, s.text + s.length));
    EXPECT_EQ(0, s.text[s.length]);
  }

  // UTF-16 units handed over as bytes; the length counts units.
  const unsigned short units[] = {'h', 0x263A, 'i', 0};
  TqStringW w;
  ASSERT_EQ(0u, w.initialize(static_cast<const unsigned char*>(static_cast<const void*>(units)), 3,
                             TQ_CP_UCS2));
  EXPECT_EQ(std::vector<unsigned short>(units, units + 3),
            std::vector<unsigned short>(w.text, w.text + w.length));
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(TqStringWInit, LocaleTextDecodesMultibyteCharacters) {
  tqtest::LocaleScope locale("C.UTF-8", LC_ALL);
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ErrorListScope errors;
  RecordingStringW s;
  std::string bytes = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!";  // é € U+1F600 !
  ASSERT_EQ(0u, s.initialize(tqText(bytes.c_str()), bytes.size(), TQ_CP_ANSI));
  EXPECT_EQ((std::vector<unsigned short>{0xE9, 0x20AC, 0xD83D, 0xDE00, '!'}),
            std::vector<unsigned short>(s.text, s.text + s.length));
  EXPECT_EQ((std::vector<unsigned long>{2 * bytes.size() + 1}), s.asked);

  // A character cut off at the end ends the conversion.
  TqStringW cut;
  ASSERT_EQ(0u, cut.initialize(tqText("ab\xC3"), 3, TQ_CP_ANSI));
  expectText(cut, "ab");
  TqStringW cut3;
  ASSERT_EQ(0u, cut3.initialize(tqText("ab\xE2\x82"), 4, TQ_CP_ANSI));
  expectText(cut3, "ab");
}

TEST(TqStringWInit, InvalidUtf8RecordsTruncationStateAndHoldsNoBuffer) {
  ErrorListScope errors;
  TqStringW s;
  EXPECT_EQ(1u, s.initialize(tqText("a\xFF"), 2, TQ_CP_UTF8));
  EXPECT_EQ(2737, errors.lastNumber());
  TqError* e = errors.list()->getLastError();
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(4, e->interfaceCode);
  EXPECT_EQ("01004", utf8(e->sqlState));
  EXPECT_EQ(nullptr, s.text);
  EXPECT_EQ(0u, s.length);
  EXPECT_EQ(0u, s.capacity);
}

TEST(TqStringWInit, WithConverterAndByCodePageNumber) {
  ErrorListScope errors;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* latin1 = ucnv_open("ISO-8859-1", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  TqStringW a;
  ASSERT_EQ(0u, a.initialize(tqText("caf\xE9"), 4, latin1));
  EXPECT_EQ((std::vector<unsigned short>{'c', 'a', 'f', 0xE9}),
            std::vector<unsigned short>(a.text, a.text + a.length));
  ucnv_close(latin1);

  TqStringW b;  // 4 names ISO_8859-1:1987
  ASSERT_EQ(0u, b.initialize(tqText("caf\xE9"), 4, 4L));
  EXPECT_EQ(0xE9, b.text[3]);
  EXPECT_EQ(4u, b.length);

  TqStringW c;  // 106 names UTF-8
  ASSERT_EQ(0u, c.initialize(tqText("\xC3\xA9"), 2, 106L));
  EXPECT_EQ(1u, c.length);
  EXPECT_EQ(0xE9, c.text[0]);
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(TqStringWInit, MissingConverterDataRecords2739EndingWithTheNumber) {
  ErrorListScope errors;
  TqStringW s;
  // One of the system's own numbers, whose converter ICU does not ship.
  EXPECT_EQ(1u, s.initialize(tqText("x"), 1, 2000000001L));
  EXPECT_EQ(2739, errors.lastNumber());
  std::string text = errors.lastText();
  ASSERT_GE(text.size(), 10u);
  EXPECT_EQ("2000000001", text.substr(text.size() - 10));
  EXPECT_EQ(nullptr, s.text);
}

TEST(TqStringWInit, ConverterThatCannotConvertFailsWithoutRecord) {
  ErrorListScope errors;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* ascii = ucnv_open("US-ASCII", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Stop on the first illegal byte instead of substituting it.
  ucnv_setToUCallBack(ascii, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  TqStringW s;
  EXPECT_EQ(1u, s.initialize(tqText("a\xE9"), 2, ascii));
  EXPECT_EQ(0, errors.lastNumber());
  EXPECT_EQ(nullptr, s.text);
  ucnv_close(ascii);
}

TEST(TqStringWConcat, NumbersAndBytes) {
  ErrorListScope errors;
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(u16("n=").data()));
  ASSERT_EQ(0u, s.concat(18446744073709551615UL));
  ASSERT_EQ(0u, s.concat(static_cast<unsigned short>(' ')));
  ASSERT_EQ(0u, s.concat(static_cast<long>(-9223372036854775807L - 1)));
  ASSERT_EQ(0u, s.concat(static_cast<unsigned short>(' ')));
  ASSERT_EQ(0u, s.concat(0UL));
  EXPECT_EQ("n=18446744073709551615 -9223372036854775808 0", textOf(s));
  // Bytes are widened without conversion, even in UTF-8 form, and grow the
  // buffer by exactly their count.
  RecordingStringW b;
  ASSERT_EQ(0u, b.initialize(u16("xyz").data()));
  ASSERT_EQ(0u, b.concat(tqText("\xC3\xA9"), 2));
  EXPECT_EQ((std::vector<unsigned long>{4, 6}), b.asked);
  EXPECT_EQ(0xC3, b.text[b.length - 2]);
  EXPECT_EQ(0xA9, b.text[b.length - 1]);
}

TEST(TqStringWAsCStr, RendersUtf8AndLocaleText) {
  ErrorListScope errors;
  TqStringW s;
  const unsigned short units[] = {'a', 0xE9, 0xD83D, 0xDE00, 0};
  ASSERT_EQ(0u, s.initialize(units));
  EXPECT_STREQ("a\xC3\xA9\xF0\x9F\x98\x80", tqCStr(s.asCStr(TQ_CP_UTF8)));
  // The C locale writes ASCII only.
  EXPECT_STREQ("a??", tqCStr(s.asCStr(TQ_CP_ANSI)));

  // A lone surrogate makes ICU refuse: low bytes of each unit.
  const unsigned short lone[] = {'o', 'k', 0xD800, 0};
  TqStringW l;
  ASSERT_EQ(0u, l.initialize(lone));
  EXPECT_STREQ("ok", tqCStr(l.asCStr(TQ_CP_UTF8)));
  EXPECT_EQ(0x00, l.narrow[2]);  // the unit 0xD800 narrowed to its low byte

  TqStringW empty;
  EXPECT_STREQ("", tqCStr(empty.asCStr(TQ_CP_UTF8)));
}

TEST(TqStringWAsCStr, LocaleRenderingInUtf8Locale) {
  tqtest::LocaleScope locale("C.UTF-8", LC_ALL);
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ErrorListScope errors;
  const unsigned short units[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(units));
  EXPECT_STREQ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", tqCStr(s.asCStr(TQ_CP_ANSI)));
}

TEST(TqStringWEx, NarrowRenderingIsReleasedWithTheString) {
  ErrorListScope errors;
  TqStringWEx s;
  ASSERT_EQ(0u, s.initialize(u16("secret").data()));
  EXPECT_STREQ("secret", tqCStr(s.asCStr(TQ_CP_UTF8)));
  s.unInitialize();
  EXPECT_EQ(nullptr, s.text);
  // The rendering outlives the buffer until the string goes (LSan would
  // see it leak otherwise).
  ASSERT_NE(nullptr, s.narrow);
}

// A narrow rendering that cannot be made answers the memory error's own text,
// never null, and the next request that has memory renders the string.
TEST(TqStringWFaults, AsCStrAnswersOutOfMemoryText) {
  TQ_NEED_FAULT_SEAMS();
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    TqStringW s;
    ASSERT_EQ(0u, s.initialize(u16("abc").data()));
    const unsigned char* r = t.run([&] { return s.asCStr(TQ_CP_UTF8); });
    if (!t.faulted()) {
      EXPECT_STREQ("abc", tqCStr(r));
      return;
    }
    EXPECT_STREQ("Out Of Memory", tqCStr(r));
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    EXPECT_STREQ("abc", tqCStr(s.asCStr(TQ_CP_UTF8)));
  });
  EXPECT_GT(points, 0u);
}

}  // namespace
