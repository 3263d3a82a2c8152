// Worker threads that move the bytes of several copies at once.
//
// A branding run is mostly copying: reading each source, rewriting its
// chunks and writing the copy.  The copies are independent of each other, so
// while the run finishes one file the next ones are already being written on
// other threads.  Everything a user or a later step can see stays on the
// thread that runs the copy engine, in the order of the file list: finding,
// opening and checking the files, the progress lines, placing the copies and
// the error list the run reports from.  The workers only run tasks handed to
// them and say when each is done.
#ifndef TQ_BRANDING_BRDWORKERS_H
#define TQ_BRANDING_BRDWORKERS_H

#include <pthread.h>
#include <semaphore.h>

#include "runtime/tqcritse.h"

// One piece of work: RUN(this) on a worker.  DONE is posted once it has run.
struct BrdTask {
  BrdTask();
  ~BrdTask();
  BrdTask(const BrdTask&) = delete;
  BrdTask& operator=(const BrdTask&) = delete;

  void (*run)(BrdTask* task);
  sem_t done;
  bool pending;  // handed to submit() and not yet waited for
};

class BrdWorkers {
 public:
  // Tasks that may be queued at once.
  static constexpr unsigned int kMaxQueued = 32;
  // Most workers a pool starts, whatever it is asked for.
  static constexpr unsigned int kMaxThreads = 8;

  // Starts up to THREADS workers (0: none).  One the system refuses (no
  // memory, no threads left) is not started: the pool then has fewer, and
  // with none wait() runs each task on the caller.  Each worker registers
  // with the per-thread data before the next one starts, so the memory a
  // pool takes is the same from run to run.
  explicit BrdWorkers(unsigned int threads);
  // Lets the queued tasks run, then ends and joins the workers.
  ~BrdWorkers();
  BrdWorkers(const BrdWorkers&) = delete;
  BrdWorkers& operator=(const BrdWorkers&) = delete;

  // Workers running.
  unsigned int threads() const { return count_; }
  // Queues TASK for a worker.  With no worker it only marks it pending.  At
  // most kMaxQueued tasks may be pending at once.
  void submit(BrdTask& task);
  // Returns once TASK has run: waits for its worker, or runs it here when
  // the pool has none.  Nothing for a task not pending.
  void wait(BrdTask& task);

 private:
  static void* workerMain(void* self);
  BrdTask* take();

  pthread_t threads_[kMaxThreads];
  unsigned int count_;
  sem_t started_;  // posted by each worker once it is registered
  sem_t queued_;   // counts the tasks (and the stop marks) in the queue
  TqCriticalSection lock_;
  BrdTask* queue_[kMaxQueued + kMaxThreads];  // ring, under lock_
  unsigned int head_;
  unsigned int size_;
};

// How many workers a copy run starts: the processors this process may run
// on, at most 4 (more gained little); 0 on a single
// processor, where the copying runs on the run's own thread as before.
unsigned int brdCopyThreads();
// Makes brdCopyThreads answer N, at most BrdWorkers::kMaxThreads (tests: a
// fixed count whatever the machine);
// kBrdCopyThreadsAuto returns to the automatic count.
constexpr unsigned int kBrdCopyThreadsAuto = ~0u;
void brdSetCopyThreads(unsigned int n);

// The least bytes of each part when one large file is streamed by several
// workers at once (a file of fewer than twice this many goes whole to one
// worker): 8 MiB, or what brdSetSplitBytes fixed.  In a build with the
// fault seams, the environment variable TQ_FAULT_SPLIT_BYTES, when set,
// fixes it too, so that runs of the whole tool on small files take the
// split path.
unsigned long brdSplitBytes();
// Makes brdSplitBytes answer N (tests); 0 returns to the default.
void brdSetSplitBytes(unsigned long n);

#endif
