/*
 * Exercises TqArray and TqArrayPVoid: the defaults a new array starts with, the growth arithmetic,
 * how entries shift on insertion and removal, who destroys entries, and shrink. The fault tests
 * start with TQ_NEED_FAULT_SEAMS, make chosen allocations fail through ramFailNthAllocation (1
 * fails the next request, 0 switches failure off) and compare the array against a Snapshot taken
 * before the call. They also check that the memory error lands in the error list that
 * tqtest::ErrorListScope or the sweep helper exposes.
 */
#include "objects/tqarray.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

// An entry that counts its destructions, so ownership is visible.
class Counted : public TqObject {
 public:
  // The counter stays with the caller and must outlive every Counted that points at it.
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }

 private:
  int* deaths_;
};

// Distinct addresses to store; never dereferenced.
TqObject gPool[64];

// A default array holds no buffer at all; the first growth allocates one.
TEST(TqArray, NewArrayHasNoBufferAndGrowsBySixteen) {
  TqArray a;
  EXPECT_EQ(nullptr, a.items);
  EXPECT_EQ(0ul, a.capacity);
  EXPECT_EQ(0ul, a.count);
  EXPECT_EQ(16ul, a.growBy);
  EXPECT_EQ(0, a.ownsContents);
  EXPECT_EQ(0, a.ownsBuffer);
  // Only bit 0 counts: 3 & 1 gives 1, and 2 & 1 gives 0.
  TqArray owning(3);  // only bit 0 counts
  EXPECT_EQ(1, owning.ownsContents);
  TqArray notOwning(2);
  EXPECT_EQ(0, notOwning.ownsContents);
}

TEST(TqArray, SetInitialSizeGivesNullSlots) {
  TqArray a;
  ASSERT_EQ(0, a.setInitialSize(16));
  EXPECT_EQ(16ul, a.capacity);
  EXPECT_EQ(0ul, a.count);
  EXPECT_EQ(1, a.ownsBuffer);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nullptr, a.items[i]) << i;

  TqArray empty;
  // allocSlots(0) still returns a block, so items is non-null while capacity is 0. The add that
  // follows finds count == capacity == 0 and grows by growBy, to 16.
  ASSERT_EQ(0, empty.setInitialSize(0));  // a 1-byte block, no slots
  EXPECT_NE(nullptr, empty.items);
  EXPECT_EQ(0ul, empty.capacity);
  ASSERT_EQ(0, empty.addAtIndex(&gPool[0], 0));
  EXPECT_EQ(16ul, empty.capacity);
}

TEST(TqArray, SeventeenthEntryGrowsToThirtyTwoKeepingPositions) {
  TqArray a;
  ASSERT_EQ(0, a.setInitialSize(16));
  // Entries 0 to 15 fill the 16 slots. The 17th finds count == capacity and calls increaseSize(16,
  // 1), giving 32. allocSlots nulls all 32 slots before the 16 old ones are copied in, so slots 17
  // to 31 read null.
  for (unsigned long i = 0; i < 17; ++i) ASSERT_EQ(0, a.addAtIndex(&gPool[i], i));
  EXPECT_EQ(32ul, a.capacity);
  EXPECT_EQ(17ul, a.count);
  for (unsigned long i = 0; i < 17; ++i) EXPECT_EQ(&gPool[i], a.items[i]) << i;
  for (unsigned long i = 17; i < 32; ++i) EXPECT_EQ(nullptr, a.items[i]) << i;
}

TEST(TqArray, IncreaseSizeByZeroDoubles) {
  TqArray a;
  std::vector<unsigned long> caps;
  for (int i = 0; i < 4; ++i) {
    // With BY 0 the capacity goes 0 to 1 first and then doubles, giving 1, 2, 4, 8. No entries are
    // added along the way.
    ASSERT_EQ(0, a.increaseSize(0, 1));
    caps.push_back(a.capacity);
  }
  EXPECT_EQ((std::vector<unsigned long>{1, 2, 4, 8}), caps);
  EXPECT_EQ(0ul, a.count);
}

TEST(TqArray, IncreaseSizeWithoutContentsEmptiesTheArray) {
  TqArray a;
  ASSERT_EQ(0, a.addAtIndex(&gPool[0], 0));
  // The first add grew the array to 16. Growing by 4 without the contents frees that buffer and
  // allocates 16 + 4 = 20 fresh null slots, so the entry is dropped and count is 0.
  ASSERT_EQ(0, a.increaseSize(4, 0));
  EXPECT_EQ(20ul, a.capacity);
  EXPECT_EQ(0ul, a.count);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(nullptr, a.items[i]) << i;
}

TEST(TqArray, InsertAndRemoveShiftEntries) {
  TqArray a;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, a.addAtIndex(&gPool[i], a.count));
  ASSERT_EQ(0, a.addAtIndex(&gPool[9], 0));  // front: everything moves up
  ASSERT_EQ(4ul, a.count);
  EXPECT_EQ(&gPool[9], a.items[0]);
  EXPECT_EQ(&gPool[0], a.items[1]);
  EXPECT_EQ(&gPool[1], a.items[2]);
  EXPECT_EQ(&gPool[2], a.items[3]);

  // Before: [9,0,1,2]. Inserting at 2 moves 1 and 2 up, giving [9,0,8,1,2].
  ASSERT_EQ(0, a.addAtIndex(&gPool[8], 2));  // middle
  EXPECT_EQ(&gPool[8], a.items[2]);
  EXPECT_EQ(&gPool[1], a.items[3]);

  // Removing index 1 (gPool[0]) pulls 8, 1 and 2 down, giving [9,8,1,2].
  a.removeAtIndex(1);  // middle: later entries move down
  ASSERT_EQ(4ul, a.count);
  EXPECT_EQ(&gPool[9], a.items[0]);
  EXPECT_EQ(&gPool[8], a.items[1]);
  EXPECT_EQ(&gPool[1], a.items[2]);
  EXPECT_EQ(&gPool[2], a.items[3]);

  a.removeAtIndex(3);  // last: only the count changes
  EXPECT_EQ(3ul, a.count);
  EXPECT_EQ(&gPool[1], a.items[2]);
  // removeAtIndex moves entries and lowers count, but never clears the slot it leaves behind.
  EXPECT_EQ(&gPool[2], a.items[3]);  // vacated slot keeps its old pointer
}

TEST(TqArray, DeleteContentsSkipsNullSlotsAndKeepsCapacity) {
  int deaths = 0;
  TqArray a;
  ASSERT_EQ(0, a.addAtIndex(new Counted(&deaths), 0));
  // A null entry is accepted and counted like any other.
  ASSERT_EQ(0, a.addAtIndex(nullptr, 1));
  ASSERT_EQ(0, a.addAtIndex(new Counted(&deaths), 2));
  a.deleteContents();
  // Only the two non-null entries are deleted. deleteContents nulls the slots and resets count,
  // but keeps the buffer and its capacity.
  EXPECT_EQ(2, deaths);
  EXPECT_EQ(0ul, a.count);
  EXPECT_EQ(16ul, a.capacity);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, a.items[i]);
}

TEST(TqArray, DestructorDestroysEntriesOnlyWhenOwning) {
  int deaths = 0;
  Counted* kept = new Counted(&deaths);
  {
    TqArray notOwning(0);
    // The same object is stored in both arrays. Only the owning one destroys it, so it dies once,
    // at the second scope's end.
    ASSERT_EQ(0, notOwning.addAtIndex(kept, 0));
  }
  EXPECT_EQ(0, deaths);
  {
    TqArray owning(1);
    ASSERT_EQ(0, owning.addAtIndex(kept, 0));
    ASSERT_EQ(0, owning.addAtIndex(new Counted(&deaths), 1));
  }
  EXPECT_EQ(2, deaths);
}

// ~TqArrayPVoid frees the blocks with ramFreeC and leaves count at 0. ~TqArray then finds nothing
// left to delete as objects.
TEST(TqArrayPVoid, EntriesAreReleasedWithFree) {
  // Leaks or frees of the wrong kind show under the sanitizer build.
  TqArrayPVoid texts(1);
  ASSERT_EQ(0, texts.add(ramStrDup(tqText("one"))));
  ASSERT_EQ(0, texts.add(ramStrDup(tqText("two"))));
  EXPECT_STREQ("two", static_cast<const char*>(texts.at(1)));
  texts.deleteContents();
  EXPECT_EQ(0ul, texts.count);
  EXPECT_EQ(nullptr, texts.items[0]);
  // After deleteContents the buffer is still there, so this add lands in slot 0 without any
  // growth.
  ASSERT_EQ(0, texts.add(ramStrDup(tqText("three"))));
  // The owning destructor releases the third.
}

TEST(TqArray, ShrinkToZeroThenGrowFromNothing) {
  TqArray a;
  ASSERT_EQ(0, a.setInitialSize(40));
  ASSERT_EQ(0, a.addAtIndex(&gPool[0], 0));
  // shrink(0) frees the owned buffer and clears ownsBuffer. The next add then grows from nothing
  // to 16, and increaseSize frees no old buffer.
  ASSERT_EQ(0, a.shrink(0));
  EXPECT_EQ(nullptr, a.items);
  EXPECT_EQ(0ul, a.capacity);
  EXPECT_EQ(0ul, a.count);
  EXPECT_EQ(0, a.ownsBuffer);
  ASSERT_EQ(0, a.addAtIndex(&gPool[1], 0));
  EXPECT_EQ(16ul, a.capacity);
  EXPECT_EQ(&gPool[1], a.items[0]);
}

TEST(TqArray, ShrinkKeepsLeadingEntriesAndNeverCountsUnsetSlots) {
  TqArray a;
  for (unsigned long i = 0; i < 5; ++i) ASSERT_EQ(0, a.addAtIndex(&gPool[i], i));
  // Five adds gave capacity 16. The owned buffer is reallocated to 3 slots, and count is cut from
  // 5 to 3.
  ASSERT_EQ(0, a.shrink(3));
  EXPECT_EQ(3ul, a.capacity);
  EXPECT_EQ(3ul, a.count);
  for (unsigned long i = 0; i < 3; ++i) EXPECT_EQ(&gPool[i], a.items[i]);

  // Growing through shrink adds null slots but no entries.
  ASSERT_EQ(0, a.shrink(6));
  // Going from 3 to 6 slots, shrink nulls slots 3 to 5 because they lie beyond the old capacity.
  // count stays 3.
  EXPECT_EQ(6ul, a.capacity);
  EXPECT_EQ(3ul, a.count);
  for (unsigned long i = 3; i < 6; ++i) EXPECT_EQ(nullptr, a.items[i]);
}

// Holds the buffer address and a copy of every slot up to capacity. same() therefore fails when a
// call swapped buffers, even if the contents match.
struct Snapshot {
  TqObject** items;
  unsigned long capacity;
  unsigned long count;
  std::vector<TqObject*> slots;
  explicit Snapshot(const TqArray& a)
      : items(a.items), capacity(a.capacity), count(a.count),
        slots(a.items, a.items + a.capacity) {}
  bool same(const TqArray& a) const {
    return a.items == items && a.capacity == capacity && a.count == count &&
           std::vector<TqObject*>(a.items, a.items + a.capacity) == slots;
  }
};

TEST(TqArrayFault, FailedGrowthLeavesArrayAsItWasAndRecordsMemoryError) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  TqArray a;
  ASSERT_EQ(0, a.setInitialSize(16));
  for (unsigned long i = 0; i < 16; ++i) ASSERT_EQ(0, a.addAtIndex(&gPool[i], i));
  Snapshot before(a);

  // All 16 slots are full, so this add needs the growth allocation, and that allocation is the one
  // made to fail.
  ramFailNthAllocation(1);
  EXPECT_EQ(1, a.addAtIndex(&gPool[20], 0));
  ramFailNthAllocation(0);
  EXPECT_TRUE(before.same(a));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
  EXPECT_EQ(1ul, errors.list()->errorCount);

  // The array is still usable once memory is back.
  EXPECT_EQ(0, a.addAtIndex(&gPool[20], 0));
  // Inserting at the front after growing to 32 moves gPool[15] from slot 15 to slot 16.
  EXPECT_EQ(32ul, a.capacity);
  EXPECT_EQ(&gPool[20], a.items[0]);
  EXPECT_EQ(&gPool[15], a.items[16]);
}

TEST(TqArrayFault, EveryFailurePointOfAGrowingArrayIsClean) {
  TQ_NEED_FAULT_SEAMS();
  // Fail each allocation in turn, once transiently and once for good; every
  // failed add must leave the array as it was, with the memory error.
  tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) {
    TqArray a;
    // Returns how many of the 50 appends answered 1. Each refused append must match one failed
    // allocation, and no append can fail without one.
    unsigned long failures = t.run([&] {
      unsigned long refused = 0;
      for (unsigned long i = 0; i < 50; ++i) {
        Snapshot before(a);
        if (a.addAtIndex(&gPool[i % 64], a.count) != 0) {
          ++refused;
          EXPECT_TRUE(before.same(a)) << "i=" << i;
        }
      }
      return refused;
    });
    EXPECT_EQ(failures, t.failedCount());
    if (!t.faulted()) {
      // Without faults the 50 appends grow the array 0, 16, 32, 48, 64.
      EXPECT_EQ(50ul, a.count);
      EXPECT_EQ(0ul, t.errors().list()->errorCount);
      return;
    }
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    // However many appends were refused, the list is expected to hold a single entry.
    EXPECT_EQ(1ul, t.errors().list()->errorCount) << "counted once";
    // Pool addresses are never null, so a null among the counted entries would mean a failure left
    // a slot counted that was never filled.
    for (unsigned long i = 0; i < a.count; ++i) ASSERT_NE(nullptr, a.items[i]);
  });
}

TEST(TqArrayFault, SetupAndResizeFailures) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;

  TqArray fresh;
  ramFailNthAllocation(1);
  // The one allocation of setInitialSize fails, leaving the new array with no buffer and capacity
  // 0.
  EXPECT_EQ(1, fresh.setInitialSize(16));
  ramFailNthAllocation(0);
  EXPECT_EQ(nullptr, fresh.items);
  EXPECT_EQ(0ul, fresh.capacity);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  errors.list()->clearAllErrors();

  TqArray a;
  ASSERT_EQ(0, a.addAtIndex(&gPool[0], 0));
  ASSERT_EQ(0, a.addAtIndex(&gPool[1], 1));
  Snapshot before(a);
  ramFailNthAllocation(1);
  // The buffer is owned, so shrink goes through ramRealloc. When that fails, the 16-slot buffer
  // and both entries stay as they were.
  EXPECT_EQ(1, a.shrink(40));  // realloc fails: buffer kept
  ramFailNthAllocation(0);
  EXPECT_TRUE(before.same(a));
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  errors.list()->clearAllErrors();

  ramFailNthAllocation(1);
  // Without the contents, the old buffer is freed before the 20-slot request fails. The array is
  // left empty with no buffer.
  EXPECT_EQ(1, a.increaseSize(4, 0));  // contents given up: no buffer left
  ramFailNthAllocation(0);
  EXPECT_EQ(nullptr, a.items);
  EXPECT_EQ(0ul, a.capacity);
  EXPECT_EQ(0ul, a.count);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  // An array left with no buffer still grows on the next add, to 16.
  EXPECT_EQ(0, a.addAtIndex(&gPool[2], 0));
}

}  // namespace
