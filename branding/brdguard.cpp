// The checks the copy engine makes on the whole driver set before it writes
// anything.  Branding names files by rules (prefix, suffix, ".new", the
// alternate locations), and a set that real installations hold can make
// those rules collide: two listed files that become one file, a copy written
// over another listed file, a sub-directory that is a link to a system
// directory, a listed name that is a device.  Each of these would lose a
// file or write outside the driver directory, so the run is refused whole.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "branding/brand.h"
#include "branding/brdsignal.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "runtime/tqmsgnum.h"
#include "text/strfuncs.h"

namespace {

const char* asChars(const unsigned char* s) { return tqCStr(s); }

// Where a path of the set stands for a listed file.
enum Role : unsigned char { kSource, kWritten, kDirectory };

// One path of the set, by its real name: the real path of its directory
// and its own last component (the file itself is not followed: a link in
// the set is a name like any other).
struct Key {
  char* real;
  unsigned int file;  // index into the listed files
  Role role;
  const unsigned char* path;  // the path as the run uses it
};

bool keyBefore(const Key& a, const Key& b) {
  bool aDir = a.role == kDirectory;
  bool bDir = b.role == kDirectory;
  if (aDir != bDir) return bDir;
  int c = std::strcmp(a.real, b.real);
  if (c != 0) return c < 0;
  if (a.file != b.file) return a.file < b.file;
  return a.role < b.role;
}

// True when REAL is ROOT or lies below it (both real paths).
bool inside(const char* real, const char* root) {
  size_t n = std::strlen(root);
  if (n == 1 && root[0] == '/') return true;
  return std::strncmp(real, root, n) == 0 && (real[n] == '\0' || real[n] == '/');
}

// The directory part of PATH into DIR (kPathBufSize bytes) and the offset of
// its last component.
size_t splitPath(const unsigned char* path, char* dir) {
  const char* p = asChars(path);
  const char* slash = std::strrchr(p, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");
    return 0;
  }
  size_t n = static_cast<size_t>(slash - p);
  if (n == 0) n = 1;
  std::memcpy(dir, p, n);
  dir[n] = '\0';
  return static_cast<size_t>(slash - p) + 1;
}

// The real name of a path whose directory's real path is REALDIR and whose
// last component is NAME (its directory resolved, its last component kept)
// into OUT (PATH_MAX bytes), or REALDIR alone with DIRONLY.  False (errno
// set) when it does not fit.
bool joinName(const char* realDir, const char* name, char* out, bool dirOnly) {
  if (out != realDir) std::strcpy(out, realDir);
  if (dirOnly) return true;
  size_t n = std::strlen(out);
  if (n + 1 + std::strlen(name) + 1 > PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (n > 1) out[n++] = '/';
  std::strcpy(out + n, name);
  return true;
}

// The real paths of the directories the set's files are in, each resolved
// once per check: a set lies in a few directories (the driver directory
// and its alternate locations), and resolving every file's directory anew
// cost a dozen system calls per listed file, most of them failing readlinks.
class RealDirs {
 public:
  // As realName, the directory of PATH taken from the ones resolved before.
  bool realName(const unsigned char* path, char* out, bool dirOnly) {
    char dir[kPathBufSize];
    size_t base = splitPath(path, dir);
    unsigned int k = 0;
    while (k < count_ && std::strcmp(dirs_[k], dir) != 0) ++k;
    if (k == count_) {
      k = count_ < kDirs ? count_++ : next_++ % kDirs;
      dirs_[k][0] = '\0';
      if (bosSysRealpath(dir, reals_[k]) == nullptr) return false;
      std::strcpy(dirs_[k], dir);
    }
    return joinName(reals_[k], asChars(path) + base, out, dirOnly);
  }
  // The real path of the file PATH itself: a link is followed to the end.
  bool realFile(const unsigned char* path, char* out) {
    struct stat st;
    if (bosSysLstat(asChars(path), &st) == 0 && !S_ISLNK(st.st_mode)) {
      return realName(path, out, false);
    }
    return bosSysRealpath(asChars(path), out) != nullptr;
  }

 private:
  static constexpr unsigned int kDirs = 8;
  char dirs_[kDirs][kPathBufSize];
  char reals_[kDirs][PATH_MAX];
  unsigned int count_ = 0;
  unsigned int next_ = 0;  // the entry to reuse once all are taken
};

// The keys and the paths they point to, released together.
class KeySet {
 public:
  explicit KeySet(unsigned long capacity)
      : keys_(static_cast<Key*>(ramAlloc(capacity * sizeof(Key)))), capacity_(capacity) {}
  ~KeySet() {
    if (keys_ == nullptr) return;
    for (unsigned long i = 0; i < count_; ++i) {
      ramFreeC(keys_[i].real);
      ramFreeC(const_cast<unsigned char*>(keys_[i].path));
    }
    ramFreeC(keys_);
  }
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;

  bool ready() const { return keys_ != nullptr; }
  // False when memory ran out (recorded).
  bool add(const char* real, unsigned int file, Role role, const unsigned char* path) {
    if (count_ == capacity_) return false;
    char* r = tqCStr(ramStrDup(tqText(real)));
    unsigned char* p = ramStrDup(path);
    if (r == nullptr || p == nullptr) {
      ramFreeC(r);
      ramFreeC(p);
      return false;
    }
    keys_[count_++] = Key{r, file, role, p};
    return true;
  }
  Key* begin() { return keys_; }
  Key* end() { return keys_ + count_; }

 private:
  Key* keys_;
  unsigned long capacity_;
  unsigned long count_ = 0;
};

// The files that the found names stand for (device and inode), to find
// two names of one file.
class FileIds {
 public:
  explicit FileIds(unsigned long capacity)
      : ids_(static_cast<Id*>(ramAlloc(capacity * sizeof(Id)))), capacity_(capacity) {}
  ~FileIds() { ramFreeC(ids_); }
  FileIds(const FileIds&) = delete;
  FileIds& operator=(const FileIds&) = delete;

  bool ready() const { return ids_ != nullptr; }
  void add(const struct stat& st, unsigned int file) {
    if (count_ < capacity_) ids_[count_++] = Id{st.st_dev, st.st_ino, file};
  }
  // True when two names stand for one file; the pair whose later name comes
  // first in the list goes to *FIRST and *SECOND.
  bool findTwice(unsigned int* first, unsigned int* second) {
    std::sort(ids_, ids_ + count_, [](const Id& a, const Id& b) {
      if (a.device != b.device) return a.device < b.device;
      if (a.inode != b.inode) return a.inode < b.inode;
      return a.file < b.file;
    });
    bool found = false;
    for (unsigned long k = 1; k < count_; ++k) {
      const Id& a = ids_[k - 1];
      const Id& b = ids_[k];
      if (a.device != b.device || a.inode != b.inode) continue;
      if (!found || b.file < *second) {
        *first = a.file;
        *second = b.file;
        found = true;
      }
    }
    return found;
  }

 private:
  struct Id {
    dev_t device;
    ino_t inode;
    unsigned int file;
  };
  Id* ids_;
  unsigned long capacity_;
  unsigned long count_ = 0;
};

}  // namespace

void brand::forgetCheckedSet() {
  ramFreeC(checkedRows_);
  checkedRows_ = nullptr;
}

int brand::checkCopySet() {
  forgetCheckedSet();
  signed char* rows = static_cast<signed char*>(ramAlloc(fileList.count));
  if (rows == nullptr) return BRD_OUT_OF_MEMORY;
  int outcome = checkSetInto(rows);
  if (outcome != BRD_OK) {
    ramFreeC(rows);
    return outcome;
  }
  checkedRows_ = rows;
  return BRD_OK;
}

int brand::checkSetInto(signed char* rows) {
  // The driver directory's real path, taken once a file is found in it.
  char root[PATH_MAX];
  root[0] = '\0';
  // Each listed file brings its source and up to two names it writes (its
  // copy, and in replace mode the ".new" it consumes).
  KeySet keys(fileList.count * 3);
  if (!keys.ready()) return BRD_OUT_OF_MEMORY;
  // The file each found name stands for, to find two names of one file.
  FileIds ids(fileList.count);
  if (!ids.ready()) return BRD_OUT_OF_MEMORY;
  struct stat st;
  int statErrno = 0;
  auto foundAt = [&st, &statErrno](unsigned char* candidate) -> int {
    // Found as the copy engine's open finds it: a link counts only when it
    // leads somewhere.  A name that is there but cannot even be looked at
    // (a link loop, a directory that cannot be searched) is there.
    statErrno = bosSysStat(asChars(candidate), &st) == 0 ? 0 : errno;
    return statErrno == ENOENT || statErrno == ENOTDIR ? BRD_PROBE_ABSENT : BRD_PROBE_THERE;
  };

  char real[PATH_MAX];
  RealDirs dirs;
  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* listed = getFileName(static_cast<unsigned short>(i));
    CopyTarget target;
    int row = locateListed(listed, 0, NumAlternateLocations, target.source, foundAt);
    if (row == BRD_LOCATE_FAILED) return outcomeCode;
    rows[i] = static_cast<signed char>(row < 0 ? -1 : row);
    if (row < 0) continue;  // absent: skipped, or asked about already
    if (root[0] == '\0' && bosSysRealpath(asChars(driverDir), root) == nullptr) {
      bosMapError(static_cast<unsigned int>(errno), driverDir);
      return BRD_COPY_FAILED;
    }

    // The file itself, links followed, must be a readable regular file
    // inside: anything else is refused by name now, before the question
    // about missing files and before anything is written.
    if (statErrno != 0) return refuseUnreadable(target.source, statErrno);
    if (!S_ISREG(st.st_mode)) {
      strCopy(outcomeDetail, sizeof outcomeDetail, target.source);
      return BRD_NOT_REGULAR;
    }
    if (!dirs.realFile(target.source, real) || !inside(real, root)) {
      strCopy(outcomeDetail, sizeof outcomeDetail, target.source);
      return BRD_OUTSIDE_DRIVER_DIR;
    }
    int readable =
        bosSysOpen(asChars(target.source), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (readable < 0) return refuseUnreadable(target.source, errno);
    bosSysClose(readable);
    ids.add(st, static_cast<unsigned int>(i));
    int outcome = deriveTarget(listed, static_cast<unsigned int>(row), target);
    if (outcome != BRD_OK) return outcome;
    bool ontoSource = replaceInstall && target.renameToSource;
    const unsigned char* written = ontoSource ? target.source : target.target;

    // The directory the copy is written in.  One that does not exist fails
    // the copy later, with nothing written there.
    if (dirs.realName(written, real, true) && !inside(real, root)) {
      strCopy(outcomeDetail, sizeof outcomeDetail, written);
      return BRD_OUTSIDE_DRIVER_DIR;
    }
    // The source's directory was resolved inside with the file.
    bool fits = dirs.realName(target.source, real, false) &&
                keys.add(real, static_cast<unsigned int>(i), kSource, target.source);
    if (fits && dirs.realName(written, real, false)) {
      fits = keys.add(real, static_cast<unsigned int>(i), kWritten, written);
    }
    // Replace mode consumes a driver-manager file's ".new": removing it
    // writes that name as much as a copy would.
    if (fits && ontoSource && dirs.realName(target.target, real, false)) {
      fits = keys.add(real, static_cast<unsigned int>(i), kWritten, target.target);
    }
    if (!fits) {
      if (errorList != nullptr && errorList->memoryErrorPending) return BRD_OUT_OF_MEMORY;
      bosMapError(static_cast<unsigned int>(errno), target.source);
      return BRD_COPY_FAILED;
    }
  }

  // Equal names sort together; within each group, a name one file writes
  // and another file reads or writes is a collision.
  std::sort(keys.begin(), keys.end(), keyBefore);
  for (Key* group = keys.begin(); group != keys.end() && group->role != kDirectory;) {
    Key* end = group + 1;
    while (end != keys.end() && end->role != kDirectory &&
           std::strcmp(end->real, group->real) == 0) {
      ++end;
    }
    const Key* clash = nullptr;  // a name written for two files
    const Key* clashWith = nullptr;
    for (const Key* w = group; w != end; ++w) {
      if (w->role != kWritten) continue;
      for (const Key* o = group; o != end; ++o) {
        if (o->file == w->file) continue;
        const unsigned char* theirs = getFileName(static_cast<unsigned short>(o->file));
        const unsigned char* mine = getFileName(static_cast<unsigned short>(w->file));
        if (o->role == kSource) {
          std::snprintf(tqCStr(outcomeDetail), sizeof outcomeDetail,
                        "%s (its copy %s would replace %s)", asChars(mine), asChars(w->path),
                        asChars(theirs));
          return BRD_TARGET_IS_SOURCE;
        }
        if (clash == nullptr) {
          clash = w;
          clashWith = o;
        }
      }
    }
    if (clash != nullptr) {
      std::snprintf(tqCStr(outcomeDetail), sizeof outcomeDetail,
                    "%s and %s would both become %s",
                    asChars(getFileName(static_cast<unsigned short>(clash->file))),
                    asChars(getFileName(static_cast<unsigned short>(clashWith->file))),
                    asChars(clash->path));
      // Another SUFFIX is advice only when a SUFFIX was given.
      if (!suffixGiven || brdSuffix == nullptr) return BRD_TARGET_CLASH;
      strCopy(outcomeDetail2, sizeof outcomeDetail2, brdSuffix);
      return BRD_TARGET_CLASH_SUFFIX;
    }
    group = end;
  }

  // Two listed names of one file (a link and the file it leads to, or two
  // hard links): branding both would brand the file twice, and in replace
  // mode remove the file under the other name's copy.
  unsigned int first = 0;
  unsigned int second = 0;
  if (ids.findTwice(&first, &second)) {
    std::snprintf(tqCStr(outcomeDetail), sizeof outcomeDetail, "%s and %s",
                  asChars(getFileName(static_cast<unsigned short>(first))),
                  asChars(getFileName(static_cast<unsigned short>(second))));
    return BRD_SAME_FILE_TWICE;
  }
  return BRD_OK;
}

int brand::refuseUnreadable(const unsigned char* path, int err) {
  bosMapError(static_cast<unsigned int>(err), path);
  TqError* reason = TqErrorKeeper::getLastError();
  strCopy(outcomeDetail, sizeof outcomeDetail,
          reason != nullptr ? reason->getErrorText() : path);
  return BRD_UNREADABLE;
}

void brand::removeLeftovers() {
  if (checkedRows_ == nullptr || !dirLock_.held()) return;
  // The directories the copies are written in, each once.
  KeySet dirs(fileList.count);
  if (!dirs.ready()) return;
  RealDirs resolved;
  char real[PATH_MAX];
  for (unsigned long i = 0; i < fileList.count; ++i) {
    if (checkedRows_[i] < 0) continue;
    CopyTarget target;
    const unsigned char* listed = getFileName(static_cast<unsigned short>(i));
    if (deriveTarget(listed, static_cast<unsigned int>(checkedRows_[i]), target) != BRD_OK) continue;
    const unsigned char* written =
        replaceInstall && target.renameToSource ? target.source : target.target;
    if (resolved.realName(written, real, true) && !dirs.add(real, 0, kDirectory, written)) return;
  }
  std::sort(dirs.begin(), dirs.end(), keyBefore);
  unsigned long removed = 0;
  const char* last = nullptr;
  for (Key* k = dirs.begin(); k != dirs.end(); ++k) {
    if (last != nullptr && std::strcmp(last, k->real) == 0) continue;
    last = k->real;
    removed += brdRemoveLeftovers(k->real);
  }
  if (removed > 0 && !silentInstall) {
    unsigned char notice[kNameBufSize];
    unsigned char count[32];
    std::snprintf(tqCStr(count), sizeof count, "%lu", removed);
    LoadString(nullptr, BRD_MSG_LEFTOVERS_REMOVED, notice, sizeof notice);
    brdPrintFormatted(notice, count);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}
