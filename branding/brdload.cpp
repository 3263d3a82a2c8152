// The load test of verify: each branded driver is loaded in a child
// process of its own, started as this program with "--load-child", with
// the set's directories in front of its library path, so that a driver
// that crashes, hangs or starts processes while it loads harms neither the
// check nor the machine.  LoadChild owns everything the child is started
// with until the child has ended.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "branding/brdcheck.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/strfuncs.h"

extern char** environ;

namespace {

constexpr char kLibraryPathName[] = "LD_LIBRARY_PATH=";
constexpr unsigned long kLibraryPathStart = sizeof kLibraryPathName - 1;

// What the child of the load test is started with: the library path and
// environment it gets, the descriptors it inherits and the pipe it writes
// its loader's error to, owned until the load test is over.
class LoadChild {
 public:
  LoadChild() = default;
  LoadChild(const LoadChild&) = delete;
  LoadChild& operator=(const LoadChild&) = delete;
  ~LoadChild() {
    for (unsigned int i = 0; i < dirCount_; ++i) bosSysClose(dirs_[i]);
    if (devNull_ >= 0) bosSysClose(devNull_);
    if (pipe_[0] >= 0) bosSysClose(pipe_[0]);
    if (pipe_[1] >= 0) bosSysClose(pipe_[1]);
    ramFreeC(env_);
    ramFreeC(libraryPath_);
  }
  // Builds everything for loading PATH as SELF.  0, or 1 with the reason in
  // ERROR.
  int prepare(const brand& b, const char* self, const unsigned char* path, unsigned char* error,
              unsigned long size);
  // Starts the child and waits for it; the answer of chkLoadInChild.
  int loadAndWait(unsigned char* error, unsigned long size);

 private:
  // Puts DIR on the library path: 0, or 1 when the path is full.
  int addDirectory(const unsigned char* dir);
  // Appends ENTRY (LENGTH bytes) to the library path: 0, or 1 when full.
  int append(const unsigned char* entry, unsigned long length);
  // Starts the child: its process id, or -1 with the reason in ERROR.
  pid_t spawn(unsigned char* error, unsigned long size);
  // Waits for the child PID alone to end, at most kLoadSeconds, reading
  // what it writes into ERROR meanwhile: a process the driver started may
  // hold the pipe open long after the child has ended.  True when it ended
  // in time; the child is left to be reaped.
  bool awaitExit(pid_t pid, unsigned char* error, unsigned long size);
  // Reads what the child wrote so far into ERROR; false once the pipe is at
  // its end.
  bool drain(unsigned char* error, unsigned long size);

  int dirs_[kChkSetDirs];
  unsigned int dirCount_ = 0;
  int devNull_ = -1;
  int pipe_[2] = {-1, -1};
  bool pipeOpen_ = true;  // the read end has not reached its end
  unsigned char* libraryPath_ = nullptr;
  unsigned long pathUsed_ = 0;
  unsigned long pathSize_ = 0;
  char** env_ = nullptr;
  const char* argv_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  char fdText_[16] = {0};
  unsigned long got_ = 0;
};

int LoadChild::addDirectory(const unsigned char* dir) {
  // The loader splits its library path at ":" and ";" and expands "$":
  // a directory whose name holds one is named by a descriptor of it
  // instead, which the child inherits.
  unsigned char entry[kPathBufSize];
  strCopy(entry, sizeof entry, dir);
  unsigned long length = BUTSTLEN(entry);
  while (length > 1 && entry[length - 1] == '/') entry[--length] = '\0';
  if (strpbrk(tqCStr(entry), ":;$") != nullptr) {
    if (dirCount_ == kChkSetDirs) return 0;
    int fd = bosSysOpen(tqCStr(entry), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return 0;  // not on the path, then
    dirs_[dirCount_++] = fd;
    std::snprintf(tqCStr(entry), sizeof entry, "/proc/self/fd/%d", fd);
    length = BUTSTLEN(entry);
  }
  return append(entry, length);
}

int LoadChild::append(const unsigned char* entry, unsigned long length) {
  if (pathUsed_ + length + 2 > pathSize_) return 1;
  if (pathUsed_ != kLibraryPathStart) libraryPath_[pathUsed_++] = ':';
  BUTMEMCP(libraryPath_ + pathUsed_, entry, length);
  pathUsed_ += length;
  libraryPath_[pathUsed_] = '\0';
  return 0;
}

int LoadChild::prepare(const brand& b, const char* self, const unsigned char* path,
                       unsigned char* error, unsigned long size) {
  // The set's directories in front of whatever library path there is: the
  // loader reads it when the child starts, so it goes into the child's
  // environment.
  const char* old = getenv("LD_LIBRARY_PATH");
  pathSize_ = kLibraryPathStart + kChkSetDirs * (kPathBufSize + 1) +
              (old != nullptr ? strlen(old) + 1 : 0) + 1;
  libraryPath_ = static_cast<unsigned char*>(ramAlloc(pathSize_));
  unsigned long envCount = 0;
  while (environ != nullptr && environ[envCount] != nullptr) ++envCount;
  env_ = static_cast<char**>(ramAlloc((envCount + 2) * sizeof(char*)));
  if (libraryPath_ == nullptr || env_ == nullptr) {
    chkFormat(error, size, CHK_MSG_CANNOT_CHECK, {});
    return 1;
  }
  BUTMEMCP(libraryPath_, kLibraryPathName, sizeof kLibraryPathName);
  pathUsed_ = kLibraryPathStart;
  int full = addDirectory(b.driverDir);
  for (unsigned int row = 0; row < NumAlternateLocations && full == 0; ++row) {
    unsigned char dir[kPathBufSize];
    if (!bosJoinPath(dir, sizeof dir, b.driverDir, tqText(AlternateLocations[row]))) continue;
    struct stat st;
    if (bosSysStat(tqCStr(dir), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    full = addDirectory(dir);
  }
  if (old != nullptr && old[0] != '\0') append(tqText(old), strlen(old));
  unsigned long kept = 0;
  for (unsigned long i = 0; i < envCount; ++i) {
    if (strncmp(environ[i], kLibraryPathName, kLibraryPathStart) != 0) env_[kept++] = environ[i];
  }
  env_[kept++] = tqCStr(libraryPath_);
  env_[kept] = nullptr;

  devNull_ = bosSysOpen("/dev/null", O_RDONLY | O_CLOEXEC, 0);
  // The write end is the child's: without close-on-exec, so that it
  // reaches the program the child becomes.
  if (devNull_ < 0 || pipe(pipe_) != 0 || fcntl(pipe_[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(pipe_[0], F_SETFL, O_NONBLOCK) != 0) {
    strCopy(error, size, tqText(strerror(errno)));
    return 1;
  }
  std::snprintf(fdText_, sizeof fdText_, "%d", pipe_[1]);
  argv_[0] = self;
  argv_[1] = "--load-child";
  argv_[2] = fdText_;
  argv_[3] = tqCStr(path);
  return 0;
}

bool LoadChild::drain(unsigned char* error, unsigned long size) {
  for (;;) {
    unsigned char buffer[512];
    ssize_t n = bosSysRead(pipe_[0], buffer, sizeof buffer);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    for (ssize_t i = 0; i < n && got_ + 1 < size; ++i) error[got_++] = buffer[i];
    error[got_] = '\0';
  }
}

pid_t LoadChild::spawn(unsigned char* error, unsigned long size) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    strCopy(error, size, tqText(strerror(errno)));
    return -1;
  }
  if (pid == 0) {
    // A process group of its own, so that whatever the driver starts can
    // be ended with it; no input; and whatever the driver prints while
    // loading must not mix into the report.
    setpgid(0, 0);
    dup2(devNull_, 0);
    dup2(2, 1);
    execve(argv_[0], const_cast<char* const*>(argv_), env_);
    const char* why = strerror(errno);
    ssize_t ignored = write(pipe_[1], why, strlen(why));
    (void)ignored;
    _exit(1);
  }
  setpgid(pid, pid);  // also here: whichever comes first makes the group
  bosSysClose(pipe_[1]);
  pipe_[1] = -1;
  return pid;
}

bool LoadChild::awaitExit(pid_t pid, unsigned char* error, unsigned long size) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Looked at, not reaped: the caller ends the child's group first.
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    long long left = static_cast<long long>(kLoadSeconds) * 1000 - elapsed;
    if (left <= 0) return false;
    struct pollfd p = {pipe_[0], POLLIN, 0};
    int wait = left < 20 ? static_cast<int>(left) : 20;
    if (poll(pipeOpen_ ? &p : nullptr, pipeOpen_ ? 1 : 0, wait) > 0) pipeOpen_ = drain(error, size);
  }
}

int LoadChild::loadAndWait(unsigned char* error, unsigned long size) {
  pid_t pid = spawn(error, size);
  if (pid < 0) return 1;
  bool timedOut = !awaitExit(pid, error, size);
  // The child's group ends here: the child itself when its time is up, and
  // anything the driver started that is still there.
  kill(-pid, SIGKILL);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pipeOpen_) drain(error, size);
  if (timedOut) return 2;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  if (error[0] == '\0') {
    std::snprintf(tqCStr(error), size, WIFSIGNALED(status) ? "signal %d" : "exit status %d",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  return 1;
}

}  // namespace

int chkLoadInChild(const brand& b, const char* self, const unsigned char* path,
                   unsigned char* error, unsigned long size) {
  error[0] = '\0';
  LoadChild child;
  if (child.prepare(b, self, path, error, size) != 0) return 1;
  return child.loadAndWait(error, size);
}

int chkLoadChild(const char* fd, const char* path) {
  int out = atoi(fd);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (why == nullptr) why = "?";
    ssize_t ignored = write(out, why, strlen(why));
    (void)ignored;
    return 1;
  }
  // Loaded.  The driver's own clean-up at exit is not part of the test.
  _exit(0);
}
