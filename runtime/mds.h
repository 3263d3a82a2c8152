// Per-task (process-wide) pointer slots and per-thread records.
//
// Thread records hang in a chain that only grows; a record is never freed,
// only marked free (use count 0) and reused by the next thread that
// registers.  That is what lets lookups walk the chain without a lock.
#ifndef TQ_RUNTIME_MDS_H
#define TQ_RUNTIME_MDS_H

#include <atomic>

#include "objects/tqobject.h"
#include "runtime/tqcritse.h"

enum PerTaskData {
  PERTASK_PROFILE_LIST = 12,
  PERTASK_THREAD_INFO = 13,
  PERTASK_SLOT_COUNT = 18
};

enum PerThreadData {
  PERTHREAD_ERROR_LIST = 0,
  PERTHREAD_SLOT_COUNT = 6
};

// The per-task table: plain zero-initialised storage, so it is usable from
// any static constructor whatever the order of initialisation.
extern void* MDS_PER_TASK_GLOBALS[PERTASK_SLOT_COUNT];

void* mdsGetPerTaskData(PerTaskData slot);
void mdsSetPerTaskData(PerTaskData slot, void* value);
void** mdsGetPerTaskDataAddress(PerTaskData slot);
// The table needs no set-up: these answer 1 and do nothing.
int mdsPerTaskInit();
void mdsPerTaskTerm();
int mdsIsTaskInit();

// The platform's identity of the calling thread (pthread_self).
unsigned long bosGetThreadID();

class TqThreadInfo : public TqObject {
 public:
  TqThreadInfo() : next(nullptr), threadId(0), data{}, useCount(0) {}

  // Clears every data slot, sets THREADID and a use count of 1.
  void initialize(unsigned long threadId);
  int isDeleted() const { return useCount.load(std::memory_order_acquire) == 0 ? 1 : 0; }
  // Decrements a nonzero use count under the registration lock.
  void lockedDecrementCount();

  std::atomic<TqThreadInfo*> next;
  std::atomic<unsigned long> threadId;
  void* data[PERTHREAD_SLOT_COUNT];
  std::atomic<unsigned long> useCount;
};

// The thread-registration lock, built before main and on first use.
TqCriticalSection& mdsPerThreadLock();
#define MDS_PERTHREAD_LOCK (mdsPerThreadLock())

// Registers the calling thread: 1 = it has a record, 0 = no memory for a
// new one (memory error recorded, chain unchanged).  A thread that ends
// while registered has its record freed and its slots cleared as it ends,
// so a later thread given the same identity never finds them.
int mdsPerThreadInit();
// Undoes one registration of the calling thread; nothing when it has none.
void mdsPerThreadTerm();
// The slot of the calling thread's record; null when it has no record.
void* mdsGetPerThreadData(PerThreadData slot);
// The address of the slot; null when the calling thread has no record.
void** mdsGetPerThreadDataAddress(PerThreadData slot);
// Stores VALUE in the calling thread's record; does nothing (and answers 1)
// when the thread has no record, 0 when stored.
int mdsSetPerThreadData(PerThreadData slot, void* value);

// The record in use that belongs to THREADID (or to the calling thread);
// null when there is none.  Takes no lock.
TqThreadInfo* findThreadInfo(unsigned long threadId);
TqThreadInfo* findThreadInfo();

#endif
