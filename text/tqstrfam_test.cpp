// Behaviour the 8-bit and UTF-16 string families share, run against both:
// every case of these typed suites runs once over TqString and its kin and
// once over TqStringW and its kin.  What only one width has (stepping by the
// text's kind, hashing, conversions) is tested beside that width's module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "objects/tqarray.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"
#include "text/strtest.h"
#include "text/tqparams.h"
#include "text/tqstring.h"
#include "text/tqstringw.h"

using strtest::expectText;
using strtest::Recording;
using strtest::textOf;
using tqtest::ErrorListScope;

namespace {

// The 8-bit family.
struct Narrow {
  using Unit = unsigned char;
  using View = TqSubString;
  using String = TqString;
  using Ex = TqStringEx;
  using Param = TqParamString;
  using Upper = TqSubStringUpper;
  using Replace = TqReplaceString;
  // A terminated copy of an ASCII literal in this width.
  static std::vector<Unit> lit(const char* s) {
    return std::vector<Unit>(tqText(s), tqText(s) + strlen(s) + 1);
  }
  static std::string textOf(const Unit* t, unsigned long n) {
    return t == nullptr ? std::string() : std::string(tqCStr(t), n);
  }
  static unsigned int change(String& s, unsigned long position, unsigned long oldLength,
                             const Unit* t, unsigned long n) {
    return s.changeBytes(position, oldLength, t, n);
  }
  static unsigned int addQuoted(String& s, const View& v, Unit quote) {
    return s.addQuotedBytes(v, quote);
  }
  // UTF-8 text, stepped over as UTF-8 characters.
  static unsigned int initUtf8(String& s, const char* t) {
    return s.initialize(tqText(t), TQ_CP_UTF8);
  }
};

// The UTF-16 family.
struct Wide {
  using Unit = unsigned short;
  using View = TqSubStringW;
  using String = TqStringW;
  using Ex = TqStringWEx;
  using Param = TqParamStringW;
  using Upper = TqSubStringUpperW;
  using Replace = TqReplaceStringW;
  static std::vector<Unit> lit(const char* s) { return tqtest::u16(s); }
  static std::string textOf(const Unit* t, unsigned long n) {
    return t == nullptr ? std::string() : tqtest::utf8(t, n);
  }
  static unsigned int change(String& s, unsigned long position, unsigned long oldLength,
                             const Unit* t, unsigned long n) {
    return s.changeChars(position, oldLength, t, n);
  }
  static unsigned int addQuoted(String& s, const View& v, Unit quote) {
    return s.addQuotedChars(v, quote);
  }
  static unsigned int initUtf8(String& s, const char* t) { return s.initialize(lit(t).data()); }
};

class WidthName {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same<T, Narrow>::value ? "Narrow" : "Wide";
  }
};

using Widths = ::testing::Types<Narrow, Wide>;

template <typename W>
class StringFamily : public ::testing::Test {
 public:
  using Unit = typename W::Unit;
  using View = typename W::View;
  using String = typename W::String;

  static std::vector<Unit> lit(const char* s) { return W::lit(s); }
  static Unit unit(char c) { return static_cast<Unit>(c); }
};

TYPED_TEST_SUITE(StringFamily, Widths, WidthName);

TYPED_TEST(StringFamily, EveryOperationAsksResizeForExactlyWhatItNeeds) {
  ErrorListScope errors;
  Recording<typename TypeParam::String> s;
  ASSERT_EQ(0u, s.initialize(this->lit("abab").data()));
  EXPECT_EQ((std::vector<unsigned long>{5}), s.asked);
  // Two replacements, each growing by one unit: 4-2+3+1 then 5-2+3+1.
  ASSERT_EQ(0u, s.replaceSubString(this->lit("ab").data(), this->lit("xyz").data()));
  EXPECT_EQ((std::vector<unsigned long>{5, 6, 7}), s.asked);
  expectText(s, "xyzxyz");
  // Shrinking never reallocates.
  ASSERT_EQ(0u, TypeParam::change(s, 0, 3, nullptr, 0));
  EXPECT_EQ(3u, s.asked.size());
  expectText(s, "xyz");

  // concat: length + added + 1 when short, nothing when room is left.
  s.asked.clear();
  ASSERT_EQ(0u, s.concat(this->unit('!')));               // capacity 7, length 3: fits
  ASSERT_EQ(0u, s.concat(this->lit("12345").data(), 5));  // 4 + 5 + 1
  ASSERT_EQ(0u, s.concat(42UL));                          // 9 + 2 + 1
  ASSERT_EQ(0u, s.concat(-7L));                           // 11 + 2 + 1
  ASSERT_EQ(0u, s.concat(this->unit('?')));               // 13 + 1 + 1
  EXPECT_EQ((std::vector<unsigned long>{10, 12, 14, 15}), s.asked);
  EXPECT_EQ("xyz!1234542-7?", textOf(s));

  // A second initialize reuses the buffer through resize (no leak: LSan).
  Recording<typename TypeParam::String> again;
  ASSERT_EQ(0u, again.initialize(0UL));
  ASSERT_EQ(0u, again.initialize(3UL));
  expectText(again, "");
  ASSERT_EQ(0u, again.initialize(this->lit("longer").data()));
  EXPECT_EQ((std::vector<unsigned long>{1, 4, 7}), again.asked);
  expectText(again, "longer");
}

TYPED_TEST(StringFamily, BorrowedBufferRefusesToGrowAndStaysIntact) {
  using Unit = typename TypeParam::Unit;
  ErrorListScope errors;
  Unit buffer[8] = {'a', 'b', 'c', 0};
  typename TypeParam::String s;
  s.initializeWithBuffer(buffer, 8, 3);

  EXPECT_EQ(1u, s.resize(10));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, s.text);
  EXPECT_EQ(8u, s.capacity);
  EXPECT_EQ("abc", textOf(s));

  // Changes that fit are made in the borrowed buffer itself.
  errors.list()->clearAllErrors();
  EXPECT_EQ(0u, s.replaceSubString(this->lit("b").data(), this->lit("XY").data()));
  EXPECT_EQ(0, errors.lastNumber());
  EXPECT_EQ("aXYc", TypeParam::textOf(buffer, 4));
  EXPECT_EQ(0, buffer[4]);

  // 4 + 4 + 1 units do not fit in 8.
  EXPECT_EQ(1u, s.concat(this->lit("defg").data(), 4));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, s.text);
  EXPECT_EQ("aXYc", textOf(s));
  // The destructor must leave the caller's buffer alone (ASan would see a
  // free of stack memory).
}

TYPED_TEST(StringFamily, TakenBufferIsReleasedAndGrown) {
  using Unit = typename TypeParam::Unit;
  ErrorListScope errors;
  Unit* block = static_cast<Unit*>(ramAlloc(4 * sizeof(Unit)));
  ASSERT_NE(nullptr, block);
  memcpy(block, this->lit("abc").data(), 4 * sizeof(Unit));
  typename TypeParam::String s;
  s.initializeTakeBuffer(block, 4, 3);
  ASSERT_EQ(0u, s.concat(this->lit("def").data(), 3));
  EXPECT_EQ("abcdef", textOf(s));
  // Taking another buffer releases the one held (LSan would see a leak).
  Unit* other = static_cast<Unit*>(ramAlloc(2 * sizeof(Unit)));
  ASSERT_NE(nullptr, other);
  other[0] = 'z';
  other[1] = 0;
  s.initializeTakeBuffer(other, 2, 1);
  expectText(s, "z");
  EXPECT_EQ(1u, s.ownsBuffer);
}

TYPED_TEST(StringFamily, ChangeMovesTheTailBothWays) {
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
    typename TypeParam::String s;
    ASSERT_EQ(0u, s.initialize(this->lit(c.start).data()));
    ASSERT_EQ(0u, TypeParam::change(s, c.position, c.oldLength, this->lit(c.with).data(),
                                    strlen(c.with)));
    expectText(s, c.expected);
  }
}

TYPED_TEST(StringFamily, ChangeWithNewLengthZeroMeasuresTheGivenText) {
  ErrorListScope errors;
  typename TypeParam::String s;
  ASSERT_EQ(0u, s.initialize(this->lit("a-c").data()));
  ASSERT_EQ(0u, TypeParam::change(s, 1, 1, this->lit("<b>").data(), 0));
  expectText(s, "a<b>c");
}

TYPED_TEST(StringFamily, ReplacesEveryOccurrenceOnce) {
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
    typename TypeParam::String s;
    ASSERT_EQ(0u, s.initialize(this->lit(c.text).data()));
    ASSERT_EQ(0u, s.replaceSubString(this->lit(c.find).data(), this->lit(c.with).data()));
    expectText(s, c.expected);
  }
}

TYPED_TEST(StringFamily, ReplaceCountedFormsAndViewsOfTheString) {
  using View = typename TypeParam::View;
  ErrorListScope errors;
  typename TypeParam::String s;
  ASSERT_EQ(0u, s.initialize(this->lit("one two one").data()));
  // Counted find of "one" out of a longer text; a null replacement deletes
  // whatever length comes with it.
  ASSERT_EQ(0u, s.replaceSubString(this->lit("onex").data(), 3, nullptr, 5));
  expectText(s, " two ");

  View stretch(s.text + 1, 3);  // "two"
  ASSERT_EQ(0u, s.replaceSubString(stretch, this->lit("three").data(), 5));
  expectText(s, " three ");

  ASSERT_EQ(0u, s.initialize(this->lit("[a][b]").data()));
  ASSERT_EQ(0u, s.replaceSubString(this->lit("][").data(), 2, nullptr, 0));
  expectText(s, "[ab]");
  ASSERT_EQ(0u, s.replaceSubString(View(s.text + 1, 2), this->lit("xyz").data(), 3));
  expectText(s, "[xyz]");
  // A view of another text names nothing here, and nothing is recorded.
  std::vector<typename TypeParam::Unit> other = this->lit("xyz");
  EXPECT_EQ(1u, s.replaceSubString(View(other.data(), 1), this->lit("Q").data(), 1));
  expectText(s, "[xyz]");
  EXPECT_EQ(0, errors.lastNumber());
}

TYPED_TEST(StringFamily, QuotesAddAndRemoveRoundTrip) {
  struct Case {
    const char* plain;
    const char* quoted;
  };
  const Case cases[] = {
      {"abc", "'abc'"}, {"it's", "'it''s'"}, {"", "''"}, {"'", "''''"}, {"a''b", "'a''''b'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    ErrorListScope errors;
    Recording<typename TypeParam::String> s;
    ASSERT_EQ(0u, s.initialize(this->lit(c.plain).data()));
    ASSERT_EQ(0u, s.addQuotes(this->unit('\'')));
    expectText(s, c.quoted);
    EXPECT_EQ(strlen(c.quoted) + 1, s.asked.back());  // one exact growth
    s.removeQuotes();
    expectText(s, c.plain);
  }
  ErrorListScope errors;
  typename TypeParam::String s;
  ASSERT_EQ(0u, s.initialize(this->lit("'open").data()));
  s.removeQuotes();  // not enclosed: left alone
  expectText(s, "'open");
}

TYPED_TEST(StringFamily, AddQuotedAppendsAViewEvenOfItself) {
  using View = typename TypeParam::View;
  ErrorListScope errors;
  Recording<typename TypeParam::String> s;
  ASSERT_EQ(0u, s.initialize(this->lit("k=").data()));
  std::vector<typename TypeParam::Unit> value = this->lit("a'b");
  ASSERT_EQ(0u, TypeParam::addQuoted(s, View(value.data(), 3), this->unit('\'')));
  expectText(s, "k='a''b'");
  EXPECT_EQ(9u, s.asked.back());
  // A view of this string's own text survives the growth that moves it.
  ASSERT_EQ(0u, TypeParam::addQuoted(s, View(s.text + 2, 6), this->unit('"')));
  expectText(s, "k='a''b'\"'a''b'\"");
  EXPECT_EQ(17u, s.asked.back());
  // An empty view appends the two quotes alone.
  ASSERT_EQ(0u, TypeParam::addQuoted(s, View(), this->unit('|')));
  expectText(s, "k='a''b'\"'a''b'\"||");
}

TYPED_TEST(StringFamily, ForceEolAddsOnlyWhatIsMissing) {
  ErrorListScope errors;
  Recording<typename TypeParam::String> s;
  ASSERT_EQ(0u, s.initialize(this->lit("line\n").data()));
  ASSERT_EQ(0u, s.forceEol(1));
  expectText(s, "line\n");
  EXPECT_EQ(1u, s.asked.size());
  ASSERT_EQ(0u, s.forceEol(3));
  expectText(s, "line\n\n\n");
  EXPECT_EQ(8u, s.asked.back());  // 5 + 2 + 1
  ASSERT_EQ(0u, s.forceEol(3));
  expectText(s, "line\n\n\n");
  EXPECT_EQ(3u, s.countChar('\n'));
  typename TypeParam::String empty;
  ASSERT_EQ(0u, empty.forceEol(2));
  expectText(empty, "\n\n");
}

TYPED_TEST(StringFamily, SpecialCharsAndBraces) {
  struct Case {
    const char* text;
    unsigned short special, braces;
  };
  const Case cases[] = {{"plain_name", 0, 0}, {"{call x}", 1, 1}, {"a=b", 1, 0},
                        {"x@y", 1, 0},        {"{", 1, 0},        {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<typename TypeParam::Unit> t = this->lit(c.text);
    typename TypeParam::View v(t.data());
    EXPECT_EQ(c.special, v.hasSpecialChars());
    EXPECT_EQ(c.braces, v.isEnclosedInBraces());
  }
}

TYPED_TEST(StringFamily, WipingStringGrowsIntoANewBlockKeepingTheText) {
  ErrorListScope errors;
  typename TypeParam::Ex s;
  ASSERT_EQ(0u, s.initialize(this->lit("secret").data()));
  auto* before = s.text;
  ASSERT_EQ(0u, s.concat(this->lit("!!").data(), 2));
  EXPECT_NE(before, s.text);  // the old block was still held while copying
  EXPECT_EQ(9u, s.capacity);
  EXPECT_EQ("secret!!", textOf(s));
  ASSERT_EQ(0u, s.resize(4));  // shrinking cuts the text and keeps it terminated
  expectText(s, "sec");
  s.unInitialize();
  EXPECT_EQ(nullptr, s.text);
  EXPECT_EQ(0u, s.capacity);
}

// ---------------------------------------------------------------------------
// Multi-line clean-up

TYPED_TEST(StringFamily, MultiLineCleanUp) {
  enum Op { kLineBreaks, kTabs, kLineFeeds, kComments };
  struct Case {
    Op op;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {kLineBreaks, "a\r\nb\nc\rd", "a b c d"},  // each line end is one space
      {kLineBreaks, "\n\n", "  "},
      {kLineBreaks, "", ""},
      {kTabs, "\ta\tb\t", " a b "},
      {kLineFeeds, "a\nb\r\n\n", "ab\r"},  // carriage returns stay
      {kComments, "; head\nkey=1\n  # note\n\tx;y\n;last", "key=1\n\tx;y\n"},
      {kComments, "a\n#", "a\n"},
      {kComments, ";only", ""},
      {kComments, "\n;x\n\n", "\n\n"},  // empty lines are no comments
      {kComments, "k=v ;not at the start", "k=v ;not at the start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + ": " + c.text);
    ErrorListScope errors;
    Recording<typename TypeParam::String> s;
    ASSERT_EQ(0u, s.initialize(this->lit(c.text).data()));
    if (c.op == kLineBreaks) s.removeLineBreaks();
    if (c.op == kTabs) s.removeTabs();
    if (c.op == kLineFeeds) s.removeLineFeeds();
    if (c.op == kComments) s.removeComments();
    expectText(s, c.expected);
    EXPECT_EQ(1u, s.asked.size());  // all in place
  }
  typename TypeParam::String empty;  // no buffer: nothing to do
  empty.removeComments();
  empty.removeLineBreaks();
  empty.removeLineFeeds();
  empty.removeTabs();
  EXPECT_EQ(nullptr, empty.text);
}

TYPED_TEST(StringFamily, InsertLineBreaksAtBlanksOrInsideLongWords) {
  struct Case {
    const char* text;
    unsigned long width;
    const char* expected;
  };
  const Case cases[] = {
      {"the quick brown fox", 10, "the quick\nbrown fox"},  // the last blank in the width
      {"ab cd", 2, "ab\ncd"},                               // a blank just past the width
      {"abcdefghij", 4, "abcd\nefgh\nij"},                  // no blank: cut after the width
      {"short\nlines ok", 8, "short\nlines ok"},            // every line fits already
      {" lead", 3, " le\nad"},                              // a leading blank is no break
      {"one two three", 0, "one two three"},                // width 0: nothing
      {"", 5, ""},
      // Characters, not units: each smiley is one.
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2,
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
    ErrorListScope errors;
    typename TypeParam::String s;
    ASSERT_EQ(0u, TypeParam::initUtf8(s, c.text));
    ASSERT_EQ(0u, s.insertLineBreaks(c.width));
    expectText(s, c.expected);
  }
}

// ---------------------------------------------------------------------------
// View tools

TYPED_TEST(StringFamily, RemoveEnclosingBracesNarrowsTheView) {
  struct Case {
    const char* text;
    unsigned short removed;
    const char* rest;
  };
  const Case cases[] = {
      {"{call x}", 1, "call x"}, {"{}", 1, ""}, {"{x", 0, "{x"}, {"x}", 0, "x}"}, {"", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<typename TypeParam::Unit> t = this->lit(c.text);
    typename TypeParam::View v(t.data());
    EXPECT_EQ(c.removed, v.removeEnclosingBracesStr());
    EXPECT_EQ(c.rest, textOf(v));
  }
  typename TypeParam::View none;
  EXPECT_EQ(0u, none.removeEnclosingBracesStr());
}

TYPED_TEST(StringFamily, CopiesQuotedAndUnquoted) {
  struct Case {
    const char* view;
    const char* quoted;
    const char* unquoted;
  };
  const Case cases[] = {
      {"it's", "'it''s'", "it's"},             // not enclosed: copied as it is
      {"'a''b'", "'''a''''b'''", "a'b"},       // enclosed: doubled quotes made one
      {"\"x\"\"y\"", "'\"x\"\"y\"'", "x\"y"},  // any quote of the same unit at both ends
      {"", "''", ""},
      {"'", "''''", "'"},  // one quote is not enclosed
      {"'open", "'''open'", "'open"},
  };
  using View = typename TypeParam::View;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    ErrorListScope errors;
    std::vector<typename TypeParam::Unit> t = this->lit(c.view);
    View v(t.data());
    typename TypeParam::String out;
    ASSERT_EQ(0u, out.initialize(this->lit("previous text").data()));
    ASSERT_EQ(0u, v.getCopyQuoted(out));
    expectText(out, c.quoted);
    ASSERT_EQ(0u, v.getCopyUnquoted(out));
    expectText(out, c.unquoted);

    // Into a caller's buffer: exactly the room for the text and its
    // terminator, or nothing at all.
    const unsigned long need = strlen(c.quoted) + 1;
    std::vector<typename TypeParam::Unit> buffer(need + 1, 'X');
    EXPECT_EQ(0u, v.copyQuotedStr(buffer.data(), need, '\''));
    EXPECT_EQ(c.quoted, TypeParam::textOf(buffer.data(), need - 1));
    EXPECT_EQ(0, buffer[need - 1]);
    EXPECT_EQ('X', buffer[need]);  // nothing written past the size
    EXPECT_EQ(1u, v.copyQuotedStr(buffer.data(), need - 1, '\''));
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(0, errors.lastNumber());
  }

  // A view of the output string itself.
  ErrorListScope errors;
  typename TypeParam::String s;
  ASSERT_EQ(0u, s.initialize(this->lit("'a''b'").data()));
  ASSERT_EQ(0u, View(s.text, s.length).getCopyQuoted(s));
  expectText(s, "'''a''''b'''");
  ASSERT_EQ(0u, View(s.text + 1, s.length - 2).getCopyUnquoted(s));
  expectText(s, "'a''b'");
  ASSERT_EQ(0u, View(s.text + 1, 4).getCopyUnquoted(s));  // "a''b" is not enclosed
  expectText(s, "a''b");
  EXPECT_EQ(1u, View().copyQuotedStr(nullptr, 4, '\''));
}

TEST(TqSubStringTools, CopiesTakeTheViewsKind) {
  ErrorListScope errors;
  TqString out;
  ASSERT_EQ(0u, TqSubString(tqText("'x'"), TQ_CP_UTF8).getCopyUnquoted(out));
  EXPECT_EQ(TQ_CP_UTF8, out.cpType);
  ASSERT_EQ(0u, TqSubString(tqText("x"), TQ_CP_SBCS).getCopyQuoted(out));
  EXPECT_EQ(TQ_CP_SBCS, out.cpType);
}

TYPED_TEST(StringFamily, IndexInSetExactlyOrWithoutCase) {
  using Unit = typename TypeParam::Unit;
  std::vector<Unit> dsn = this->lit("DSN"), driver = this->lit("Driver"), uid = this->lit("UID");
  const Unit* const set[] = {dsn.data(), driver.data(), uid.data(), nullptr};
  struct Case {
    const char* view;
    unsigned long length;
    long exact, ci;
  };
  const Case cases[] = {
      {"Driver", 6, 1, 1}, {"driver", 6, -1, 1}, {"UI", 2, -1, -1},
      {"UIDX", 3, 2, 2},   {"uid", 3, -1, 2},    {"", 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    std::vector<Unit> t = this->lit(c.view);
    typename TypeParam::View v(t.data(), c.length);
    EXPECT_EQ(c.exact, v.indexInSet(set));
    EXPECT_EQ(c.ci, v.indexInSetCi(set));
    EXPECT_EQ(-1, v.indexInSet(nullptr));
  }
  std::vector<Unit> empty = this->lit("");
  const Unit* const withEmpty[] = {dsn.data(), empty.data(), nullptr};
  EXPECT_EQ(1, typename TypeParam::View().indexInSet(withEmpty));
}

TYPED_TEST(StringFamily, RightBlankTrimShortensTheView) {
  struct Case {
    const char* text;
    unsigned long length;
  };
  const Case cases[] = {{"abc  ", 3}, {"   ", 0}, {"a b", 3}, {"a\t\r\n", 1}, {"", 0}, {" a", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<typename TypeParam::Unit> t = this->lit(c.text);
    typename TypeParam::View v(t.data());
    EXPECT_EQ(c.length, v.rightBlankTrim());
    EXPECT_EQ(c.length, v.length);
  }
  typename TypeParam::View none;
  EXPECT_EQ(0u, none.rightBlankTrim());
}

TYPED_TEST(StringFamily, GetLinesSplitsAtLineFeeds) {
  using String = typename TypeParam::String;
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one\r\ntwo\n\nfour", {"one", "two", "", "four"}},
      {"a\n", {"a"}},  // no empty line after the last line feed
      {"\n", {""}},
      {"", {}},
      {"a\rb", {"a\rb"}},  // a lone carriage return is no line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorListScope errors;
    std::vector<typename TypeParam::Unit> t = this->lit(c.text);
    TqArray lines(1);
    ASSERT_EQ(0u, typename TypeParam::View(t.data()).getLines(lines));
    ASSERT_EQ(c.lines.size(), lines.count);
    for (unsigned long i = 0; i < lines.count; ++i) {
      expectText(*static_cast<String*>(lines.items[i]), c.lines[i]);
    }
  }
  // Lines are appended behind what the array holds.
  ErrorListScope errors;
  TqArray lines(1);
  std::vector<typename TypeParam::Unit> a = this->lit("x\ny"), b = this->lit("z");
  ASSERT_EQ(0u, typename TypeParam::View(a.data()).getLines(lines));
  ASSERT_EQ(0u, typename TypeParam::View(b.data()).getLines(lines));
  ASSERT_EQ(3u, lines.count);
  EXPECT_EQ("z", textOf(*static_cast<String*>(lines.items[2])));
}

TEST(TqSubStringTools, LinesKeepTheViewsKind) {
  ErrorListScope errors;
  TqArray lines(1);
  ASSERT_EQ(0u, TqSubString(tqText("a\nb"), TQ_CP_UTF8).getLines(lines));
  ASSERT_EQ(2u, lines.count);
  EXPECT_EQ(TQ_CP_UTF8, static_cast<TqString*>(lines.items[1])->cpType);
}

// ---------------------------------------------------------------------------
// Upper-case views

TYPED_TEST(StringFamily, UpperViewComparesAsTheCaseInsensitiveCompare) {
  struct Case {
    const char* upper;
    const char* other;
    short expected;
  };
  const Case cases[] = {
      {"ODBC.INI", "odbc.ini", 0},
      {"ABC", "aBc", 0},
      {"ABC", "abd", -1},
      {"ABD", "abc", 1},
      {"AB", "abc", -1},
      {"ABC", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"A_", "a[", 1},  // '_' above '[': upper-cased letters meet non-letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upper) + " ~ " + c.other);
    std::vector<typename TypeParam::Unit> u = this->lit(c.upper), o = this->lit(c.other);
    typename TypeParam::Upper upper(u.data());
    typename TypeParam::View other(o.data()), plain(u.data());
    EXPECT_EQ(c.expected, upper.compare(&other));
    EXPECT_EQ(c.expected, plain.compare(&other));  // agrees with the plain compare
  }
}

TEST(TqSubStringUpperW, FoldsWholeCodePoints) {
  // U+00C9/U+00E9 and the pair-coded U+10400/U+10428.
  const unsigned short upperText[] = {0xC9, 0xD801, 0xDC00, 0};
  const unsigned short lowerText[] = {0xE9, 0xD801, 0xDC28, 0};
  TqSubStringUpperW upper(upperText);
  TqSubStringW lower(lowerText);
  EXPECT_EQ(0, upper.compare(&lower));
  EXPECT_EQ(0, TqSubStringW(upperText).compare(&lower));
  // The upper side is taken as it is: a lower-case text there differs.
  TqSubStringUpperW notUpper(lowerText);
  TqSubStringW upperView(upperText);
  EXPECT_EQ(1, notUpper.compare(&upperView));
}

TEST(TqSubStringUpper, DoubleByteCharactersAreComparedExactly) {
  short folded = 0, plain = 0;
  {
    tqtest::LocaleScope locale;
    if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    // E with acute against e with acute: two-byte characters, never folded
    // here, as the plain compare does not fold them either.
    TqSubStringUpper upper(tqText("X\xC3\x89"));
    TqSubString lower(tqText("x\xC3\xA9"));
    folded = upper.compare(&lower);
    plain = TqSubString(tqText("X\xC3\x89")).compare(&lower);
  }
  EXPECT_EQ(-1, folded);
  EXPECT_EQ(plain, folded);
}

// ---------------------------------------------------------------------------
// In-place rewriting

// Rewrites S, replacing every FROM unit by TO; answers the first failure.
template <typename W>
unsigned int rewriteUnit(typename W::String& s, char from, const char* to) {
  typename W::Replace r(s);
  std::vector<typename W::Unit> with = W::lit(to);
  while (r.length > 0) {
    if (r.text[0] != from) {
      r.copy(1);
      continue;
    }
    // Written before the input is dropped, so a failure leaves it in place.
    if (r.put(with.data(), with.size() - 1) != 0) return 1;
    r.skip(1);
  }
  return 0;
}

TYPED_TEST(StringFamily, ReplaceStringRewritesInItsOwnBuffer) {
  ErrorListScope errors;
  Recording<typename TypeParam::String> s;
  ASSERT_EQ(0u, s.initialize(this->lit("a-b-c").data()));
  ASSERT_EQ(0u, rewriteUnit<TypeParam>(s, '-', "==="));
  expectText(s, "a===b===c");
  // One growth: by the 3 units missing at the first dash, plus 512.
  EXPECT_EQ((std::vector<unsigned long>{6, 6 + 3 + 512}), s.asked);

  // Shrinking and deleting never grow.
  ASSERT_EQ(0u, rewriteUnit<TypeParam>(s, '=', ""));
  expectText(s, "abc");
  ASSERT_EQ(0u, rewriteUnit<TypeParam>(s, 'b', ""));
  expectText(s, "ac");

  // The rewriter's view is the unread input; settling early keeps it.
  {
    typename TypeParam::Replace r(s);
    r.copy(1);
    EXPECT_EQ("c", TypeParam::textOf(r.text, r.length));
    r.skip(1);  // dropped first, so the write below has room
    ASSERT_EQ(0u, r.put(static_cast<typename TypeParam::Unit>('+')));
    r.settle();
    EXPECT_EQ(nullptr, r.text);
    expectText(s, "a+");
    r.copy(5);  // detached: nothing happens
  }
  expectText(s, "a+");
  EXPECT_EQ(2u, s.asked.size());
}

TYPED_TEST(StringFamily, ReplaceStringTargets) {
  ErrorListScope errors;
  // A string with no buffer gets one.
  typename TypeParam::String empty;
  {
    typename TypeParam::Replace r(empty);
    ASSERT_EQ(0u, r.put(this->lit("new").data(), 3));
  }
  expectText(empty, "new");

  // A wiping string keeps the unread input through its copying growth.
  typename TypeParam::Ex ex;
  ASSERT_EQ(0u, ex.initialize(this->lit("x-y-z").data()));
  ASSERT_EQ(0u, rewriteUnit<TypeParam>(ex, '-', "<dash>"));
  expectText(ex, "x<dash>y<dash>z");

  // A borrowed buffer cannot grow: the put fails with 2716, and what was
  // not rewritten stays.
  typename TypeParam::Unit buffer[8] = {'a', '-', 'b', 0};
  typename TypeParam::String borrowed;
  borrowed.initializeWithBuffer(buffer, 8, 3);
  EXPECT_EQ(1u, rewriteUnit<TypeParam>(borrowed, '-', "[long]"));
  EXPECT_EQ(2716, errors.lastNumber());
  EXPECT_EQ(buffer, borrowed.text);
  expectText(borrowed, "a-b");
  // One that fits is rewritten in the borrowed buffer itself.
  ASSERT_EQ(0u, rewriteUnit<TypeParam>(borrowed, '-', ""));
  expectText(borrowed, "ab");
}

// Sweeps the allocations OP makes, each failing once and then for good.
// Every failing try must answer 1, record the memory error and leave the text
// as FAILED_TEXT(N) says (null: the string holds no buffer); the clean run
// answers 0 and leaves FINAL_TEXT.
template <typename Str, typename W>
void everyAllocationFails(const std::function<void(Str&)>& setup,
                          const std::function<unsigned int(Str&)>& op,
                          const std::function<const char*(unsigned long)>& failedText,
                          const char* finalText) {
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    Str s;
    setup(s);
    unsigned int rc = t.run([&] { return op(s); });
    if (!t.faulted()) {
      EXPECT_EQ(0u, rc);
      EXPECT_EQ(finalText, W::textOf(s.text, s.length));
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    const char* kept = failedText(t.n());
    if (kept == nullptr) {
      EXPECT_EQ(nullptr, s.text);
    } else {
      expectText(s, kept);
    }
  });
  EXPECT_GT(points, 0u) << "the operation made no allocation to fail";
}

TYPED_TEST(StringFamily, EveryAllocationFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  using String = typename TypeParam::String;
  auto run = everyAllocationFails<String, TypeParam>;
  auto fresh = [](String&) {};
  auto hello = [](String& s) { ASSERT_EQ(0u, s.initialize(TypeParam::lit("hello").data())); };
  auto none = [](unsigned long) -> const char* { return nullptr; };
  auto helloKept = [](unsigned long) -> const char* { return "hello"; };

  run(
      fresh, [](String& s) { return s.initialize(TypeParam::lit("abc").data()); }, none, "abc");
  run(
      fresh, [](String& s) { return s.initialize(5UL); }, none, "");
  run(
      hello, [](String& s) { return s.concat(TypeParam::lit(" world").data(), 6); }, helloKept,
      "hello world");
  run(
      hello, [](String& s) { return s.concat(static_cast<typename TypeParam::Unit>('!')); },
      helloKept, "hello!");
  run(
      hello, [](String& s) { return s.concat(123456UL); }, helloKept, "hello123456");
  run(
      hello, [](String& s) { return s.concat(-12L); }, helloKept, "hello-12");
  run(
      hello, [](String& s) { return TypeParam::change(s, 1, 1, TypeParam::lit("EEE").data(), 3); },
      helloKept, "hEEEllo");
  run(
      hello, [](String& s) { return s.addQuotes('\''); }, helloKept, "'hello'");
  run(
      hello, [](String& s) { return s.forceEol(2); }, helloKept, "hello\n\n");
  // The second growth fails with the first replacement already made.
  run([](String& s) { ASSERT_EQ(0u, s.initialize(TypeParam::lit("l-l").data())); },
      [](String& s) {
        return s.replaceSubString(TypeParam::lit("l").data(), TypeParam::lit("LL").data());
      },
      [](unsigned long n) -> const char* { return n == 1 ? "l-l" : "LL-l"; }, "LL-LL");
}

TEST(TqStringWFaults, EveryAllocationOfAConversionFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  auto run = everyAllocationFails<TqStringW, Wide>;
  auto fresh = [](TqStringW&) {};
  auto none = [](unsigned long) -> const char* { return nullptr; };
  run(
      fresh, [](TqStringW& s) { return s.initialize(tqText("\xC3\xA9"), 2, TQ_CP_UTF8); }, none,
      "\xC3\xA9");
  run(
      fresh, [](TqStringW& s) { return s.initialize(tqText("ab"), 2, TQ_CP_ANSI); }, none, "ab");
  run(
      fresh, [](TqStringW& s) { return s.initialize(tqText("ab"), 2, 4L); }, none, "ab");
  auto hello = [](TqStringW& s) { ASSERT_EQ(0u, s.initialize(Wide::lit("hello").data())); };
  run(
      hello, [](TqStringW& s) { return s.concat(tqText("ab"), 2); },
      [](unsigned long) -> const char* { return "hello"; }, "helloab");
}

TYPED_TEST(StringFamily, WipingStringKeepsOldBufferWhenGrowthFails) {
  TQ_NEED_FAULT_SEAMS();
  ErrorListScope errors;
  typename TypeParam::Ex s;
  ASSERT_EQ(0u, s.initialize(this->lit("key").data()));
  auto* before = s.text;
  ramFailNthAllocation(1);
  EXPECT_EQ(1u, s.concat(this->lit("more").data(), 4));
  ramFailNthAllocation(0);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(before, s.text);
  expectText(s, "key");
}
TYPED_TEST(StringFamily, EveryAllocationOfTheTextToolsFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  using String = typename TypeParam::String;
  using View = typename TypeParam::View;
  auto run = everyAllocationFails<String, TypeParam>;
  auto hello = [](String& s) { ASSERT_EQ(0u, s.initialize(TypeParam::lit("hello").data())); };
  auto helloKept = [](unsigned long) -> const char* { return "hello"; };
  run(
      hello, [](String& s) { return View(TypeParam::lit("a'b").data()).getCopyQuoted(s); },
      helloKept, "'a''b'");
  run(
      hello,
      [](String& s) { return View(TypeParam::lit("'a''bcdefgh'").data()).getCopyUnquoted(s); },
      helloKept, "a'bcdefgh");
  run(
      hello, [](String& s) { return View(s.text, s.length).getCopyQuoted(s); }, helloKept,
      "'hello'");
  // The second insertion fails with the first one made.
  run([](String& s) { ASSERT_EQ(0u, s.initialize(TypeParam::lit("abcdefgh").data())); },
      [](String& s) { return s.insertLineBreaks(3); },
      [](unsigned long n) -> const char* { return n == 1 ? "abcdefgh" : "abc\ndefgh"; },
      "abc\ndef\ngh");
  // A failed write keeps the input it would have replaced.
  run([](String& s) { ASSERT_EQ(0u, s.initialize(TypeParam::lit("a-b").data())); },
      [](String& s) { return rewriteUnit<TypeParam>(s, '-', "==="); },
      [](unsigned long) -> const char* { return "a-b"; }, "a===b");
}

TYPED_TEST(StringFamily, EveryAllocationOfGetLinesFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  using String = typename TypeParam::String;
  const std::vector<std::string> all = {"one", "two", "three"};
  std::vector<typename TypeParam::Unit> text = this->lit("one\ntwo\nthree");
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    TqArray lines(1);
    unsigned int rc = t.run([&] { return typename TypeParam::View(text.data()).getLines(lines); });
    // Whatever was made is whole and in order.
    ASSERT_LE(lines.count, all.size());
    for (unsigned long i = 0; i < lines.count; ++i) {
      expectText(*static_cast<String*>(lines.items[i]), all[i]);
    }
    if (!t.faulted()) {
      EXPECT_EQ(0u, rc);
      EXPECT_EQ(all.size(), lines.count);
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_LT(lines.count, all.size());
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    // LSan checks that no failed line leaked.
  });
  EXPECT_GT(points, 0u);
}

// ---------------------------------------------------------------------------
// Parameter strings

template <typename W>
class ParamFamily : public StringFamily<W> {};

TYPED_TEST_SUITE(ParamFamily, Widths, WidthName);

// One parameter handed to setParam: a text, or a number.
struct Param {
  enum Kind { kText, kUnsigned, kSigned } kind;
  const char* text;
  long value;
};
Param T(const char* t) { return {Param::kText, t, 0}; }
Param U(long v) { return {Param::kUnsigned, nullptr, v}; }
Param S(long v) { return {Param::kSigned, nullptr, v}; }

struct SubstitutionCase {
  const char* message;
  std::vector<Param> params;
  const char* expected;
};

std::vector<SubstitutionCase> substitutionCases() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 1; i <= 10; ++i) n.push_back("p" + std::to_string(i));
    return n;
  }();
  std::vector<Param> ten;
  for (const std::string& name : names) ten.push_back(T(name.c_str()));
  std::vector<Param> twelve = ten;
  twelve.push_back(U(11));
  twelve.push_back(S(-12));
  return {
      {"Cannot open %s1 (%d2)", {T("f.ini"), U(5)}, "Cannot open f.ini (5)"},
      {"%s1 and again %s1", {T("x")}, "x and again x"},
      // The tenth fills %sx10 and %s1 does not match inside it.
      {"%s1|%sx10|%s2", ten, "p1|p10|p2"},
      {"%dx11 %dx12 %sx10", twelve, "11 -12 p10"},
      // A number uses up parameter 1 (looking for %d1); the text then looks
      // for %s2.
      {"only %s1", {U(5), T("t")}, "only %s1"},
      // Inserted text is not searched for its own marker...
      {"[%s1] [%s2]", {T("%s1"), T("b")}, "[%s1] [b]"},
      // ...but a later parameter's marker inside it is filled later.
      {"[%s1] [%s2]", {T("<%s2>"), T("B")}, "[<B>] [B]"},
      {"(%s1)", {T("")}, "()"},
      {"%d1/%d2", {U(0), S(-9223372036854775807L - 1)}, "0/-9223372036854775808"},
      {"no markers", {T("a"), U(1)}, "no markers"},
  };
}

TYPED_TEST(ParamFamily, SubstitutesParametersNumberedByCallOrder) {
  for (const SubstitutionCase& c : substitutionCases()) {
    SCOPED_TRACE(c.message);
    ErrorListScope errors;
    typename TypeParam::Param s;
    ASSERT_EQ(0u, s.initialize(this->lit(c.message).data()));
    for (const Param& p : c.params) {
      unsigned int rc = 0;
      if (p.kind == Param::kText) rc = s.setParam(this->lit(p.text).data());
      if (p.kind == Param::kUnsigned) rc = s.setParam(static_cast<unsigned long>(p.value));
      if (p.kind == Param::kSigned) rc = s.setParam(p.value);
      EXPECT_EQ(0u, rc);
    }
    EXPECT_EQ(c.expected, textOf(s));
    EXPECT_EQ(c.params.size(), s.paramCounter);
    EXPECT_EQ(0, s.text[s.length]);
    EXPECT_EQ(0, s.status & 1);
  }
}

TYPED_TEST(ParamFamily, BuildMatchStringAdvancesTheCounter) {
  using Unit = typename TypeParam::Unit;
  typename TypeParam::Param s;
  Unit marker[16];
  const char* expected[] = {"%s1", "%d2", "%s3", "%s4",   "%s5",  "%s6",
                            "%s7", "%s8", "%d9", "%dx10", "%sx11"};
  for (unsigned int i = 0; i < sizeof expected / sizeof *expected; ++i) {
    const char* e = expected[i];
    s.buildMatchString(marker, static_cast<Unit>(e[1] == 'x' ? 's' : e[1]));
    EXPECT_EQ(e, TypeParam::textOf(marker, strlen(e)));
    EXPECT_EQ(0, marker[strlen(e)]);
    EXPECT_EQ(i + 1, s.paramCounter);
  }
  s.paramCounter = 65534;
  s.buildMatchString(marker, 'd');
  EXPECT_EQ("%dx65535", TypeParam::textOf(marker, 8));
  EXPECT_EQ(0, marker[8]);
}

TYPED_TEST(ParamFamily, QuotedAndViewParameters) {
  using View = typename TypeParam::View;
  ErrorListScope errors;
  typename TypeParam::Param s;
  ASSERT_EQ(0u, s.initialize(this->lit("name=%s1 value=%s2 rest=%s3").data()));
  ASSERT_EQ(0u, s.setQuotedParam(this->lit("it's").data(), '\''));
  std::vector<typename TypeParam::Unit> whole = this->lit("abcdef");
  ASSERT_EQ(0u, s.setParam(View(whole.data() + 2, 3)));
  ASSERT_EQ(0u, s.setQuotedParam(this->lit("").data(), '"'));
  EXPECT_EQ("name='it''s' value=cde rest=\"\"", textOf(s));

  typename TypeParam::Param n;
  ASSERT_EQ(0u, n.initialize(this->lit("%s1 %s2").data()));
  ASSERT_EQ(0u, n.setQuotedParam(this->lit("a'b'").data(), '\''));
  std::vector<typename TypeParam::Unit> xyz = this->lit("xyz");
  ASSERT_EQ(0u, n.setParam(View(xyz.data(), 2)));
  EXPECT_EQ("'a''b''' xy", textOf(n));
}

TYPED_TEST(ParamFamily, InitializeWithACapacity) {
  ErrorListScope errors;
  typename TypeParam::Param s;
  typename TypeParam::Unit borrowed[4] = {'b', 0};
  s.initializeWithBuffer(borrowed, 4, 1);
  s.paramCounter = 3;
  s.status = 1;
  // The borrowed buffer is let go, not grown: the string gets its own.
  ASSERT_EQ(0u, s.initialize(20UL));
  EXPECT_NE(borrowed, s.text);
  EXPECT_EQ(1u, s.ownsBuffer);
  EXPECT_EQ(0u, s.length);
  EXPECT_EQ(21u, s.capacity);
  EXPECT_EQ(0, s.text[0]);
  EXPECT_EQ(0u, s.paramCounter);
  EXPECT_EQ(0, s.status & 1);
  // Room made ahead: a message appended there, then filled.
  ASSERT_EQ(0u, s.concat(this->lit("n=%d1").data(), 5));
  s << 42UL;
  EXPECT_EQ("n=42", textOf(s));
  // A capacity that cannot be had sets the failure bit.
  EXPECT_EQ(1u, s.initialize(static_cast<unsigned long>(-1)));
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(1, s.status & 1);
  EXPECT_EQ(nullptr, s.text);
}

TEST(TqParamString, InitializeWithACapacityTakesTheKind) {
  ErrorListScope errors;
  TqParamString s;
  ASSERT_EQ(0u, s.initialize(8UL, TQ_CP_UTF8));
  EXPECT_EQ(TQ_CP_UTF8, s.cpType);
  EXPECT_EQ(9u, s.capacity);
}

TYPED_TEST(ParamFamily, FailedSubstitutionTurnsTheChainIntoANoOp) {
  TQ_NEED_FAULT_SEAMS();
  using View = typename TypeParam::View;
  ErrorListScope errors;
  typename TypeParam::Param s;
  ASSERT_EQ(0u, s.initialize(this->lit("a %s1 b %d2").data()));
  const std::string before = textOf(s);
  ramFailNthAllocation(1, true);
  s << this->lit("a longer parameter").data();
  ramFailNthAllocation(0);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(1, s.status & 1);
  EXPECT_EQ(before, textOf(s));

  // Memory is back, but the chain stays off: nothing moves, not even the
  // counter.
  std::vector<typename TypeParam::Unit> v = this->lit("v");
  s << 5UL << this->lit("z").data() << static_cast<long>(-1) << View(v.data());
  EXPECT_EQ(before, textOf(s));
  EXPECT_EQ(1u, s.paramCounter);
  // setParam itself still answers for itself.
  EXPECT_EQ(0u, s.setParam(7UL));
  EXPECT_EQ("a %s1 b 7", textOf(s));

  typename TypeParam::Param n;
  ASSERT_EQ(0u, n.initialize(this->lit("%s1 %s2").data()));
  ramFailNthAllocation(1, true);
  EXPECT_EQ(1u, n.setParam(this->lit("much longer").data()));
  ramFailNthAllocation(0);
  n << this->lit("x").data();
  EXPECT_EQ("%s1 %s2", textOf(n));
  EXPECT_EQ(1u, n.paramCounter);
}

// Every allocation a substitution makes may fail: the call answers 1, the
// memory error is recorded, bit 0 is set and the text is as before.
TYPED_TEST(ParamFamily, EveryAllocationOfASubstitutionFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  using P = typename TypeParam::Param;
  struct Op {
    const char* message;
    unsigned int (*run)(P&);
    // Text left when allocation 1, 2, ... fails (the replacements made
    // before the failing growth stay), then the final result.
    std::vector<const char*> texts;
  };
  const Op ops[] = {
      {"<%s1|%s1>",
       [](P& s) { return s.setParam(TypeParam::lit("LONG").data()); },
       {"<%s1|%s1>", "<LONG|%s1>", "<LONG|LONG>"}},
      // The temporary quoted copy is the first allocation, and the only
      // one before the text itself grows.
      {"<%s1|%s1>",
       [](P& s) { return s.setQuotedParam(TypeParam::lit("q'q").data(), '\''); },
       {"<%s1|%s1>", "<%s1|%s1>", "<'q''q'|%s1>", "<'q''q'|'q''q'>"}},
      {"<%d1>", [](P& s) { return s.setParam(1234567UL); }, {"<%d1>", "<1234567>"}},
      {"<%d1>",
       [](P& s) { return s.setParam(static_cast<long>(-1234567)); },
       {"<%d1>", "<-1234567>"}},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.texts.back());
    unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
      P s;
      ASSERT_EQ(0u, s.initialize(TypeParam::lit(op.message).data()));
      unsigned int rc = t.run([&] { return op.run(s); });
      ASSERT_LE(t.n(), op.texts.size());
      EXPECT_EQ(op.texts[t.n() - 1], TypeParam::textOf(s.text, s.length));
      if (!t.faulted()) {
        EXPECT_EQ(op.texts.size(), t.n());
        EXPECT_EQ(0u, rc);
        EXPECT_EQ(0, s.status & 1);
        return;
      }
      EXPECT_EQ(1u, t.failedCount());
      EXPECT_EQ(1u, rc);
      EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
      EXPECT_EQ(1, s.status & 1);
    });
    EXPECT_EQ(op.texts.size() - 1, points);
  }
}

}  // namespace
