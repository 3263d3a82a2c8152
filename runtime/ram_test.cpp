/*
 * Tests the ram allocation wrappers. A size of zero gives a writable one-byte block, and an
 * impossible size answers null and records TQ_ERR_OUT_OF_MEMORY in the bound error list. Realloc
 * keeps contents, and zeroed blocks are cleared even over reused memory. The RamSeam tests drive
 * the fault seam: ramFailNthAllocation arms a failure of the Nth request, once or from then on,
 * and ramAllocationRequests and ramFailedAllocations report the outcome. Each seam test disarms
 * with ramFailNthAllocation(0) before it returns, so later tests find nothing armed.
 */
#include "runtime/ram.h"

#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Ram, ZeroSizeGivesAUsableBlock) {
  tqtest::ErrorListScope errors;
  unsigned char* a = static_cast<unsigned char*>(ramAllocC(0));
  ASSERT_NE(nullptr, a);
  a[0] = 0x5a;  // one byte must be there (the sanitizer build checks)
  unsigned char* b = static_cast<unsigned char*>(ramAlloc(0));
  ASSERT_NE(nullptr, b);
  b[0] = 0xa5;
  // Shrinking to zero still leaves one byte, and the byte written before must survive.
  unsigned char* c = static_cast<unsigned char*>(ramRealloc(b, 0));
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0xa5, c[0]);
  ramFreeC(a);
  ramFreeC(c);
  // Freeing null must be accepted without recording anything, which the final count checks.
  ramFreeC(nullptr);
  EXPECT_EQ(0ul, errors.list()->errorCount);
}

TEST(Ram, NegativeOrImpossibleSizesFailWithTheMemoryError) {
  tqtest::ErrorListScope errors;
  // A size of -1 and one 64 below the largest size_t must each answer null and leave the memory
  // error as the last number.
  EXPECT_EQ(nullptr, ramAllocC(-1));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
  // Cleared between the two checks so the second cannot pass on the first call's error.
  errors.list()->clearAllErrors();
  EXPECT_EQ(nullptr, ramAlloc(~static_cast<std::size_t>(0) - 64));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
}

TEST(Ram, ReallocKeepsContentsAndStrDupCopies) {
  unsigned char* t = ramStrDup(tqText("driver"));
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("driver", tqCStr(t));
  // Growing to 4096 from the seven bytes of "driver" and its terminator must carry the text over.
  unsigned char* grown = static_cast<unsigned char*>(ramRealloc(t, 4096));
  ASSERT_NE(nullptr, grown);
  EXPECT_STREQ("driver", tqCStr(grown));
  ramFreeC(grown);
  void* fresh = ramRealloc(nullptr, 8);  // null block: a new one
  ASSERT_NE(nullptr, fresh);
  ramFreeC(fresh);
}

TEST(Ram, ZeroedBlocksAreZeroEvenWhereAFreedBlockWasWritten) {
  tqtest::ErrorListScope errors;
  // A small block and one the size of the rewriter's pair table: the first
  // comes back from the heap's free lists, written before.
  for (std::size_t size : {std::size_t{48}, std::size_t{128} * 1024}) {
    // Dirtying and freeing a block of the same size first gives ramAllocZeroed a chance to get
    // that memory back, so any byte it failed to clear would show.
    unsigned char* dirty = static_cast<unsigned char*>(ramAlloc(size));
    ASSERT_NE(nullptr, dirty);
    for (std::size_t i = 0; i < size; ++i) dirty[i] = 0xa5;
    ramFreeC(dirty);
    unsigned char* zeroed = static_cast<unsigned char*>(ramAllocZeroed(size));
    ASSERT_NE(nullptr, zeroed);
    std::size_t nonZero = 0;
    // Counts the bad bytes rather than stopping at the first, so the failure message names the
    // size, 48 or 131072.
    for (std::size_t i = 0; i < size; ++i) nonZero += zeroed[i] != 0;
    EXPECT_EQ(0u, nonZero) << size;
    ramFreeC(zeroed);
  }
  unsigned char* one = static_cast<unsigned char*>(ramAllocZeroed(0));  // one byte, as ramAlloc
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(0, one[0]);
  ramFreeC(one);
  EXPECT_EQ(nullptr, ramAllocZeroed(~static_cast<std::size_t>(0) - 64));
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
}

TEST(Ram, MemoryErrorWithoutABoundListIsDropped) {
  // The precondition is that no list is bound, so the memory error has nowhere to go and the last
  // number stays 0.
  ASSERT_EQ(nullptr, TqErrorKeeper::getErrorList());
  ramAddMemoryError();  // nowhere to record: must not crash or allocate
  EXPECT_EQ(0, TqErrorKeeper::getLastErrorNumber());
}

TEST(RamSeam, WithoutTheSeamAllocationsNeverFail) {
  if (kRamFaultSeam) GTEST_SKIP() << "built with the fault seams";
  tqtest::ErrorListScope errors;
  // Without the seam the arm call has no effect: the block is still handed out and both counters
  // stay 0.
  ramFailNthAllocation(1, true);
  void* block = ramAlloc(16);
  EXPECT_NE(nullptr, block);
  ramFreeC(block);
  EXPECT_EQ(0ul, ramFailedAllocations());
  EXPECT_EQ(0ul, ramAllocationRequests());
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, errors.list()->errorCount);
}

TEST(RamSeam, NthAllocationFailsOnceOrForGood) {
  TQ_NEED_FAULT_SEAMS();
  struct Case {
    unsigned long n;
    bool persistent;
    std::vector<bool> expectOk;  // outcome of five allocations in a row
  } cases[] = {
      {1, false, {false, true, true, true, true}},
      {3, false, {true, true, false, true, true}},
      {3, true, {true, true, false, false, false}},
      {0, true, {true, true, true, true, true}},  // 0 switches failures off
  };
  for (const Case& c : cases) {
    tqtest::ErrorListScope errors;
    // Each case expects exactly five requests seen, so arming starts the count afresh.
    ramFailNthAllocation(c.n, c.persistent);
    std::vector<bool> got;
    for (int i = 0; i < 5; ++i) {
      void* p = ramAllocC(16);
      got.push_back(p != nullptr);
      ramFreeC(p);
    }
    // Read before the disarm below, which would start the counts again.
    unsigned long failed = ramFailedAllocations();
    unsigned long seen = ramAllocationRequests();
    ramFailNthAllocation(0);
    EXPECT_EQ(c.expectOk, got) << "n=" << c.n;
    unsigned long expectFailed = 0;
    for (bool ok : c.expectOk) expectFailed += ok ? 0 : 1;
    EXPECT_EQ(expectFailed, failed);
    EXPECT_EQ(5ul, seen);
    // However many failed, the memory error counts once.
    EXPECT_EQ(expectFailed ? 1ul : 0ul, errors.list()->errorCount) << "n=" << c.n;
    EXPECT_EQ(expectFailed != 0, errors.contains(TQ_ERR_OUT_OF_MEMORY));
  }
}

TEST(RamSeam, EveryEntryPointHonoursTheSeam) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  unsigned char* block = ramStrDup(tqText("keep me"));
  ASSERT_NE(nullptr, block);

  // Armed before each call because a once-only failure is used up by the first request it hits.
  ramFailNthAllocation(1);
  EXPECT_EQ(nullptr, ramRealloc(block, 100));
  ramFailNthAllocation(1);
  EXPECT_EQ(nullptr, ramStrDup(tqText("x")));
  ramFailNthAllocation(1);
  EXPECT_EQ(nullptr, ramAlloc(8));
  ramFailNthAllocation(0);

  // The failed realloc left the block with its owner, contents intact.
  EXPECT_STREQ("keep me", tqCStr(block));
  ramFreeC(block);
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
}

TEST(RamSeam, CountersAreExactAcrossThreads) {
  TQ_NEED_FAULT_SEAMS();
  const int kThreads = 8;
  const int kEach = 500;
  // Arming with 0 also zeroes the count, so the total must be exactly 8 * 500 = 4000; a lost
  // update between threads would show as less.
  ramFailNthAllocation(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) ramFreeC(ramAllocC(8));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(static_cast<unsigned long>(kThreads * kEach), ramAllocationRequests());

  // Exactly one request among all threads hits the armed failure.
  ramFailNthAllocation(kThreads * kEach / 2);
  threads.clear();
  // Atomic because all eight threads update it. The armed request, number 2000 of 4000, falls to
  // whichever thread makes it.
  std::atomic<int> nulls{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&nulls] {
      for (int i = 0; i < kEach; ++i) {
        void* p = ramAllocC(8);
        if (p == nullptr) ++nulls;
        ramFreeC(p);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, nulls.load());
  EXPECT_EQ(1ul, ramFailedAllocations());
  ramFailNthAllocation(0);
}

}  // namespace
