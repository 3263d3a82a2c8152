// Semaphores of count 1 used as the locks of objects that embed them (each
// cached profile file and the list of them).
#ifndef TQ_RUNTIME_TQSEMAPH_H
#define TQ_RUNTIME_TQSEMAPH_H

#include <semaphore.h>

#include "objects/tqobject.h"
#include "runtime/tqhold.h"

class TqPosixSemaphore : public TqObject {
 public:
  TqPosixSemaphore();
  ~TqPosixSemaphore() override;
  sem_t sem;
};

class TqSemaphore : public TqObject {
 public:
  // Process-shared, count 1.  HANDLE is remembered only when it is given and
  // PREVIOUSSTATE is the destroyed state 2; it then receives 2 when this
  // semaphore is destroyed.
  TqSemaphore(TqSemaphore** handle = nullptr, TqSemaphore* previousState = nullptr);
  ~TqSemaphore() override;

  // Waits until obtained, resuming interrupted waits.
  void enter();
  void exit();

  TqPosixSemaphore posix;
  TqSemaphore** handle;
};

// Holds a semaphore for the life of a scope.
using TqSemaphoreHold = TqHold<TqSemaphore>;

// Handle variables hold 0 (not created), 1 (being created), 2 (destroyed) or
// the semaphore's address.
#define TQ_SEM_HANDLE_NONE (reinterpret_cast<TqSemaphore*>(0))
#define TQ_SEM_HANDLE_CREATING (reinterpret_cast<TqSemaphore*>(1))
#define TQ_SEM_HANDLE_DESTROYED (reinterpret_cast<TqSemaphore*>(2))

// Enter a semaphore reached through a handle variable, creating it when the
// handle holds 0 or 2; exit posts it when the handle holds a semaphore.
void tqSemaphoreEnter(TqSemaphore** handle);
void tqSemaphoreExit(TqSemaphore** handle);

#endif
