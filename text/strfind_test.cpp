// Forward, reverse and case-insensitive searches in 8-bit text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"
#include "text/strtest.h"

namespace {
// Offset of a hit in TEXT, -1 for none.
long at(const unsigned char* text, const unsigned char* hit) {
  // Answers the hit's offset from the start of TEXT, with -1 standing for a null hit so that a
  // row's expected offset and "not found" compare in one EXPECT_EQ.
  return hit == nullptr ? -1 : static_cast<long>(hit - text);
}
// The offset is taken from text.data(), so a hit counts only when it points into that same buffer;
// the StrFindCi rows rely on this to show that the answer points into the caller's text and not
// into a copy.
long at(const std::string& text, const unsigned char* hit) { return at(tqText(text.data()), hit); }
}  // namespace

TEST(StrFind, ByteForwardAndReverse) {
  struct Row {
    const char* text;
    unsigned char c;
    tqCPType type;
    // Expected offsets of strFind and strFindReverse; -1 means neither finds C.
    long first, last;
  } rows[] = {
      {"x.y.z", '.', TQ_CP_ANSI, 1, 3},
      {"", '.', TQ_CP_ANSI, -1, -1},
      {"xyz", '.', TQ_CP_ANSI, -1, -1},
      {"abc", 0, TQ_CP_ANSI, -1, -1},  // the terminator is never found
      {".", '.', TQ_CP_ANSI, 0, 0},
      // Under UTF-8 stepping a byte inside a sequence is not a character.
      {"\xC3\xA9" "a\xC3\xA9", 0xA9, TQ_CP_UTF8, -1, -1},
      {"\xC3\xA9" "a\xC3\xA9", 0xC3, TQ_CP_UTF8, 0, 3},
      // The C locale has no double-byte characters: every byte is one.
      {"\xC3\xA9" "a\xC3\xA9", 0xA9, TQ_CP_ANSI, 1, 4},
  };
  // Each row runs both directions, so a text with one occurrence, such as ".", must give the same
  // offset twice.
  for (const Row& r : rows) {
    EXPECT_EQ(r.first, at(tqText(r.text), strFind(tqText(r.text), r.c, r.type))) << r.text;
    EXPECT_EQ(r.last, at(tqText(r.text), strFindReverse(tqText(r.text), r.c, r.type))) << r.text;
  }
  // The non-const overload with the default TQ_CP_ANSI must hand back a pointer into the same
  // writable buffer, here the '/' at offset 1.
  std::string mutableText = "a/b";
  EXPECT_EQ(tqText(&mutableText[1]), strFind(tqText(&mutableText[0]), '/'));
}

// The vectors are exactly as long as the text plus its terminator, so a walker that took the lone
// 0xE2 lead byte as a whole three-byte character would read past the end.
TEST(StrFind, Utf8SequenceCutByTheTerminatorDoesNotStepOverIt) {
  // Exact-size buffers: the sanitizer catches any read past the terminator.
  std::vector<unsigned char> text = {'a', 0xE2, 0};
  EXPECT_EQ(nullptr, strFind(text.data(), 'z', TQ_CP_UTF8));
  EXPECT_EQ(nullptr, strFindReverse(text.data(), 'z', TQ_CP_UTF8));
  // A four-byte lead byte left alone before the terminator is still one character whose first byte
  // is 0xF0, so the reverse search finds it at 0.
  std::vector<unsigned char> four = {0xF0, 0};
  EXPECT_EQ(four.data(), strFindReverse(four.data(), 0xF0, TQ_CP_UTF8));
}

// scan only tries starts i with i <= n - m. With "abcdef", count 4 and "de": n = 4 and m = 2, so i
// runs 0 to 2, none matches, and the 'd' at 3 is never tried; the one-byte "d" may start at 3 and
// is found.
TEST(StrFind, PatternMustLieWhollyInsideTheCount) {
  struct Row {
    std::string text;
    unsigned long textLength;
    std::string pattern;
    tqCPType type;
    long expected;
  } rows[] = {
      {"libodbc.so", 10, "odbc", TQ_CP_ANSI, 3},
      {"libodbc.so", 10, "", TQ_CP_ANSI, -1},
      {"ab", 2, "abc", TQ_CP_ANSI, -1},
      {"abcd", 4, "cd", TQ_CP_ANSI, 2},       // ends exactly at the count
      {"abcdef", 4, "de", TQ_CP_ANSI, -1},    // would cross the count
      {"abcdef", 4, "d", TQ_CP_ANSI, 3},
      {"abcd", 4, "abcd", TQ_CP_ANSI, 0},
      {"aab", 3, "ab", TQ_CP_ANSI, 1},        // a failed partial match moves one on
      {"aXbXc", 5, "X", TQ_CP_ANSI, 1},       // the first of several
      {"ODBC", 4, "odbc", TQ_CP_ANSI, -1},    // exact
      {std::string("ab\0cd", 5), 5, std::string("\0c", 2), TQ_CP_ANSI, 2},
      {std::string("a\0b\0b", 5), 5, "b", TQ_CP_ANSI, 2},
      // UTF-8 candidates start only at characters.
      {"\xC3\xA9\xA9", 3, "\xA9", TQ_CP_UTF8, 2},
      {"\xC3\xA9\xA9", 3, "\xA9", TQ_CP_ANSI, 1},
      {"\xF0\x9F\x98\x80", 4, "\x98\x80", TQ_CP_UTF8, -1},
  };
  // The pattern's size() is passed, so a NUL inside a pattern such as "\0c" is compared by memcmp
  // like any other byte.
  for (const Row& r : rows) {
    const unsigned char* text = tqText(r.text.data());
    EXPECT_EQ(r.expected, at(text, strFind(text, r.textLength, tqText(r.pattern.data()),
                                           r.pattern.size(), r.type)))
        << r.text << " / " << r.pattern;
  }
  // The NUL-terminated forms measure both texts. The empty pattern has m = 0, which findPattern
  // refuses before any scan.
  EXPECT_EQ(3, at(tqText("libodbc.so"), strFind(tqText("libodbc.so"), tqText("odbc"))));
  EXPECT_EQ(-1, at(tqText("libodbc.so"), strFind(tqText("libodbc.so"), tqText(""))));
}

// Both the text and the pattern are upper-cased in copies, so either side may carry the capitals.
// '_' and '[' are not letters and stay apart.
TEST(StrFindCi, FindsWithoutRegardToCaseAndAnswersTheCallersText) {
  struct Row {
    std::string text;
    std::string pattern;
    long expected;
  } rows[] = {
      {"libodbc.so", "ODBC", 3},
      {"LIBODBC.SO", "odbc", 3},
      {"libOdBc.so", "oDbC", 3},
      {"x.INI", ".ini", 1},
      {"abc", "abcd", -1},
      {"abc", "", -1},
      {"a_b", "A[B", -1},  // only letters fold
  };
  for (const Row& r : rows) {
    // The copy is made for each row so that strFindCi's answer, text + (hit - textCopy), can be
    // checked against this buffer.
    std::string text = r.text;  // a fresh buffer: the hit must point into it
    // Four call shapes: both NUL-terminated, counted text with a measured pattern, both counted,
    // and a pointer taken from &text[0].
    EXPECT_EQ(r.expected, at(text, strFindCi(tqText(text.data()), tqText(r.pattern.c_str()))))
        << r.text << " / " << r.pattern;
    EXPECT_EQ(r.expected,
              at(text, strFindCi(tqText(text.data()), text.size(), tqText(r.pattern.c_str()))));
    EXPECT_EQ(r.expected, at(text, strFindCi(tqText(text.data()), text.size(),
                                             tqText(r.pattern.data()), r.pattern.size())));
    EXPECT_EQ(r.expected, at(text, strFindCi(tqText(&text[0]), tqText(r.pattern.c_str()))));
  }
  // The caller's text is left as it was.
  std::string text = "libodbc.so";
  // Only the private copies are upper-cased; the caller's bytes must read as before.
  strFindCi(tqText(text.data()), tqText("ODBC"));
  EXPECT_EQ("libodbc.so", text);
}

// The case mapping stops at a NUL even in a counted text. In "AB\0cd" the "cd" stays lower case in
// the copy while the pattern becomes "CD", so neither "cd" nor "CD" is found there; in "AB\0CD"
// both are found at 3.
TEST(StrFindCi, BytesAfterAnEmbeddedNulMatchOnlyExactly) {
  const std::string lower("AB\0cd", 5);
  const std::string upper("AB\0CD", 5);
  struct Row {
    const std::string* text;
    const char* pattern;
    long expected;
  } rows[] = {
      {&lower, "cd", -1}, {&lower, "CD", -1}, {&upper, "cd", 3}, {&upper, "CD", 3},
      {&lower, "ab", 0},
  };
  for (const Row& r : rows) {
    const unsigned char* text = tqText(r.text->data());
    // The count 2 is given explicitly, so every row compares two bytes.
    EXPECT_EQ(r.expected, at(text, strFindCi(text, r.text->size(), tqText(r.pattern), 2)))
        << r.pattern;
  }
  // Counted text shorter than its buffer: the rest is not looked at.
  EXPECT_EQ(-1, at(tqText("abODBC"), strFindCi(tqText("abODBC"), 4, tqText("odbc"))));
}

// A text of 1023 bytes is the longest for which textLength >= kStackCopySize (1024) is false. Both
// searches therefore copy onto the stack, so the armed allocation fault can leave no failed
// allocation and no out-of-memory error.
TEST(StrFindCi, NamesAreSearchedWithoutTheHeap) {
  TQ_NEED_FAULT_SEAMS();
  // A file name must never be found not to hold a word only because the
  // heap was exhausted: that would brand it under the wrong name.
  tqtest::ErrorListScope errors;
  std::string path(1023, 'a');
  // Puts "odbc" at offset 1000, near the end of the stack-sized text, so the expected hit is path
  // + 1000.
  path.replace(1000, 4, "odbc");
  ramFailNthAllocation(1, true);
  const unsigned char* hit = strFindCi(tqText("libodbc.so"), tqText("ODBC"));
  const unsigned char* longHit = strFindCi(tqText(path.c_str()), tqText("ODBC"));
  unsigned long failed = ramFailedAllocations();
  // The fault is disarmed before the expectations run, whatever they find.
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, failed);
  EXPECT_NE(nullptr, hit);
  EXPECT_EQ(tqText(path.c_str()) + 1000, longHit);
  EXPECT_FALSE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
}

// The 5010-byte text always needs a heap copy. The 4-byte pattern does not, but the 1500-byte
// pattern does, so the sweep sees one heap copy or two.
TEST(StrFindCi, FailedCopyOfALongTextRecordsTheMemoryErrorAndAnswersNull) {
  TQ_NEED_FAULT_SEAMS();
  std::string longText(5000, 'x');
  longText += "libodbc.so";
  std::string longPattern(1500, 'X');
  const unsigned char* text = tqText(longText.c_str());
  for (const std::string& pattern : {std::string("ODBC"), longPattern}) {
    unsigned long copies = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
      const unsigned char* hit = t.run([&] { return strFindCi(text, tqText(pattern.c_str())); });
      if (!t.faulted()) {
        // Unfaulted, "ODBC" is found at 5000 + 3 = 5003. The all-'X' pattern matches at 0, since
        // the text of 'x' bytes upper-cases to 'X'.
        EXPECT_EQ(pattern == "ODBC" ? text + 5003 : text, hit);
        EXPECT_FALSE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
        return;
      }
      // Any failed copy must give null and leave TQ_ERR_OUT_OF_MEMORY recorded, whether it was the
      // first copy or the second.
      EXPECT_EQ(nullptr, hit);
      EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
      // A leak of the first copy when the second fails shows under LSan.
    });
    // The count of heap copies follows kStackCopySize: a pattern shorter than 1024 bytes stays on
    // the stack.
    EXPECT_EQ(pattern.size() < 1024 ? 1u : 2u, copies) << "heap copies";
  }
}

namespace {
using strtest::latin1;
// The UTF-16 counterpart of at(), measured in units from the vector's start.
long at(const std::vector<unsigned short>& text, const unsigned short* hit) {
  return hit == nullptr ? -1 : static_cast<long>(hit - text.data());
}
}  // namespace

// The same rows run through the 8-bit forms and through the UTF-16 forms over latin1 of the same
// text, so both widths must answer the same offsets.
TEST(StrFind, UnitAndPatternFindsAgreeInBothWidths) {
  struct Row {
    std::string text;
    char c;
    long first, last;
  } units[] = {
      {"x.y.z", '.', 1, 3}, {"", '.', -1, -1}, {"xyz", '.', -1, -1}, {".", '.', 0, 0},
      {"abc", 0, -1, -1},
  };
  for (const Row& r : units) {
    std::vector<unsigned short> w = latin1(r.text);
    EXPECT_EQ(r.first, at(r.text, strFindAnsi(tqText(r.text.c_str()), r.c))) << r.text;
    // The char is cast to a unit; every row here uses an ASCII C, and 0 must find nothing.
    EXPECT_EQ(r.first, at(w, strFind(w.data(), static_cast<unsigned short>(r.c)))) << r.text;
    EXPECT_EQ(r.last, at(w, strFindReverse(w.data(), static_cast<unsigned short>(r.c)))) << r.text;
  }
  struct PatternRow {
    std::string text, pattern;
    unsigned long count;
    long expected;
  } patterns[] = {
      {"libodbc.so", "odbc", 10, 3}, {"libodbc.so", "", 10, -1}, {"ab", "abc", 2, -1},
      {"abcd", "cd", 4, 2},          {"abcdef", "de", 4, -1},    {"aab", "ab", 3, 1},
      {"ODBC", "odbc", 4, -1},
  };
  for (const PatternRow& r : patterns) {
    std::vector<unsigned short> w = latin1(r.text), p = latin1(r.pattern);
    EXPECT_EQ(r.expected, at(r.text, strFind(tqText(r.text.c_str()), r.count,
                                             tqText(r.pattern.c_str()), r.pattern.size())));
    EXPECT_EQ(r.expected, at(w, strFind(w.data(), r.count, p.data(), r.pattern.size())))
        << r.text << " / " << r.pattern;
    // The NUL-terminated UTF-16 form measures up to the terminator, so it is checked only when the
    // row's count covers the whole text.
    if (r.count == r.text.size()) {
      EXPECT_EQ(r.expected, at(w, strFind(w.data(), p.data()))) << r.text << " / " << r.pattern;
    }
  }
}

// Units: 'a' at 0, the pair at 1 and 2, a lone high surrogate at 3, 'b' at 4. The pair is one
// character, so 0xD801 is first found alone at 3, and 0xDC28 starts no character at all.
TEST(StrFindW, APairIsNeverMatchedByASingleUnit) {
  // a, pair, lone high surrogate, b
  const std::vector<unsigned short> text = {'a', 0xD801, 0xDC28, 0xD801, 'b', 0};
  EXPECT_EQ(3, at(text, strFind(text.data(), 0xD801)));
  EXPECT_EQ(-1, at(text, strFind(text.data(), 0xDC28)));
  EXPECT_EQ(3, at(text, strFindReverse(text.data(), 0xD801)));
  EXPECT_EQ(4, at(text, strFindReverse(text.data(), 'b')));
  struct Row {
    std::vector<unsigned short> pattern;
    long expected;
  } rows[] = {
      {{0xD801, 0xDC28, 0}, 1},
      {{0xDC28, 0}, -1},           // the second half of a pair
      {{'a', 0xD801, 0}, -1},      // would end inside the pair
      {{0xD801, 'b', 0}, 3},
      {{0xD801, 0}, 3},
  };
  // {0xD801} fails at 1 because it would end at 2, inside the pair, which splitsAt rejects; it
  // matches at 3. {'a', 0xD801} fails at 0 for the same reason.
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, at(text, strFind(text.data(), r.pattern.data()))) << r.pattern[0];
    // The Ci form steps by characters through findChars and must agree with the exact form on
    // every row.
    EXPECT_EQ(r.expected, at(text, strFindCi(text.data(), r.pattern.data()))) << r.pattern[0];
  }
}

// Tracing "\"a\"\",b\",c": the quote at 0 opens a section, the one at 2 closes it, the one at 3
// reopens it, so the ',' at 4 is hidden; the quote at 6 closes it, and the ',' at 7 is found.
TEST(StrFind, ByteOutsideQuotes) {
  struct Row {
    std::string text;
    char c;
    long expected;
  } rows[] = {
      {"a,b", ',', 1},
      {"\"a,b\",c", ',', 5},
      {"'a\"b',c", ',', 5},          // another quote inside a section is ordinary
      {"\"a\"\",b\",c", ',', 7},     // a doubled quote closes and reopens
      {"`x,y`,z", ',', 5},
      {"\"a,b", ',', -1},            // a section left open hides the rest
      {"abc", ',', -1},
      {"", ',', -1},
      {"x\"y\"", '"', 1},            // a quote itself: the first opening one
      {"a,b", 0, -1},
  };
  for (const Row& r : rows) {
    // Double quote, single quote and backquote are the three quote bytes, in both widths.
    EXPECT_EQ(r.expected, at(r.text, strFind(tqText(r.text.c_str()),
                                             static_cast<unsigned char>(r.c), '"', '\'', '`')))
        << r.text;
    std::vector<unsigned short> w = latin1(r.text);
    EXPECT_EQ(r.expected, at(w, strFind(w.data(), static_cast<unsigned short>(r.c), '"', '\'', '`')))
        << r.text;
  }
  // A quote byte of 0 is unused: the backquote is ordinary here.
  EXPECT_EQ(2, at(tqText("`a,b`"), strFind(tqText("`a,b`"), ',', '"', '\'', 0)));
  // Under UTF-8 stepping a quote byte inside a sequence opens nothing.
  EXPECT_EQ(3, at(tqText("\xE2\x80\x22"
                         ",x"),
                  strFind(tqText("\xE2\x80\x22"
                                 ",x"),
                          ',', 0x22, 0, 0, TQ_CP_UTF8)));
}

// findExt clears its answer at each '/' and sets it at each '.'. "dir.d/file" loses its dot at the
// '/'. "file.txt" with count 4 never reaches its '.', and "a.b.c" with count 3 stops at the '.' at
// 1.
TEST(StrFindExt, LastDotAfterTheLastSlash) {
  struct Row {
    std::string text;
    unsigned long count;
    long expected;
  } rows[] = {
      {"lib/odbc.so", 11, 8}, {"a.tar.gz", 8, 5}, {"a.b/c", 5, -1},   {"dir.d/file", 10, -1},
      {".profile", 8, 0},     {"x/", 2, -1},      {"", 0, -1},        {"file.txt", 4, -1},
      {"a.b.c", 3, 1},        {"a/.b", 4, 2},
  };
  for (const Row& r : rows) {
    std::vector<unsigned short> w = latin1(r.text);
    EXPECT_EQ(r.expected, at(r.text, strFindExt(tqText(r.text.c_str()), r.count))) << r.text;
    EXPECT_EQ(r.expected, at(w, strFindExt(w.data(), r.count))) << r.text;
    if (r.count == r.text.size()) {
      EXPECT_EQ(r.expected, at(r.text, strFindExt(tqText(r.text.c_str())))) << r.text;
      EXPECT_EQ(r.expected, at(w, strFindExt(w.data()))) << r.text;
    }
  }
}

// "libodbc.so" with count 6 rejects "odbc" at 3, which would end at 7. Under TQ_CP_SBCS ByteWalk
// tries every byte, so the stray 0xA9 at 1 is found; under UTF-8 only 0 and 2 are starts.
TEST(StrFindCi, PatternGivenInBothCases) {
  struct Row {
    std::string text;
    unsigned long count;
    const char* upper;
    const char* lower;
    tqCPType type;
    long expected;
  } rows[] = {
      {"libodbc.so", 10, "ODBC", "odbc", TQ_CP_ANSI, 3},
      {"LIBOdBc.so", 10, "ODBC", "odbc", TQ_CP_ANSI, 3},
      {"libodbc.so", 6, "ODBC", "odbc", TQ_CP_ANSI, -1},  // must end inside the count
      {"libodbc", 7, "ODBC", "odbc", TQ_CP_ANSI, 3},
      {"abc", 3, "", "", TQ_CP_ANSI, -1},
      {"ab", 2, "ABC", "abc", TQ_CP_ANSI, -1},
      {"a_b", 3, "A[B", "a{b", TQ_CP_ANSI, -1},  // only the two given forms match
      {"\xC3\xA9\xA9", 3, "\xA9", "\xA9", TQ_CP_UTF8, 2},
      {"\xC3\xA9\xA9", 3, "\xA9", "\xA9", TQ_CP_SBCS, 1},
  };
  for (const Row& r : rows) {
    // strlen(upper) is the pattern length, so LOWER must hold at least as many bytes.
    EXPECT_EQ(r.expected, at(r.text, strFindCi(tqText(r.text.c_str()), r.count, tqText(r.upper),
                                               tqText(r.lower), std::strlen(r.upper), r.type)))
        << r.text << " / " << r.upper;
  }
  // Under the C.UTF-8 locale TQ_CP_ANSI steps over the two-byte character and finds 2; TQ_CP_SBCS
  // still tries each byte and finds 1.
  tqtest::LocaleScope locale;
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale on this host";
  // Where the locale has double-byte characters, only TQ_CP_SBCS looks inside them.
  const unsigned char* text = tqText("\xC3\xA9\xA9");
  EXPECT_EQ(text + 2, strFindCi(text, 3, tqText("\xA9"), tqText("\xA9"), 1, TQ_CP_ANSI));
  EXPECT_EQ(text + 1, strFindCi(text, 3, tqText("\xA9"), tqText("\xA9"), 1, TQ_CP_SBCS));
}

TEST(StrFindCiW, ComparesCodePointsByTheirUpperCase) {
  struct Row {
    std::vector<unsigned short> text, pattern;
    long expected;
  } rows[] = {
      {latin1("libodbc.so"), latin1("ODBC"), 3},
      {latin1("LIBODBC.SO"), latin1("odbc"), 3},
      {latin1("abc"), latin1(""), -1},
      {latin1("abc"), latin1("abcd"), -1},
      {{'x', 0xE9, 0}, {0xC9, 0}, 1},
      {{'x', 0xD801, 0xDC28, 0}, {0xD801, 0xDC00, 0}, 1},  // Deseret, as pairs
      {{0xDF, 0}, {'S', 'S', 0}, -1},                      // simple case mapping only
      {latin1("a_b"), latin1("A[B"), -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.expected, at(r.text, strFindCi(r.text.data(), r.pattern.data())));
    // size() - 1 leaves out the vector's terminator, so the counted forms see the same units as
    // the NUL-terminated ones.
    EXPECT_EQ(r.expected, at(r.text, strFindCi(r.text.data(), r.text.size() - 1, r.pattern.data(),
                                               r.pattern.size() - 1)));
  }
  // The count bounds the text.
  std::vector<unsigned short> text = latin1("abODBC");
  // A count of 4 leaves only "abOD", so "odbc" has nowhere to fit.
  EXPECT_EQ(-1, at(text, strFindCi(text.data(), 4, latin1("odbc").data(), 4)));
}

TEST(StrFindAnyChar, FirstCharacterThatTheSetHolds) {
  struct Row {
    std::string text, set;
    long expected;
  } rows[] = {
      {"a,b;c", ";,", 1}, {"abc", ";,", -1}, {"", ",", -1}, {"abc", "", -1}, {"x\xE9y", "\xE9", 1},
  };
  for (const Row& r : rows) {
    std::vector<unsigned short> w = latin1(r.text);
    EXPECT_EQ(r.expected, at(w, strFindAnyChar(w.data(), latin1(r.set).data()))) << r.text;
    EXPECT_EQ(r.expected, at(w, strFindAnyChar(w.data(), tqText(r.set.c_str())))) << r.text;
  }
  // The unit 0x1E9 at 0 is no byte of the 8-bit set: only units below 0x100 are looked up, so its
  // low bits are never taken for 0xE9.
  const std::vector<unsigned short> text = {0x1E9, 0xD801, 0xDC28, 0xD801, 0};
  EXPECT_EQ(
      -1, at(text, strFindAnyChar(text.data(), tqText("\xE9"))));  // bytes are units, no conversion
  // A set holding the whole pair matches the pair as one character at 1.
  EXPECT_EQ(1, at(text, strFindAnyChar(text.data(), std::vector<unsigned short>{0xD801, 0xDC28, 0}.data())));
  // A lone high surrogate in the set matches only a lone one in the text.
  EXPECT_EQ(3, at(text, strFindAnyChar(text.data(), std::vector<unsigned short>{0xD801, 0}.data())));
  // 0xDC28 is never a character of its own in this text, so a set holding it alone finds nothing.
  EXPECT_EQ(-1, at(text, strFindAnyChar(text.data(), std::vector<unsigned short>{0xDC28, 0}.data())));
}

// A character that is not in the set makes strContains 0, and one that is makes strDoesNotContain
// 0, so "abC" with TQ_SET_LOWER gives 0 and 0. An empty text gives 1 for both. Under UTF-8 the
// two-byte character must appear in the set as the same two bytes in order.
TEST(StrContains, EveryOrNoCharacterInTheSetOrTheClasses) {
  struct Row {
    const char* text;
    const char* set;  // null: classes only
    unsigned int flags;
    tqCPType type;
    unsigned short contains, doesNotContain;
  } rows[] = {
      {"abc", nullptr, TQ_SET_LOWER, TQ_CP_ANSI, 1, 0},
      {"abC", nullptr, TQ_SET_LOWER, TQ_CP_ANSI, 0, 0},
      {"ABC", nullptr, TQ_SET_LOWER, TQ_CP_ANSI, 0, 1},
      {"ABC", nullptr, TQ_SET_UPPER, TQ_CP_ANSI, 1, 0},
      {"a1Z", nullptr, TQ_SET_LOWER | TQ_SET_UPPER | TQ_SET_DIGIT, TQ_CP_ANSI, 1, 0},
      {"0129", nullptr, TQ_SET_DIGIT, TQ_CP_ANSI, 1, 0},
      {"a1_", "_", TQ_SET_LOWER | TQ_SET_DIGIT, TQ_CP_ANSI, 1, 0},
      {"x-y", "-", 0, TQ_CP_ANSI, 0, 0},
      {"--", "-", 0, TQ_CP_ANSI, 1, 0},
      {"xy", "-_", 0, TQ_CP_ANSI, 0, 1},
      {"", nullptr, 0, TQ_CP_ANSI, 1, 1},
      {"a", nullptr, 0, TQ_CP_ANSI, 0, 1},
      // The set holds characters: under UTF-8, e acute is not made of the
      // two stray bytes A9 and C3; in the C locale each byte is one.
      {"\xC3\xA9", "\xC3\xA9", 0, TQ_CP_UTF8, 1, 0},
      {"\xC3\xA9", "\xA9\xC3", 0, TQ_CP_UTF8, 0, 1},
      {"\xC3\xA9", "\xA9\xC3", 0, TQ_CP_ANSI, 1, 0},
  };
  for (const Row& r : rows) {
    // A null set counts as length 0, so only the FLAGS classes can hold a character.
    EXPECT_EQ(r.contains,
              strContains(tqText(r.text), r.set ? tqText(r.set) : nullptr, r.flags, r.type))
        << r.text;
    EXPECT_EQ(r.doesNotContain,
              strDoesNotContain(tqText(r.text), r.set ? tqText(r.set) : nullptr, r.flags, r.type))
        << r.text;
  }
}
