// The per-task table: process-wide pointer slots.  It is plain
// zero-initialised storage, filled in before any constructor runs, so code
// running in static construction of any file can use it.
#include <assert.h>

#include "runtime/mds.h"

void* MDS_PER_TASK_GLOBALS[PERTASK_SLOT_COUNT];

// Slots are read and written as single atomic steps: the head of the
// thread-record chain is published here by one thread and read without a
// lock by the others, so a record's initialisation must be visible before
// its address is.
void* mdsGetPerTaskData(PerTaskData slot) {
  assert(slot >= 0 && slot < PERTASK_SLOT_COUNT && "no such per-task slot");
  return __atomic_load_n(&MDS_PER_TASK_GLOBALS[slot], __ATOMIC_ACQUIRE);
}

void mdsSetPerTaskData(PerTaskData slot, void* value) {
  assert(slot >= 0 && slot < PERTASK_SLOT_COUNT && "no such per-task slot");
  __atomic_store_n(&MDS_PER_TASK_GLOBALS[slot], value, __ATOMIC_RELEASE);
}

void** mdsGetPerTaskDataAddress(PerTaskData slot) {
  assert(slot >= 0 && slot < PERTASK_SLOT_COUNT && "no such per-task slot");
  return &MDS_PER_TASK_GLOBALS[slot];
}

int mdsPerTaskInit() { return 1; }

void mdsPerTaskTerm() {}

int mdsIsTaskInit() { return 1; }
