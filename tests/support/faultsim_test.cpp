// The fault sweep itself: where it stops, what it hands each try, and that a
// sweep that cannot end or a body that skips its operation fails the test
// instead of passing unnoticed.
#include "tests/support/faultsim.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <errno.h>
#include <unistd.h>

#include "platform/bossys.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/seamskip.h"

namespace {

// Makes COUNT allocations, stopping at the first that fails; answers how
// many succeeded.
unsigned long allocate(unsigned long count) {
  std::vector<void*> blocks;
  for (unsigned long i = 0; i < count; ++i) {
    void* p = ramAllocC(8);
    if (p == nullptr) break;
    blocks.push_back(p);
  }
  for (void* p : blocks) ramFreeC(p);
  return blocks.size();
}

TEST(FaultSweep, VisitsEveryPointTwiceThenTheCleanRun) {
  TQ_NEED_FAULT_SEAMS();
  std::vector<std::pair<unsigned long, bool>> tries;
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    tries.push_back({t.n(), t.persistent()});
    EXPECT_EQ(0u, t.errors().list()->count) << "a fresh list for every try";
    unsigned long made = t.run([] { return allocate(3); });
    if (!t.faulted()) {
      EXPECT_EQ(3u, made);
      return;
    }
    EXPECT_EQ(t.n() - 1, made);
    EXPECT_EQ(1u, t.failedCount());
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
  });
  EXPECT_EQ(3u, points);
  std::vector<std::pair<unsigned long, bool>> expected = {
      {1, false}, {2, false}, {3, false}, {4, false}, {1, true}, {2, true}, {3, true}, {4, true}};
  EXPECT_EQ(expected, tries);
  // Nothing stays armed after the sweep.
  EXPECT_EQ(5u, allocate(5));
}

TEST(FaultSweep, AnOperationThatNeverCompletesFailsAtTheCap) {
  TQ_NEED_FAULT_SEAMS();
  EXPECT_NONFATAL_FAILURE(
      tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) { t.run([] { allocate(100); }); },
                                    5),
      "never completes");
}

TEST(FaultSweep, ABodyMustRunItsOperationOnce) {
  TQ_NEED_FAULT_SEAMS();
  EXPECT_NONFATAL_FAILURE(tqtest::sweepAllocationFaults([](tqtest::FaultTry&) {}),
                          "0 times, not once");
  EXPECT_NONFATAL_FAILURE(tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) {
                            t.run([] { allocate(1); });
                            t.run([] { allocate(1); });
                          }),
                          "2 times, not once");
}

TEST(FaultSweep, SystemCallsOfTheChosenKindFailWithTheChosenErrno) {
  TQ_NEED_FAULT_SEAMS();
  unsigned long points = tqtest::sweepSysCallFaults(TQ_SYS_STAT, EACCES, [](tqtest::FaultTry& t) {
    unsigned long refused = t.run([] {
      unsigned long n = 0;
      struct stat st;
      for (int i = 0; i < 2; ++i) {
        if (bosSysStat("/", &st) != 0) {
          EXPECT_EQ(EACCES, errno);
          ++n;
        }
        EXPECT_EQ(0, bosSysAccess("/", F_OK));  // another kind: never failed
      }
      return n;
    });
    EXPECT_EQ(t.failedCount(), refused);
    EXPECT_EQ(t.persistent() && t.n() == 1 ? 2u : t.faulted() ? 1u : 0u, refused);
  });
  EXPECT_EQ(2u, points);
}

// Without the seams no fault can happen: the sweep must not pass off a body
// that never saw a failure as a test of the failure paths.
TEST(FaultSweep, WithoutTheSeamsTheSweepSkipsAndRunsNothing) {
  if (kRamFaultSeam) GTEST_SKIP() << "built with the fault seams";
  unsigned long bodies = 0;
  EXPECT_EQ(0u, tqtest::sweepAllocationFaults([&](tqtest::FaultTry&) { ++bodies; }));
  EXPECT_EQ(0u, tqtest::sweepSysCallFaults(TQ_SYS_ANY, EIO, [&](tqtest::FaultTry&) { ++bodies; }));
  EXPECT_EQ(0u, bodies);
  EXPECT_TRUE(testing::Test::IsSkipped());
}

}  // namespace
