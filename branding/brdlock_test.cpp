// The driver directory's lock: one holder at a time, across processes,
// released with its holder.
#include "branding/brdlock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/bossys.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

// Takes the lock on DIR in a child process and answers its result.
int takeInAnotherProcess(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    BrdDirLock lock;
    _exit(lock.take(tqText(dir.c_str())));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BrdDirLock, OneHolderAtATimeAndFreedWithItsHolder) {
  tqtest::TempDir dir;
  {
    BrdDirLock lock;
    ASSERT_EQ(BrdDirLock::kTaken, lock.take(tqText(dir.path().c_str())));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(BrdDirLock::kTaken, lock.take(tqText(dir.path().c_str()))) << "held already";
    EXPECT_EQ(BrdDirLock::kBusy, takeInAnotherProcess(dir.path()));
  }
  EXPECT_EQ(BrdDirLock::kTaken, takeInAnotherProcess(dir.path()));
}

TEST(BrdDirLock, NotHeldWhereThereIsNoDirectory) {
  tqtest::TempDir dir;
  BrdDirLock lock;
  EXPECT_EQ(BrdDirLock::kNotHeld, lock.take(tqText((dir.path() + "/gone").c_str())));
  EXPECT_FALSE(lock.held());
}

TEST(BrdDirLock, NotHeldWhereTheFileSystemKeepsNoLocks) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::TempDir dir;
  BrdDirLock lock;
  bosSysFailNth(TQ_SYS_FLOCK, 1, ENOLCK, false);
  EXPECT_EQ(BrdDirLock::kNotHeld, lock.take(tqText(dir.path().c_str())));
  bosSysReset();
  EXPECT_FALSE(lock.held());
}

}  // namespace
