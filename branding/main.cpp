// zqbrd26: writes branded copies of an installed ODBC driver set.
#include "branding/brand.h"

#if TQ_FAULT_SEAMS
#include <cstdio>
#include <cstdlib>

#include "runtime/ram.h"

namespace {

const char kAllocationFault[] = "TQ_FAULT_ALLOC_AT";

// In a build with fault seams, TQ_FAULT_ALLOC_AT=N makes the Nth
// allocation of the run fail, so that tests of the real program can reach
// the failure paths that only an exhausted heap takes.
void armAllocationFault() {
  const char* value = std::getenv(kAllocationFault);
  if (value == nullptr) return;
  unsigned long n = std::strtoul(value, nullptr, 10);
  if (n > 0) ramFailNthAllocation(n);
}

// Tells such a test, on standard error, that the run made fewer than N
// allocations, so that it knows when to stop.
void reportUnreachedFault() {
  if (std::getenv(kAllocationFault) == nullptr || ramFailedAllocations() != 0) return;
  std::fputs("zqbrd26: allocation fault not reached\n", stderr);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if TQ_FAULT_SEAMS
  armAllocationFault();
  int status = brdRun(argc, argv);
  reportUnreachedFault();
  return status;
#else
  return brdRun(argc, argv);
#endif
}
