// An array of objects on the library's heap: every element built at make,
// every one ended with the array (or at the next make), and a failed
// allocation leaves none, with the memory error recorded.
#include "branding/brdarray.h"

#include <gtest/gtest.h>

#include "runtime/tqmsgnum.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

int gLiving = 0;

struct Counted {
  Counted() { ++gLiving; }
  ~Counted() { --gLiving; }
  int value = 7;
};

TEST(BrdArray, ItsElementsLiveAsLongAsItHoldsThem) {
  tqtest::ErrorListScope errors;
  {
    BrdArray<Counted> array;
    EXPECT_EQ(0u, array.size());
    ASSERT_EQ(0, array.make(5));
    EXPECT_EQ(5u, array.size());
    EXPECT_EQ(5, gLiving);
    EXPECT_EQ(7, array[4].value);
    ASSERT_EQ(0, array.make(3));  // the five end, three are built
    EXPECT_EQ(3, gLiving);
    array.reset();
    EXPECT_EQ(0u, array.size());
    EXPECT_EQ(0, gLiving);
    ASSERT_EQ(0, array.make(2));
  }
  EXPECT_EQ(0, gLiving);
}

TEST(BrdArray, AFailedAllocationHoldsNoneAndRecordsTheMemoryError) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  BrdArray<Counted> array;
  ASSERT_EQ(0, array.make(2));
  ramFailNthAllocation(1);
  EXPECT_EQ(1, array.make(4));
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, array.size());
  EXPECT_EQ(0, gLiving);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
}

}  // namespace
