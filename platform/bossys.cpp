#include "platform/bossys.h"

#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>

// The calls themselves, under one name each; open, fcntl and getrandom are
// wrapped to give them fixed argument lists.
namespace sysdirect {
inline int open(const char* p, int f, mode_t m) { return ::open(p, f, m); }
inline int fcntl(int fd, int cmd, struct flock* l) { return ::fcntl(fd, cmd, l); }
inline ssize_t getrandom(void* b, size_t n) { return ::getrandom(b, n, 0); }
using ::access;
using ::chmod;
using ::close;
using ::fchmod;
using ::fstat;
using ::fsync;
using ::futimens;
using ::getcwd;
using ::getgid;
using ::getuid;
using ::link;
using ::lseek;
using ::lstat;
using ::mkdir;
using ::read;
using ::rename;
using ::stat;
using ::unlink;
using ::utime;
using ::write;
}  // namespace sysdirect

#if TQ_FAULT_SEAMS

namespace {

using namespace sysdirect;
const TqSysTable kDefaultTable = {
    sysdirect::open,   close,  read,   write,  lseek,  fstat,  sysdirect::stat, lstat,
    chmod,  fchmod, utime,  futimens, link,  unlink, rename, sysdirect::fcntl,
    getcwd, fsync,  mkdir,  access, sysdirect::getrandom, getuid, getgid};

TqSysTable gTable = kDefaultTable;

// Hook state.  Tests drive it from one thread; the counters are plain.
struct FaultState {
  TqSysCall failCall = TQ_SYS_ANY;
  unsigned long failAt = 0;  // 0: disarmed
  unsigned long failSeen = 0;
  int failErr = 0;
  bool failPersistent = false;
  TqSysCall shortCall = TQ_SYS_READ;
  unsigned long shortAt = 0;
  unsigned long shortSeen = 0;
  size_t shortBytes = 0;
  unsigned long calls[TQ_SYS_COUNT + 1] = {};
  unsigned long failed = 0;
};
FaultState gFault;

// Counts the call and answers true when the hook makes it fail (errno set).
bool faultHere(TqSysCall call) {
  ++gFault.calls[call];
  ++gFault.calls[TQ_SYS_ANY];
  if (gFault.failAt == 0) return false;
  if (gFault.failCall != TQ_SYS_ANY && gFault.failCall != call) return false;
  ++gFault.failSeen;
  bool fail = gFault.failSeen == gFault.failAt ||
              (gFault.failPersistent && gFault.failSeen > gFault.failAt);
  if (!fail) return false;
  ++gFault.failed;
  errno = gFault.failErr;
  return true;
}

// The length a read or write may transfer under the short-transfer hook.
size_t transferLength(TqSysCall call, size_t len) {
  if (gFault.shortAt == 0 || gFault.shortCall != call) return len;
  if (++gFault.shortSeen != gFault.shortAt) return len;
  return len < gFault.shortBytes ? len : gFault.shortBytes;
}

}  // namespace

TqSysTable& bosSysTable() { return gTable; }

void bosSysFailNth(TqSysCall call, unsigned long n, int err, bool persistent) {
  gFault.failCall = call;
  gFault.failAt = n;
  gFault.failSeen = 0;
  gFault.failErr = err;
  gFault.failPersistent = persistent;
}

void bosSysShortTransfer(TqSysCall call, unsigned long n, size_t bytes) {
  gFault.shortCall = call;
  gFault.shortAt = n;
  gFault.shortSeen = 0;
  gFault.shortBytes = bytes;
}

unsigned long bosSysCallCount(TqSysCall call) { return gFault.calls[call]; }
unsigned long bosSysFailedCount() { return gFault.failed; }

void bosSysReset() {
  gFault = FaultState();
  gTable = kDefaultTable;
}

#define TQ_SYS(member) gTable.member
#define TQ_FAULT(call, failValue) \
  if (faultHere(call)) return failValue
#define TQ_LEN(call, len) transferLength(call, len)

#else

#define TQ_SYS(member) sysdirect::member
#define TQ_FAULT(call, failValue) (void)0
#define TQ_LEN(call, len) (len)

#endif

// Each retrying wrapper has the same shape: the fault check sits inside the
// loop, so an injected EINTR is retried exactly as a real one.
#define TQ_RETRY(type, call, failValue, expr) \
  type r;                                      \
  do {                                         \
    if (faultHere_(call)) {                    \
      r = failValue;                           \
      continue;                                \
    }                                          \
    r = expr;                                  \
  } while (r == failValue && errno == EINTR);  \
  return r

#if TQ_FAULT_SEAMS
#define faultHere_(call) faultHere(call)
#else
#define faultHere_(call) false
#endif

int bosSysOpen(const char* path, int flags, mode_t mode) {
  TQ_RETRY(int, TQ_SYS_OPEN, -1, TQ_SYS(open)(path, flags, mode));
}

int bosSysClose(int fd) {
  TQ_FAULT(TQ_SYS_CLOSE, -1);
  return TQ_SYS(close)(fd);
}

ssize_t bosSysRead(int fd, void* buf, size_t len) {
  TQ_RETRY(ssize_t, TQ_SYS_READ, -1, TQ_SYS(read)(fd, buf, TQ_LEN(TQ_SYS_READ, len)));
}

ssize_t bosSysWrite(int fd, const void* buf, size_t len) {
  TQ_RETRY(ssize_t, TQ_SYS_WRITE, -1, TQ_SYS(write)(fd, buf, TQ_LEN(TQ_SYS_WRITE, len)));
}

off_t bosSysLseek(int fd, off_t offset, int whence) {
  TQ_RETRY(off_t, TQ_SYS_LSEEK, -1, TQ_SYS(lseek)(fd, offset, whence));
}

int bosSysFstat(int fd, struct stat* st) { TQ_RETRY(int, TQ_SYS_FSTAT, -1, TQ_SYS(fstat)(fd, st)); }

int bosSysStat(const char* path, struct stat* st) {
  TQ_RETRY(int, TQ_SYS_STAT, -1, TQ_SYS(stat)(path, st));
}

int bosSysLstat(const char* path, struct stat* st) {
  TQ_RETRY(int, TQ_SYS_LSTAT, -1, TQ_SYS(lstat)(path, st));
}

int bosSysChmod(const char* path, mode_t mode) {
  TQ_RETRY(int, TQ_SYS_CHMOD, -1, TQ_SYS(chmod)(path, mode));
}

int bosSysFchmod(int fd, mode_t mode) { TQ_RETRY(int, TQ_SYS_FCHMOD, -1, TQ_SYS(fchmod)(fd, mode)); }

int bosSysUtime(const char* path, const struct utimbuf* times) {
  TQ_RETRY(int, TQ_SYS_UTIME, -1, TQ_SYS(utime)(path, times));
}

int bosSysFutimens(int fd, const struct timespec times[2]) {
  TQ_RETRY(int, TQ_SYS_FUTIMENS, -1, TQ_SYS(futimens)(fd, times));
}

int bosSysLink(const char* from, const char* to) {
  TQ_RETRY(int, TQ_SYS_LINK, -1, TQ_SYS(link)(from, to));
}

int bosSysUnlink(const char* path) { TQ_RETRY(int, TQ_SYS_UNLINK, -1, TQ_SYS(unlink)(path)); }

int bosSysRename(const char* from, const char* to) {
  TQ_RETRY(int, TQ_SYS_RENAME, -1, TQ_SYS(rename)(from, to));
}

int bosSysFcntl(int fd, int cmd, struct flock* lock) {
  TQ_RETRY(int, TQ_SYS_FCNTL, -1, TQ_SYS(fcntl)(fd, cmd, lock));
}

char* bosSysGetcwd(char* buf, size_t size) {
  TQ_RETRY(char*, TQ_SYS_GETCWD, nullptr, TQ_SYS(getcwd)(buf, size));
}

int bosSysFsync(int fd) { TQ_RETRY(int, TQ_SYS_FSYNC, -1, TQ_SYS(fsync)(fd)); }

int bosSysMkdir(const char* path, mode_t mode) {
  TQ_RETRY(int, TQ_SYS_MKDIR, -1, TQ_SYS(mkdir)(path, mode));
}

int bosSysAccess(const char* path, int how) {
  TQ_RETRY(int, TQ_SYS_ACCESS, -1, TQ_SYS(access)(path, how));
}

ssize_t bosSysGetRandom(void* buf, size_t len) {
  TQ_RETRY(ssize_t, TQ_SYS_GETRANDOM, -1, TQ_SYS(getrandom)(buf, len));
}

uid_t bosSysGetuid() { return TQ_SYS(getuid)(); }
gid_t bosSysGetgid() { return TQ_SYS(getgid)(); }
