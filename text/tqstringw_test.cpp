#include "text/tqstringw.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"

using tqtest::ErrorListScope;
using tqtest::u16;
using tqtest::uc;
using tqtest::utf8;

namespace {

// Notes every capacity asked of resize, so a test sees that growth is exact.
class RecordingStringW : public TqStringW {
 public:
  unsigned int resize(unsigned long cap) override {
    asked.push_back(cap);
    return TqStringW::resize(cap);
  }
  std::vector<unsigned long> asked;
};

std::string textOf(const TqStringW& s) { return utf8(s.text, s.length); }

// The text is terminated at its length, as the invariant promises.
void expectText(const TqStringW& s, const std::string& expected) {
  EXPECT_EQ(expected, textOf(s));
  ASSERT_NE(nullptr, s.text);
  EXPECT_GT(s.capacity, s.length);
  EXPECT_EQ(0, s.text[s.length]);
}

// Switches to a UTF-8 locale for one test and back to C.
class Utf8Locale {
 public:
  Utf8Locale() : ok_(std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {}
  ~Utf8Locale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(TqStringWGrowth, EveryOperationAsksResizeForExactlyWhatItNeeds) {
  ErrorListScope errors;
  RecordingStringW s;
  ASSERT_EQ(0u, s.initialize(u16("abab").data()));
  EXPECT_EQ((std::vector<unsigned long>{5}), s.asked);

  // Two replacements, each growing by one unit: 4-2+3+1 then 5-2+3+1.
  ASSERT_EQ(0u, s.replaceSubString(u16("ab").data(), u16("xyz").data()));
  EXPECT_EQ((std::vector<unsigned long>{5, 6, 7}), s.asked);
  expectText(s, "xyzxyz");

  // Shrinking never reallocates.
  ASSERT_EQ(0u, s.changeChars(0, 3, nullptr, 0));
  EXPECT_EQ(3u, s.asked.size());
  expectText(s, "xyz");

  // concat: length + added + 1 when short, nothing when room is left.
  s.asked.clear();
  ASSERT_EQ(0u, s.concat(static_cast<unsigned short>('!')));  // capacity 7, length 3: fits
  ASSERT_EQ(0u, s.concat(u16("12345").data(), 5));            // 4 + 5 + 1
  ASSERT_EQ(0u, s.concat(uc("ab"), 2));                       // 9 + 2 + 1
  ASSERT_EQ(0u, s.concat(static_cast<unsigned short>('?')));  // 11 + 1 + 1
  EXPECT_EQ((std::vector<unsigned long>{10, 12, 13}), s.asked);
  EXPECT_EQ("xyz!12345ab?", textOf(s));

  // A second initialize reuses the buffer through resize (no leak: LSan).
  RecordingStringW again;
  ASSERT_EQ(0u, again.initialize(0UL));
  ASSERT_EQ(0u, again.initialize(3UL));
  ASSERT_EQ(0u, again.initialize(u16("longer").data()));
  EXPECT_EQ((std::vector<unsigned long>{1, 4, 7}), again.asked);
  expectText(again, "longer");
}

TEST(TqStringWGrowth, BorrowedBufferRefusesToGrowAndStaysIntact) {
  ErrorListScope errors;
  unsigned short buffer[8] = {'a', 'b', 'c', 0};
  TqStringW s;
  s.initializeWithBuffer(buffer, 8, 3);

  EXPECT_EQ(1u, s.resize(10));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, s.text);
  EXPECT_EQ(8u, s.capacity);
  EXPECT_EQ("abc", textOf(s));

  // Changes that fit are made in the borrowed buffer itself.
  errors.list()->clearAllErrors();
  EXPECT_EQ(0u, s.replaceSubString(u16("b").data(), u16("XY").data()));
  EXPECT_EQ(0, errors.lastNumber());
  EXPECT_EQ("aXYc", utf8(buffer));

  // 4 + 4 + 1 units do not fit in 8.
  EXPECT_EQ(1u, s.concat(u16("defg").data(), 4));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, s.text);
  EXPECT_EQ("aXYc", textOf(s));
  // The destructor must leave the caller's buffer alone (ASan would see a
  // free of stack memory).
}

TEST(TqStringWChange, MovesTheTailBothWays) {
  struct Case {
    const char* start;
    unsigned long position, oldLength;
    const char* with;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 1, 2, "XYZW", "aXYZWdef"},  // grows in the middle
      {"abcdef", 1, 4, "X", "aXf"},          // shrinks in the middle
      {"abcdef", 0, 0, "12", "12abcdef"},    // insert at the front
      {"abcdef", 6, 0, "12", "abcdef12"},    // append at the end
      {"abcdef", 4, 2, "", "abcd"},          // cut the end
      {"abcdef", 2, 2, "xy", "abxyef"},      // same length
      {"abcdef", 3, 99, "Z", "abcZ"},        // a stretch past the end is cut there
      {"abc", 9, 1, "Z", "abcZ"},            // a position past the end is the end
      {"", 0, 0, "new", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.position));
    ErrorListScope errors;
    TqStringW s;
    ASSERT_EQ(0u, s.initialize(u16(c.start).data()));
    std::vector<unsigned short> with = u16(c.with);
    ASSERT_EQ(0u, s.changeChars(c.position, c.oldLength, with.data(), with.size() - 1));
    expectText(s, c.expected);
  }
}

TEST(TqStringWChange, NewLengthZeroMeasuresTheGivenText) {
  ErrorListScope errors;
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(u16("a-c").data()));
  ASSERT_EQ(0u, s.changeChars(1, 1, u16("<b>").data(), 0));
  expectText(s, "a<b>c");
}

TEST(TqStringWReplace, ReplacesEveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* find;
    const char* with;
    const char* expected;
  };
  const Case cases[] = {
      {"abab", "ab", "xyz", "xyzxyz"},
      {"abab", "ab", "", ""},
      {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
      {"xaax", "a", "", "xx"},
      {"hello", "zz", "y", "hello"},  // no occurrence
      {"hello", "", "y", "hello"},    // an empty find matches nothing
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find + " -> " + c.with);
    ErrorListScope errors;
    TqStringW s;
    ASSERT_EQ(0u, s.initialize(u16(c.text).data()));
    ASSERT_EQ(0u, s.replaceSubString(u16(c.find).data(), u16(c.with).data()));
    expectText(s, c.expected);
  }
}

TEST(TqStringWReplace, CountedFormsAndViewOfTheString) {
  ErrorListScope errors;
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(u16("one two one").data()));
  // Counted find of "one" out of a longer text; null replacement deletes.
  ASSERT_EQ(0u, s.replaceSubString(u16("onex").data(), 3, nullptr, 5));
  expectText(s, " two ");

  TqSubStringW stretch(s.text + 1, 3);  // "two"
  ASSERT_EQ(0u, s.replaceSubString(stretch, u16("three").data(), 5));
  expectText(s, " three ");
}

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

TEST(TqStringWQuotes, AddRemoveForceEolAndHash) {
  ErrorListScope errors;
  RecordingStringW s;
  ASSERT_EQ(0u, s.initialize(u16("it's").data()));
  ASSERT_EQ(0u, s.addQuotes('\''));
  expectText(s, "'it''s'");
  EXPECT_EQ(8u, s.asked.back());
  s.removeQuotes();
  expectText(s, "it's");
  ASSERT_EQ(0u, s.forceEol(2));
  expectText(s, "it's\n\n");
  ASSERT_EQ(0u, s.forceEol(2));
  expectText(s, "it's\n\n");
  EXPECT_EQ(2u, s.countChar('\n'));

  ASSERT_EQ(0u, s.addQuotedChars(TqSubStringW(s.text, 2), '"'));
  expectText(s, "it's\n\n\"it\"");
  EXPECT_EQ(11u, s.asked.back());

  std::vector<unsigned short> upper = u16("ABCDEFzz"), lower = u16("abcdefQQ");
  TqSubStringW u(upper.data()), l(lower.data());
  EXPECT_EQ(u.hash(), l.hash());
  std::vector<unsigned short> two = u16("ab");
  EXPECT_EQ(static_cast<unsigned long>('A' + ('B' << 3)), TqSubStringW(two.data()).hash());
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
    ASSERT_EQ(0u, s.initialize(uc(c.bytes.c_str()), c.bytes.size(), c.type));
    EXPECT_EQ(c.expected, std::vector<unsigned short>(s.text, s.text + s.length));
    EXPECT_EQ(0, s.text[s.length]);
  }

  // UTF-16 units handed over as bytes; the length counts units.
  const unsigned short units[] = {'h', 0x263A, 'i', 0};
  TqStringW w;
  ASSERT_EQ(0u, w.initialize(reinterpret_cast<const unsigned char*>(units), 3, TQ_CP_UCS2));
  EXPECT_EQ(std::vector<unsigned short>(units, units + 3),
            std::vector<unsigned short>(w.text, w.text + w.length));
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(TqStringWInit, LocaleTextDecodesMultibyteCharacters) {
  Utf8Locale locale;
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ErrorListScope errors;
  RecordingStringW s;
  std::string bytes = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!";  // é € U+1F600 !
  ASSERT_EQ(0u, s.initialize(uc(bytes.c_str()), bytes.size(), TQ_CP_ANSI));
  EXPECT_EQ((std::vector<unsigned short>{0xE9, 0x20AC, 0xD83D, 0xDE00, '!'}),
            std::vector<unsigned short>(s.text, s.text + s.length));
  EXPECT_EQ((std::vector<unsigned long>{2 * bytes.size() + 1}), s.asked);

  // A character cut off at the end ends the conversion.
  TqStringW cut;
  ASSERT_EQ(0u, cut.initialize(uc("ab\xC3"), 3, TQ_CP_ANSI));
  expectText(cut, "ab");
  TqStringW cut3;
  ASSERT_EQ(0u, cut3.initialize(uc("ab\xE2\x82"), 4, TQ_CP_ANSI));
  expectText(cut3, "ab");
}

TEST(TqStringWInit, InvalidUtf8RecordsTruncationStateAndHoldsNoBuffer) {
  ErrorListScope errors;
  TqStringW s;
  EXPECT_EQ(1u, s.initialize(uc("a\xFF"), 2, TQ_CP_UTF8));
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
  ASSERT_EQ(0u, a.initialize(uc("caf\xE9"), 4, latin1));
  EXPECT_EQ((std::vector<unsigned short>{'c', 'a', 'f', 0xE9}),
            std::vector<unsigned short>(a.text, a.text + a.length));
  ucnv_close(latin1);

  TqStringW b;  // 4 names ISO_8859-1:1987
  ASSERT_EQ(0u, b.initialize(uc("caf\xE9"), 4, 4L));
  EXPECT_EQ(0xE9, b.text[3]);
  EXPECT_EQ(4u, b.length);

  TqStringW c;  // 106 names UTF-8
  ASSERT_EQ(0u, c.initialize(uc("\xC3\xA9"), 2, 106L));
  EXPECT_EQ(1u, c.length);
  EXPECT_EQ(0xE9, c.text[0]);
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(TqStringWInit, MissingConverterDataRecords2739EndingWithTheNumber) {
  ErrorListScope errors;
  TqStringW s;
  // One of the system's own numbers, whose converter ICU does not ship.
  EXPECT_EQ(1u, s.initialize(uc("x"), 1, 2000000001L));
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
  EXPECT_EQ(1u, s.initialize(uc("a\xE9"), 2, ascii));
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
  // Bytes are widened without conversion, even in UTF-8 form.
  ASSERT_EQ(0u, s.concat(uc("\xC3\xA9"), 2));
  EXPECT_EQ(0xC3, s.text[s.length - 2]);
  EXPECT_EQ(0xA9, s.text[s.length - 1]);
}

TEST(TqStringWAsCStr, RendersUtf8AndLocaleText) {
  ErrorListScope errors;
  TqStringW s;
  const unsigned short units[] = {'a', 0xE9, 0xD83D, 0xDE00, 0};
  ASSERT_EQ(0u, s.initialize(units));
  EXPECT_STREQ("a\xC3\xA9\xF0\x9F\x98\x80", reinterpret_cast<const char*>(s.asCStr(TQ_CP_UTF8)));
  // The C locale writes ASCII only.
  EXPECT_STREQ("a??", reinterpret_cast<const char*>(s.asCStr(TQ_CP_ANSI)));

  // A lone surrogate makes ICU refuse: low bytes of each unit.
  const unsigned short lone[] = {'o', 'k', 0xD800, 0};
  TqStringW l;
  ASSERT_EQ(0u, l.initialize(lone));
  EXPECT_STREQ("ok", reinterpret_cast<const char*>(l.asCStr(TQ_CP_UTF8)));
  EXPECT_EQ(0x00, l.narrow[2]);  // the unit 0xD800 narrowed to its low byte

  TqStringW empty;
  EXPECT_STREQ("", reinterpret_cast<const char*>(empty.asCStr(TQ_CP_UTF8)));
}

TEST(TqStringWAsCStr, LocaleRenderingInUtf8Locale) {
  Utf8Locale locale;
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ErrorListScope errors;
  const unsigned short units[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(units));
  EXPECT_STREQ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
               reinterpret_cast<const char*>(s.asCStr(TQ_CP_ANSI)));
}

TEST(TqStringWEx, GrowsIntoANewBlockKeepingTheText) {
  ErrorListScope errors;
  TqStringWEx s;
  ASSERT_EQ(0u, s.initialize(u16("secret").data()));
  unsigned short* before = s.text;
  ASSERT_EQ(0u, s.concat(u16("!!").data(), 2));
  EXPECT_NE(before, s.text);  // the old block was still held while copying
  EXPECT_EQ(9u, s.capacity);
  EXPECT_EQ("secret!!", textOf(s));
  ASSERT_EQ(0u, s.resize(4));  // shrinking cuts the text and keeps it terminated
  expectText(s, "sec");
  s.asCStr(TQ_CP_UTF8);
  s.unInitialize();
  EXPECT_EQ(nullptr, s.text);
}

#if TQ_FAULT_SEAMS
// Runs OP with the Nth allocation failing, for N = 1, 2, ... until it gets
// through with no allocation failed.  Each failing try must answer 1, record
// the memory error and leave the text as FAILED_TEXT(N) says (null: the
// string holds no buffer).
void everyAllocationFails(const std::function<void(TqStringW&)>& setup,
                          const std::function<unsigned int(TqStringW&)>& op,
                          const std::function<const char*(unsigned long)>& failedText,
                          const char* finalText) {
  for (unsigned long n = 1; n < 64; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    TqStringW s;
    setup(s);
    ErrorListScope errors;
    ramFailNthAllocation(n);
    unsigned int rc = op(s);
    unsigned long failed = ramFailedAllocations();
    ramFailNthAllocation(0);
    if (failed == 0) {
      EXPECT_GT(n, 1u) << "the operation made no allocation to fail";
      EXPECT_EQ(0u, rc);
      EXPECT_EQ(finalText, textOf(s));
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
    const char* kept = failedText(n);
    if (kept == nullptr) {
      EXPECT_EQ(nullptr, s.text);
    } else {
      expectText(s, kept);
    }
  }
  ADD_FAILURE() << "operation never got through";
}

TEST(TqStringWFaults, EveryAllocationFailsCleanly) {
  auto fresh = [](TqStringW&) {};
  auto hello = [](TqStringW& s) { ASSERT_EQ(0u, s.initialize(u16("hello").data())); };
  auto none = [](unsigned long) -> const char* { return nullptr; };
  auto helloKept = [](unsigned long) -> const char* { return "hello"; };

  everyAllocationFails(
      fresh, [](TqStringW& s) { return s.initialize(u16("abc").data()); }, none, "abc");
  everyAllocationFails(
      fresh, [](TqStringW& s) { return s.initialize(uc("\xC3\xA9"), 2, TQ_CP_UTF8); }, none,
      "\xC3\xA9");
  everyAllocationFails(
      fresh, [](TqStringW& s) { return s.initialize(uc("ab"), 2, TQ_CP_ANSI); }, none, "ab");
  everyAllocationFails(
      fresh, [](TqStringW& s) { return s.initialize(uc("ab"), 2, 4L); }, none, "ab");
  everyAllocationFails(
      hello, [](TqStringW& s) { return s.concat(u16(" world").data(), 6); }, helloKept,
      "hello world");
  everyAllocationFails(
      hello, [](TqStringW& s) { return s.concat(static_cast<unsigned short>('!')); }, helloKept,
      "hello!");
  everyAllocationFails(
      hello, [](TqStringW& s) { return s.concat(123456UL); }, helloKept, "hello123456");
  everyAllocationFails(
      hello, [](TqStringW& s) { return s.changeChars(1, 1, u16("EEE").data(), 3); }, helloKept,
      "hEEEllo");
  // The second growth fails with the first replacement already made.
  everyAllocationFails(
      [](TqStringW& s) { ASSERT_EQ(0u, s.initialize(u16("l-l").data())); },
      [](TqStringW& s) { return s.replaceSubString(u16("l").data(), u16("LL").data()); },
      [](unsigned long n) -> const char* { return n == 1 ? "l-l" : "LL-l"; }, "LL-LL");
}

TEST(TqStringWFaults, AsCStrAnswersOutOfMemoryText) {
  ErrorListScope errors;
  TqStringW s;
  ASSERT_EQ(0u, s.initialize(u16("abc").data()));
  ramFailNthAllocation(1);
  const unsigned char* r = s.asCStr(TQ_CP_UTF8);
  ramFailNthAllocation(0);
  EXPECT_STREQ("Out Of Memory", reinterpret_cast<const char*>(r));
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_STREQ("abc", reinterpret_cast<const char*>(s.asCStr(TQ_CP_UTF8)));
}

TEST(TqStringWFaults, WipingStringKeepsOldBufferWhenGrowthFails) {
  ErrorListScope errors;
  TqStringWEx s;
  ASSERT_EQ(0u, s.initialize(u16("key").data()));
  unsigned short* before = s.text;
  ramFailNthAllocation(1);
  EXPECT_EQ(1u, s.concat(u16("more").data(), 4));
  ramFailNthAllocation(0);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(before, s.text);
  expectText(s, "key");
}
#endif

}  // namespace
