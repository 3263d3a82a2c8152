#include "platform/bossys.h"

#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if TQ_FAULT_SEAMS
#include <signal.h>

#include <atomic>
#endif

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

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Hook state.  A test arms the hook from one thread, but the library may
// make system calls from several threads meanwhile (a cache loaded by one,
// a lock placed by another), so every field is atomic.  Relaxed order is
// enough: each field is a counter or a setting read on its own, and a test
// arms the hook before it starts the threads that reach it.
struct FaultState {
  std::atomic<int> failCall{TQ_SYS_ANY};
  std::atomic<unsigned long> failAt{0};  // 0: disarmed
  std::atomic<unsigned long> failSeen{0};
  std::atomic<int> failErr{0};
  std::atomic<bool> failPersistent{false};
  std::atomic<int> shortCall{TQ_SYS_READ};
  std::atomic<unsigned long> shortAt{0};
  std::atomic<unsigned long> shortSeen{0};
  std::atomic<size_t> shortBytes{0};
  std::atomic<unsigned long> calls[TQ_SYS_COUNT + 1] = {};
  std::atomic<unsigned long> failed{0};

  void clear() {
    failCall.store(TQ_SYS_ANY, kRelaxed);
    failAt.store(0, kRelaxed);
    failSeen.store(0, kRelaxed);
    failErr.store(0, kRelaxed);
    failPersistent.store(false, kRelaxed);
    shortCall.store(TQ_SYS_READ, kRelaxed);
    shortAt.store(0, kRelaxed);
    shortSeen.store(0, kRelaxed);
    shortBytes.store(0, kRelaxed);
    for (std::atomic<unsigned long>& c : calls) c.store(0, kRelaxed);
    failed.store(0, kRelaxed);
  }
};
FaultState gFault;

// Crash tests run the real program and need it to die at a chosen system
// call: TQ_FAULT_KILL_AT=N raises SIGKILL just before the Nth call through
// the seam (of any kind, counted from the start of the process; never
// reset).  Read once, on the first call.
unsigned long killAtFromEnvironment() {
  const char* value = std::getenv("TQ_FAULT_KILL_AT");
  if (value == nullptr || *value == '\0') return 0;
  char* end = nullptr;
  unsigned long n = std::strtoul(value, &end, 10);
  return *end == '\0' ? n : 0;
}
std::atomic<unsigned long> gKillSeen{0};

void killHere() {
  static const unsigned long killAt = killAtFromEnvironment();
  if (killAt == 0) return;
  if (gKillSeen.fetch_add(1, kRelaxed) + 1 == killAt) raise(SIGKILL);
}

// Counts the call and answers true when the hook makes it fail (errno set).
bool faultHere(TqSysCall call) {
  killHere();
  gFault.calls[call].fetch_add(1, kRelaxed);
  gFault.calls[TQ_SYS_ANY].fetch_add(1, kRelaxed);
  unsigned long at = gFault.failAt.load(kRelaxed);
  if (at == 0) return false;
  int only = gFault.failCall.load(kRelaxed);
  if (only != TQ_SYS_ANY && only != call) return false;
  unsigned long seen = gFault.failSeen.fetch_add(1, kRelaxed) + 1;
  bool fail = seen == at || (gFault.failPersistent.load(kRelaxed) && seen > at);
  if (!fail) return false;
  gFault.failed.fetch_add(1, kRelaxed);
  errno = gFault.failErr.load(kRelaxed);
  return true;
}

// The length a read or write may transfer under the short-transfer hook.
size_t transferLength(TqSysCall call, size_t len) {
  unsigned long at = gFault.shortAt.load(kRelaxed);
  if (at == 0 || gFault.shortCall.load(kRelaxed) != call) return len;
  if (gFault.shortSeen.fetch_add(1, kRelaxed) + 1 != at) return len;
  size_t bytes = gFault.shortBytes.load(kRelaxed);
  return len < bytes ? len : bytes;
}

}  // namespace

TqSysTable& bosSysTable() { return gTable; }

void bosSysFailNth(TqSysCall call, unsigned long n, int err, bool persistent) {
  // Disarm first, so that no call in another thread sees a half-set hook.
  gFault.failAt.store(0, kRelaxed);
  gFault.failCall.store(call, kRelaxed);
  gFault.failSeen.store(0, kRelaxed);
  gFault.failErr.store(err, kRelaxed);
  gFault.failPersistent.store(persistent, kRelaxed);
  gFault.failAt.store(n, kRelaxed);
}

void bosSysShortTransfer(TqSysCall call, unsigned long n, size_t bytes) {
  gFault.shortAt.store(0, kRelaxed);
  gFault.shortCall.store(call, kRelaxed);
  gFault.shortSeen.store(0, kRelaxed);
  gFault.shortBytes.store(bytes, kRelaxed);
  gFault.shortAt.store(n, kRelaxed);
}

unsigned long bosSysCallCount(TqSysCall call) { return gFault.calls[call].load(kRelaxed); }
unsigned long bosSysFailedCount() { return gFault.failed.load(kRelaxed); }

void bosSysReset() {
  gFault.clear();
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
