/*
 * Tests TqSortedArray with Key, whose compare orders by an int. Distinct Key objects can be equal,
 * which shows where equal entries land. keys() reads the stored order back as ints. The tests
 * cover ordered insertion, append mode, the index findIndexOf answers for each probe and the end
 * of a run of equal keys. One test also shows that a failed growth leaves the order untouched.
 */
#include "objects/tqsorted.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/ram.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

// A key with an identity: equal keys are different objects.
class Key : public TqObject {
 public:
  explicit Key(int k) : key(k) {}
  short compare(const TqObject* other) const override {
    int o = static_cast<const Key*>(other)->key;
    return key < o ? -1 : (key > o ? 1 : 0);
  }
  int key;
};

std::vector<int> keys(const TqSortedArray& a) {
  std::vector<int> out;
  for (unsigned long i = 0; i < a.count; ++i) out.push_back(static_cast<Key*>(a.items[i])->key);
  return out;
}

TEST(TqSortedArray, AddKeepsOrderAndPutsNewestEqualLast) {
  Key k3(3), k1(1), k2(2), k2b(2), k2c(2), k0(0), k9(9);
  TqSortedArray a;
  EXPECT_EQ(0, a.ownsContents);
  // Trace of k2 against [1,3]: mid 0 compares greater, so low becomes 1. mid 1 compares less, so
  // high becomes 0. The loop ends with index 1 + 0 = 1, giving [1,2,3].
  for (Key* k : {&k3, &k1, &k2}) ASSERT_EQ(0, a.add(k));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), keys(a));

  // k2b matches at index 1, and the run of 2s ends there, so it goes in at 2, after the older
  // equal entry.
  ASSERT_EQ(0, a.add(&k2b));
  ASSERT_EQ(0, a.add(&k2c));
  ASSERT_EQ(0, a.add(&k0));
  ASSERT_EQ(0, a.add(&k9));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 2, 2, 3, 9}), keys(a));
  EXPECT_EQ(&k2, a.items[2]);
  EXPECT_EQ(&k2b, a.items[3]);
  EXPECT_EQ(&k2c, a.items[4]);
}

TEST(TqSortedArray, AppendModeKeepsArrivalOrder) {
  // appendMode is a 2-bit field, and add appends whenever it is non-zero.
  for (unsigned char mode : {1, 2, 3}) {
    Key k3(3), k1(1), k2(2);
    TqSortedArray a;
    a.appendMode = mode;
    for (Key* k : {&k3, &k1, &k2}) ASSERT_EQ(0, a.add(k));
    EXPECT_EQ((std::vector<int>{3, 1, 2}), keys(a)) << int(mode);
  }
}

TEST(TqSortedArray, FindIndexOfAnswersPositionOrInsertionPoint) {
  TqSortedArray a;
  Key probe(0);
  unsigned long index = 99;
  EXPECT_EQ(0, a.findIndexOf(&probe, index));  // empty
  EXPECT_EQ(0ul, index);

  std::vector<Key> stored = {Key(10), Key(20), Key(30), Key(40), Key(50)};
  for (Key& k : stored) ASSERT_EQ(0, a.add(&k));

  struct Case {
    int key;
    int found;
    unsigned long index;
  } cases[] = {
      {5, 0, 0},  {10, 1, 0}, {15, 0, 1}, {20, 1, 1}, {25, 0, 2}, {30, 1, 2},
      {35, 0, 3}, {40, 1, 3}, {45, 0, 4}, {50, 1, 4}, {55, 0, 5},
  };
  for (const Case& c : cases) {
    Key k(c.key);
    index = 99;
    EXPECT_EQ(c.found, a.findIndexOf(&k, index)) << c.key;
    EXPECT_EQ(c.index, index) << c.key;
  }
}

TEST(TqSortedArray, FindIndexOfLastKeyEndsTheRun) {
  std::vector<Key> stored = {Key(1), Key(2), Key(2), Key(2), Key(3)};
  TqSortedArray a;
  a.appendMode = 1;  // keep exactly this layout
  for (Key& k : stored) ASSERT_EQ(0, a.add(&k));
  Key two(2), three(3);
  EXPECT_EQ(3ul, a.findIndexOfLastKey(&two, 1));
  EXPECT_EQ(3ul, a.findIndexOfLastKey(&two, 2));
  EXPECT_EQ(3ul, a.findIndexOfLastKey(&two, 3));
  // The search stops at count - 1, since no slot beyond it is compared.
  EXPECT_EQ(4ul, a.findIndexOfLastKey(&three, 4));  // last position
}

TEST(TqSortedArray, FailedAddAnswersOneAndChangesNothing) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  std::vector<Key> stored;
  // Sixteen adds fill exactly the 16 slots of the first growth, so the next add needs new memory.
  for (int i = 0; i < 16; ++i) stored.emplace_back(i * 2);
  TqSortedArray a;
  for (Key& k : stored) ASSERT_EQ(0, a.add(&k));
  std::vector<int> before = keys(a);
  Key extra(7);
  ramFailNthAllocation(1);
  EXPECT_EQ(1, a.add(&extra));
  ramFailNthAllocation(0);
  EXPECT_EQ(before, keys(a));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
}

}  // namespace
