// Per-thread records.  Each registered thread owns one TqThreadInfo in a
// chain whose head sits in per-task slot 13.  The chain only grows and its
// records are never freed, which is what allows lookups without the lock:
// a reader may see a record change hands, but never see it vanish.
// Publication order makes the rest safe: a record is fully initialised
// before its address is stored (release) into the chain, and a reused
// record gets its slots and identity before its use count turns nonzero
// (release); readers load links and counts with acquire.
//
// Start-up order.  MDS_PER_TASK_GLOBALS is zero-initialised storage, ready
// before any constructor runs.  The registration lock lives in a
// function-local static of mdsPerThreadLock(), so it is built by whichever
// comes first: a static constructor in another file that registers a
// thread (binding an error list, say), or the static object below, which
// makes sure it exists before main in any case.  Being a static object, the
// lock is destroyed at exit after every static object whose construction
// finished after it; nothing may register or unregister a thread after the
// exit handlers have reached it.
//
// Thread end.  The system hands a finished thread's identity to the next
// thread it creates, so a record left in use by a thread that ended without
// unregistering would be found by a stranger, with the dead thread's error
// list (perhaps destroyed by now) in its slots.  Every registration
// therefore also sets a thread-specific key whose destructor, run by the
// system as the thread ends, frees the record and clears its slots.  The
// key's destructor does not run for the main thread at process exit, which
// keeps its record for the static destructors that still use it.
#include <assert.h>
#include <pthread.h>

#include "runtime/mds.h"

unsigned long bosGetThreadID() { return static_cast<unsigned long>(pthread_self()); }

TqCriticalSection& mdsPerThreadLock() {
  static TqCriticalSection lock(0, CS_NON_RECURSIVE);
  return lock;
}

namespace {

struct BuildPerThreadLockBeforeMain {
  BuildPerThreadLockBeforeMain() { mdsPerThreadLock(); }
};
BuildPerThreadLockBeforeMain gBuildPerThreadLock;

TqThreadInfo* chainHead() {
  return static_cast<TqThreadInfo*>(mdsGetPerTaskData(PERTASK_THREAD_INFO));
}

pthread_key_t gThreadEndKey;
bool gThreadEndKeyMade = false;
pthread_once_t gThreadEndKeyOnce = PTHREAD_ONCE_INIT;

// Frees the ending thread's record, unless it was already given up and
// perhaps taken by another thread in the meantime.
void releaseAtThreadEnd(void* value) {
  TqThreadInfo* record = static_cast<TqThreadInfo*>(value);
  unsigned long self = bosGetThreadID();
  TqCriticalSectionHold hold(MDS_PERTHREAD_LOCK);
  if (record->isDeleted() || record->threadId.load(std::memory_order_relaxed) != self) return;
  for (int i = 0; i < PERTHREAD_SLOT_COUNT; ++i) record->data[i] = nullptr;
  record->useCount.store(0, std::memory_order_release);
}

void makeThreadEndKey() { gThreadEndKeyMade = pthread_key_create(&gThreadEndKey, releaseAtThreadEnd) == 0; }

// Arms (RECORD) or disarms (null) the calling thread's release at its end.
// Without a key (the system refused one) records are freed only by
// unregistering, as before.
void watchThreadEnd(TqThreadInfo* record) {
  pthread_once(&gThreadEndKeyOnce, makeThreadEndKey);
  if (gThreadEndKeyMade) pthread_setspecific(gThreadEndKey, record);
}

}  // namespace

void TqThreadInfo::initialize(unsigned long id) {
  for (int i = 0; i < PERTHREAD_SLOT_COUNT; ++i) data[i] = nullptr;
  threadId.store(id, std::memory_order_relaxed);
  // Last, with release: a lock-free reader that sees the count sees the
  // slots and identity above.
  useCount.store(1, std::memory_order_release);
}

void TqThreadInfo::lockedDecrementCount() {
  TqCriticalSectionHold hold(MDS_PERTHREAD_LOCK);
  unsigned long n = useCount.load(std::memory_order_relaxed);
  if (n != 0) useCount.store(n - 1, std::memory_order_release);
}

TqThreadInfo* findThreadInfo(unsigned long threadId) {
  for (TqThreadInfo* info = chainHead(); info != nullptr;
       info = info->next.load(std::memory_order_acquire)) {
    if (info->isDeleted()) continue;
    if (info->threadId.load(std::memory_order_relaxed) == threadId) return info;
  }
  return nullptr;
}

TqThreadInfo* findThreadInfo() { return findThreadInfo(bosGetThreadID()); }

int mdsPerThreadInit() {
  unsigned long self = bosGetThreadID();
  TqCriticalSectionHold hold(MDS_PERTHREAD_LOCK);

  TqThreadInfo* mine = findThreadInfo(self);
  if (mine != nullptr) {
    mine->useCount.store(mine->useCount.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
    watchThreadEnd(mine);
    return 1;
  }

  TqThreadInfo* head = chainHead();
  TqThreadInfo* tail = nullptr;
  for (TqThreadInfo* info = head; info != nullptr;
       info = info->next.load(std::memory_order_acquire)) {
    if (info->isDeleted()) {
      info->initialize(self);
      watchThreadEnd(info);
      return 1;
    }
    tail = info;
  }

  // Recording the memory error from here takes no lock, so failing while
  // holding the registration lock is safe.
  TqThreadInfo* fresh = new TqThreadInfo();
  if (fresh == nullptr) return 0;  // memory error recorded; chain unchanged
  fresh->next.store(nullptr, std::memory_order_relaxed);
  fresh->initialize(self);
  if (tail == nullptr) {
    mdsSetPerTaskData(PERTASK_THREAD_INFO, fresh);
  } else {
    tail->next.store(fresh, std::memory_order_release);
  }
  watchThreadEnd(fresh);
  return 1;
}

void mdsPerThreadTerm() {
  unsigned long self = bosGetThreadID();
  TqCriticalSectionHold hold(MDS_PERTHREAD_LOCK);
  TqThreadInfo* mine = findThreadInfo(self);
  if (mine == nullptr) return;
  unsigned long n = mine->useCount.load(std::memory_order_relaxed);
  if (n != 0) mine->useCount.store(n - 1, std::memory_order_release);
  if (n == 1) watchThreadEnd(nullptr);
}

void* mdsGetPerThreadData(PerThreadData slot) {
  assert(slot >= 0 && slot < PERTHREAD_SLOT_COUNT && "no such per-thread slot");
  TqThreadInfo* mine = findThreadInfo();
  return mine == nullptr ? nullptr : mine->data[slot];
}

void** mdsGetPerThreadDataAddress(PerThreadData slot) {
  assert(slot >= 0 && slot < PERTHREAD_SLOT_COUNT && "no such per-thread slot");
  TqThreadInfo* mine = findThreadInfo();
  return mine == nullptr ? nullptr : &mine->data[slot];
}

int mdsSetPerThreadData(PerThreadData slot, void* value) {
  assert(slot >= 0 && slot < PERTHREAD_SLOT_COUNT && "no such per-thread slot");
  TqThreadInfo* mine = findThreadInfo();
  // Without a record there is nowhere to keep the value; storing it in a
  // free record would hand it to whichever thread registers next.
  if (mine == nullptr) return 1;
  mine->data[slot] = value;
  return 0;
}
