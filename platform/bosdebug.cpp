// The run-time trace switch.
#include <cstdio>

#include "platform/bos.h"
#include "runtime/but.h"
#include "runtime/mds.h"

TqRunTimeDebug::TqRunTimeDebug() : word(0) {
  // The environment is read through the platform layer, which may use the
  // per-task table; make sure it is ready even this early.
  if (mdsIsTaskInit() == 0) mdsPerTaskInit();
  const unsigned char* value = bosGetEnv(tqText("TQ_DEBUGGING"));
  if (value == nullptr) return;
  unsigned long bits = 0;
  if (std::sscanf(tqCStr(value), "%lx", &bits) == 1) word = bits;
}

TqRunTimeDebug& tqRunTimeDebug() {
  // Built on first use, so a static constructor of any file finds it ready;
  // trivially destructible, so it stays usable during exit too.
  static TqRunTimeDebug theSwitch;
  return theSwitch;
}

namespace {
// Reads TQ_DEBUGGING before main even when nothing consults the switch
// during static construction.
struct BuildTraceSwitch {
  BuildTraceSwitch() { (void)tqRunTimeDebug(); }
};
BuildTraceSwitch buildTraceSwitch;
}  // namespace
