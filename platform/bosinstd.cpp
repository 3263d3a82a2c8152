// The process-wide install directory, from which the catalogs are found.
#include <errno.h>

#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"

unsigned char InstallDirLocation[kInstallDirBufSize];

namespace {

TqProfileLookupFn gPlainLookup = nullptr;
TqProfileLookupFn gPrivateLookup = nullptr;

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void bosSetProfileLookups(TqProfileLookupFn plain, TqProfileLookupFn priv) {
  gPlainLookup = plain;
  gPrivateLookup = priv;
}

int bosSetInstallDir(unsigned char* dir) {
  TqCriticalSectionHold hold(CritOpen);
  const unsigned char* source = dir;
  if (source == nullptr) source = bosGetEnv(bosU("ZQ_INSTALLDIR"));
  if (source != nullptr) {
    // Refuse rather than cut: a cut directory is another directory.
    if (std::strlen(bosC(source)) >= kInstallDirBufSize) {
      bosMapError(ENAMETOOLONG, source);
      return 1;
    }
    std::memmove(InstallDirLocation, source, std::strlen(bosC(source)) + 1);
  } else {
    InstallDirLocation[0] = '\0';
    if (gPlainLookup != nullptr) {
      gPlainLookup(bosU("ODBC"), bosU("InstallDir"), bosU(""), InstallDirLocation,
                   kInstallDirBufSize, bosU(".odbc.ini"));
    }
  }
  if (dir == nullptr && InstallDirLocation[0] == '\0' && gPrivateLookup != nullptr) {
    gPrivateLookup(bosU("ODBC"), bosU("InstallDir"), bosU(""), InstallDirLocation,
                   kInstallDirBufSize, bosU(".odbcinst.ini"));
  }
  InstallDirLocation[kInstallDirBufSize - 1] = '\0';  // whatever a lookup left

  // Trailing white space goes, then one trailing "/"; a directory of blanks
  // only, or of just "/", ends up empty.
  std::size_t len = std::strlen(bosC(InstallDirLocation));
  while (len > 0 && isBlank(InstallDirLocation[len - 1])) InstallDirLocation[--len] = '\0';
  if (len > 0 && InstallDirLocation[len - 1] == '/') InstallDirLocation[--len] = '\0';
  return len == 0 ? 1 : 0;
}
