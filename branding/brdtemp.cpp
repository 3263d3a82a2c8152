/*
 * Implements BrdTempFile: create makes a unique file and registers it with the signal handler,
 * keep closes and renames it, and discard closes, deletes and unregisters it; moves hand the
 * descriptor, path and slot over together.
 */
#include "branding/brdtemp.h"

#include <cassert>
#include <cerrno>

#include "branding/brdsignal.h"
#include "platform/bossys.h"
#include "runtime/but.h"

BrdTempFile::BrdTempFile(BrdTempFile&& other) noexcept { takeFrom(other); }

BrdTempFile& BrdTempFile::operator=(BrdTempFile&& other) noexcept {
  if (this != &other) {
    // Discarding first removes the file this object held, which would otherwise be lost once
    // takeFrom overwrites its fields.
    discard();
    takeFrom(other);
  }
  return *this;
}

void BrdTempFile::takeFrom(BrdTempFile& other) {
  fd_ = other.fd_;
  slot_ = other.slot_;
  BUTSTCPY(path_, other.path_);
  // Emptied so that OTHER's destructor or discard closes and removes nothing.
  other.fd_ = -1;
  other.slot_ = -1;
  other.path_[0] = '\0';
}

int BrdTempFile::create(const unsigned char* dir) {
  discard();
  // Signals wait until the file is both created and registered, so none can leave it unknown to
  // the handler.
  BrdSignalHold noSignalBetween;
  if (bosFileCreateUnique(path_, sizeof path_, dir, tqText(".zqbrd"), &fd_) != 0) {
    path_[0] = '\0';
    fd_ = -1;
    return 1;
  }
  slot_ = brdTempHold(path_);
  return 0;
}

int BrdTempFile::keep(const unsigned char* finalPath) {
  assert(held() && "a file is kept only while it is held");
  int fd = fd_;
  // Cleared before closing: even a failed close leaves the file held with fd -1, for discard to
  // remove.
  fd_ = -1;
  if (bosFileClose(fd) != 0) return 1;
  if (bosSysRename(tqCStr(path_), tqCStr(finalPath)) != 0) {
    bosMapError(static_cast<unsigned int>(errno), finalPath);
    return 1;
  }
  path_[0] = '\0';
  // Released only after the rename, so the handler removes no file that later takes the temporary
  // path.
  brdTempRelease(slot_);
  slot_ = -1;
  return 0;
}

void BrdTempFile::discard() {
  if (fd_ >= 0) bosFileClose(fd_);
  fd_ = -1;
  if (path_[0] != '\0') bosFileDelete(path_);
  path_[0] = '\0';
  brdTempRelease(slot_);
  slot_ = -1;
}
