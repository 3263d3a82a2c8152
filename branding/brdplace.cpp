#include "branding/brdplace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "runtime/tqmsgnum.h"
#include "text/strfuncs.h"

namespace {

int flushData(int fd, const unsigned char* path) {
  if (bosSysFdatasync(fd) == 0) return 0;
  bosMapError(static_cast<unsigned int>(errno), path);
  return 1;
}

}  // namespace

int brdFlushDirectory(const unsigned char* dir) {
  int fd = bosSysOpen(tqCStr(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    bosMapError(static_cast<unsigned int>(errno), dir);
    return 1;
  }
  int result = 0;
  if (bosSysFsync(fd) != 0) {
    bosMapError(static_cast<unsigned int>(errno), dir);
    result = 1;
  }
  bosSysClose(fd);
  return result;
}

unsigned long brdDescriptorsFree(unsigned long enough) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return ~0UL;
  }
  // The descriptors are looked at from the lowest up, a block per call:
  // poll marks each one that is not open POLLNVAL.  Those not looked at yet
  // may all be open, so the free ones seen are a floor, and once that floor
  // is ENOUGH the rest need not be looked at (a process seldom holds many
  // descriptors, however high its limit).
  constexpr unsigned long kBlock = 1024;
  struct pollfd block[kBlock];
  unsigned long seen = 0;
  unsigned long open = 0;
  while (seen < limit.rlim_cur) {
    unsigned long n = limit.rlim_cur - seen < kBlock ? limit.rlim_cur - seen : kBlock;
    for (unsigned long i = 0; i < n; ++i) block[i] = {static_cast<int>(seen + i), 0, 0};
    // Waits for nothing; fails only for want of kernel memory, and then
    // the block counts as open.
    if (::poll(block, n, 0) < 0) {
      open += n;
    } else {
      for (unsigned long i = 0; i < n; ++i) open += (block[i].revents & POLLNVAL) == 0;
    }
    seen += n;
    if (seen - open >= enough) return seen - open;
  }
  return limit.rlim_cur - open;
}

BrdPlacement::BrdPlacement(bool replace, bool silent, unsigned int batch)
    : replace_(replace),
      silent_(silent),
      batchSize_(batch < 1 ? 1 : batch > kBatch ? kBatch : batch),
      linePrinted_(true),
      count_(0) {
  line_[0] = '\0';
  failedListed_[0] = '\0';
  failedCopy_[0] = '\0';
  replaced_[0] = '\0';
}

void BrdPlacement::announce(const unsigned char* source, const unsigned char* target) {
  std::snprintf(tqCStr(line_), sizeof line_, "%s -> %s ... ", tqCStr(source), tqCStr(target));
  linePrinted_ = false;
  if (replace_) return;
  printLine(line_, nullptr);
  linePrinted_ = true;
}

void BrdPlacement::printLine(const unsigned char* start, const char* ending) const {
  if (silent_) return;
  if (start != nullptr) std::fputs(tqCStr(start), stdout);
  if (ending == nullptr) {
    std::fflush(stdout);
    return;
  }
  std::printf("%s\n", ending);
}

int BrdPlacement::skipped() {
  if (!replace_ || count_ == 0) {
    // Nothing held before it: its line can be finished now.
    printLine(linePrinted_ ? nullptr : line_, "Skipped");
    linePrinted_ = true;
    return 0;
  }
  Pending& p = batch_[count_++];
  p.staleNew[0] = '\0';
  p.skipped = true;
  p.removeSource = false;
  BUTSTCPY(p.line, line_);
  linePrinted_ = true;
  return count_ == batchSize_ ? placeBatch() : 0;
}

int BrdPlacement::placeAtOnce(BrdCopy& copy, bool flushFirst) {
  int result = 0;
  unsigned int step = BRD_MSG_STEP_PLACE;
  if (flushFirst) result = flushData(copy.temp.fd(), copy.finalPath);
  // Renamed over its own source, the copy must not bury an update made to
  // the source since it was read.
  if (result == 0 && BUTSTCMP(copy.finalPath, copy.sourcePath) == 0) {
    result = sourceAsCopied(copy.sourcePath, copy.copied);
    if (result != 0) step = 0;  // the reason names the source
  }
  if (result == 0) result = copy.temp.keep(copy.finalPath);
  copy.temp.discard();  // nothing once kept
  if (result != 0) {
    strCopy(failedListed_, sizeof failedListed_, copy.listed);
    BUTSTCPY(failedCopy_, copy.finalPath);
    failedStep_ = step;
    return 1;
  }
  printLine(nullptr, "Done");  // started by announce
  return 0;
}

int BrdPlacement::place(BrdCopy copy) {
  if (!replace_) {
    // A copy that takes its source's own name replaces the only other copy
    // of those bytes: its data must be on the disk before the rename.
    return placeAtOnce(copy, BUTSTCMP(copy.finalPath, copy.sourcePath) == 0);
  }
  // The copy's file goes with COPY when there is no batch to hold it.
  if (batch_.size() == 0 && batch_.make(batchSize_) != 0) return 1;  // memory error recorded
  // Start the write-back now, so that the flush at placing finds it done or
  // under way.  Only a hint: the flush reports what really fails.
  bosSysSyncFileRange(copy.temp.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  Pending& p = batch_[count_++];
  p.temp = std::move(copy.temp);
  p.skipped = false;
  p.removeSource = copy.removeSource;
  p.copied = copy.copied;
  strCopy(p.listed, sizeof p.listed, copy.listed);
  BUTSTCPY(p.finalPath, copy.finalPath);
  BUTSTCPY(p.sourcePath, copy.sourcePath);
  if (copy.staleNew != nullptr) {
    BUTSTCPY(p.staleNew, copy.staleNew);
  } else {
    p.staleNew[0] = '\0';
  }
  BUTSTCPY(p.line, line_);
  linePrinted_ = true;
  return count_ == batchSize_ ? placeBatch() : 0;
}

int BrdPlacement::finish() { return count_ == 0 ? 0 : placeBatch(); }

// Places the batch in the order that keeps every source until its copy is
// durable under its final name:
//   data flushes < renames < directory flushes < source removals
//   < directory flushes.
// On a failure at entry F, the entries before F are completed (and
// printed), F and those after it are left as they were and their temporary
// files removed; F's line becomes the failed line.
int BrdPlacement::placeBatch() {
  Cut cut = {count_, BRD_MSG_STEP_PLACE};
  flushCopies(cut);
  checkSources(cut);
  renameCopies(cut);
  if (flushDirectories(cut.at, kRenamedInto, false) < cut.at) {
    // In place but perhaps not durable: no source may go, and nothing of
    // the batch is done (its first entry is a copy: a skipped file never
    // opens a batch).
    cut.to(0, BRD_MSG_STEP_PLACE);
  } else {
    removeSources(cut);
  }
  // And once more, so that the removals are durable too.
  int result = cut.at < count_ ? 1 : 0;
  unsigned int lost = flushDirectories(cut.at, kRemovedFrom, true);
  if (lost < cut.at && result == 0) {
    // Every copy is in place; the removal of this source may not last.
    result = 1;
    BUTSTCPY(failedListed_, batch_[lost].listed);
    BUTSTCPY(failedCopy_, batch_[lost].finalPath);
    failedStep_ = 0;
  }
  reportBatch(cut);
  dropFrom(cut.at);
  count_ = 0;
  return result;
}

void BrdPlacement::flushCopies(Cut& cut) {
  for (unsigned int i = 0; i < cut.at; ++i) {
    const Pending& p = batch_[i];
    if (!p.skipped && flushData(p.temp.fd(), p.finalPath) != 0) cut.to(i, BRD_MSG_STEP_PLACE);
  }
}

// A source written to or replaced since its copy was read stops the batch
// there, before any copy goes over it or any source goes: checked after the
// flushes, as close to the renames as can be.
void BrdPlacement::checkSources(Cut& cut) {
  for (unsigned int i = 0; i < cut.at; ++i) {
    const Pending& p = batch_[i];
    bool overSource = BUTSTCMP(p.finalPath, p.sourcePath) == 0;
    if (!p.skipped && (overSource || p.removeSource) &&
        sourceAsCopied(p.sourcePath, p.copied) != 0) {
      cut.to(i, 0);  // the reason names the source
    }
  }
}

void BrdPlacement::renameCopies(Cut& cut) {
  for (unsigned int i = 0; i < cut.at; ++i) {
    Pending& p = batch_[i];
    if (!p.skipped && p.temp.keep(p.finalPath) != 0) {
      cut.to(i, BRD_MSG_STEP_PLACE);
      break;
    }
  }
}

void BrdPlacement::removeSources(Cut& cut) {
  for (unsigned int i = 0; i < cut.at; ++i) {
    if (removeSourceOf(batch_[i]) != 0) {
      cut.to(i, 0);  // the reason names the source
      break;
    }
  }
}

unsigned int BrdPlacement::flushDirectories(unsigned int end, Flushed which, bool goOn) {
  unsigned int failed = end;
  unsigned char dir[kPathBufSize];
  for (unsigned int i = 0; i < end; ++i) {
    const unsigned char* path = pathIn(batch_[i], which);
    if (path == nullptr) continue;
    brdDirectoryOf(path, dir);
    if (inBefore(i, which, dir) || brdFlushDirectory(dir) == 0) continue;
    if (failed == end) failed = i;
    if (!goOn) break;
  }
  return failed;
}

const unsigned char* BrdPlacement::pathIn(const Pending& p, Flushed which) {
  if (which == kRenamedInto) return p.skipped ? nullptr : p.finalPath;
  if (p.removeSource) return p.sourcePath;
  return p.staleNew[0] != '\0' ? p.staleNew : nullptr;
}

bool BrdPlacement::inBefore(unsigned int i, Flushed which, const unsigned char* dir) const {
  unsigned char other[kPathBufSize];
  for (unsigned int j = 0; j < i; ++j) {
    const unsigned char* path = pathIn(batch_[j], which);
    if (path == nullptr) continue;
    brdDirectoryOf(path, other);
    if (BUTSTCMP(other, dir) == 0) return true;
  }
  return false;
}

void BrdPlacement::reportBatch(const Cut& cut) {
  for (unsigned int i = 0; i < cut.at; ++i) {
    printLine(batch_[i], batch_[i].skipped ? "Skipped" : "Done");
  }
  if (cut.at == count_) return;
  const Pending& p = batch_[cut.at];
  BUTSTCPY(failedListed_, p.listed);
  BUTSTCPY(failedCopy_, p.finalPath);
  failedStep_ = cut.step;
  BUTSTCPY(line_, p.line);
  linePrinted_ = false;
}

int BrdPlacement::sourceAsCopied(const unsigned char* sourcePath, const struct stat& copied) {
  struct stat now;
  const char* source = tqCStr(sourcePath);
  if (bosSysLstat(source, &now) != 0) {
    if (errno == ENOENT) return 0;  // gone already: nothing left to lose
    bosMapError(static_cast<unsigned int>(errno), sourcePath);
    return 1;
  }
  // A listed link inside the set stands for the file it leads to.
  if (S_ISLNK(now.st_mode) && bosSysStat(source, &now) != 0) now.st_ino = 0;
  if (now.st_dev != copied.st_dev || now.st_ino != copied.st_ino) {
    // Another file took the path while the old one was copied: it is
    // newer than the copy and must stay.
    BUTSTCPY(replaced_, sourcePath);
    addError(BOS_ERR_REPLACED_AFTER_COPY) << sourcePath;
    return 1;
  }
  // The same file, updated in place (as cp does over an existing file):
  // its change time moves even when its size and modification time are
  // put back.
  if (now.st_size != copied.st_size || now.st_mtim.tv_sec != copied.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != copied.st_mtim.tv_nsec ||
      now.st_ctim.tv_sec != copied.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != copied.st_ctim.tv_nsec) {
    addError(BOS_ERR_CHANGED_AFTER_COPY) << sourcePath;
    return 1;
  }
  return 0;
}

// The source removal of P, once its copy is durable in place: the source
// itself, but only when its path still names the file that was copied,
// unchanged, and a stale ".new" the copy supersedes.  0, or 1 with the
// reason recorded (nothing further of P removed).
int BrdPlacement::removeSourceOf(const Pending& p) {
  if (p.removeSource) {
    if (sourceAsCopied(p.sourcePath, p.copied) != 0) return 1;
    if (bosFileDelete(p.sourcePath) != 0) return 1;
  }
  if (p.staleNew[0] != '\0') {
    // A copy-mode run's ".new" of this file: the copy now under the
    // source's name is newer, and the ".new" would be taken for it.  Only
    // a file or a link is removed; anything else is not the tool's.
    struct stat st;
    if (bosSysLstat(tqCStr(p.staleNew), &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && bosFileDelete(p.staleNew) != 0) {
      return 1;
    }
  }
  return 0;
}

void BrdPlacement::dropFrom(unsigned int first) {
  for (unsigned int i = first; i < count_; ++i) batch_[i].temp.discard();
}

void BrdPlacement::showFailedLine() {
  printLine(linePrinted_ ? nullptr : line_, "");
  linePrinted_ = true;
}
