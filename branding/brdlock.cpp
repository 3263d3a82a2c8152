#include "branding/brdlock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/bossys.h"
#include "runtime/but.h"

BrdDirLock::Result BrdDirLock::take(const unsigned char* dir) {
  if (fd_ >= 0) return kTaken;
  // A directory that can be written but not listed cannot be opened: the
  // run may still brand in it, unlocked, as on a file system without locks.
  int fd = bosSysOpen(tqCStr(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return kNotHeld;
  // A lock on the directory itself, not on a file in it: nothing is left
  // behind by a run that is killed, and the system lets it go with the
  // process.
  if (bosSysFlock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    return kTaken;
  }
  int err = errno;
  bosSysClose(fd);
  return err == EWOULDBLOCK ? kBusy : kNotHeld;
}

void BrdDirLock::release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the lock releases it.
  bosSysClose(fd_);
  fd_ = -1;
}
