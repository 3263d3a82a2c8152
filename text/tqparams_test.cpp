// The UTF-16 parameter string's own initialisation forms; what both widths
// share is tested over both in tqstrfam_test.cpp.
#include "text/tqparams.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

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

namespace {

using strtest::textOf;

// Walks one TqParamStringW through each initialize form in turn; every call resets paramCounter
// and sets or clears bit 0 of status by its own outcome.
TEST(TqParamStringW, InitializeFormsResetCounterAndStatus) {
  ErrorListScope errors;
  TqParamStringW s;
  unsigned short borrowed[8] = {'b', 0};
  s.initializeWithBuffer(borrowed, 8, 1);
  // A parameter string never keeps a borrowed buffer: it gets its own.
  ASSERT_EQ(0u, s.initialize(u16("%s1 %s2 tail").data(), 7));
  EXPECT_NE(borrowed, s.text);
  EXPECT_EQ(1u, s.ownsBuffer);
  s << u16("one").data();
  EXPECT_EQ("one %s2", textOf(s));
  // One << substitutes marker 1 and advances the counter to 1, leaving %s2 untouched.
  EXPECT_EQ(1u, s.paramCounter);

  // A failed initialisation sets bit 0; << then does nothing.
  EXPECT_EQ(1u, s.initialize(tqText("\xFF"), TQ_CP_UTF8));
  EXPECT_EQ(2737, errors.lastNumber());
  EXPECT_EQ(1, s.status & 1);
  EXPECT_EQ(nullptr, s.text);
  s << u16("x").data() << 5UL;
  // The counter stays 0 because the failed initialize reset it and << skips setParam while bit 0
  // is set.
  EXPECT_EQ(0u, s.paramCounter);

  // A good one clears it again, whatever the form.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* latin1 = ucnv_open("ISO-8859-1", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // The converter is closed right after this call, so the later check relies only on units
  // converted during initialize.
  ASSERT_EQ(0u, s.initialize(tqText("%s1\xE9"), latin1));
  ucnv_close(latin1);
  EXPECT_EQ(0, s.status & 1);
  s << u16("A").data();
  EXPECT_EQ((std::vector<unsigned short>{'A', 0xE9}),
            std::vector<unsigned short>(s.text, s.text + s.length));

  ASSERT_EQ(0u, s.initialize(tqText("%d1 \xE9"), 4L));
  // A negative long goes through the %d1 marker as "-3".
  s << static_cast<long>(-3);
  EXPECT_EQ((std::vector<unsigned short>{'-', '3', ' ', 0xE9}),
            std::vector<unsigned short>(s.text, s.text + s.length));

  const unsigned short units[] = {'%', 's', '1', 0};
  // The UTF-16 units are handed over as bytes; TQ_CP_UCS2 makes initialize read them as units.
  ASSERT_EQ(0u, s.initialize(static_cast<const unsigned char*>(static_cast<const void*>(units)), TQ_CP_UCS2));
  s << u16("ucs").data();
  EXPECT_EQ("ucs", textOf(s));

  ASSERT_EQ(0u, s.initialize(20UL));
  EXPECT_EQ(0u, s.length);
  // Capacity 20 gives 21 units: one more for the terminator.
  EXPECT_EQ(21u, s.capacity);
  EXPECT_EQ(0u, s.paramCounter);

  EXPECT_EQ(1u, s.initialize(tqText("x"), 2000000001L));
  EXPECT_EQ(2739, errors.lastNumber());
  EXPECT_EQ(1, s.status & 1);
}

TEST(TqParamStringW, EveryAllocationOfAnInitializeFailsCleanly) {
  TQ_NEED_FAULT_SEAMS();
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    TqParamStringW s;
    // The string already holds "old", so a faulted initialize must release it and leave text null
    // rather than keep the old text.
    ASSERT_EQ(0u, s.initialize(u16("old").data()));
    unsigned int rc = t.run([&] { return s.initialize(tqText("new %s1"), TQ_CP_ANSI); });
    // An unfaulted run must give the new text; a faulted one must answer 1 with the out-of-memory
    // error recorded.
    if (!t.faulted()) {
      EXPECT_EQ(0u, rc);
      EXPECT_EQ("new %s1", textOf(s));
      EXPECT_EQ(0, s.status & 1);
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    EXPECT_EQ(1, s.status & 1);
    EXPECT_EQ(nullptr, s.text);
  });
  // At least one allocation point must have been swept, or the sweep checked nothing.
  EXPECT_GT(points, 0u);
}

}  // namespace
