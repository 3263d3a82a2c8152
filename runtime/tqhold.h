// Holds a lock for the life of a scope, so that every early return of the
// scope gives it back.  LOCK is anything with enter() and exit(): a critical
// section (TqCriticalSectionHold) or a semaphore (TqSemaphoreHold).
#ifndef TQ_RUNTIME_TQHOLD_H
#define TQ_RUNTIME_TQHOLD_H

template <typename Lock>
class TqHold {
 public:
  explicit TqHold(Lock& lock) : lock_(lock) { lock_.enter(); }
  ~TqHold() { lock_.exit(); }
  TqHold(const TqHold&) = delete;
  TqHold& operator=(const TqHold&) = delete;

 private:
  Lock& lock_;
};

#endif
