// The one seam between the library and the system calls it makes on files.
// Every wrapper retries EINTR in exactly one place (close excepted: after
// EINTR the descriptor may already be gone and its number reused by another
// thread, so close is never retried).  Errno is left as the system set it.
//
// The wrappers call through a table of function pointers that a test may
// replace.  With TQ_FAULT_SEAMS they also consult a fault hook that can fail
// the Nth call (of one kind, or of any kind) with a chosen errno, or shorten
// the Nth read or write.  Without it the hook's entry points still exist, so
// every test compiles in every build, but they do nothing: kBosSysFaultSeam
// tells a test whether an armed fault will really happen.
#ifndef TQ_PLATFORM_BOSSYS_H
#define TQ_PLATFORM_BOSSYS_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cstddef>

enum TqSysCall {
  TQ_SYS_OPEN,
  TQ_SYS_CLOSE,
  TQ_SYS_READ,
  TQ_SYS_WRITE,
  TQ_SYS_LSEEK,
  TQ_SYS_FSTAT,
  TQ_SYS_STAT,
  TQ_SYS_LSTAT,
  TQ_SYS_CHMOD,
  TQ_SYS_FCHMOD,
  TQ_SYS_UTIME,
  TQ_SYS_FUTIMENS,
  TQ_SYS_LINK,
  TQ_SYS_UNLINK,
  TQ_SYS_RENAME,
  TQ_SYS_FCNTL,
  TQ_SYS_GETCWD,
  TQ_SYS_FSYNC,
  TQ_SYS_MKDIR,
  TQ_SYS_ACCESS,
  TQ_SYS_GETRANDOM,
  TQ_SYS_FDATASYNC,
  TQ_SYS_SYNC_FILE_RANGE,
  TQ_SYS_FLOCK,
  TQ_SYS_REALPATH,
  TQ_SYS_OPENDIR,
  TQ_SYS_READDIR,
  TQ_SYS_CLOSEDIR,
  TQ_SYS_READLINK,
  TQ_SYS_COUNT,
  TQ_SYS_ANY = TQ_SYS_COUNT  // "any kind" for the fault hook and the counter
};

int bosSysOpen(const char* path, int flags, mode_t mode);
int bosSysClose(int fd);
ssize_t bosSysRead(int fd, void* buf, size_t len);
ssize_t bosSysWrite(int fd, const void* buf, size_t len);
// Read and write at OFFSET, leaving the file's position alone, so that
// several threads can stream parts of one open file.  Counted, failed and
// cut short by the hooks as reads and writes (TQ_SYS_READ, TQ_SYS_WRITE).
ssize_t bosSysPread(int fd, void* buf, size_t len, off_t offset);
ssize_t bosSysPwrite(int fd, const void* buf, size_t len, off_t offset);
off_t bosSysLseek(int fd, off_t offset, int whence);
int bosSysFstat(int fd, struct stat* st);
int bosSysStat(const char* path, struct stat* st);
int bosSysLstat(const char* path, struct stat* st);
int bosSysChmod(const char* path, mode_t mode);
int bosSysFchmod(int fd, mode_t mode);
int bosSysUtime(const char* path, const struct utimbuf* times);
int bosSysFutimens(int fd, const struct timespec times[2]);
int bosSysLink(const char* from, const char* to);
int bosSysUnlink(const char* path);
int bosSysRename(const char* from, const char* to);
// Record locks only (F_GETLK, F_SETLK, F_SETLKW).
int bosSysFcntl(int fd, int cmd, struct flock* lock);
char* bosSysGetcwd(char* buf, size_t size);
int bosSysFsync(int fd);
// Waits until the file's data (and what is needed to read it back, such as
// its size) is on the device.
int bosSysFdatasync(int fd);
// Starts write-back of the file's dirty pages without waiting (FLAGS as for
// sync_file_range); a later fdatasync then finds the work under way.
int bosSysSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags);
// An advisory lock on the whole open file (OPERATION as for flock: LOCK_SH,
// LOCK_EX, LOCK_UN, with LOCK_NB not to wait).
int bosSysFlock(int fd, int operation);
int bosSysMkdir(const char* path, mode_t mode);
// The path with every link and "." and ".." resolved, into RESOLVED
// (PATH_MAX bytes); null with errno when it cannot be resolved.
char* bosSysRealpath(const char* path, char* resolved);
// A directory's entries: opendir answers null with errno; readdir answers
// the next entry, or null with errno 0 at the end and the system's errno
// when reading failed; closedir is not retried.
DIR* bosSysOpendir(const char* path);
struct dirent* bosSysReaddir(DIR* dir);
int bosSysClosedir(DIR* dir);
// The text of the link PATH into BUF (SIZE bytes, not terminated); its
// length, or -1 with errno.
ssize_t bosSysReadlink(const char* path, char* buf, size_t size);
int bosSysAccess(const char* path, int how);
// Fills BUF with LEN random bytes; -1 with errno when it cannot.
ssize_t bosSysGetRandom(void* buf, size_t len);
// The process's real user and group (cannot fail; replaceable in tests).
uid_t bosSysGetuid();
gid_t bosSysGetgid();

// The calls behind the wrappers.  A test may replace entries and must put
// them back (bosSysReset does).
struct TqSysTable {
  int (*open)(const char*, int, mode_t);
  int (*close)(int);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*pread)(int, void*, size_t, off_t);
  ssize_t (*pwrite)(int, const void*, size_t, off_t);
  off_t (*lseek)(int, off_t, int);
  int (*fstat)(int, struct stat*);
  int (*stat)(const char*, struct stat*);
  int (*lstat)(const char*, struct stat*);
  int (*chmod)(const char*, mode_t);
  int (*fchmod)(int, mode_t);
  int (*utime)(const char*, const struct utimbuf*);
  int (*futimens)(int, const struct timespec*);
  int (*link)(const char*, const char*);
  int (*unlink)(const char*);
  int (*rename)(const char*, const char*);
  int (*fcntl)(int, int, struct flock*);
  char* (*getcwd)(char*, size_t);
  int (*fsync)(int);
  int (*mkdir)(const char*, mode_t);
  int (*access)(const char*, int);
  ssize_t (*getrandom)(void*, size_t);
  int (*fdatasync)(int);
  int (*syncFileRange)(int, off_t, off_t, unsigned int);
  int (*flock)(int, int);
  char* (*realpath)(const char*, char*);
  DIR* (*opendir)(const char*);
  struct dirent* (*readdir)(DIR*);
  int (*closedir)(DIR*);
  ssize_t (*readlink)(const char*, char*, size_t);
  uid_t (*getuid)();
  gid_t (*getgid)();
};
TqSysTable& bosSysTable();

#if TQ_FAULT_SEAMS
constexpr bool kBosSysFaultSeam = true;
#else
constexpr bool kBosSysFaultSeam = false;
#endif

// Makes the Nth call of CALL from now (TQ_SYS_ANY: of any kind; N from 1)
// fail with ERR without reaching the system; PERSISTENT fails every later
// one of the same kind too.  N 0 disarms.
void bosSysFailNth(TqSysCall call, unsigned long n, int err, bool persistent);
// Makes the Nth read or write call (CALL is TQ_SYS_READ or TQ_SYS_WRITE)
// from now transfer at most BYTES bytes.
void bosSysShortTransfer(TqSysCall call, unsigned long n, size_t bytes);
// SKIP true makes every flush (fsync, fdatasync, sync_file_range) of an
// open descriptor succeed without reaching the disk, until called with
// false (bosSysReset leaves it); faults armed on flushes still fail them.
// For tests that check what a failed call or a killed process leaves, which
// the page cache holds anyway, not what a power cut leaves.  Nothing
// without the fault seam.
void bosSysSkipFlushes(bool skip);
// Calls made of kind CALL (TQ_SYS_ANY: all) since the last reset, the
// failed and retried ones included.  Always 0 without the fault seam.
unsigned long bosSysCallCount(TqSysCall call);
// Calls the hook made fail since the last reset.
unsigned long bosSysFailedCount();
// Disarms both hooks, zeroes the counters and restores the table.
void bosSysReset();
// The hooks and counters may be reached from several threads at once; the
// table itself is replaced only while no other thread makes calls.
//
// Crash tests (fault seam only): when the environment variable
// TQ_FAULT_KILL_AT holds a number N, the process raises SIGKILL just before
// its Nth system call through this seam (calls of every kind, counted from
// the start of the process; bosSysReset does not restart the count), and
// TQ_FAULT_COUNT_TO=PATH has it write that count of its calls to PATH when
// it exits.
// Likewise TQ_FAULT_SIGNAL_AT=SIG:CALL:N sends signal number SIG to the
// process just before the Nth call of the kind CALL ("open", "write",
// "fdatasync"... the table's names), so that a test can interrupt the
// program at a known point with a signal it may catch; whichever thread
// makes the call, the signal goes where one from outside would.  And
// TQ_FAULT_NO_FLUSH=1 starts the program with its flushes skipped (see
// bosSysSkipFlushes), for tests that kill it (the page cache outlives it).

#endif
