// Fault sweeps over a whole branding run of the sample driver set, made
// in-process: fail the 1st, 2nd, 3rd ... allocation, or system call of each
// kind the run makes, once and then for good, and shorten each read and
// write; after every try the driver directory must hold each file either as
// it was or as its complete branded copy, and a run that did not give the
// fault-free result must say so with status 1.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "branding/brdworkers.h"
#include "platform/bossys.h"
#include "runtime/ram.h"
#include "tests/reliability/reliability.h"

#if TQ_FAULT_SEAMS
namespace tqrel {
namespace {

// Collects the failures of one sweep and reports the first few in full, so
// that a broken path shows once instead of at every later fault point.
class Findings {
 public:
  void add(const std::string& where, const std::string& what) {
    ++count_;
    if (count_ <= 8) text_ += where + ":\n" + what;
    if (std::getenv("TQ_RELIABILITY_VERBOSE") != nullptr) {
      std::fprintf(stderr, "%s:\n%s", where.c_str(), what.c_str());
    }
  }
  void expectNone(const std::string& sweep) const {
    EXPECT_EQ(0u, count_) << sweep << ": " << count_ << " faulty tries; the first:\n" << text_;
  }

 private:
  unsigned long count_ = 0;
  std::string text_;
};

// Copy or replace mode; the sample set as it is, streamed by the run's own
// thread, or with a driver of four chunks that two workers stream in two
// parts, the other files going to the workers whole.  Fixing the count
// sweeps both ways of streaming on any machine, where the automatic count
// would pick one by the processors the test happens to get.
using SweepCase = std::tuple<bool, bool>;

class SweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    replace = std::get<0>(GetParam());
    split = std::get<1>(GetParam());
    tree = split ? splitSampleTree() : sampleTree();
    brdSetCopyThreads(split ? 2 : 0);
    if (split) brdSetSplitBytes(kSplitSampleBytes);
    args = {"AB", box.drivers(), "610", "Acme"};
    if (replace) args.push_back("ReplaceInstall");
    // The first run in the process builds what lives for the whole process
    // (the profile cache list); the baseline is the run after it.
    materialize(tree, box.drivers());
    ASSERT_EQ(0, runInProcess(box, args, nullptr));
    materialize(tree, box.drivers());
    bosSysReset();
    // The sweep checks what a failed call leaves and says; the power-loss
    // tests check what reaches the disk.
    bosSysSkipFlushes(true);
    ramFailNthAllocation(0);
    std::string out;
    ASSERT_EQ(0, runInProcess(box, args, &out)) << out;
    allocations = ramAllocationRequests();
    for (int k = 0; k < TQ_SYS_COUNT; ++k) calls[k] = bosSysCallCount(static_cast<TqSysCall>(k));
    good = snapshot(box.drivers());
    std::string baseline = checkRun(tree, good, good, 0, out, "AB", replace);
    ASSERT_EQ("", baseline) << "the fault-free run itself";
    ASSERT_NE(tree.begin()->first + std::to_string(tree.size()), std::string());
  }

  void TearDown() override {
    ramFailNthAllocation(0);
    bosSysReset();
    bosSysSkipFlushes(false);
    brdSetCopyThreads(kBrdCopyThreadsAuto);
    brdSetSplitBytes(0);
  }

  // The system-call sweep, or the part of it that PART (of PARTS) names.
  void sweepSystemCalls(unsigned int part, unsigned int parts);

  // One try on a fresh copy of the sample set, armed by ARM; the check of
  // what it left, or "" when everything holds.
  template <typename Arm>
  std::string attempt(Arm arm, int* status) {
    materialize(tree, box.drivers());
    std::string out;
    arm();
    *status = runInProcess(box, args, &out);
    return checkRun(tree, good, snapshot(box.drivers()), *status, out, "AB", replace);
  }

  Sandbox box;
  bool replace = false;
  bool split = false;
  Tree tree;
  std::vector<std::string> args;
  Tree good;
  unsigned long allocations = 0;
  unsigned long calls[TQ_SYS_COUNT] = {};
};

TEST_P(SweepTest, EveryFailedAllocationFailsTheRunOrChangesNothing) {
  for (bool persistent : {false, true}) {
    Findings findings;
    unsigned long tries = 0;
    unsigned long absorbed = 0;
    std::vector<unsigned long> points = sweepPoints(allocations + 1);
    for (size_t i = 0;; ++i) {
      // Past the planned points, go on one by one until a run completes
      // without reaching its fault point.
      unsigned long n = i < points.size() ? points[i] : points.back() + (i - points.size() + 1);
      int status = -1;
      unsigned long failed = 0;
      std::string problems = attempt([&] { ramFailNthAllocation(n, persistent); }, &status);
      failed = ramFailedAllocations();
      ramFailNthAllocation(0);
      ++tries;
      std::string where = std::string(persistent ? "persistent" : "transient") +
                          " failure of allocation " + std::to_string(n);
      // A run may survive a failed allocation whose only loss was an error
      // record for a failure it then set aside (a file found in lib/ after
      // the driver directory); checkRun allows status 0 only with exactly
      // the fault-free result.
      if (failed > 0 && status == 0) ++absorbed;
      if (!problems.empty()) findings.add(where, problems);
      if (failed == 0 && i + 1 >= points.size()) break;
      ASSERT_LT(n, allocations * 4 + 100) << "the run never completes";
    }
    findings.expectNone(persistent ? "persistent allocation sweep" : "transient allocation sweep");
    std::printf(
        "[ sweep    ] %s allocation failures: %lu of %lu points tried, %lu runs "
        "completed despite the failure\n",
        persistent ? "persistent" : "transient", tries, allocations, absorbed);
  }
}

// The errors each kind of call can give in the field.
struct KindErrors {
  TqSysCall call;
  const char* name;
  std::vector<int> errors;
};
const std::vector<KindErrors>& kindErrors() {
  static const std::vector<KindErrors> table = {
      {TQ_SYS_OPEN, "open", {EACCES, EIO, ENOSPC, EMFILE}},
      {TQ_SYS_CLOSE, "close", {EIO}},
      {TQ_SYS_READ, "read", {EIO}},
      {TQ_SYS_WRITE, "write", {EIO, ENOSPC}},
      {TQ_SYS_LSEEK, "lseek", {EIO}},
      {TQ_SYS_FSTAT, "fstat", {EIO}},
      {TQ_SYS_STAT, "stat", {EACCES, EIO}},
      {TQ_SYS_LSTAT, "lstat", {EACCES}},
      {TQ_SYS_CHMOD, "chmod", {EPERM}},
      {TQ_SYS_FCHMOD, "fchmod", {EPERM}},
      {TQ_SYS_UTIME, "utime", {EPERM}},
      {TQ_SYS_FUTIMENS, "futimens", {EPERM}},
      {TQ_SYS_LINK, "link", {EACCES, ENOSPC}},
      {TQ_SYS_UNLINK, "unlink", {EACCES, EIO}},
      {TQ_SYS_RENAME, "rename", {EACCES, ENOSPC}},
      {TQ_SYS_FCNTL, "fcntl", {EAGAIN}},
      {TQ_SYS_GETCWD, "getcwd", {EACCES}},
      {TQ_SYS_FSYNC, "fsync", {EIO, ENOSPC}},
      {TQ_SYS_MKDIR, "mkdir", {ENOSPC}},
      {TQ_SYS_ACCESS, "access", {EACCES}},
      {TQ_SYS_GETRANDOM, "getrandom", {EIO}},
      {TQ_SYS_FDATASYNC, "fdatasync", {EIO, ENOSPC}},
      {TQ_SYS_SYNC_FILE_RANGE, "sync_file_range", {EIO}},
      {TQ_SYS_FLOCK, "flock", {EWOULDBLOCK, ENOLCK}},
      {TQ_SYS_REALPATH, "realpath", {EACCES, ENOMEM}},
      {TQ_SYS_OPENDIR, "opendir", {EACCES, EMFILE}},
      {TQ_SYS_READDIR, "readdir", {EIO}},
      {TQ_SYS_CLOSEDIR, "closedir", {EIO}},
      {TQ_SYS_READLINK, "readlink", {EACCES}},
  };
  return table;
}

// Sweeps the kinds of call and their errors whose place in kindErrors()
// leaves PART when divided by PARTS: the sweep is cut into parts that CTest
// runs side by side, the longest test of the suite otherwise.
void SweepTest::sweepSystemCalls(unsigned int part, unsigned int parts) {
  unsigned long swept = 0;
  unsigned long tries = 0;
  unsigned int index = 0;
  for (const KindErrors& kind : kindErrors()) {
    unsigned long count = calls[kind.call];
    if (count == 0) continue;
    swept += count;
    for (int err : kind.errors) {
      if (index++ % parts != part) continue;
      for (bool persistent : {false, true}) {
        Findings findings;
        for (unsigned long n : sweepPoints(count)) {
          int status = -1;
          std::string problems =
              attempt([&] { bosSysFailNth(kind.call, n, err, persistent); }, &status);
          unsigned long failed = bosSysFailedCount();
          bosSysReset();
          ++tries;
          if (failed == 0) problems += "the fault point was never reached\n";
          if (!problems.empty()) {
            findings.add(std::string(kind.name) + " #" + std::to_string(n) + " fails with " +
                             std::to_string(err) + (persistent ? " for good" : " once"),
                         problems);
          }
        }
        findings.expectNone(std::string(kind.name) + " errno " + std::to_string(err) +
                            (persistent ? " persistent" : " transient"));
      }
    }
  }
  std::printf("[ sweep    ] system calls: %lu calls of the run, %lu tries in part %u of %u\n",
              swept, tries, part + 1, parts);
}

TEST_P(SweepTest, EveryFailedSystemCallLeavesEachFileWholeAndSaysSoPart1of3) {
  sweepSystemCalls(0, 3);
}
TEST_P(SweepTest, EveryFailedSystemCallLeavesEachFileWholeAndSaysSoPart2of3) {
  sweepSystemCalls(1, 3);
}
TEST_P(SweepTest, EveryFailedSystemCallLeavesEachFileWholeAndSaysSoPart3of3) {
  sweepSystemCalls(2, 3);
}

TEST_P(SweepTest, ShortReadsAndWritesChangeNothing) {
  unsigned long tries = 0;
  for (TqSysCall call : {TQ_SYS_READ, TQ_SYS_WRITE}) {
    Findings findings;
    for (unsigned long n : sweepPoints(calls[call])) {
      for (size_t bytes : {size_t{0}, size_t{1}, size_t{511}}) {
        // A transfer of 0 bytes is what a read at end of file gives; for a
        // write it means the disk took nothing, which must fail the run.
        if (bytes == 0 && call == TQ_SYS_READ) continue;
        int status = -1;
        std::string problems = attempt([&] { bosSysShortTransfer(call, n, bytes); }, &status);
        bosSysReset();
        ++tries;
        if (bytes != 0 && status != 0) problems += "status " + std::to_string(status) + "\n";
        if (!problems.empty()) {
          findings.add(std::string(call == TQ_SYS_READ ? "read" : "write") + " #" +
                           std::to_string(n) + " moves " + std::to_string(bytes) + " bytes",
                       problems);
        }
      }
    }
    findings.expectNone(call == TQ_SYS_READ ? "short reads" : "short writes");
  }
  std::printf("[ sweep    ] short transfers: %lu reads and %lu writes of the run, %lu tries\n",
              calls[TQ_SYS_READ], calls[TQ_SYS_WRITE], tries);
}

INSTANTIATE_TEST_SUITE_P(Modes, SweepTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(std::get<0>(info.param) ? "Replace" : "Copy") +
                                  (std::get<1>(info.param) ? "Split" : "");
                         });

}  // namespace
}  // namespace tqrel
#endif
