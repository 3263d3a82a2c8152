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
  // The real path of the file PATH itself, whose name is a link when LINK
  // is set: a link is followed to the end.
  bool realFile(const unsigned char* path, bool link, char* out) {
    if (!link) return realName(path, out, false);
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

int brand::locateListed(const unsigned char* listed, unsigned char* path, Located& found) {
  found = Located();
  for (unsigned int row = 0; row <= NumAlternateLocations; ++row) {
    if (locationPath(path, row, listed) != 1) return pathTooLong(listed);
    // Found as the copy engine's open finds it: a link counts only when it
    // leads somewhere.  A name that is there but cannot even be looked at
    // is there, for the check to refuse by name.  A name that is no link
    // is looked at once.
    const char* candidate = asChars(path);
    int looked = bosSysLstat(candidate, &found.st);
    found.link = looked == 0 && S_ISLNK(found.st.st_mode);
    if (found.link) looked = bosSysStat(candidate, &found.st);
    found.statErrno = looked == 0 ? 0 : errno;
    if (found.statErrno == ENOENT || found.statErrno == ENOTDIR) continue;
    found.row = static_cast<int>(row);
    return BRD_OK;
  }
  path[0] = '\0';
  found.link = false;
  found.statErrno = 0;
  return BRD_OK;
}

int brand::whereListed(unsigned long index, int* row) {
  if (checkedRows_ != nullptr) {
    *row = checkedRows_[index];
    return BRD_OK;
  }
  unsigned char path[kPathBufSize];
  Located found;
  int outcome = locateListed(getFileName(static_cast<unsigned short>(index)), path, found);
  *row = found.row;
  return outcome;
}

// One check of the set, file by file: the driver directory's real path,
// the real names of the paths each found file reads and writes, and the
// files its names stand for.
class brand::SetCheck {
 public:
  explicit SetCheck(brand& b)
      // Each listed file brings its source and up to two names it writes
      // (its copy, and in replace mode the ".new" it consumes).
      : b_(b), keys_(b.fileList.count * 3), ids_(b.fileList.count) {
    root_[0] = '\0';
  }
  // False when memory ran out (recorded).
  bool ready() const { return keys_.ready() && ids_.ready(); }
  // Checks the listed file INDEX, FOUND at TARGET.source, and notes the
  // names it reads and writes.  BRD_OK, or the outcome of its refusal.
  int addFile(unsigned int index, const Located& found, CopyTarget& target);
  // Refuses a name that one listed file writes and another reads or
  // writes too.  BRD_OK, or the outcome of the refusal.
  int refuseClashes();
  // Refuses two listed names of one file.  BRD_OK or BRD_SAME_FILE_TWICE.
  int refuseSameFileTwice();

 private:
  // The file itself, links followed, must be a readable regular file
  // inside the driver directory.
  int checkSource(const unsigned char* source, const Located& found);
  // Refuses a copy written outside, and notes the names of file INDEX.
  int noteNames(unsigned int index, const CopyTarget& target);
  // The refusal of one group of equal names [GROUP, END), or BRD_OK.
  int refuseGroup(const Key* group, const Key* end);

  brand& b_;
  char root_[PATH_MAX];  // taken once a file is found
  KeySet keys_;
  FileIds ids_;
  RealDirs dirs_;
};

int brand::SetCheck::addFile(unsigned int index, const Located& found, CopyTarget& target) {
  int outcome = checkSource(target.source, found);
  if (outcome != BRD_OK) return outcome;
  ids_.add(found.st, index);
  outcome = b_.deriveTarget(b_.getFileName(static_cast<unsigned short>(index)),
                            static_cast<unsigned int>(found.row), target);
  if (outcome != BRD_OK) return outcome;
  return noteNames(index, target);
}

int brand::SetCheck::checkSource(const unsigned char* source, const Located& found) {
  if (root_[0] == '\0' && bosSysRealpath(asChars(b_.driverDir), root_) == nullptr) {
    bosMapError(static_cast<unsigned int>(errno), b_.driverDir);
    return BRD_COPY_FAILED;
  }
  // Anything but a readable regular file inside is refused by name now,
  // before the question about missing files and before anything is written.
  if (found.statErrno != 0) return b_.refuseUnreadable(source, found.statErrno);
  if (!S_ISREG(found.st.st_mode)) {
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, source);
    return BRD_NOT_REGULAR;
  }
  char real[PATH_MAX];
  if (!dirs_.realFile(source, found.link, real) || !inside(real, root_)) {
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, source);
    return BRD_OUTSIDE_DRIVER_DIR;
  }
  int readable = bosSysOpen(asChars(source), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (readable < 0) return b_.refuseUnreadable(source, errno);
  bosSysClose(readable);
  return BRD_OK;
}

int brand::SetCheck::noteNames(unsigned int index, const CopyTarget& target) {
  bool ontoSource = b_.replaceInstall && target.renameToSource;
  const unsigned char* written = ontoSource ? target.source : target.target;
  char real[PATH_MAX];
  // The directory the copy is written in.  One that does not exist fails
  // the copy later, with nothing written there.
  if (dirs_.realName(written, real, true) && !inside(real, root_)) {
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, written);
    return BRD_OUTSIDE_DRIVER_DIR;
  }
  // The source's directory was resolved inside with the file.
  bool fits =
      dirs_.realName(target.source, real, false) && keys_.add(real, index, kSource, target.source);
  if (fits && dirs_.realName(written, real, false)) {
    fits = keys_.add(real, index, kWritten, written);
  }
  // Replace mode consumes a driver-manager file's ".new": removing it
  // writes that name as much as a copy would.
  if (fits && ontoSource && dirs_.realName(target.target, real, false)) {
    fits = keys_.add(real, index, kWritten, target.target);
  }
  if (fits) return BRD_OK;
  if (b_.errorList != nullptr && b_.errorList->memoryErrorPending) return BRD_OUT_OF_MEMORY;
  bosMapError(static_cast<unsigned int>(errno), target.source);
  return BRD_COPY_FAILED;
}

int brand::SetCheck::refuseClashes() {
  // Equal names sort together; within each group, a name one file writes
  // and another file reads or writes is a collision.
  std::sort(keys_.begin(), keys_.end(), keyBefore);
  for (Key* group = keys_.begin(); group != keys_.end() && group->role != kDirectory;) {
    Key* end = group + 1;
    while (end != keys_.end() && end->role != kDirectory &&
           std::strcmp(end->real, group->real) == 0) {
      ++end;
    }
    int outcome = refuseGroup(group, end);
    if (outcome != BRD_OK) return outcome;
    group = end;
  }
  return BRD_OK;
}

int brand::SetCheck::refuseGroup(const Key* group, const Key* end) {
  auto nameOf = [this](unsigned int file) {
    return asChars(b_.getFileName(static_cast<unsigned short>(file)));
  };
  char* detail = tqCStr(b_.outcomeDetail);
  const Key* clash = nullptr;  // a name written for two files
  const Key* clashWith = nullptr;
  for (const Key* w = group; w != end; ++w) {
    if (w->role != kWritten) continue;
    for (const Key* o = group; o != end; ++o) {
      if (o->file == w->file) continue;
      if (o->role == kSource) {
        std::snprintf(detail, sizeof b_.outcomeDetail, "%s (its copy %s would replace %s)",
                      nameOf(w->file), asChars(w->path), nameOf(o->file));
        return BRD_TARGET_IS_SOURCE;
      }
      if (clash == nullptr) {
        clash = w;
        clashWith = o;
      }
    }
  }
  if (clash == nullptr) return BRD_OK;
  std::snprintf(detail, sizeof b_.outcomeDetail, "%s and %s would both become %s",
                nameOf(clash->file), nameOf(clashWith->file), asChars(clash->path));
  // Another SUFFIX is advice only when a SUFFIX was given.
  if (!b_.suffixGiven || b_.brdSuffix == nullptr) return BRD_TARGET_CLASH;
  strCopy(b_.outcomeDetail2, sizeof b_.outcomeDetail2, b_.brdSuffix);
  return BRD_TARGET_CLASH_SUFFIX;
}

int brand::SetCheck::refuseSameFileTwice() {
  // Two listed names of one file (a link and the file it leads to, or two
  // hard links): branding both would brand the file twice, and in replace
  // mode remove the file under the other name's copy.
  unsigned int first = 0;
  unsigned int second = 0;
  if (!ids_.findTwice(&first, &second)) return BRD_OK;
  std::snprintf(tqCStr(b_.outcomeDetail), sizeof b_.outcomeDetail, "%s and %s",
                asChars(b_.getFileName(static_cast<unsigned short>(first))),
                asChars(b_.getFileName(static_cast<unsigned short>(second))));
  return BRD_SAME_FILE_TWICE;
}

int brand::checkSetInto(signed char* rows) {
  SetCheck check(*this);
  if (!check.ready()) return BRD_OUT_OF_MEMORY;
  for (unsigned long i = 0; i < fileList.count; ++i) {
    CopyTarget target;
    Located found;
    int outcome = locateListed(getFileName(static_cast<unsigned short>(i)), target.source, found);
    if (outcome != BRD_OK) return outcome;
    rows[i] = static_cast<signed char>(found.row);
    if (found.row < 0) continue;  // absent: skipped, or asked about already
    outcome = check.addFile(static_cast<unsigned int>(i), found, target);
    if (outcome != BRD_OK) return outcome;
  }
  int outcome = check.refuseClashes();
  if (outcome != BRD_OK) return outcome;
  return check.refuseSameFileTwice();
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
