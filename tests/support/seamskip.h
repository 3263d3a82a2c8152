// Tests that arm a fault through the allocation or system-call seam check
// nothing in a build without the seams (TQ_FAULT_SEAMS off, as in Release):
// the entry points are there, so such tests compile, but no fault happens.
// They start with TQ_NEED_FAULT_SEAMS() and are reported as skipped there.
#ifndef TQ_TESTS_SUPPORT_SEAMSKIP_H
#define TQ_TESTS_SUPPORT_SEAMSKIP_H

#include <gtest/gtest.h>

#include "runtime/ram.h"

// One build option switches both seams, so the allocation seam's answer
// stands for the system-call seam's too.
#define TQ_NEED_FAULT_SEAMS()                                                 \
  if (!kRamFaultSeam)                                                         \
  GTEST_SKIP() << "built without the fault seams (TQ_FAULT_SEAMS=OFF): the " \
                  "fault this test arms would never happen"

#endif
