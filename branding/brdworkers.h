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
//
// The pool's contract:
// - A task handed to submit() is the pool's until wait() on it returns: the
//   caller neither reads, writes nor ends it meanwhile, and the pool touches
//   it no more once wait() has returned.  So a task outlives the pool or is
//   waited for: tasks are declared before the pool that runs them.
// - What the caller wrote before submit() is seen by the worker, and what
//   the task's run wrote is seen by the caller once wait() returns: the
//   queue hands the task over under the pool's lock (a mutex) and the
//   QUEUED semaphore, and the worker posts the task's DONE semaphore after
//   its run returns, which wait() takes.  sem_post, sem_wait and the
//   mutex's lock and unlock synchronise memory (POSIX, XBD 4.12).
// - One thread submits and waits: the thread that runs the copy engine.  A
//   task submits no other.
// - At most kMaxQueued tasks are pending at once, and a task is submitted
//   again only once it was waited for (both asserted at submit()).
// - The pool's lock guards the queue alone: it is taken for one push or
//   one pop, never while another lock is held, and no lock is taken or task
//   run under it (the library's lock order, runtime/tqcritse.h).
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
  // with none wait() runs each task on the caller.  Returns once every
  // worker started has registered with the per-thread data (or failed to,
  // and ended).
  explicit BrdWorkers(unsigned int threads);
  // Lets the queued tasks run, then ends and joins the workers.  A task
  // queued and not waited for is run all the same.
  ~BrdWorkers();
  BrdWorkers(const BrdWorkers&) = delete;
  BrdWorkers& operator=(const BrdWorkers&) = delete;

  // Workers running.
  unsigned int threads() const { return count_; }
  // Queues TASK for a worker.  With no worker it only marks it pending.  At
  // most kMaxQueued tasks may be pending at once; TASK is not one of them.
  void submit(BrdTask& task);
  // Returns once TASK has run: waits for its worker, or runs it here when
  // the pool has none.  Nothing for a task not pending.  TASK is the
  // caller's again.
  void wait(BrdTask& task);

 private:
  static void* workerMain(void* self);
  BrdTask* take();

  pthread_t threads_[kMaxThreads];
  unsigned int count_;
  unsigned int pending_;  // tasks submitted and not waited for (the caller's thread)
  sem_t started_;  // posted by each worker once it is registered
  sem_t queued_;   // counts the tasks (and the stop marks) in the queue
  TqCriticalSection lock_;  // the pool's lock: the queue's, taken alone
  // A ring, under lock_: the tasks pending and not yet taken, then, as the
  // pool ends, a stop mark per worker.
  BrdTask* queue_[kMaxQueued + kMaxThreads];
  unsigned int head_;
  unsigned int size_;
};

// How many workers a copy run starts: the processors this process may run
// on, at most 4 (more gained little); 0 on a single
// processor, where the copying runs on the run's own thread as before.
// In a build with the fault seams, the environment variable
// TQ_FAULT_COPY_THREADS, when set to a number, fixes the count for runs of
// the whole tool, so that their tests stream one way on any machine.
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
