#include "runtime/tqcritse.h"

#include <errno.h>
#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

#include "runtime/mds.h"

namespace {

// Whether another thread could take the section's mutex right now.
bool freeForAnotherThread(TqCriticalSection& cs) {
  bool got = false;
  std::thread other([&] {
    if (pthread_mutex_trylock(&cs.mutex) == 0) {
      got = true;
      pthread_mutex_unlock(&cs.mutex);
    }
  });
  other.join();
  return got;
}

TEST(TqCriticalSection, NoLockSectionNeverLocks) {
  TqCriticalSection cs(1, CS_NON_RECURSIVE);
  EXPECT_NE(0u, cs.noLock);
  cs.enter();
  cs.enter();  // a plain mutex would deadlock here
  // A second thread gets through as well: there is no mutex in the way.
  bool passed = false;
  std::thread other([&] {
    cs.enter();
    passed = true;
    cs.exit();
  });
  other.join();
  EXPECT_TRUE(passed);
  cs.exit();
  cs.exit();
}

TEST(TqCriticalSection, RecursiveSectionNeedsAsManyExitsAsEnters) {
  TqCriticalSection cs(0, CS_RECURSIVE);
  EXPECT_EQ(1u, cs.recursive);
  cs.enter();
  cs.enter();
  EXPECT_FALSE(freeForAnotherThread(cs));
  cs.exit();
  EXPECT_FALSE(freeForAnotherThread(cs));
  cs.exit();
  EXPECT_TRUE(freeForAnotherThread(cs));
}

TEST(TqCriticalSection, PlainSectionsAreNotRecursive) {
  // CS_NON_RECURSIVE and the value 1 both give a plain mutex, which the
  // holder itself cannot take again.
  for (int recursion : {1, 2}) {
    TqCriticalSection cs(0, static_cast<TqCriticalSectionRecursion>(recursion));
    EXPECT_EQ(0u, cs.recursive) << recursion;
    cs.enter();
    EXPECT_EQ(EBUSY, pthread_mutex_trylock(&cs.mutex)) << recursion;
    EXPECT_FALSE(freeForAnotherThread(cs));
    cs.exit();
    EXPECT_TRUE(freeForAnotherThread(cs));
  }
  TqCriticalSection recursive(0, CS_RECURSIVE);
  recursive.enter();
  EXPECT_EQ(0, pthread_mutex_trylock(&recursive.mutex));
  recursive.exit();
  recursive.exit();
}

TEST(TqCriticalSection, HoldReleasesAtEndOfScope) {
  TqCriticalSection cs;
  {
    TqCriticalSectionHold hold(cs);
    EXPECT_FALSE(freeForAnotherThread(cs));
  }
  EXPECT_TRUE(freeForAnotherThread(cs));
}

TEST(TqCriticalSection, RegistrationLockIsOnePlainSection) {
  TqCriticalSection& lock = MDS_PERTHREAD_LOCK;
  EXPECT_EQ(&lock, &mdsPerThreadLock());
  EXPECT_EQ(0u, lock.noLock);
  EXPECT_EQ(0u, lock.recursive);
  EXPECT_TRUE(freeForAnotherThread(lock));
}

}  // namespace
