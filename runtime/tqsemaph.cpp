// Semaphore locks embedded in objects, and the handle variables through
// which a semaphore can be created on first use.
#include "runtime/tqsemaph.h"

#include <errno.h>
#include <sched.h>

#include <assert.h>

TqSemaphore::TqSemaphore(TqSemaphore** handleVar, TqSemaphore* previousState)
    : handle(handleVar != nullptr && previousState == TQ_SEM_HANDLE_DESTROYED ? handleVar
                                                                                : nullptr) {}

TqSemaphore::~TqSemaphore() {
  // The POSIX semaphore itself goes with the `posix` member after this body.
  if (handle != nullptr) __atomic_store_n(handle, TQ_SEM_HANDLE_DESTROYED, __ATOMIC_RELEASE);
}

void TqSemaphore::enter() {
  // A signal handler interrupting the wait is no reason to give up the lock.
  while (sem_wait(&posix.sem) != 0 && errno == EINTR) {
  }
}

void TqSemaphore::exit() {
  int rc = sem_post(&posix.sem);
  assert(rc == 0 && "semaphore could not be released");
  (void)rc;
}

namespace {

bool isSemaphore(TqSemaphore* value) {
  return value != TQ_SEM_HANDLE_NONE && value != TQ_SEM_HANDLE_CREATING &&
         value != TQ_SEM_HANDLE_DESTROYED;
}

}  // namespace

void tqSemaphoreEnter(TqSemaphore** handle) {
  for (;;) {
    TqSemaphore* state = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (isSemaphore(state)) {
      state->enter();
      return;
    }
    if (state == TQ_SEM_HANDLE_CREATING) {
      // Another thread is building it; it publishes the address shortly.
      sched_yield();
      continue;
    }
    // 0 or 2: claim the creation, so that two threads never build two
    // semaphores for one handle.
    if (!__atomic_compare_exchange_n(handle, &state, TQ_SEM_HANDLE_CREATING, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      continue;
    }
    // Built as if from the destroyed state, so that destroying it marks the
    // handle 2 again instead of leaving the address of freed memory there.
    TqSemaphore* created = new TqSemaphore(handle, TQ_SEM_HANDLE_DESTROYED);
    if (created == nullptr) {
      // Memory error recorded.  Put the handle back so a later call can try
      // again; the caller holds no lock.
      __atomic_store_n(handle, state, __ATOMIC_RELEASE);
      return;
    }
    __atomic_store_n(handle, created, __ATOMIC_RELEASE);
    created->enter();
    return;
  }
}

void tqSemaphoreExit(TqSemaphore** handle) {
  TqSemaphore* state = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
  if (isSemaphore(state)) state->exit();
}
