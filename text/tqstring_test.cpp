#include "text/tqstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"
#include "text/tqstringw.h"

using tqtest::ErrorListScope;
using tqtest::uc;

namespace {

class RecordingString : public TqString {
 public:
  unsigned int resize(unsigned long cap) override {
    asked.push_back(cap);
    return TqString::resize(cap);
  }
  std::vector<unsigned long> asked;
};

std::string textOf(const TqSubString& s) {
  return s.text == nullptr ? std::string() : std::string(reinterpret_cast<char*>(s.text), s.length);
}

void expectText(const TqString& s, const std::string& expected) {
  EXPECT_EQ(expected, textOf(s));
  ASSERT_NE(nullptr, s.text);
  EXPECT_GT(s.capacity, s.length);
  EXPECT_EQ(0, s.text[s.length]);
}

TEST(TqStringGrowth, EveryOperationAsksResizeForExactlyWhatItNeeds) {
  ErrorListScope errors;
  RecordingString s;
  ASSERT_EQ(0u, s.initialize(uc("abab")));
  ASSERT_EQ(0u, s.replaceSubString(uc("ab"), uc("xyz")));
  expectText(s, "xyzxyz");
  ASSERT_EQ(0u, s.changeBytes(0, 3, nullptr, 0));
  ASSERT_EQ(0u, s.concat(static_cast<unsigned char>('!')));  // capacity 7, length 3: fits
  ASSERT_EQ(0u, s.concat(uc("12345")));                      // 4 + 5 + 1
  ASSERT_EQ(0u, s.concat(42UL));                             // 9 + 2 + 1
  ASSERT_EQ(0u, s.concat(-7L));                              // 11 + 2 + 1
  EXPECT_EQ((std::vector<unsigned long>{5, 6, 7, 10, 12, 14}), s.asked);
  EXPECT_EQ("xyz!1234542-7", textOf(s));

  RecordingString sized;
  ASSERT_EQ(0u, sized.initialize(10UL, TQ_CP_UTF8));
  EXPECT_EQ((std::vector<unsigned long>{11}), sized.asked);
  EXPECT_EQ(TQ_CP_UTF8, sized.cpType);
  expectText(sized, "");
}

TEST(TqStringGrowth, BorrowedBufferRefusesToGrow) {
  ErrorListScope errors;
  unsigned char buffer[8] = "abc";
  TqString s;
  s.initializeWithBuffer(buffer, 8, 3);
  EXPECT_EQ(1u, s.resize(16));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, s.text);
  EXPECT_EQ(8u, s.capacity);

  errors.list()->clearAllErrors();
  EXPECT_EQ(0u, s.replaceSubString(uc("b"), uc("XY")));  // fits: done in place
  EXPECT_STREQ("aXYc", reinterpret_cast<char*>(buffer));
  EXPECT_EQ(1u, s.concat(uc("defg")));  // 4 + 4 + 1 > 8
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ("aXYc", textOf(s));
}

TEST(TqStringGrowth, TakenBufferIsReleasedAndGrown) {
  ErrorListScope errors;
  unsigned char* block = static_cast<unsigned char*>(ramAlloc(4));
  ASSERT_NE(nullptr, block);
  memcpy(block, "abc", 4);
  TqString s;
  s.initializeTakeBuffer(block, 4, 3);
  ASSERT_EQ(0u, s.concat(uc("def")));
  EXPECT_EQ("abcdef", textOf(s));
  // Taking another buffer releases the one held (LSan would see a leak).
  unsigned char* other = static_cast<unsigned char*>(ramAlloc(2));
  ASSERT_NE(nullptr, other);
  other[0] = 'z';
  other[1] = 0;
  s.initializeTakeBuffer(other, 2, 1);
  expectText(s, "z");
}

TEST(TqStringChange, MovesTheTailBothWays) {
  struct Case {
    const char* start;
    unsigned long position, oldLength;
    const char* with;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 1, 2, "XYZW", "aXYZWdef"}, {"abcdef", 1, 4, "X", "aXf"},
      {"abcdef", 0, 0, "12", "12abcdef"},   {"abcdef", 6, 0, "12", "abcdef12"},
      {"abcdef", 4, 2, "", "abcd"},         {"abcdef", 3, 99, "Z", "abcZ"},
      {"abc", 9, 1, "Z", "abcZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.position));
    ErrorListScope errors;
    TqString s;
    ASSERT_EQ(0u, s.initialize(uc(c.start)));
    ASSERT_EQ(0u, s.changeBytes(c.position, c.oldLength, uc(c.with), strlen(c.with)));
    expectText(s, c.expected);
  }
}

TEST(TqStringReplace, ReplacesEveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* find;
    const char* with;
    const char* expected;
  };
  const Case cases[] = {
      {"abab", "ab", "xyz", "xyzxyz"}, {"abab", "ab", "", ""},      {"aaa", "a", "aa", "aaaaaa"},
      {"hello", "zz", "y", "hello"},   {"hello", "", "y", "hello"}, {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find + " -> " + c.with);
    ErrorListScope errors;
    TqString s;
    ASSERT_EQ(0u, s.initialize(uc(c.text)));
    ASSERT_EQ(0u, s.replaceSubString(uc(c.find), uc(c.with)));
    expectText(s, c.expected);
  }

  ErrorListScope errors;
  TqString s;
  ASSERT_EQ(0u, s.initialize(uc("[a][b]")));
  ASSERT_EQ(0u, s.replaceSubString(uc("]["), 2, nullptr, 0));
  expectText(s, "[ab]");
  TqSubString stretch(s.text + 1, 2);
  ASSERT_EQ(0u, s.replaceSubString(stretch, uc("xyz"), 3));
  expectText(s, "[xyz]");
  // A view of another text names nothing here.
  TqSubString elsewhere(uc("xyz"), 1);
  EXPECT_EQ(1u, s.replaceSubString(elsewhere, uc("Q"), 1));
  expectText(s, "[xyz]");
}

TEST(TqStringQuotes, AddAndRemoveRoundTrip) {
  struct Case {
    const char* plain;
    const char* quoted;
  };
  const Case cases[] = {
      {"abc", "'abc'"}, {"it's", "'it''s'"}, {"", "''"}, {"'", "''''"}, {"a''b", "'a''''b'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    ErrorListScope errors;
    RecordingString s;
    ASSERT_EQ(0u, s.initialize(uc(c.plain)));
    ASSERT_EQ(0u, s.addQuotes('\''));
    expectText(s, c.quoted);
    EXPECT_EQ(strlen(c.quoted) + 1, s.asked.back());  // one exact growth
    s.removeQuotes();
    expectText(s, c.plain);
  }
  ErrorListScope errors;
  TqString s;
  ASSERT_EQ(0u, s.initialize(uc("'open")));
  s.removeQuotes();  // not enclosed: left alone
  expectText(s, "'open");
}

TEST(TqStringQuotes, AddQuotedBytesAppendsAViewEvenOfItself) {
  ErrorListScope errors;
  RecordingString s;
  ASSERT_EQ(0u, s.initialize(uc("k=")));
  ASSERT_EQ(0u, s.addQuotedBytes(TqSubString(uc("a'b")), '\''));
  expectText(s, "k='a''b'");
  EXPECT_EQ(9u, s.asked.back());
  // A view of this string's own text survives the growth that moves it.
  ASSERT_EQ(0u, s.addQuotedBytes(TqSubString(s.text + 2, 6), '"'));
  expectText(s, "k='a''b'\"'a''b'\"");
}

TEST(TqStringView, SpecialCharsAndBraces) {
  struct Case {
    const char* text;
    unsigned short special, braces;
  };
  const Case cases[] = {{"plain_name", 0, 0}, {"{call x}", 1, 1}, {"a=b", 1, 0},
                        {"x@y", 1, 0},        {"{", 1, 0},        {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TqSubString v(uc(c.text));
    EXPECT_EQ(c.special, v.hasSpecialChars());
    EXPECT_EQ(c.braces, v.isEnclosedInBraces());
    std::vector<unsigned short> w = tqtest::u16(c.text);
    TqSubStringW vw(w.data());
    EXPECT_EQ(c.special, vw.hasSpecialChars());
    EXPECT_EQ(c.braces, vw.isEnclosedInBraces());
  }
}

TEST(TqStringLines, ForceEolAddsOnlyWhatIsMissing) {
  ErrorListScope errors;
  TqString s;
  ASSERT_EQ(0u, s.initialize(uc("line\n")));
  ASSERT_EQ(0u, s.forceEol(1));
  expectText(s, "line\n");
  ASSERT_EQ(0u, s.forceEol(3));
  expectText(s, "line\n\n\n");
  TqString empty;
  ASSERT_EQ(0u, empty.forceEol(2));
  expectText(empty, "\n\n");
}

TEST(TqStringView, CountAndHashFollowCharactersAndCase) {
  TqSubString utf(uc("\xC3\xA9\xA9\xA9"), TQ_CP_UTF8);
  EXPECT_EQ(2u, utf.countChar(0xA9));  // not the trail byte of the first
  TqSubString a(uc("Abcdefg")), b(uc("aBCDExyz")), shorty(uc("ab"));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(static_cast<unsigned long>('A' + 'B'), shorty.hash());
}

TEST(TqStringFind, StepsByWholeCharactersOfTheKind) {
  // "é" is C3 A9 in UTF-8: A9 must not be found inside it.
  TqSubString v(uc("\xC3\xA9\xA9x\xC3\xA9"), TQ_CP_UTF8);
  EXPECT_EQ(6u, v.length);
  EXPECT_EQ(2u, v.findChar(0xA9, 0));
  EXPECT_EQ(6u, v.findChar(0xA9, 3));
  EXPECT_EQ(6u, v.findChar(0x1A9, 0));  // above 0xFF never matches
  EXPECT_EQ(6u, v.findChar('x', 6));    // start at the length
  EXPECT_EQ(4u, v.findSubString(uc("\xC3\xA9"), 1));
  EXPECT_EQ(2u, v.findSubString(uc("\xA9x"), 0));
  EXPECT_EQ(6u, v.findSubString(uc(""), 0));
  EXPECT_EQ(6u, v.findSubString(uc("x"), 6));

  TqSubString bytes(uc("\xC3\xA9"), 2, TQ_CP_SBCS);
  EXPECT_EQ(1u, bytes.findChar(0xA9, 0));
  EXPECT_EQ(0u, TqSubString().findSubString(uc("a"), 0));
}

TEST(TqStringCompare, IgnoresCaseOverTheCountedBytes) {
  TqSubString a(uc("odbc.ini")), b(uc("ODBC.INI")), c(uc("abd")), d(uc("ABC")),
      prefix(uc("abcdef"), 2);
  EXPECT_EQ(0, a.compare(&b));
  EXPECT_EQ(1, c.compare(&d));
  EXPECT_EQ(-1, prefix.compare(&d));  // "ab" sorts before "abc"
}

TEST(TqStringEx, GrowsIntoANewBlockKeepingTheText) {
  ErrorListScope errors;
  TqStringEx s;
  ASSERT_EQ(0u, s.initialize(uc("secret")));
  unsigned char* before = s.text;
  ASSERT_EQ(0u, s.concat(uc("!!")));
  EXPECT_NE(before, s.text);
  EXPECT_EQ(9u, s.capacity);
  EXPECT_EQ("secret!!", textOf(s));
}

#if TQ_FAULT_SEAMS
void everyAllocationFails(const std::function<void(TqString&)>& setup,
                          const std::function<unsigned int(TqString&)>& op,
                          const std::function<const char*(unsigned long)>& failedText,
                          const char* finalText) {
  for (unsigned long n = 1; n < 64; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    TqString s;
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

TEST(TqStringFaults, EveryAllocationFailsCleanly) {
  auto hello = [](TqString& s) { ASSERT_EQ(0u, s.initialize(uc("hello"))); };
  auto helloKept = [](unsigned long) -> const char* { return "hello"; };
  everyAllocationFails([](TqString&) {}, [](TqString& s) { return s.initialize(uc("abc")); },
                       [](unsigned long) -> const char* { return nullptr; }, "abc");
  everyAllocationFails(
      hello, [](TqString& s) { return s.concat(uc(" world")); }, helloKept, "hello world");
  everyAllocationFails(
      hello, [](TqString& s) { return s.concat(-12L); }, helloKept, "hello-12");
  everyAllocationFails(
      hello, [](TqString& s) { return s.changeBytes(0, 1, uc("HH"), 2); }, helloKept, "HHello");
  everyAllocationFails([](TqString& s) { ASSERT_EQ(0u, s.initialize(uc("l-l"))); },
                       [](TqString& s) { return s.replaceSubString(uc("l"), uc("LL")); },
                       [](unsigned long n) -> const char* { return n == 1 ? "l-l" : "LL-l"; },
                       "LL-LL");
}
#endif

}  // namespace
