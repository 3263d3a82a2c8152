#include "runtime/mds.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/tqerror.h"

#include <gtest/gtest.h>

#include "runtime/ram.h"
#include "tests/support/seamskip.h"

namespace {

// Set by the test that checks registration during static construction; the
// variable reaches the fresh copy of the program through the environment.
const char kStaticRegisterVar[] = "TQ_MDS_TEST_REGISTER_BEFORE_MAIN";
int gStaticRegistration = -1;

struct RegisterBeforeMain {
  RegisterBeforeMain() {
    if (getenv(kStaticRegisterVar) == nullptr) return;
    // Runs in whatever order the static constructors of the program come:
    // the lock and the per-task table must already be usable.
    gStaticRegistration = mdsPerThreadInit();
    mdsPerThreadTerm();
  }
} gRegisterBeforeMain;

// A thread that runs the functions handed to it, one at a time, and stays
// alive between them so that its identity (and its record) stays put.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void run(std::function<void()> f) {
    std::unique_lock<std::mutex> l(m_);
    job_ = std::move(f);
    done_ = false;
    cv_.notify_all();
    cv_.wait(l, [this] { return done_; });
  }
  template <typename T>
  T get(std::function<T()> f) {
    T value{};
    run([&] { value = f(); });
    return value;
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || job_; });
      if (stop_) return;
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      l.unlock();
      job();
      l.lock();
      done_ = true;
      cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool done_ = false;
  bool stop_ = false;
  std::thread thread_;
};

TqThreadInfo* head() { return static_cast<TqThreadInfo*>(mdsGetPerTaskData(PERTASK_THREAD_INFO)); }

std::vector<TqThreadInfo*> chain() {
  std::vector<TqThreadInfo*> records;
  for (TqThreadInfo* r = head(); r != nullptr; r = r->next.load()) records.push_back(r);
  return records;
}

// Checks inside a fresh copy of the program report on stderr and fail its
// exit status; the parent shows that output when the status is not 0.
int gFailures = 0;
#define CHILD_CHECK(cond)                                              \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++gFailures;                                                     \
    }                                                                  \
  } while (0)

// Runs BODY in a fresh copy of this program, where only the calling test
// runs, so the process-wide chain starts empty.
void inFreshProcess(void (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        fflush(stderr);
        _exit(gFailures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PerTask, SlotsAreStoredAndAddressed) {
  EXPECT_EQ(1, mdsPerTaskInit());
  EXPECT_EQ(1, mdsIsTaskInit());
  mdsPerTaskTerm();
  int value = 0;
  EXPECT_EQ(nullptr, mdsGetPerTaskData(static_cast<PerTaskData>(3)));
  mdsSetPerTaskData(static_cast<PerTaskData>(3), &value);
  EXPECT_EQ(&value, mdsGetPerTaskData(static_cast<PerTaskData>(3)));
  EXPECT_EQ(&MDS_PER_TASK_GLOBALS[3], mdsGetPerTaskDataAddress(static_cast<PerTaskData>(3)));
  *mdsGetPerTaskDataAddress(static_cast<PerTaskData>(3)) = nullptr;
  EXPECT_EQ(nullptr, mdsGetPerTaskData(static_cast<PerTaskData>(3)));
}

TEST(PerThread, FirstRegistrationCreatesTheHead) {
  inFreshProcess([] {
    CHILD_CHECK(head() == nullptr);
    // Without a record: nothing to read, nowhere to store.
    int value = 0;
    CHILD_CHECK(findThreadInfo() == nullptr);
    CHILD_CHECK(mdsGetPerThreadData(PERTHREAD_ERROR_LIST) == nullptr);
    CHILD_CHECK(mdsGetPerThreadDataAddress(PERTHREAD_ERROR_LIST) == nullptr);
    CHILD_CHECK(mdsSetPerThreadData(PERTHREAD_ERROR_LIST, &value) == 1);
    CHILD_CHECK(head() == nullptr);

    CHILD_CHECK(mdsPerThreadInit() == 1);
    TqThreadInfo* first = head();
    CHILD_CHECK(first != nullptr);
    if (first == nullptr) return;
    CHILD_CHECK(first->next.load() == nullptr);
    CHILD_CHECK(first->useCount.load() == 1);
    CHILD_CHECK(first->threadId.load() == bosGetThreadID());
    CHILD_CHECK(findThreadInfo() == first);
    CHILD_CHECK(mdsGetPerThreadData(PERTHREAD_ERROR_LIST) == nullptr);

    CHILD_CHECK(mdsSetPerThreadData(PERTHREAD_ERROR_LIST, &value) == 0);
    CHILD_CHECK(mdsGetPerThreadData(PERTHREAD_ERROR_LIST) == &value);
    CHILD_CHECK(mdsGetPerThreadDataAddress(PERTHREAD_ERROR_LIST) == &first->data[0]);
  });
}

TEST(PerThread, RegistrationsAreCounted) {
  inFreshProcess([] {
    CHILD_CHECK(mdsPerThreadInit() == 1);
    CHILD_CHECK(mdsPerThreadInit() == 1);
    std::vector<TqThreadInfo*> records = chain();
    CHILD_CHECK(records.size() == 1);
    if (records.size() != 1) return;
    TqThreadInfo* mine = records[0];
    CHILD_CHECK(mine->useCount.load() == 2);

    // A thread that never registered changes nothing by unregistering.
    Worker stranger;
    stranger.run([] { mdsPerThreadTerm(); });
    CHILD_CHECK(mine->useCount.load() == 2);
    CHILD_CHECK(stranger.get<TqThreadInfo*>([] { return findThreadInfo(); }) == nullptr);

    mdsPerThreadTerm();
    CHILD_CHECK(mine->useCount.load() == 1);
    CHILD_CHECK(findThreadInfo() == mine);
    mdsPerThreadTerm();
    CHILD_CHECK(mine->isDeleted() == 1);
    CHILD_CHECK(findThreadInfo() == nullptr);
    CHILD_CHECK(findThreadInfo(bosGetThreadID()) == nullptr);
    mdsPerThreadTerm();  // already at 0: stays there
    CHILD_CHECK(mine->useCount.load() == 0);
    CHILD_CHECK(chain().size() == 1);  // free, never freed

    // lockedDecrementCount takes the lock itself and stops at 0.
    CHILD_CHECK(mdsPerThreadInit() == 1);
    CHILD_CHECK(chain().size() == 1);  // own old record reused
    mine->lockedDecrementCount();
    mine->lockedDecrementCount();
    CHILD_CHECK(mine->useCount.load() == 0);
  });
}

int gFreedPosition = 0;

void reuseAtPosition() {
  Worker workers[3];
  int marks[3];
  for (int i = 0; i < 3; ++i) {
    workers[i].run([&, i] {
      CHILD_CHECK(mdsPerThreadInit() == 1);
      mdsSetPerThreadData(PERTHREAD_ERROR_LIST, &marks[i]);
      mdsSetPerThreadData(static_cast<PerThreadData>(5), &marks[i]);
    });
  }
  std::vector<TqThreadInfo*> before = chain();
  CHILD_CHECK(before.size() == 3);
  if (before.size() != 3) return;

  workers[gFreedPosition].run([] { mdsPerThreadTerm(); });
  CHILD_CHECK(before[gFreedPosition]->isDeleted() == 1);

  // No allocation may be needed for the newcomer: any would fail.
  ramFailNthAllocation(1, true);
  Worker newcomer;
  CHILD_CHECK(newcomer.get<int>([] { return mdsPerThreadInit(); }) == 1);
  unsigned long requests = ramAllocationRequests();
  ramFailNthAllocation(0);
  if (kRamFaultSeam) CHILD_CHECK(requests == 0);  // counted only with the seam
  CHILD_CHECK(chain() == before);

  TqThreadInfo* reused = before[gFreedPosition];
  CHILD_CHECK(newcomer.get<TqThreadInfo*>([] { return findThreadInfo(); }) == reused);
  CHILD_CHECK(reused->useCount.load() == 1);
  CHILD_CHECK(newcomer.get<unsigned long>([] { return bosGetThreadID(); }) == reused->threadId.load());
  for (int s = 0; s < PERTHREAD_SLOT_COUNT; ++s) CHILD_CHECK(reused->data[s] == nullptr);
  // The other threads' records are untouched.
  for (int i = 0; i < 3; ++i) {
    if (i == gFreedPosition) continue;
    CHILD_CHECK(workers[i].get<void*>([] { return mdsGetPerThreadData(PERTHREAD_ERROR_LIST); }) ==
                &marks[i]);
  }
}

TEST(PerThread, FreeRecordIsReusedAtHeadMiddleAndTail) {
  for (int position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    gFreedPosition = position;
    inFreshProcess(reuseAtPosition);
  }
}

TEST(PerThread, NoMemoryForARecordLeavesTheChainAlone) {
  TQ_NEED_FAULT_SEAMS();
  inFreshProcess([] {
    Worker first;
    CHILD_CHECK(first.get<int>([] { return mdsPerThreadInit(); }) == 1);
    std::vector<TqThreadInfo*> before = chain();

    Worker second;
    ramFailNthAllocation(1, true);
    CHILD_CHECK(second.get<int>([] { return mdsPerThreadInit(); }) == 0);
    unsigned long failed = ramFailedAllocations();
    ramFailNthAllocation(0);
    CHILD_CHECK(failed == 1);
    CHILD_CHECK(chain() == before);
    CHILD_CHECK(second.get<TqThreadInfo*>([] { return findThreadInfo(); }) == nullptr);

    CHILD_CHECK(second.get<int>([] { return mdsPerThreadInit(); }) == 1);
    CHILD_CHECK(chain().size() == before.size() + 1);
  });
}

TEST(PerThread, RegistrationWorksDuringStaticConstruction) {
  setenv(kStaticRegisterVar, "1", 1);
  inFreshProcess([] {
    CHILD_CHECK(gStaticRegistration == 1);
    std::vector<TqThreadInfo*> records = chain();
    CHILD_CHECK(records.size() == 1);
    if (!records.empty()) CHILD_CHECK(records[0]->isDeleted() == 1);
  });
  unsetenv(kStaticRegisterVar);
}

TEST(PerThread, ManyThreadsRegisterAndLookUpWithoutInterference) {
  const int kThreads = 8;
  const int kRounds = 300;
  size_t before = chain().size();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong] {
      int mark = 0;
      for (int r = 0; r < kRounds; ++r) {
        if (mdsPerThreadInit() != 1 || mdsPerThreadInit() != 1) ++wrong;
        TqThreadInfo* mine = findThreadInfo();
        if (mine == nullptr || mine->threadId.load() != bosGetThreadID() ||
            mine->useCount.load() != 2)
          ++wrong;
        if (mdsGetPerThreadData(PERTHREAD_ERROR_LIST) != nullptr) ++wrong;  // cleared
        mdsSetPerThreadData(PERTHREAD_ERROR_LIST, &mark);
        if (mdsGetPerThreadData(PERTHREAD_ERROR_LIST) != &mark) ++wrong;
        mdsPerThreadTerm();
        if (findThreadInfo() != mine) ++wrong;
        mdsPerThreadTerm();
        if (findThreadInfo() != nullptr) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  // Records are reused: never more than were in use at one time.
  EXPECT_LE(chain().size(), before + kThreads);
}

TEST(PerThread, ThreadThatEndsRegisteredLeavesNothingBehind) {
  inFreshProcess([] {
    int mark = 0;
    TqThreadInfo* record = nullptr;
    unsigned long deadId = 0;
    // Ends registered twice over, with a value in its error-list slot.
    std::thread([&] {
      mdsPerThreadInit();
      mdsPerThreadInit();
      mdsSetPerThreadData(PERTHREAD_ERROR_LIST, &mark);
      record = findThreadInfo();
      deadId = bosGetThreadID();
    }).join();
    CHILD_CHECK(record != nullptr);
    if (record == nullptr) return;
    CHILD_CHECK(record->isDeleted() == 1);
    CHILD_CHECK(record->data[PERTHREAD_ERROR_LIST] == nullptr);
    CHILD_CHECK(findThreadInfo(deadId) == nullptr);

    // Later threads (the system often gives them the dead one's identity)
    // see no record and no value until they register, then a clean one.
    for (int i = 0; i < 20; ++i) {
      std::thread([&] {
        CHILD_CHECK(findThreadInfo() == nullptr);
        CHILD_CHECK(mdsGetPerThreadData(PERTHREAD_ERROR_LIST) == nullptr);
        CHILD_CHECK(mdsPerThreadInit() == 1);
        CHILD_CHECK(mdsGetPerThreadData(PERTHREAD_ERROR_LIST) == nullptr);
        if (i % 2 == 0) mdsPerThreadTerm();  // every other one tidies up itself
      }).join();
    }
    CHILD_CHECK(chain().size() == 1);  // one record served them all
  });
}

TEST(PerThread, ThreadEndingWithItsErrorListBoundDoesNotHandItOn) {
  inFreshProcess([] {
    TqErrorList* abandoned = nullptr;
    std::thread([&] {
      abandoned = new TqErrorList(nullptr, 1);
      TqErrorKeeper::setErrorList(abandoned);
      addError(30190);
    }).join();
    std::thread([&] {
      CHILD_CHECK(TqErrorKeeper::getErrorList() == nullptr);
      CHILD_CHECK(TqErrorKeeper::getLastErrorNumber() == 0);
    }).join();
    delete abandoned;
  });
}

}  // namespace
