// The copy workers: every task runs once and is finished when wait()
// returns, with any number of workers (none: on the caller, at wait());
// workers never take the run's signals; a caller that breaks the pool's
// contract is stopped; and the count a run starts.
#include "branding/brdworkers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <vector>

namespace {

struct CountingTask : BrdTask {
  std::atomic<int> runs{0};
  pthread_t ranOn{};
  sigset_t mask;
  unsigned long value = 0;  // written by the task, read after wait()

  CountingTask() { run = step; }
  static void step(BrdTask* task) {
    CountingTask* self = static_cast<CountingTask*>(task);
    self->ranOn = pthread_self();
    pthread_sigmask(SIG_BLOCK, nullptr, &self->mask);
    // Some work, so that tasks overlap on the workers.
    unsigned long sum = 0;
    for (unsigned long i = 0; i < 200000; ++i) sum += i ^ (sum >> 3);
    self->value = sum + 1;
    self->runs.fetch_add(1);
  }
};

TEST(BrdWorkers, EveryTaskRunsOnceAndIsDoneWhenWaitReturns) {
  for (unsigned int threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    BrdWorkers pool(threads);
    EXPECT_EQ(threads, pool.threads());
    std::vector<CountingTask> tasks(BrdWorkers::kMaxQueued);
    for (int round = 0; round < 3; ++round) {
      for (CountingTask& t : tasks) pool.submit(t);
      for (CountingTask& t : tasks) {
        pool.wait(t);
        EXPECT_NE(0u, t.value);
        t.value = 0;
      }
    }
    for (CountingTask& t : tasks) {
      pool.wait(t);  // not pending: nothing runs again
      EXPECT_EQ(3, t.runs.load());
    }
  }
}

TEST(BrdWorkers, WithoutWorkersATaskRunsOnTheCallerWhenWaitedFor) {
  BrdWorkers pool(0);
  CountingTask t;
  pool.submit(t);
  EXPECT_EQ(0, t.runs.load());
  pool.wait(t);
  EXPECT_EQ(1, t.runs.load());
  EXPECT_TRUE(pthread_equal(pthread_self(), t.ranOn));
}

TEST(BrdWorkers, EndingThePoolRunsWhatIsQueued) {
  std::vector<CountingTask> tasks(10);
  {
    BrdWorkers pool(2);
    for (CountingTask& t : tasks) pool.submit(t);
  }
  for (CountingTask& t : tasks) EXPECT_EQ(1, t.runs.load());
}

// The signal handler removing the temporary files must run on the thread
// that creates them; faults of a worker's own still reach it.
TEST(BrdWorkers, WorkersTakeNoAsynchronousSignal) {
  BrdWorkers pool(2);
  ASSERT_EQ(2u, pool.threads());
  CountingTask t;
  pool.submit(t);
  pool.wait(t);
  EXPECT_FALSE(pthread_equal(pthread_self(), t.ranOn));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE}) {
    EXPECT_TRUE(sigismember(&t.mask, sig)) << sig;
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) EXPECT_FALSE(sigismember(&t.mask, sig)) << sig;
  // The caller's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT));
}

// The queue's bound and the one turn of a task are the caller's contract:
// a build with assertions stops a caller that breaks either.
TEST(BrdWorkersDeathTest, SubmittingPastTheBoundOrTwiceIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "built without assertions";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        BrdWorkers pool(0);
        std::vector<CountingTask> tasks(BrdWorkers::kMaxQueued + 1);
        for (CountingTask& t : tasks) pool.submit(t);
      },
      "at most kMaxQueued tasks pending at once");
  EXPECT_DEATH(
      {
        BrdWorkers pool(0);
        CountingTask t;
        pool.submit(t);
        pool.submit(t);
      },
      "submitted again only once it was waited for");
#endif
}

TEST(BrdCopyThreads, FollowsTheProcessorsUpToFourOrTheFixedCount) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof cpus, &cpus));
  unsigned int n = static_cast<unsigned int>(CPU_COUNT(&cpus));
  EXPECT_EQ(n <= 1 ? 0u : (n < 4 ? n : 4u), brdCopyThreads());
  brdSetCopyThreads(3);
  EXPECT_EQ(3u, brdCopyThreads());
  brdSetCopyThreads(100);  // no more than a pool starts
  EXPECT_EQ(BrdWorkers::kMaxThreads, brdCopyThreads());
  brdSetCopyThreads(kBrdCopyThreadsAuto);
  EXPECT_EQ(n <= 1 ? 0u : (n < 4 ? n : 4u), brdCopyThreads());
}

}  // namespace
