/*
 * Checks the system-call wrappers and their test hooks against real pipes, a temporary file and
 * the root directory. The hook tests cover EINTR retried inside the wrapper but never for close,
 * the fail-Nth hook on one kind or any kind, once or persistently, a capped write, and exact
 * counts under threads. The last two show table entries restored by bosSysReset and, in a build
 * without the seam, hooks that do nothing while the calls still go through.
 */
#include "platform/bossys.h"

#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/bostestutil.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

using bostest::SeamScope;

TEST(BosSys, InterruptedCallsAreRetriedInTheWrapper) {
  TQ_NEED_FAULT_SEAMS();
  SeamScope seam;
  tqtest::TempDir dir;
  std::string path = dir.write("f", "abc");
  int fd = bosSysOpen(path.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  bosSysFailNth(TQ_SYS_READ, 1, EINTR, false);
  char buf[4] = {};
  EXPECT_EQ(3, bosSysRead(fd, buf, sizeof buf));
  EXPECT_STREQ("abc", buf);
  // Each try passes the fault check, so the injected EINTR and its retry inside bosSysRead count
  // as two reads, one of them failed.
  EXPECT_EQ(2u, bosSysCallCount(TQ_SYS_READ));  // the interrupted try and the retry
  EXPECT_EQ(1u, bosSysFailedCount());
  bosSysClose(fd);
}

TEST(BosSys, CloseIsNeverRetried) {
  TQ_NEED_FAULT_SEAMS();
  SeamScope seam;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  bosSysFailNth(TQ_SYS_CLOSE, 1, EINTR, false);
  EXPECT_EQ(-1, bosSysClose(fds[0]));
  // The hook answers EINTR before the system is reached and close does not retry, so fds[0] is
  // still open for the close below.
  EXPECT_EQ(EINTR, errno);
  EXPECT_EQ(1u, bosSysCallCount(TQ_SYS_CLOSE));
  close(fds[0]);
  close(fds[1]);
}

TEST(BosSys, FailNthCountsOneKindOrAny) {
  TQ_NEED_FAULT_SEAMS();
  SeamScope seam;
  struct stat st;
  // The second stat fails, once; stats before and after it succeed.
  bosSysFailNth(TQ_SYS_STAT, 2, EACCES, false);
  EXPECT_EQ(0, bosSysStat("/", &st));
  EXPECT_EQ(0, bosSysLstat("/", &st));  // another kind does not count
  EXPECT_EQ(-1, bosSysStat("/", &st));
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(0, bosSysStat("/", &st));

  // Persistent and of any kind: the 2nd call and all after it fail.
  bosSysFailNth(TQ_SYS_ANY, 2, EIO, true);
  EXPECT_EQ(0, bosSysLstat("/", &st));
  EXPECT_EQ(-1, bosSysAccess("/", F_OK));
  EXPECT_EQ(-1, bosSysStat("/", &st));
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ(3u, bosSysFailedCount());
  // Seven calls since the last reset: four in the first part, then lstat, access and stat; the
  // three failures are the second stat and, under the persistent hook, this access and stat.
  EXPECT_EQ(7u, bosSysCallCount(TQ_SYS_ANY));

  bosSysReset();
  EXPECT_EQ(0u, bosSysCallCount(TQ_SYS_ANY));
  EXPECT_EQ(0, bosSysStat("/", &st));
}

TEST(BosSys, ShortTransferCapsTheNthWrite) {
  TQ_NEED_FAULT_SEAMS();
  SeamScope seam;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  bosSysShortTransfer(TQ_SYS_WRITE, 2, 1);
  EXPECT_EQ(3, bosSysWrite(fds[1], "abc", 3));
  // Only the second write is capped, to one byte, so the pipe holds "abcd" and then "ghi".
  EXPECT_EQ(1, bosSysWrite(fds[1], "def", 3));
  EXPECT_EQ(3, bosSysWrite(fds[1], "ghi", 3));
  char buf[8] = {};
  EXPECT_EQ(7, read(fds[0], buf, sizeof buf));
  EXPECT_STREQ("abcdghi", buf);
  close(fds[0]);
  close(fds[1]);
}

TEST(BosSys, CountersAndFailuresAreExactUnderThreads) {
  TQ_NEED_FAULT_SEAMS();
  SeamScope seam;
  constexpr int kThreads = 4;
  constexpr int kCalls = 2000;
  // A transient failure fails exactly one call, whichever thread makes it.
  bosSysFailNth(TQ_SYS_ACCESS, 1000, EACCES, false);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < kCalls; ++i) {
        if (bosSysAccess("/", F_OK) != 0) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(static_cast<unsigned long>(kThreads * kCalls), bosSysCallCount(TQ_SYS_ACCESS));
  EXPECT_EQ(1, failures.load());
  EXPECT_EQ(1u, bosSysFailedCount());
}

ssize_t fakeRead(int, void* buf, size_t len) {
  std::memset(buf, 'z', len);
  return static_cast<ssize_t>(len);
}

TEST(BosSys, TableEntriesCanBeReplacedAndAreRestored) {
  // No seam check here: the table is replaceable in every build.
  SeamScope seam;
  bosSysTable().read = fakeRead;
  char buf[3];
  EXPECT_EQ(3, bosSysRead(-1, buf, sizeof buf));
  EXPECT_EQ('z', buf[2]);
  bosSysReset();
  // After the reset the real read reaches the system, which refuses descriptor -1.
  EXPECT_EQ(-1, bosSysRead(-1, buf, sizeof buf));
  EXPECT_EQ(EBADF, errno);
}

// Without the seam an armed fault never happens and nothing is counted,
// but the calls themselves still go through.
TEST(BosSys, WithoutTheSeamTheHookIsInert) {
  if (kBosSysFaultSeam) GTEST_SKIP() << "built with the fault seams";
  SeamScope seam;
  struct stat st;
  bosSysFailNth(TQ_SYS_ANY, 1, EIO, true);
  bosSysShortTransfer(TQ_SYS_WRITE, 1, 1);
  EXPECT_EQ(0, bosSysStat("/", &st));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  EXPECT_EQ(3, bosSysWrite(fds[1], "abc", 3));
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(0u, bosSysCallCount(TQ_SYS_ANY));
  EXPECT_EQ(0u, bosSysFailedCount());
}

}  // namespace
