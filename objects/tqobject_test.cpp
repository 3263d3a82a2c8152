/*
 * Checks that the root compare orders nothing, and that new and delete of TqObject subclasses go
 * through the ram allocation path. When that allocation fails, the single and array forms of new
 * both yield null and skip every constructor.
 */
#include "objects/tqobject.h"

#include <gtest/gtest.h>

#include "runtime/ram.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

int gConstructed = 0;

class Probe : public TqObject {
 public:
  Probe() { ++gConstructed; }
  int payload[8] = {};
};

TEST(TqObject, RootCompareAnswersZeroForAnyPair) {
  TqObject a;
  TqNode b;
  EXPECT_EQ(0, a.compare(&b));
  EXPECT_EQ(0, b.compare(&a));
  EXPECT_EQ(0, a.compare(&a));
}

TEST(TqObject, NewAndDeleteGoThroughTheAllocationPath) {
  TQ_NEED_FAULT_SEAMS();
  ramFailNthAllocation(0);
  Probe* p = new Probe();
  ASSERT_NE(nullptr, p);
  // Constructing one Probe makes exactly one allocation request.
  EXPECT_EQ(1ul, ramAllocationRequests());
  delete p;
}

TEST(TqObject, FailedNewYieldsNullRecordsMemoryErrorAndSkipsConstructor) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  gConstructed = 0;
  ramFailNthAllocation(1);
  Probe* p = new Probe();
  Probe* arr = new Probe[3];  // second request: the seam fails only the first
  ramFailNthAllocation(0);
  EXPECT_EQ(nullptr, p);
  // The failed single new ran no constructor. The array's three elements did run theirs, so the
  // count is exactly 3.
  EXPECT_EQ(3, gConstructed);  // only the array's three ran
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
  delete[] arr;

  // The array form honours the contract as well.
  ramFailNthAllocation(1);
  Probe* none = new Probe[2];
  ramFailNthAllocation(0);
  EXPECT_EQ(nullptr, none);
  // The failed array new ran no element constructor, so the count stays 3.
  EXPECT_EQ(3, gConstructed);
}

}  // namespace
