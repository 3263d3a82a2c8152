// The process-wide install directory, from which the catalogs are found.
#include <errno.h>

#include <atomic>
#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "runtime/but.h"
#include "text/tqdbcs.h"

unsigned char InstallDirLocation[kInstallDirBufSize];

namespace {

// Constant-initialised, so a lookup installed by any code, however early,
// is never overwritten by this file's own initialisation.
std::atomic<TqProfileLookupFn> gPlainLookup{nullptr};
std::atomic<TqProfileLookupFn> gPrivateLookup{nullptr};

}  // namespace

TqProfileLookups bosSetProfileLookups(TqProfileLookups lookups) {
  TqProfileLookups before;
  before.plain = gPlainLookup.exchange(lookups.plain, std::memory_order_acq_rel);
  before.priv = gPrivateLookup.exchange(lookups.priv, std::memory_order_acq_rel);
  return before;
}

int bosSetInstallDir(unsigned char* dir) {
  TqCriticalSectionHold hold(CritOpen);
  TqProfileLookupFn plainLookup = gPlainLookup.load(std::memory_order_acquire);
  TqProfileLookupFn privateLookup = gPrivateLookup.load(std::memory_order_acquire);
  const unsigned char* source = dir;
  if (source == nullptr) source = bosGetEnv(tqText("ZQ_INSTALLDIR"));
  if (source != nullptr) {
    // Refuse rather than cut: a cut directory is another directory.
    if (std::strlen(tqCStr(source)) >= kInstallDirBufSize) {
      bosMapError(ENAMETOOLONG, source);
      return 1;
    }
    std::memmove(InstallDirLocation, source, std::strlen(tqCStr(source)) + 1);
  } else {
    InstallDirLocation[0] = '\0';
    if (plainLookup != nullptr) {
      plainLookup(tqText("ODBC"), tqText("InstallDir"), tqText(""), InstallDirLocation,
                  kInstallDirBufSize, tqText(".odbc.ini"));
    }
  }
  if (dir == nullptr && InstallDirLocation[0] == '\0' && privateLookup != nullptr) {
    privateLookup(tqText("ODBC"), tqText("InstallDir"), tqText(""), InstallDirLocation,
                  kInstallDirBufSize, tqText(".odbcinst.ini"));
  }
  InstallDirLocation[kInstallDirBufSize - 1] = '\0';  // whatever a lookup left

  // Trailing white space goes, then one trailing "/"; a directory of blanks
  // only, or of just "/", ends up empty.  Only the one-byte blanks count,
  // whatever the locale: a name that ends in a wider space keeps it.
  std::size_t len = std::strlen(tqCStr(InstallDirLocation));
  while (len > 0 && tqIsAsciiSpace(InstallDirLocation[len - 1])) InstallDirLocation[--len] = '\0';
  if (len > 0 && InstallDirLocation[len - 1] == '/') InstallDirLocation[--len] = '\0';
  return len == 0 ? 1 : 0;
}
