/*
 * Checks both forms of jwAnsiToUCS2, the direct UTF-8/UTF-16 conversions and jwUCS2Swap against
 * real ICU converters. Each output buffer is prefilled with guard values and made longer than the
 * capacity passed, so a write past the capacity, a missing or extra terminator, or a skipped swap
 * shows up as a changed or unchanged guard. Converter holds an open ICU handle for one scope, and
 * stopOnErrors must run before the conversion for bad input to end the call instead of being
 * substituted. Table-driven tests wrap each case in SCOPED_TRACE so that a failure names its case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/convert.h"

namespace {

// None of the tested inputs converts to this unit, so a slot still holding it was never written.
const unsigned short kWideGuard = 0xBEEF;

// An open ICU converter, closed at the end of the scope.
class Converter {
 public:
  explicit Converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &status);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a constructor; a failed
    // open leaves cnv_ null and the test goes on to fail its checks.
    EXPECT_TRUE(U_SUCCESS(status)) << name << ": " << u_errorName(status);
  }
  ~Converter() {
    // Closes only a converter that actually opened.
    if (cnv_ != nullptr) ucnv_close(cnv_);
  }
  // Stop at the first bad sequence instead of substituting.
  void stopOnErrors() {
    UErrorCode status = U_ZERO_ERROR;
    // A failing ASSERT here returns from this helper only, not from the calling test.
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  UConverter* get() const { return cnv_; }

 private:
  UConverter* cnv_ = nullptr;
};

// The expected form of a unit after the byte swap, e.g. 'A' (0x0041) becomes 0x4100 and 0x20AC
// becomes 0xAC20.
unsigned short swapped(unsigned short u) {
  return static_cast<unsigned short>((u << 8) | (u >> 8));
}

TEST(JwAnsiToUCS2, ConvertsLatin1AndTerminates) {
  Converter latin1("ISO_8859-1:1987");
  std::vector<unsigned short> dst(8, kWideGuard);
  unsigned long written = 99, consumed = 99;
  // Capacity 7 inside an 8-unit buffer: four units fit with room for the terminator at index 4,
  // and index 5 must keep its guard.
  EXPECT_EQ(TQ_CONV_OK, jwAnsiToUCS2(dst.data(), 7, tqText("caf\xE9"), 4, &written, &consumed,
                                     latin1.get(), 0));
  EXPECT_EQ(4u, written);
  EXPECT_EQ(4u, consumed);
  EXPECT_EQ((std::vector<unsigned short>{'c', 'a', 'f', 0xE9, 0, kWideGuard}),
            std::vector<unsigned short>(dst.begin(), dst.begin() + 6));
}

TEST(JwAnsiToUCS2, SwapFlagExchangesBytesOfOutput) {
  Converter utf8("UTF-8");
  std::vector<unsigned short> dst(8, kWideGuard);
  unsigned long written = 0;
  // 'A' and the euro sign's three UTF-8 bytes give two units, both swapped; the terminator is 0 in
  // either byte order.
  EXPECT_EQ(TQ_CONV_OK, jwAnsiToUCS2(dst.data(), 8, tqText("A\xE2\x82\xAC"), 4, &written, nullptr,
                                     utf8.get(), 1));
  ASSERT_EQ(2u, written);
  EXPECT_EQ(swapped('A'), dst[0]);
  EXPECT_EQ(swapped(0x20AC), dst[1]);
  EXPECT_EQ(0, dst[2]);
}

TEST(JwAnsiToUCS2, BadArgumentsTouchNothing) {
  Converter latin1("ISO_8859-1:1987");
  unsigned short dst[2] = {kWideGuard, kWideGuard};
  unsigned long written = 77, consumed = 77;
  // Each bad argument is rejected before ICU runs, so neither the buffer nor written or consumed
  // may change.
  EXPECT_EQ(TQ_CONV_ERROR,
            jwAnsiToUCS2(dst, 0, tqText("ab"), 2, &written, &consumed, latin1.get(), 0));
  EXPECT_EQ(TQ_CONV_ERROR,
            jwAnsiToUCS2(nullptr, 2, tqText("ab"), 2, &written, &consumed, latin1.get(), 0));
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(dst, 2, nullptr, 2, &written, &consumed, latin1.get(), 0));
  EXPECT_EQ(kWideGuard, dst[0]);
  EXPECT_EQ(kWideGuard, dst[1]);
  EXPECT_EQ(77u, written);
  EXPECT_EQ(77u, consumed);
}

TEST(JwAnsiToUCS2, SmallBufferTruncatesWithoutOverrun) {
  Converter latin1("ISO_8859-1:1987");
  std::vector<unsigned short> dst(4, kWideGuard);
  unsigned long written = 0, consumed = 0;
  // Five units into capacity 3: the test expects ICU's overflow to come back as TQ_CONV_TRUNCATED,
  // which still keeps and swaps the output, while produced equals capacity, so no terminator is
  // written.
  EXPECT_EQ(TQ_CONV_TRUNCATED,
            jwAnsiToUCS2(dst.data(), 3, tqText("abcde"), 5, &written, &consumed, latin1.get(), 1));
  EXPECT_EQ(3u, written);
  EXPECT_EQ(3u, consumed);
  // Swapped although truncated; no room for a terminator.
  EXPECT_EQ(swapped('a'), dst[0]);
  EXPECT_EQ(swapped('c'), dst[2]);
  EXPECT_EQ(kWideGuard, dst[3]);
}

TEST(JwAnsiToUCS2, ExactlyFullIsCompleteButUnterminated) {
  Converter latin1("ISO_8859-1:1987");
  std::vector<unsigned short> dst(4, kWideGuard);
  unsigned long written = 0;
  // The streaming form treats exactly full output as complete (TQ_CONV_OK), whereas the whole-call
  // table below expects TQ_CONV_TRUNCATED for the same input; neither writes a terminator.
  EXPECT_EQ(TQ_CONV_OK,
            jwAnsiToUCS2(dst.data(), 3, tqText("abc"), 3, &written, nullptr, latin1.get(), 0));
  EXPECT_EQ(3u, written);
  EXPECT_EQ('c', dst[2]);
  EXPECT_EQ(kWideGuard, dst[3]);
}

TEST(JwAnsiToUCS2, IllegalSequenceStopsTerminatedAndSwapped) {
  Converter utf8("UTF-8");
  utf8.stopOnErrors();
  std::vector<unsigned short> dst(8, kWideGuard);
  unsigned long written = 0, consumed = 0;
  EXPECT_EQ(TQ_CONV_ILLEGAL_CHAR, jwAnsiToUCS2(dst.data(), 8,
                                               tqText("ab\xFF"
                                                      "cd"),
                                               5, &written, &consumed, utf8.get(), 1));
  EXPECT_EQ(2u, written);
  // Consumed counts the bad byte 0xFF, so it is one more than written.
  EXPECT_EQ(3u, consumed);  // ICU has read the bad byte
  EXPECT_EQ(swapped('a'), dst[0]);
  EXPECT_EQ(swapped('b'), dst[1]);
  EXPECT_EQ(0, dst[2]);
}

TEST(JwAnsiToUCS2, OtherFailureLeavesOutputAsIcuLeftIt) {
  // A sequence cut off at the end of a flushed call is neither truncation
  // nor an illegal character: no terminator, no swap.
  Converter utf8("UTF-8");
  utf8.stopOnErrors();
  std::vector<unsigned short> dst(8, kWideGuard);
  unsigned long written = 0, consumed = 0;
  // The cut-off euro sequence ends in an error that is neither truncation nor an illegal
  // character, so finishOutput neither terminates nor swaps: 'a' and 'b' stay unswapped and dst[2]
  // keeps its guard.
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(dst.data(), 8, tqText("ab\xE2\x82"), 4, &written, &consumed,
                                        utf8.get(), 1));
  EXPECT_EQ(2u, written);
  EXPECT_EQ(4u, consumed);
  EXPECT_EQ('a', dst[0]);
  EXPECT_EQ('b', dst[1]);
  EXPECT_EQ(kWideGuard, dst[2]);
}

// The whole-call form (ucnv_toUChars).  It keeps room for a terminator, so
// output that fills the buffer exactly is truncation here.
TEST(JwAnsiToUCS2WholeCall, ResultsOutputAndTerminator) {
  const unsigned short T = 0;  // the terminator
  const unsigned short G = kWideGuard;
  struct Case {
    const char* name;
    const char* converter;
    bool stopOnErrors;
    const char* src;
    unsigned long length;
    unsigned long capacity;
    int swap;
    TqConvertReturn result;
    unsigned long written;
    // Only the first dst.size() units of the buffer are compared, so each expected list must end
    // with a guard to prove nothing was written after it.
    std::vector<unsigned short> dst;  // the units from the start, a guard after them
  } cases[] = {
      {"latin-1",
       "ISO_8859-1:1987",
       false,
       "caf\xE9",
       4,
       7,
       0,
       TQ_CONV_OK,
       4,
       {'c', 'a', 'f', 0xE9, T, G}},
      {"swapped",
       "UTF-8",
       false,
       "A\xE2\x82\xAC",
       4,
       8,
       1,
       TQ_CONV_OK,
       2,
       {swapped('A'), swapped(0x20AC), T, G}},
      {"empty", "UTF-8", false, "", 0, 2, 0, TQ_CONV_OK, 0, {T, G}},
      {"too small",
       "ISO_8859-1:1987",
       false,
       "abcde",
       5,
       3,
       1,
       TQ_CONV_TRUNCATED,
       3,
       {swapped('a'), swapped('b'), swapped('c'), G}},
      {"exactly full",
       "ISO_8859-1:1987",
       false,
       "abc",
       3,
       3,
       0,
       TQ_CONV_TRUNCATED,
       3,
       {'a', 'b', 'c', G}},
      {"illegal",
       "UTF-8",
       true,
       "ab\xFF"
       "cd",
       5,
       8,
       1,
       TQ_CONV_ILLEGAL_CHAR,
       2,
       {swapped('a'), swapped('b'), T, G}},
      {"cut sequence", "UTF-8", true, "ab\xE2\x82", 4, 8, 1, TQ_CONV_ERROR, 2, {'a', 'b', G}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter cnv(c.converter);
    if (c.stopOnErrors) cnv.stopOnErrors();
    // Two extra units leave room for the terminator slot and for a guard after it, even when the
    // output fills the capacity.
    std::vector<unsigned short> dst(c.capacity + 2, kWideGuard);
    unsigned long written = 99;
    EXPECT_EQ(c.result, jwAnsiToUCS2(dst.data(), c.capacity, tqText(c.src), c.length, &written,
                                     cnv.get(), c.swap));
    EXPECT_EQ(c.written, written);
    EXPECT_EQ(c.dst, std::vector<unsigned short>(dst.begin(), dst.begin() + c.dst.size()));
  }
}

TEST(JwAnsiToUCS2WholeCall, BadArgumentsTouchNothing) {
  Converter latin1("ISO_8859-1:1987");
  unsigned short dst[2] = {kWideGuard, kWideGuard};
  unsigned long written = 77;
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(dst, 0, tqText("ab"), 2, &written, latin1.get(), 0));
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(nullptr, 2, tqText("ab"), 2, &written, latin1.get(), 0));
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(dst, 2, nullptr, 2, &written, latin1.get(), 0));
  // 0x80000000 is one above INT32_MAX, which ICU cannot take as a length, so the call must fail
  // before touching the buffer.
  EXPECT_EQ(TQ_CONV_ERROR,
            jwAnsiToUCS2(dst, 2, tqText("ab"), 0x80000000UL, &written, latin1.get(), 0));
  EXPECT_EQ(kWideGuard, dst[0]);
  EXPECT_EQ(kWideGuard, dst[1]);
  EXPECT_EQ(77u, written);
  // ICU refuses a missing converter; the result says so.
  EXPECT_EQ(TQ_CONV_ERROR, jwAnsiToUCS2(dst, 2, tqText("ab"), 2, &written, nullptr, 0));
}

// Direct UTF conversions: "A", the euro sign and a character outside the
// Basic Multilingual Plane (a surrogate pair, four UTF-8 bytes).
const char kUtf8[] = "A\xE2\x82\xAC\xF0\x9F\x98\x80";
// The same text as kUtf8 in UTF-16; 0xD83D and 0xDE00 are the two halves of the pair for the
// four-byte character.
const unsigned short kUtf16[] = {'A', 0x20AC, 0xD83D, 0xDE00};

struct CutCase {
  unsigned long capacity;
  TqConvertReturn result;
  unsigned long written;
};

// Converts SRC into buffers of each case's capacity (one guard unit after
// it) and checks the answer, the units written against EXPECTED, the
// terminator when room is left, and the guard.
template <typename Out, typename In, typename Convert>
void expectCuts(Convert convert, const In* src, unsigned long length, const Out* expected,
                std::initializer_list<CutCase> cases) {
  // 0xEE fits both unit types and is not a unit of either expected text.
  const Out kOutGuard = static_cast<Out>(0xEE);
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.capacity);
    // The unit at index capacity lies outside what the conversion may write and must keep its
    // guard.
    std::vector<Out> dst(c.capacity + 1, kOutGuard);
    unsigned long written = 99;
    EXPECT_EQ(c.result, convert(dst.data(), c.capacity, src, length, &written));
    EXPECT_EQ(c.written, written);
    EXPECT_EQ(std::vector<Out>(expected, expected + c.written),
              std::vector<Out>(dst.begin(), dst.begin() + c.written));
    // A terminator is expected only when the output stopped short of the capacity; exactly full
    // output has none.
    if (c.written < c.capacity) {
      EXPECT_EQ(0, dst[c.written]);
    }
    EXPECT_EQ(kOutGuard, dst[c.capacity]);
  }
}

TEST(ConvUTF, WholeCharactersTerminatorAndCuts) {
  // Trace for capacity 3: ICU writes 'A', 0x20AC and the lead 0xD83D and reports 4 needed; fitted
  // sees a lead surrogate in the last slot and drops it, giving 2, and the terminator then
  // overwrites that slot.
  expectCuts<unsigned short>(ConvUTF8ToUTF16, tqText(kUtf8), 8, kUtf16,
                             {{5, TQ_CONV_OK, 4},
                              {4, TQ_CONV_TRUNCATED, 4},  // exactly full: no terminator
                              {3, TQ_CONV_TRUNCATED, 2},  // no half of the pair
                              {1, TQ_CONV_TRUNCATED, 1}});
  // Trace for capacity 7: 'A' takes 1 byte and the euro sign 3, for 4; the next character needs 4
  // more, 8 > 7, so fitted stops at 4. Capacity 3 fits only 'A', since 1 + 3 > 3.
  expectCuts<unsigned char>(ConvUTF16ToUTF8, kUtf16, 4, tqText(kUtf8),
                            {{9, TQ_CONV_OK, 8},
                             {8, TQ_CONV_TRUNCATED, 8},
                             {7, TQ_CONV_TRUNCATED, 4},  // the four-byte character does not fit
                             {3, TQ_CONV_TRUNCATED, 1}});
}

TEST(ConvUTF, IllFormedInputAndBadArguments) {
  unsigned short wide[4] = {kWideGuard, kWideGuard, kWideGuard, kWideGuard};
  unsigned char narrow[8];
  unsigned long written = 99;
  // Ill-formed input gives no usable length, so produced is 0; TQ_CONV_ILLEGAL_CHAR still keeps
  // output, so dst[0] receives the terminator.
  EXPECT_EQ(TQ_CONV_ILLEGAL_CHAR, ConvUTF8ToUTF16(wide, 4,
                                                  tqText("a\xFF"
                                                         "b"),
                                                  3, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0, wide[0]);
  // A trail surrogate without a lead is ill-formed UTF-16 and ends the same way: nothing written
  // but the terminator.
  const unsigned short lone[] = {'a', 0xDC00, 'b'};  // a trail surrogate alone
  written = 99;
  EXPECT_EQ(TQ_CONV_ILLEGAL_CHAR, ConvUTF16ToUTF8(narrow, 8, lone, 3, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0, narrow[0]);

  // Every bad-argument call below returns before *written is set, so it must stay 77.
  written = 77;
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF8ToUTF16(wide, 0, tqText("a"), 1, &written));
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF8ToUTF16(nullptr, 4, tqText("a"), 1, &written));
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF8ToUTF16(wide, 4, nullptr, 1, &written));
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF16ToUTF8(narrow, 0, lone, 1, &written));
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF16ToUTF8(nullptr, 8, lone, 1, &written));
  EXPECT_EQ(TQ_CONV_ERROR, ConvUTF16ToUTF8(narrow, 8, nullptr, 1, &written));
  EXPECT_EQ(77u, written);
}

// jwUCS2Swap takes a different path by the alignment of both buffers and the
// count; each case places the buffers at byte offsets from an 8-byte aligned
// base and checks every unit and the guard units around the destination.
struct SwapCase {
  const char* name;
  // Offset 0 for both buffers reaches the four-unit path, 4 the two-unit path, and 2 or odd
  // offsets the unit-by-unit loop.
  unsigned int srcOffset;  // bytes from an 8-byte boundary
  unsigned int dstOffset;
  unsigned long count;
  bool inPlace;
};

// With count 6 at 8-byte alignment, four units are swapped together, then the remaining two as one
// pair before the early return.
const SwapCase kSwapCases[] = {
    {"8-aligned, 3 units", 0, 0, 3, false},
    {"8-aligned, 4 units", 0, 0, 4, false},
    {"8-aligned, 5 units", 0, 0, 5, false},
    {"8-aligned, 6 units (pair tail)", 0, 0, 6, false},
    {"8-aligned, 7 units", 0, 0, 7, false},
    {"8-aligned, 13 units", 0, 0, 13, false},
    {"8-aligned, in place, 5 units", 0, 0, 5, true},
    {"8-aligned, in place, 6 units", 0, 0, 6, true},
    {"4-aligned, 1 unit", 4, 4, 1, false},
    {"4-aligned, 2 units", 4, 4, 2, false},
    {"4-aligned, 5 units", 4, 4, 5, false},
    {"4-aligned, 8 units", 4, 4, 8, false},
    {"4-aligned, in place, 7 units", 4, 4, 7, true},
    {"8 and 4 aligned mixed, 9 units", 0, 4, 9, false},
    {"2-aligned, 5 units", 2, 2, 5, false},
    {"2-aligned, in place, 6 units", 6, 6, 6, true},
    {"8-aligned source, 2-aligned destination", 0, 2, 8, false},
    {"odd addresses, 5 units", 1, 3, 5, false},
    {"odd address, in place, 4 units", 1, 1, 4, true},
    {"no units", 0, 0, 0, false},
};

TEST(JwUCS2Swap, EveryAlignmentAndCount) {
  // 64 bytes hold the largest case: 13 units (26 bytes) from offset 0, or 8 units from offset 4.
  const unsigned int kArena = 64;
  for (const SwapCase& c : kSwapCases) {
    SCOPED_TRACE(c.name);
    alignas(8) unsigned char src[kArena];
    alignas(8) unsigned char dst[kArena];
    // Irregular bytes, so that a wrong mask or shift in a wide swap shows.
    unsigned int seed = 12345;
    for (unsigned int i = 0; i < kArena; ++i) {
      // A linear congruential step; its upper bits make source bytes that differ from one unit to
      // the next.
      seed = seed * 1103515245u + 12345u;
      src[i] = static_cast<unsigned char>(seed >> 16);
      dst[i] = 0xEE;
    }
    // In place, the destination is the source buffer itself, so the swap reads and writes the same
    // units.
    unsigned char* to = c.inPlace ? src : dst;
    std::vector<unsigned char> before(to, to + kArena);
    // Expected is built from the source bytes before the call, so in-place cases are checked
    // against the original contents, and bytes outside the destination range must stay as they
    // were.
    std::vector<unsigned char> expected = before;
    for (unsigned long u = 0; u < c.count; ++u) {
      expected[c.dstOffset + 2 * u] = src[c.srcOffset + 2 * u + 1];
      expected[c.dstOffset + 2 * u + 1] = src[c.srcOffset + 2 * u];
    }
    jwUCS2Swap(reinterpret_cast<unsigned short*>(to + c.dstOffset),
               reinterpret_cast<const unsigned short*>(src + c.srcOffset), c.count);
    EXPECT_EQ(expected, std::vector<unsigned char>(to, to + kArena));
  }
}

}  // namespace
