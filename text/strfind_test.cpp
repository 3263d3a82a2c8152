// Forward, reverse and case-insensitive searches in 8-bit text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/faultsim.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

using tqtest::uc;

namespace {
// Offset of a hit in TEXT, -1 for none.
long at(const unsigned char* text, const unsigned char* hit) {
  return hit == nullptr ? -1 : static_cast<long>(hit - text);
}
long at(const std::string& text, const unsigned char* hit) {
  return at(uc(text.data()), hit);
}
}  // namespace

TEST(StrFind, ByteForwardAndReverse) {
  struct Row {
    const char* text;
    unsigned char c;
    tqCPType type;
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
  for (const Row& r : rows) {
    EXPECT_EQ(r.first, at(uc(r.text), strFind(uc(r.text), r.c, r.type))) << r.text;
    EXPECT_EQ(r.last, at(uc(r.text), strFindReverse(uc(r.text), r.c, r.type))) << r.text;
  }
  std::string mutableText = "a/b";
  EXPECT_EQ(tqtest::ucw(&mutableText[1]), strFind(tqtest::ucw(&mutableText[0]), '/'));
}

TEST(StrFind, Utf8SequenceCutByTheTerminatorDoesNotStepOverIt) {
  // Exact-size buffers: the sanitizer catches any read past the terminator.
  std::vector<unsigned char> text = {'a', 0xE2, 0};
  EXPECT_EQ(nullptr, strFind(text.data(), 'z', TQ_CP_UTF8));
  EXPECT_EQ(nullptr, strFindReverse(text.data(), 'z', TQ_CP_UTF8));
  std::vector<unsigned char> four = {0xF0, 0};
  EXPECT_EQ(four.data(), strFindReverse(four.data(), 0xF0, TQ_CP_UTF8));
}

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
  for (const Row& r : rows) {
    const unsigned char* text = uc(r.text.data());
    EXPECT_EQ(r.expected, at(text, strFind(text, r.textLength, uc(r.pattern.data()),
                                           r.pattern.size(), r.type)))
        << r.text << " / " << r.pattern;
  }
  EXPECT_EQ(3, at(uc("libodbc.so"), strFind(uc("libodbc.so"), uc("odbc"))));
  EXPECT_EQ(-1, at(uc("libodbc.so"), strFind(uc("libodbc.so"), uc(""))));
}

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
    std::string text = r.text;  // a fresh buffer: the hit must point into it
    EXPECT_EQ(r.expected, at(text, strFindCi(uc(text.data()), uc(r.pattern.c_str()))))
        << r.text << " / " << r.pattern;
    EXPECT_EQ(r.expected, at(text, strFindCi(uc(text.data()), text.size(),
                                             uc(r.pattern.c_str()))));
    EXPECT_EQ(r.expected, at(text, strFindCi(uc(text.data()), text.size(),
                                             uc(r.pattern.data()), r.pattern.size())));
    EXPECT_EQ(r.expected, at(text, strFindCi(tqtest::ucw(&text[0]), uc(r.pattern.c_str()))));
  }
  // The caller's text is left as it was.
  std::string text = "libodbc.so";
  strFindCi(uc(text.data()), uc("ODBC"));
  EXPECT_EQ("libodbc.so", text);
}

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
    const unsigned char* text = uc(r.text->data());
    EXPECT_EQ(r.expected, at(text, strFindCi(text, r.text->size(), uc(r.pattern), 2)))
        << r.pattern;
  }
  // Counted text shorter than its buffer: the rest is not looked at.
  EXPECT_EQ(-1, at(uc("abODBC"), strFindCi(uc("abODBC"), 4, uc("odbc"))));
}

#if TQ_FAULT_SEAMS
TEST(StrFindCi, NamesAreSearchedWithoutTheHeap) {
  // A file name must never be found not to hold a word only because the
  // heap was exhausted: that would brand it under the wrong name.
  tqtest::ErrorListScope errors;
  std::string path(1023, 'a');
  path.replace(1000, 4, "odbc");
  ramFailNthAllocation(1, true);
  const unsigned char* hit = strFindCi(uc("libodbc.so"), uc("ODBC"));
  const unsigned char* longHit = strFindCi(uc(path.c_str()), uc("ODBC"));
  unsigned long failed = ramFailedAllocations();
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, failed);
  EXPECT_NE(nullptr, hit);
  EXPECT_EQ(uc(path.c_str()) + 1000, longHit);
  EXPECT_FALSE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
}

TEST(StrFindCi, FailedCopyOfALongTextRecordsTheMemoryErrorAndAnswersNull) {
  std::string longText(5000, 'x');
  longText += "libodbc.so";
  std::string longPattern(1500, 'X');
  const unsigned char* text = uc(longText.c_str());
  for (const std::string& pattern : {std::string("ODBC"), longPattern}) {
    unsigned long copies = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
      const unsigned char* hit = t.run([&] { return strFindCi(text, uc(pattern.c_str())); });
      if (!t.faulted()) {
        EXPECT_EQ(pattern == "ODBC" ? text + 5003 : text, hit);
        EXPECT_FALSE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
        return;
      }
      EXPECT_EQ(nullptr, hit);
      EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
      // A leak of the first copy when the second fails shows under LSan.
    });
    EXPECT_EQ(pattern.size() < 1024 ? 1u : 2u, copies) << "heap copies";
  }
}
#endif
