#include "branding/brdworkers.h"

#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "runtime/mds.h"

namespace {

// The answer brdSetCopyThreads fixed, or kBrdCopyThreadsAuto.
std::atomic<unsigned int> gCopyThreads{kBrdCopyThreadsAuto};

// Measured on the benchmark set (an eight-processor machine shared with
// other work): one worker took 1.4 times as long as cp -a, two 0.8, four
// 0.47, six 0.36 and eight no less.  Four take most of the gain without
// taking a shared machine over.
constexpr unsigned int kUsefulThreads = 4;

// A part of a split file smaller than this costs more in the guess of its
// carry and the threads' start than its streaming gains.
constexpr unsigned long kDefaultSplitBytes = 8ul << 20;
std::atomic<unsigned long> gSplitBytes{0};

// sem_wait resumed after a signal handler ran.
void waitFor(sem_t* sem) {
  while (sem_wait(sem) != 0 && errno == EINTR) {
  }
}

// A worker's start: registers the thread, so that the error lists its tasks
// bind find a record, and tells the pool whether it could.
struct Start {
  BrdWorkers* pool;
  bool registered;
};

}  // namespace

BrdTask::BrdTask() : run(nullptr), pending(false) { sem_init(&done, 0, 0); }

BrdTask::~BrdTask() { sem_destroy(&done); }

BrdWorkers::BrdWorkers(unsigned int threads) : count_(0), pending_(0), head_(0), size_(0) {
  sem_init(&started_, 0, 0);
  sem_init(&queued_, 0, 0);
  if (threads > kMaxThreads) threads = kMaxThreads;
  // A worker never takes an asynchronous signal (it inherits this mask):
  // the run's handlers then run on the run's own thread.  Signals that a
  // fault in the worker itself raises stay open.
  sigset_t blocked, old;
  sigfillset(&blocked);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&blocked, sig);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  // All are started before any is waited for, so that their starts overlap:
  // on a virtual machine a new thread took 1.2 to 1.9 ms to come up on its
  // processor, which the run's thread paid once per worker while it waited
  // for each before it started the next.
  Start starts[kMaxThreads];
  pthread_t made[kMaxThreads];
  unsigned int created = 0;
  for (; created < threads; ++created) {
    starts[created] = {this, false};
    if (pthread_create(&made[created], nullptr, workerMain, &starts[created]) != 0) break;
  }
  for (unsigned int i = 0; i < created; ++i) waitFor(&started_);
  for (unsigned int i = 0; i < created; ++i) {
    if (starts[i].registered) {
      threads_[count_++] = made[i];
    } else {
      pthread_join(made[i], nullptr);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

BrdWorkers::~BrdWorkers() {
  // One stop mark per worker, behind whatever is still queued.
  {
    TqCriticalSectionHold hold(lock_);
    for (unsigned int i = 0; i < count_; ++i) {
      queue_[(head_ + size_) % (kMaxQueued + kMaxThreads)] = nullptr;
      ++size_;
    }
  }
  for (unsigned int i = 0; i < count_; ++i) sem_post(&queued_);
  for (unsigned int i = 0; i < count_; ++i) pthread_join(threads_[i], nullptr);
  sem_destroy(&queued_);
  sem_destroy(&started_);
}

void BrdWorkers::submit(BrdTask& task) {
  assert(!task.pending && "a task is submitted again only once it was waited for");
  assert(pending_ < kMaxQueued && "at most kMaxQueued tasks pending at once");
  task.pending = true;
  ++pending_;
  if (count_ == 0) return;
  {
    TqCriticalSectionHold hold(lock_);
    queue_[(head_ + size_) % (kMaxQueued + kMaxThreads)] = &task;
    ++size_;
  }
  sem_post(&queued_);
}

void BrdWorkers::wait(BrdTask& task) {
  if (!task.pending) return;
  task.pending = false;
  --pending_;
  if (count_ == 0) {
    task.run(&task);
    return;
  }
  waitFor(&task.done);
}

BrdTask* BrdWorkers::take() {
  waitFor(&queued_);
  TqCriticalSectionHold hold(lock_);
  BrdTask* task = queue_[head_];
  head_ = (head_ + 1) % (kMaxQueued + kMaxThreads);
  --size_;
  return task;
}

void* BrdWorkers::workerMain(void* arg) {
  Start* start = static_cast<Start*>(arg);
  BrdWorkers* pool = start->pool;
  start->registered = mdsPerThreadInit() == 1;
  bool registered = start->registered;
  sem_post(&pool->started_);  // START is the creator's and gone from here on
  if (!registered) return nullptr;
  while (BrdTask* task = pool->take()) {
    task->run(task);
    sem_post(&task->done);
  }
  mdsPerThreadTerm();
  return nullptr;
}

unsigned int brdCopyThreads() {
  unsigned int fixed = gCopyThreads.load(std::memory_order_relaxed);
#if TQ_FAULT_SEAMS
  const char* value = std::getenv("TQ_FAULT_COPY_THREADS");
  if (fixed == kBrdCopyThreadsAuto && value != nullptr) {
    char* end = nullptr;
    unsigned long n = std::strtoul(value, &end, 10);
    bool number = end != value && *end == '\0';
    if (number)
      fixed = n < BrdWorkers::kMaxThreads ? static_cast<unsigned int>(n) : BrdWorkers::kMaxThreads;
  }
#endif
  if (fixed != kBrdCopyThreadsAuto) {
    return fixed < BrdWorkers::kMaxThreads ? fixed : BrdWorkers::kMaxThreads;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 0;
  unsigned int n = static_cast<unsigned int>(CPU_COUNT(&cpus));
  if (n <= 1) return 0;
  return n < kUsefulThreads ? n : kUsefulThreads;
}

void brdSetCopyThreads(unsigned int n) { gCopyThreads.store(n, std::memory_order_relaxed); }

unsigned long brdSplitBytes() {
  unsigned long fixed = gSplitBytes.load(std::memory_order_relaxed);
  if (fixed != 0) return fixed;
#if TQ_FAULT_SEAMS
  if (const char* value = std::getenv("TQ_FAULT_SPLIT_BYTES")) {
    unsigned long n = std::strtoul(value, nullptr, 10);
    if (n > 0) return n;
  }
#endif
  return kDefaultSplitBytes;
}

void brdSetSplitBytes(unsigned long n) { gSplitBytes.store(n, std::memory_order_relaxed); }
