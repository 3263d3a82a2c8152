// The POSIX unnamed semaphore that a TqSemaphore embeds: process-shared,
// count 1, so it serves as a lock that any thread may release.
#include <assert.h>

#include "runtime/tqsemaph.h"

TqPosixSemaphore::TqPosixSemaphore() {
  int rc = sem_init(&sem, 1, 1);
  assert(rc == 0 && "semaphore could not be created");
  (void)rc;
}

TqPosixSemaphore::~TqPosixSemaphore() { sem_destroy(&sem); }
