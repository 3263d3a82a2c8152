// Critical sections over POSIX mutexes.  Lock and unlock results are checked
// by assertion only: a failure there is a misuse (unlocking a section not
// held, entering a destroyed one) that no caller could repair at run time.
#include "runtime/tqcritse.h"

#include <assert.h>
#include <string.h>

void TqCriticalSection::init(unsigned int noLockWanted, TqCriticalSectionRecursion recursion) {
  noLock = noLockWanted;
  recursive = recursion == CS_RECURSIVE ? 1 : 0;
  if (noLock != 0) {
    // No mutex exists; keep the bytes defined all the same.
    memset(&mutex, 0, sizeof mutex);
    return;
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_DEFAULT);
  int rc = pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  assert(rc == 0 && "mutex could not be created");
  (void)rc;
}

TqCriticalSection::~TqCriticalSection() {
  if (noLock != 0) return;
  // A recursive section may be destroyed by the thread that still holds it
  // once; let that hold go so the mutex can be destroyed.  When nobody holds
  // it the unlock is refused harmlessly (EPERM).
  if (recursive) pthread_mutex_unlock(&mutex);
  pthread_mutex_destroy(&mutex);
}

void TqCriticalSection::enter() {
  if (noLock != 0) return;
  int rc = pthread_mutex_lock(&mutex);
  assert(rc == 0 && "critical section could not be entered");
  (void)rc;
}

void TqCriticalSection::exit() {
  if (noLock != 0) return;
  int rc = pthread_mutex_unlock(&mutex);
  assert(rc == 0 && "critical section left by a thread that does not hold it");
  (void)rc;
}
