// Fault sweeps: run an operation with the Nth allocation (or system call)
// failing, for n = 1, 2, ... until a run no longer reaches its fault point,
// once with a single failure and once with every later one failing too, and
// check after each try what the operation promises when it fails.
//
//   unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
//     brand b(tqText(""));                                    // made without faults
//     int rc = t.run([&] { return b.setFileList(tqText("a, b"), tqText(".so")); });
//     if (!t.faulted()) {                                 // the clean run ends the sweep
//       EXPECT_EQ(1, rc);
//       return;
//     }
//     EXPECT_EQ(0, rc);                                   // failed, and said why
//     EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
//   });
//
// Each try gets a fresh error list bound to the thread before the body runs
// and destroyed after it, so a record left over from one try never passes
// for the next one's.  Only what the body hands to run() runs with the fault
// armed; what it builds before and checks after runs without faults.  The
// failure messages name the fault point.  Run under the sanitizer build, a
// leak on any failure path shows too.
#ifndef TQ_TESTS_SUPPORT_FAULTSIM_H
#define TQ_TESTS_SUPPORT_FAULTSIM_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace tqtest {

// A sweep that has not ended after this many fault points is taken for an
// operation that never stops failing (say, one retrying forever), and fails.
constexpr unsigned long kFaultSweepCap = 1000;

// How a sweep reaches its seam.
struct FaultSeam {
  std::string what;  // the failing request, for messages: "allocation", ...
  std::function<void(unsigned long n, bool persistent)> arm;
  std::function<unsigned long()> failedCount;        // failures since arm
  std::function<void()> disarm;
};

// One try of a sweep, handed to the body.
class FaultTry {
 public:
  FaultTry(const FaultSeam& seam, unsigned long n, bool persistent, ErrorListScope& errors)
      : seam_(seam), n_(n), persistent_(persistent), errors_(errors) {}
  FaultTry(const FaultTry&) = delete;
  FaultTry& operator=(const FaultTry&) = delete;

  // The fault point: the Nth allocation (call) after arming fails, and with
  // persistent() every later one too.
  unsigned long n() const { return n_; }
  bool persistent() const { return persistent_; }
  // The try's own error list, bound to the thread.
  ErrorListScope& errors() const { return errors_; }

  // Runs OP with the fault armed and answers what OP answers.  A body calls
  // it exactly once.
  template <typename Op>
  decltype(auto) run(Op&& op) {
    ++runs_;
    seam_.arm(n_, persistent_);
    if constexpr (std::is_void_v<std::invoke_result_t<Op>>) {
      std::forward<Op>(op)();
      settle();
    } else {
      std::invoke_result_t<Op> result = std::forward<Op>(op)();
      settle();
      return result;
    }
  }

  // After run(): how many allocations (calls) were made to fail; 0 when the
  // operation finished before its fault point, which ends the sweep.
  unsigned long failedCount() const { return failed_; }
  bool faulted() const { return failed_ != 0; }
  unsigned long runs() const { return runs_; }

 private:
  void settle() {
    failed_ = seam_.failedCount();
    seam_.disarm();
  }

  const FaultSeam& seam_;
  unsigned long n_;
  bool persistent_;
  ErrorListScope& errors_;
  unsigned long failed_ = 0;
  unsigned long runs_ = 0;
};

// Calls BODY for n = 1, 2, ..., first with a single failure, then with every
// failure from the Nth on, each pass until a try makes fewer than N
// requests.  Answers the number of fault points the single-failure pass
// found (the requests of its clean run).  The second pass may find fewer:
// what earlier tries left behind for the whole process (a loaded profile
// cache, a thread record kept for reuse) spares later tries some requests.
// In a build without the seams, nothing can fail: the sweep marks the test
// skipped and answers 0 without calling BODY.
inline unsigned long sweepFaults(const FaultSeam& seam,
                                 const std::function<void(FaultTry&)>& body,
                                 unsigned long cap = kFaultSweepCap) {
  unsigned long points = 0;
  if (!kRamFaultSeam || !kBosSysFaultSeam) {
    // The skip is the test's; the lambda only lets it return from here.
    [] { TQ_NEED_FAULT_SEAMS(); }();
    return 0;
  }
  for (bool persistent : {false, true}) {
    for (unsigned long n = 1;; ++n) {
      if (n > cap) {
        ADD_FAILURE() << "still failing at " << seam.what << " " << cap
                      << (persistent ? " (persistent)" : " (transient)")
                      << ": the operation never completes";
        return points;
      }
      SCOPED_TRACE(testing::Message() << seam.what << " " << n << " fails"
                                      << (persistent ? ", and every later one" : " once"));
      ErrorListScope errors;
      FaultTry t(seam, n, persistent, errors);
      body(t);
      if (t.runs() != 1) {
        ADD_FAILURE() << "the body ran its operation " << t.runs() << " times, not once";
        return points;
      }
      if (!t.faulted()) {
        if (!persistent) points = n - 1;
        break;
      }
    }
  }
  return points;
}

// The allocation seam of runtime/ram.h.
inline unsigned long sweepAllocationFaults(const std::function<void(FaultTry&)>& body,
                                           unsigned long cap = kFaultSweepCap) {
  static const FaultSeam seam = {
      "allocation",
      [](unsigned long n, bool persistent) { ramFailNthAllocation(n, persistent); },
      [] { return ramFailedAllocations(); },
      [] { ramFailNthAllocation(0); }};
  return sweepFaults(seam, body, cap);
}

// The system-call seam of platform/bossys.h: calls of kind CALL (TQ_SYS_ANY:
// any) fail with ERR.  Arming and disarming reset the seam (counters, hooks
// and table) as bosSysReset does.
inline unsigned long sweepSysCallFaults(TqSysCall call, int err,
                                        const std::function<void(FaultTry&)>& body,
                                        unsigned long cap = kFaultSweepCap) {
  FaultSeam seam = {
      call == TQ_SYS_ANY ? std::string("system call")
                         : "system call of kind " + std::to_string(static_cast<int>(call)),
      [call, err](unsigned long n, bool persistent) {
        bosSysReset();
        bosSysFailNth(call, n, err, persistent);
      },
      [] { return bosSysFailedCount(); },
      [] { bosSysReset(); }};
  return sweepFaults(seam, body, cap);
}

}  // namespace tqtest

#endif
