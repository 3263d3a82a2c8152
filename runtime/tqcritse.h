// Critical sections: a POSIX mutex behind a no-lock switch.  The process-wide
// locks are reached through accessor functions that build them on first use
// (and, by a static object in their file, before main), so a static
// constructor in any other file that takes a lock finds it built.
//
// Lock order of the whole library (take a lock only while holding locks of
// lower rank):
//   1. the open lock (install directory, catalog open/close)
//   2. the guard of the profile cache list
//   3. the guard of one cached profile file
//   4. the catalog lock (lookups; an error recorded with a catalog text can
//      take it under any of the above)
// The thread-registration lock is always taken alone, and so is the lock of
// the copy workers' queue (branding/brdworkers.h): held for one push or pop
// of a task, with no other lock taken under it and none held when it is
// taken.
#ifndef TQ_RUNTIME_TQCRITSE_H
#define TQ_RUNTIME_TQCRITSE_H

#include <pthread.h>

#include "objects/tqobject.h"
#include "runtime/tqhold.h"

enum TqCriticalSectionRecursion { CS_RECURSIVE = 0, CS_NON_RECURSIVE = 2 };

class TqCriticalSection : public TqObject {
 public:
  explicit TqCriticalSection(unsigned int noLock = 0,
                             TqCriticalSectionRecursion recursion = CS_NON_RECURSIVE) {
    init(noLock, recursion);
  }
  ~TqCriticalSection() override;

  // Stores NOLOCK and whether RECURSION is CS_RECURSIVE; without NOLOCK
  // creates the mutex, recursive for CS_RECURSIVE and plain otherwise.
  void init(unsigned int noLock, TqCriticalSectionRecursion recursion);
  void enter();
  void exit();

  unsigned int noLock;
  unsigned int recursive;
  pthread_mutex_t mutex;
};

// Holds a section for the life of a scope.
using TqCriticalSectionHold = TqHold<TqCriticalSection>;

#endif
