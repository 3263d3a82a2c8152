#include "platform/bossys.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // rename
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The calls themselves, under one name each; open, fcntl and getrandom are
// wrapped to give them fixed argument lists.
namespace sysdirect {
inline int open(const char* p, int f, mode_t m) { return ::open(p, f, m); }
inline int fcntl(int fd, int cmd, struct flock* l) { return ::fcntl(fd, cmd, l); }
inline ssize_t getrandom(void* b, size_t n) { return ::getrandom(b, n, 0); }
inline int syncFileRange(int fd, off_t off, off_t n, unsigned int f) {
  return ::sync_file_range(fd, off, n, f);
}
using ::access;
using ::chmod;
using ::close;
using ::closedir;
using ::fchmod;
using ::fdatasync;
using ::flock;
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
using ::opendir;
using ::pread;
using ::pwrite;
using ::read;
using ::readdir;
using ::readlink;
using ::realpath;
using ::rename;
using ::stat;
using ::unlink;
using ::utime;
using ::write;
}  // namespace sysdirect

namespace {

// The table the wrappers call through.  Its entries are named, so adding a
// call cannot shift the others into the wrong slots.
const TqSysTable kSystemCalls = {
    .open = sysdirect::open,
    .close = sysdirect::close,
    .read = sysdirect::read,
    .write = sysdirect::write,
    .pread = sysdirect::pread,
    .pwrite = sysdirect::pwrite,
    .lseek = sysdirect::lseek,
    .fstat = sysdirect::fstat,
    .stat = sysdirect::stat,
    .lstat = sysdirect::lstat,
    .chmod = sysdirect::chmod,
    .fchmod = sysdirect::fchmod,
    .utime = sysdirect::utime,
    .futimens = sysdirect::futimens,
    .link = sysdirect::link,
    .unlink = sysdirect::unlink,
    .rename = sysdirect::rename,
    .fcntl = sysdirect::fcntl,
    .getcwd = sysdirect::getcwd,
    .fsync = sysdirect::fsync,
    .mkdir = sysdirect::mkdir,
    .access = sysdirect::access,
    .getrandom = sysdirect::getrandom,
    .fdatasync = sysdirect::fdatasync,
    .syncFileRange = sysdirect::syncFileRange,
    .flock = sysdirect::flock,
    .realpath = sysdirect::realpath,
    .opendir = sysdirect::opendir,
    .readdir = sysdirect::readdir,
    .closedir = sysdirect::closedir,
    .readlink = sysdirect::readlink,
    .getuid = sysdirect::getuid,
    .getgid = sysdirect::getgid,
};

TqSysTable gTable = kSystemCalls;

}  // namespace

TqSysTable& bosSysTable() { return gTable; }

// The fault hook.  Without the seam its entry points stay, inert, so that
// tests compile in every build.
#if TQ_FAULT_SEAMS

namespace {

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

// And TQ_FAULT_COUNT_TO=PATH has the process write the number of those
// calls to PATH when it exits, so that a crash test learns from one whole
// run how many kill points it has.  Written with the plain calls, which
// the count leaves out.
char gCountPath[4096];
void writeCallCount() {
  int fd = ::open(gCountPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lu\n", gKillSeen.load(kRelaxed));
  ssize_t written = ::write(fd, text, static_cast<size_t>(n));
  (void)written;
  ::close(fd);
}
bool countFromEnvironment() {
  const char* value = std::getenv("TQ_FAULT_COUNT_TO");
  if (value == nullptr || *value == '\0' || std::strlen(value) >= sizeof gCountPath) return false;
  std::strcpy(gCountPath, value);
  return std::atexit(writeCallCount) == 0;
}

void killHere() {
  static const unsigned long killAt = killAtFromEnvironment();
  static const bool counted = countFromEnvironment();
  if (killAt == 0 && !counted) return;
  if (gKillSeen.fetch_add(1, kRelaxed) + 1 == killAt) raise(SIGKILL);
}

// Whether flushes skip the disk (bosSysSkipFlushes); a program started
// with TQ_FAULT_NO_FLUSH=1 begins with them skipped.
bool flushesSkippedByEnvironment() {
  const char* value = std::getenv("TQ_FAULT_NO_FLUSH");
  return value != nullptr && std::strcmp(value, "1") == 0;
}
std::atomic<bool> gFlushesSkipped{flushesSkippedByEnvironment()};

bool flushesSkipped() { return gFlushesSkipped.load(kRelaxed); }

// Signal tests need the real program to receive a catchable signal at a
// known point: TQ_FAULT_SIGNAL_AT=SIG:CALL:N sends signal number SIG just
// before the Nth call of the kind CALL (its name as in the table, such as
// "write" or "fdatasync"), counted from the start of the process.  Read
// once, on the first call.
struct SignalAt {
  int sig = 0;
  int call = TQ_SYS_COUNT;
  unsigned long n = 0;
};
SignalAt signalAtFromEnvironment() {
  static const char* const kNames[TQ_SYS_COUNT] = {
      "open",     "close",   "read",      "write",     "lseek",           "fstat",
      "stat",     "lstat",   "chmod",     "fchmod",    "utime",           "futimens",
      "link",     "unlink",  "rename",    "fcntl",     "getcwd",          "fsync",
      "mkdir",    "access",  "getrandom", "fdatasync", "sync_file_range", "flock",
      "realpath", "opendir", "readdir",   "closedir",  "readlink"};
  SignalAt at;
  const char* value = std::getenv("TQ_FAULT_SIGNAL_AT");
  if (value == nullptr) return at;
  char* end = nullptr;
  long sig = std::strtol(value, &end, 10);
  if (*end != ':') return at;
  const char* name = end + 1;
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr) return at;
  for (int i = 0; i < TQ_SYS_COUNT; ++i) {
    if (std::strlen(kNames[i]) == static_cast<size_t>(colon - name) &&
        std::strncmp(kNames[i], name, static_cast<size_t>(colon - name)) == 0) {
      at.call = i;
    }
  }
  unsigned long n = std::strtoul(colon + 1, &end, 10);
  if (*end != '\0' || at.call == TQ_SYS_COUNT) return SignalAt();
  at.sig = static_cast<int>(sig);
  at.n = n;
  return at;
}
std::atomic<unsigned long> gSignalSeen{0};

void signalHere(TqSysCall call) {
  static const SignalAt at = signalAtFromEnvironment();
  if (at.n == 0 || at.call != call) return;
  // Sent to the process, as a signal from outside would be: whichever thread
  // makes the call, the thread that takes such signals handles it.
  if (gSignalSeen.fetch_add(1, kRelaxed) + 1 == at.n) kill(getpid(), at.sig);
}

// Counts the call and answers true when the hook makes it fail (errno set).
bool faultHere(TqSysCall call) {
  killHere();
  signalHere(call);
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

void bosSysSkipFlushes(bool skip) { gFlushesSkipped.store(skip, kRelaxed); }

unsigned long bosSysCallCount(TqSysCall call) { return gFault.calls[call].load(kRelaxed); }
unsigned long bosSysFailedCount() { return gFault.failed.load(kRelaxed); }

void bosSysReset() {
  gFault.clear();
  gTable = kSystemCalls;
}

#else

namespace {
bool faultHere(TqSysCall) { return false; }
bool flushesSkipped() { return false; }
size_t transferLength(TqSysCall, size_t len) { return len; }
}  // namespace

void bosSysFailNth(TqSysCall, unsigned long, int, bool) {}
void bosSysShortTransfer(TqSysCall, unsigned long, size_t) {}
void bosSysSkipFlushes(bool) {}
unsigned long bosSysCallCount(TqSysCall) { return 0; }
unsigned long bosSysFailedCount() { return 0; }
void bosSysReset() { gTable = kSystemCalls; }

#endif

namespace {

// What a call answers on failure: null for the one that answers a pointer
// (getcwd), -1 for all others.
template <typename Result>
constexpr Result failure() {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return -1;
  }
}

// Makes CALL, a call of kind KIND, and retries it while it is interrupted.
// The fault check sits inside the loop, so an injected EINTR is retried
// exactly as a real one.
template <typename Call>
auto retried(TqSysCall kind, Call call) -> decltype(call()) {
  using Result = decltype(call());
  Result r;
  do {
    r = faultHere(kind) ? failure<Result>() : call();
  } while (r == failure<Result>() && errno == EINTR);
  return r;
}

}  // namespace

int bosSysOpen(const char* path, int flags, mode_t mode) {
  return retried(TQ_SYS_OPEN, [&] { return gTable.open(path, flags, mode); });
}

// Not retried: after EINTR the descriptor may already be closed and its
// number handed to another thread's open.
int bosSysClose(int fd) {
  if (faultHere(TQ_SYS_CLOSE)) return -1;
  return gTable.close(fd);
}

ssize_t bosSysRead(int fd, void* buf, size_t len) {
  return retried(TQ_SYS_READ,
                 [&] { return gTable.read(fd, buf, transferLength(TQ_SYS_READ, len)); });
}

ssize_t bosSysWrite(int fd, const void* buf, size_t len) {
  return retried(TQ_SYS_WRITE,
                 [&] { return gTable.write(fd, buf, transferLength(TQ_SYS_WRITE, len)); });
}

ssize_t bosSysPread(int fd, void* buf, size_t len, off_t offset) {
  return retried(TQ_SYS_READ,
                 [&] { return gTable.pread(fd, buf, transferLength(TQ_SYS_READ, len), offset); });
}

ssize_t bosSysPwrite(int fd, const void* buf, size_t len, off_t offset) {
  return retried(TQ_SYS_WRITE,
                 [&] { return gTable.pwrite(fd, buf, transferLength(TQ_SYS_WRITE, len), offset); });
}

off_t bosSysLseek(int fd, off_t offset, int whence) {
  return retried(TQ_SYS_LSEEK, [&] { return gTable.lseek(fd, offset, whence); });
}

int bosSysFstat(int fd, struct stat* st) {
  return retried(TQ_SYS_FSTAT, [&] { return gTable.fstat(fd, st); });
}

int bosSysStat(const char* path, struct stat* st) {
  return retried(TQ_SYS_STAT, [&] { return gTable.stat(path, st); });
}

int bosSysLstat(const char* path, struct stat* st) {
  return retried(TQ_SYS_LSTAT, [&] { return gTable.lstat(path, st); });
}

int bosSysChmod(const char* path, mode_t mode) {
  return retried(TQ_SYS_CHMOD, [&] { return gTable.chmod(path, mode); });
}

int bosSysFchmod(int fd, mode_t mode) {
  return retried(TQ_SYS_FCHMOD, [&] { return gTable.fchmod(fd, mode); });
}

int bosSysUtime(const char* path, const struct utimbuf* times) {
  return retried(TQ_SYS_UTIME, [&] { return gTable.utime(path, times); });
}

int bosSysFutimens(int fd, const struct timespec times[2]) {
  return retried(TQ_SYS_FUTIMENS, [&] { return gTable.futimens(fd, times); });
}

int bosSysLink(const char* from, const char* to) {
  return retried(TQ_SYS_LINK, [&] { return gTable.link(from, to); });
}

int bosSysUnlink(const char* path) {
  return retried(TQ_SYS_UNLINK, [&] { return gTable.unlink(path); });
}

int bosSysRename(const char* from, const char* to) {
  return retried(TQ_SYS_RENAME, [&] { return gTable.rename(from, to); });
}

int bosSysFcntl(int fd, int cmd, struct flock* lock) {
  return retried(TQ_SYS_FCNTL, [&] { return gTable.fcntl(fd, cmd, lock); });
}

char* bosSysGetcwd(char* buf, size_t size) {
  return retried(TQ_SYS_GETCWD, [&] { return gTable.getcwd(buf, size); });
}

namespace {
// A flush skipped (bosSysSkipFlushes): fails only as the system's
// would for a descriptor that is not open.
int skippedFlush(int fd) { return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0; }
}  // namespace

int bosSysFsync(int fd) {
  return retried(TQ_SYS_FSYNC,
                 [&] { return flushesSkipped() ? skippedFlush(fd) : gTable.fsync(fd); });
}

int bosSysFdatasync(int fd) {
  return retried(TQ_SYS_FDATASYNC,
                 [&] { return flushesSkipped() ? skippedFlush(fd) : gTable.fdatasync(fd); });
}

int bosSysSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  return retried(TQ_SYS_SYNC_FILE_RANGE, [&] {
    return flushesSkipped() ? skippedFlush(fd) : gTable.syncFileRange(fd, offset, count, flags);
  });
}

int bosSysFlock(int fd, int operation) {
  return retried(TQ_SYS_FLOCK, [&] { return gTable.flock(fd, operation); });
}

char* bosSysRealpath(const char* path, char* resolved) {
  return retried(TQ_SYS_REALPATH, [&] { return gTable.realpath(path, resolved); });
}

DIR* bosSysOpendir(const char* path) {
  return retried(TQ_SYS_OPENDIR, [&] { return gTable.opendir(path); });
}

// Not retried: the end of the directory is a null answer too, and errno
// then is whatever it was.
struct dirent* bosSysReaddir(DIR* dir) {
  errno = 0;
  if (faultHere(TQ_SYS_READDIR)) return nullptr;
  return gTable.readdir(dir);
}

// Not retried, as close.
int bosSysClosedir(DIR* dir) {
  if (faultHere(TQ_SYS_CLOSEDIR)) {
    // The stream must go all the same: a failed close frees it too.
    int err = errno;
    gTable.closedir(dir);
    errno = err;
    return -1;
  }
  return gTable.closedir(dir);
}

ssize_t bosSysReadlink(const char* path, char* buf, size_t size) {
  return retried(TQ_SYS_READLINK, [&] { return gTable.readlink(path, buf, size); });
}

int bosSysMkdir(const char* path, mode_t mode) {
  return retried(TQ_SYS_MKDIR, [&] { return gTable.mkdir(path, mode); });
}

int bosSysAccess(const char* path, int how) {
  return retried(TQ_SYS_ACCESS, [&] { return gTable.access(path, how); });
}

ssize_t bosSysGetRandom(void* buf, size_t len) {
  return retried(TQ_SYS_GETRANDOM, [&] { return gTable.getrandom(buf, len); });
}

uid_t bosSysGetuid() { return gTable.getuid(); }
gid_t bosSysGetgid() { return gTable.getgid(); }
