#include "runtime/tqsemaph.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <semaphore.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

TEST(TqSemaphore, SecondThreadWaitsUntilTheFirstExits) {
  TqSemaphore sem;
  sem.enter();

  std::promise<int> tried;
  std::atomic<bool> entered{false};
  std::thread second([&] {
    // While the first thread holds it the semaphore is not to be had...
    tried.set_value(sem_trywait(&sem.posix.sem) == 0 ? 0 : errno);
    // ...so this waits until it is released.
    sem.enter();
    entered = true;
    sem.exit();
  });
  EXPECT_EQ(EAGAIN, tried.get_future().get());
  EXPECT_FALSE(entered.load());  // we still hold it: the second cannot be in
  sem.exit();
  second.join();
  EXPECT_TRUE(entered.load());

  // Free again, count back at 1.
  int value = -1;
  sem_getvalue(&sem.posix.sem, &value);
  EXPECT_EQ(1, value);
}

TEST(TqSemaphoreHold, HoldsUntilTheScopeEnds) {
  TqSemaphore sem;
  {
    TqSemaphoreHold hold(sem);
    EXPECT_NE(0, sem_trywait(&sem.posix.sem));
    EXPECT_EQ(EAGAIN, errno);
  }
  ASSERT_EQ(0, sem_trywait(&sem.posix.sem));
  sem.exit();
}

std::atomic<int> gSignals{0};
void onSignal(int) { ++gSignals; }

TEST(TqSemaphore, InterruptedWaitIsResumed) {
  struct sigaction action = {};
  struct sigaction old = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: sem_wait comes back with EINTR
  sigaction(SIGUSR1, &action, &old);

  TqSemaphore sem;
  sem.enter();
  std::atomic<bool> entered{false};
  std::promise<pthread_t> started;
  std::thread waiter([&] {
    started.set_value(pthread_self());
    sem.enter();
    entered = true;
    sem.exit();
  });
  pthread_t id = started.get_future().get();
  gSignals = 0;
  for (int i = 0; i < 20 || gSignals.load() == 0; ++i) {
    pthread_kill(id, SIGUSR1);
    sched_yield();
  }
  EXPECT_FALSE(entered.load());  // the signals did not let it through
  sem.exit();
  waiter.join();
  EXPECT_TRUE(entered.load());
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(TqSemaphore, HandleIsMarkedOnlyWhenBuiltFromTheDestroyedState) {
  TqSemaphore* handle = reinterpret_cast<TqSemaphore*>(0x1234);
  TqSemaphore* original = handle;

  delete new TqSemaphore(nullptr, nullptr);
  delete new TqSemaphore(&handle, nullptr);
  delete new TqSemaphore(&handle, TQ_SEM_HANDLE_NONE);
  EXPECT_EQ(original, handle);  // no handle remembered

  TqSemaphore* marked = new TqSemaphore(&handle, TQ_SEM_HANDLE_DESTROYED);
  ASSERT_NE(nullptr, marked);
  EXPECT_EQ(&handle, marked->handle);
  EXPECT_EQ(original, handle);  // untouched until destruction
  delete marked;
  EXPECT_EQ(TQ_SEM_HANDLE_DESTROYED, handle);
}

TEST(TqSemaphoreHandle, EnterCreatesOnFirstUseAndExitReleases) {
  TqSemaphore* handle = TQ_SEM_HANDLE_NONE;
  tqSemaphoreExit(&handle);  // nothing there: nothing happens
  EXPECT_EQ(TQ_SEM_HANDLE_NONE, handle);

  tqSemaphoreEnter(&handle);
  TqSemaphore* created = handle;
  ASSERT_NE(TQ_SEM_HANDLE_NONE, created);
  ASSERT_NE(TQ_SEM_HANDLE_CREATING, created);
  EXPECT_NE(0, sem_trywait(&created->posix.sem));  // held
  tqSemaphoreExit(&handle);
  tqSemaphoreEnter(&handle);  // the same one, entered again
  EXPECT_EQ(created, handle);
  tqSemaphoreExit(&handle);

  // Destroying it marks the handle, and the next enter builds a new one.
  delete created;
  EXPECT_EQ(TQ_SEM_HANDLE_DESTROYED, handle);
  tqSemaphoreEnter(&handle);
  ASSERT_NE(TQ_SEM_HANDLE_DESTROYED, handle);
  tqSemaphoreExit(&handle);
  delete handle;
}

TEST(TqSemaphoreHandle, ConcurrentFirstEntersBuildOneSemaphore) {
  TqSemaphore* handle = TQ_SEM_HANDLE_NONE;
  const int kThreads = 8;
  int inside = 0;
  int maxInside = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        tqSemaphoreEnter(&handle);
        ++inside;
        if (inside > maxInside) maxInside = inside;
        --inside;
        tqSemaphoreExit(&handle);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, maxInside);  // mutual exclusion held throughout
  delete handle;           // exactly one was built (the sanitizer would see a leak)
}

TEST(TqSemaphoreHandle, FailedCreationLeavesTheHandleForALaterTry) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  TqSemaphore* handle = TQ_SEM_HANDLE_DESTROYED;
  ramFailNthAllocation(1);
  tqSemaphoreEnter(&handle);
  ramFailNthAllocation(0);
  EXPECT_EQ(TQ_SEM_HANDLE_DESTROYED, handle);
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, errors.lastNumber());
  tqSemaphoreEnter(&handle);
  ASSERT_NE(TQ_SEM_HANDLE_DESTROYED, handle);
  tqSemaphoreExit(&handle);
  delete handle;
}

}  // namespace
