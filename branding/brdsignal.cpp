#include "branding/brdsignal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"

namespace {

// Fixed buffers: the handler may neither allocate nor lock.  It runs on
// the run's own thread, the one that holds and releases the files (the copy
// workers block these signals), interrupting it between any two
// instructions; each flag is a lock-free atomic, stored after its name, so
// that the handler never sees a flag before the whole name.
constexpr int kSlots = kBrdTempSlots;
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the flags");
struct Slot {
  char path[kPathBufSize];
  std::atomic<int> used;
};
Slot gSlots[kSlots];

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Only calls that are safe in a signal handler: unlink, sigaction, raise.
extern "C" void removeTemporariesAndDie(int sig) {
  for (Slot& slot : gSlots) {
    if (slot.used.load(std::memory_order_acquire) != 0) ::unlink(slot.path);
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Delivered as soon as the handler returns, now with its default action:
  // the process ends with the signal's status, as it would have without us.
  ::raise(sig);
}

bool isOwnTemporaryName(const char* name) {
  static const char kPrefix[] = ".zqbrd";
  constexpr size_t kRandomChars = 12;
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* tail = name + sizeof kPrefix - 1;
  if (std::strlen(tail) != kRandomChars) return false;
  for (const char* p = tail; *p != '\0'; ++p) {
    bool alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

BrdSignalGuard::BrdSignalGuard() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeTemporariesAndDie;
  sigemptyset(&action.sa_mask);
  // While one signal removes the files, the others wait.
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
}

BrdSignalGuard::~BrdSignalGuard() {
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

BrdSignalHold::BrdSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old_);
}

BrdSignalHold::~BrdSignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int brdTempHold(const unsigned char* path) {
  size_t length = std::strlen(tqCStr(path));
  if (length >= kPathBufSize) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used.load(std::memory_order_relaxed) != 0) continue;
    std::memcpy(gSlots[i].path, path, length + 1);
    // The handler must never see the flag before the whole name.
    gSlots[i].used.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

void brdTempRelease(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  gSlots[slot].used.store(0, std::memory_order_release);
}

unsigned long brdRemoveLeftovers(const char* dir) {
  DIR* stream = bosSysOpendir(dir);
  if (stream == nullptr) return 0;
  unsigned long removed = 0;
  uid_t user = bosSysGetuid();
  while (struct dirent* entry = bosSysReaddir(stream)) {
    if (!isOwnTemporaryName(entry->d_name)) continue;
    char path[kPathBufSize];
    if (!bosJoinPath(tqText(path), sizeof path, tqText(dir), tqText("/"), tqText(entry->d_name))) {
      continue;
    }
    // Never a link (its target is someone else's), a directory or another
    // user's file, whatever its name.
    struct stat st;
    if (bosSysLstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
    if (bosSysUnlink(path) == 0) ++removed;
  }
  bosSysClosedir(stream);
  return removed;
}
