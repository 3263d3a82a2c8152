// The platform's process-wide locks.  Each is a function-local static, built
// on first use so that a static constructor of another file that takes one
// finds it ready; the static object below builds both before main in any
// case.  They are destroyed at exit in the reverse order of construction,
// after main has given up the catalog.
#include "platform/bos.h"

TqCriticalSection& bosCritOpen() {
  static TqCriticalSection section(0, CS_NON_RECURSIVE);
  return section;
}

TqCriticalSection& bosCritCatalog() {
  static TqCriticalSection section(0, CS_NON_RECURSIVE);
  return section;
}

namespace {
struct BuildPlatformLocks {
  BuildPlatformLocks() {
    (void)bosCritOpen();
    (void)bosCritCatalog();
  }
};
BuildPlatformLocks buildPlatformLocks;
}  // namespace
