// Crash safety of a replace-mode run of the real program: killed at every
// system call it makes (TQ_FAULT_KILL_AT in a build with fault seams) and at
// random moments, it must leave every file either as it was or as its
// complete branded copy -- at worst with a temporary file beside them -- and
// a second run must then finish the job.  Once over the sample set, once
// with a driver of four chunks that the workers stream in parts.  The
// sample set is streamed by the run's own thread and the split set by two
// workers (TQ_FAULT_COPY_THREADS), whatever the machine.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability.h"

namespace tqrel {
namespace {

class CrashTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    args = {"SilentInstall", "ReplaceInstall", "AB", box.drivers(), "610", "Acme"};
    // A killed process leaves the page cache behind: its flushes reaching
    // the disk prove nothing here (the power-loss tests need them).
    env = {"TQ_FAULT_NO_FLUSH=1"};
    if (GetParam()) {
      tree = splitSampleTree();
      env.push_back("TQ_FAULT_SPLIT_BYTES=" + std::to_string(kSplitSampleBytes));
      env.push_back("TQ_FAULT_COPY_THREADS=2");
    } else {
      tree = sampleTree();
      env.push_back("TQ_FAULT_COPY_THREADS=0");
    }
    materialize(tree, box.drivers());
    auto start = std::chrono::steady_clock::now();
    ToolRun run = runTool(box, args, env);
    runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    ASSERT_EQ(0, run.status) << run.out << run.err;
    good = snapshot(box.drivers());
  }

  // What a killed run left, then what a second run makes of it; "" when
  // both hold.  *LEFTOVERS counts the temporary files the crash left.
  std::string checkCrash(const std::string& where, unsigned long* leftovers) {
    Tree crashed = withoutTemporaries(snapshot(box.drivers()), leftovers);
    std::string problems = checkRun(tree, good, crashed, 1, "", "AB", true);
    ToolRun again = runTool(box, args, env);
    Tree finished = withoutTemporaries(snapshot(box.drivers()));
    if (again.status != 0 || again.signal != 0) {
      problems +=
          "the run after the crash ended with status " + std::to_string(again.status) + "\n";
    }
    std::string second = checkRun(tree, good, finished, again.status, "", "AB", true);
    if (!second.empty()) problems += "after the second run:\n" + second;
    return problems.empty() ? "" : where + ":\n" + problems;
  }

  // The kill sweep, or the part of it that PART (of PARTS) names.
  void killAtEveryCall(unsigned int part, unsigned int parts);

  // The run's environment with a kill before system call N.
  std::vector<std::string> killedAt(unsigned long n) const {
    std::vector<std::string> killed = env;
    killed.push_back("TQ_FAULT_KILL_AT=" + std::to_string(n));
    return killed;
  }

  Sandbox box;
  std::vector<std::string> args;
  std::vector<std::string> env;
  Tree tree;
  Tree good;
  long runMicros = 0;
};

#if TQ_FAULT_SEAMS
// Kills the run before each of the kill points whose place among them
// leaves PART when divided by PARTS: the test is cut into parts that CTest
// runs side by side.
void CrashTest::killAtEveryCall(unsigned int part, unsigned int parts) {
  // The number of calls a whole run makes, as the run counts them.
  materialize(tree, box.drivers());
  std::string countFile = box.root() + "/calls";
  std::vector<std::string> counting = env;
  counting.push_back("TQ_FAULT_COUNT_TO=" + countFile);
  ToolRun whole = runTool(box, args, counting);
  ASSERT_EQ(0, whole.status) << whole.out << whole.err;
  unsigned long total = std::strtoul(tqtest::readFile(countFile).c_str(), nullptr, 10);
  ASSERT_GT(total, 0u) << "TQ_FAULT_COUNT_TO wrote no count";
  unsigned long killed = 0;
  unsigned long leftovers = 0;
  std::string first;
  unsigned long failures = 0;
  unsigned int index = 0;
  for (unsigned long n : sweepPoints(total)) {  // kill before call N
    if (index++ % parts != part) continue;
    materialize(tree, box.drivers());
    ToolRun run = runTool(box, args, killedAt(n));
    if (run.signal != SIGKILL) {
      ASSERT_EQ(0, run.signal) << "call " << n;
      ASSERT_EQ(0, run.status) << "call " << n << run.out << run.err;
      continue;
    }
    ++killed;
    unsigned long left = 0;
    std::string problems = checkCrash("killed at call " + std::to_string(n), &left);
    leftovers += left;
    if (!problems.empty() && failures++ == 0) first = problems;
  }
  EXPECT_EQ(0u, failures) << first;
  EXPECT_GT(killed, 0u) << "TQ_FAULT_KILL_AT never took effect";
  std::printf(
      "[ crash    ] killed at %lu of the %lu system calls of a run (part %u of %u); %lu "
      "temporary files left over in all\n",
      killed, total, part + 1, parts, leftovers);
}

TEST_P(CrashTest, KilledAtEverySystemCallLosesNothingPart1of2) { killAtEveryCall(0, 2); }
TEST_P(CrashTest, KilledAtEverySystemCallLosesNothingPart2of2) { killAtEveryCall(1, 2); }
#endif

TEST_P(CrashTest, KilledAtRandomMomentsLosesNothing) {
  unsigned long trials = fullSweep() ? 1000 : 30;
  unsigned seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffffu);
  std::mt19937 random(seed);
  // Kill anywhere from the start to a little past a whole run's length.
  std::uniform_int_distribution<long> delay(0, runMicros + runMicros / 4);
  unsigned long killed = 0;
  unsigned long failures = 0;
  std::string first;
  for (unsigned long t = 0; t < trials; ++t) {
    materialize(tree, box.drivers());
    long after = delay(random);
    ToolRun run = box.start(args, env)->finish(after);
    if (run.signal != SIGKILL) {
      ASSERT_EQ(0, run.status) << run.out << run.err;
      continue;
    }
    ++killed;
    std::string problems = checkCrash(
        "seed " + std::to_string(seed) + ", killed after " + std::to_string(after) + " us",
        nullptr);
    if (!problems.empty() && failures++ == 0) first = problems;
  }
  EXPECT_EQ(0u, failures) << first;
  std::printf("[ crash    ] %lu random kills in %lu trials (seed %u)\n", killed, trials, seed);
}

INSTANTIATE_TEST_SUITE_P(Sets, CrashTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Split" : "Sample";
                         });

}  // namespace
}  // namespace tqrel
