// The profile file cache: loading a file into an image, keeping the image
// current, the section and entry searches over it, and the shared list of
// caches.
#include "profile/tqinifil.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/bos.h"
#include "runtime/but.h"
#include "runtime/mds.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

// Error numbers after which a read-write open is worth trying read-only:
// the file is there but may not be written.
bool isWriteRefusal(int number) {
  return number == BOS_ERR_NOT_PERMITTED || number == BOS_ERR_ACCESS ||
         number == BOS_ERR_READ_ONLY_FILE || number == BOS_ERR_READ_ONLY_FS;
}

// The file layer records open failures only for a thread with an error
// list, so that is also what decides whether there is a last error to look
// at here.
bool hasThreadData() { return mdsGetPerThreadData(PERTHREAD_ERROR_LIST) != nullptr; }

// The driver configuration file is optional: a system without drivers
// simply has none, and that is no failure.
bool isDriverFile(const unsigned char* name, bool threadData) {
  if (strEqualCi(name, tqText("ODBCINST.INI")) == 1 ||
      strEqualCi(name, tqText(".odbcinst.ini")) == 1) {
    return true;
  }
  if (!threadData) return false;
  const unsigned char* env = bosGetEnv(tqText("ODBCINST"));
  return env != nullptr && BUTSTCMP(name, env) == 0;
}

// A missing or unreadable profile is something callers survive (they fall
// back to defaults), so the reason is kept as a warning, not an error.  ERR,
// when nonzero, is an errno value the file layer did not record itself.
// Only a thread with an error list has a reason to keep.
void keepAsWarning(int err, const unsigned char* name) {
  if (!hasThreadData()) return;
  if (err != 0) bosMapError(static_cast<unsigned int>(err), name);
  TqError* last = TqErrorKeeper::getLastError();
  if (last != nullptr) last->setWarning();
}

// Profile files come from editors on every system: one saved elsewhere may
// begin with a UTF-8 byte order mark, which would hide a header on the
// first line, and may end its lines in CR LF, which would leave a carriage
// return at the end of every value (file names included).  So the first
// LEN bytes of TEXT are rewritten in place without the mark at the start and
// without the CR of each CR LF (and of a CR that ends the text); every
// other CR stays.  Answers the new length; TEXT is terminated there.
unsigned long readLineEnds(unsigned char* text, unsigned long len) {
  static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  unsigned long from = 0;
  if (len >= sizeof kByteOrderMark && BUTMMCMP(text, kByteOrderMark, sizeof kByteOrderMark) == 0) {
    from = sizeof kByteOrderMark;
  }
  unsigned long to = 0;
  for (; from < len; ++from) {
    if (text[from] == '\r' && (from + 1 == len || text[from + 1] == '\n')) continue;
    text[to++] = text[from];
  }
  text[to] = 0;
  return to;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqIniFileCache

TqIniFileCache::TqIniFileCache()
    : handle(0),
      size(0),
      openFlags(0),
      fileName(nullptr),
      modTime(0),
      useCount(1),
      image(nullptr),
      loaded(0),
      length(0) {
  listPath[0] = 0;
}

TqIniFileCache::~TqIniFileCache() { Close(); }

void TqIniFileCache::release() {
  ramFreeC(fileName);
  fileName = nullptr;
  ramFreeC(image);
  image = nullptr;
  loaded = 0;
  length = 0;
  wholeText = false;
}

void TqIniFileCache::Close() {
  TqSemaphoreHold hold(guard);
  release();
}

void TqIniFileCache::incrementUseCount() {
  TqSemaphoreHold hold(guard);
  ++useCount;
}

int TqIniFileCache::decrementUseCount() {
  TqSemaphoreHold hold(guard);
  return --useCount;
}

int TqIniFileCache::getUseCount() {
  TqSemaphoreHold hold(guard);
  return useCount;
}

int TqIniFileCache::bosTqIniOpen(const unsigned char* name, unsigned int flags) {
  if (fileName == nullptr && image == nullptr) return load(name, flags);
  // Loading a loaded cache again: the old image goes first, and NAME may be
  // that image's own file name, so it is copied before it is freed.
  unsigned long nameLen = BUTSTLEN(name);
  if (nameLen >= kPathBufSize) {
    release();
    return load(name, flags);  // refuses the name without reading it again
  }
  unsigned char copy[kPathBufSize];
  BUTMEMCP(copy, name, nameLen + 1);
  release();
  return load(copy, flags);
}

int TqIniFileCache::load(const unsigned char* name, unsigned int flags) {
  if (BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_INI_READ)) printf("TqIniOpen: File:%s \n", name);

  if (BUTSTLEN(name) >= kPathBufSize) {
    // The file layer could not hold the name; refusing beats opening a
    // different file under a cut name.
    bosMapError(ENAMETOOLONG, name);
    return 1;
  }
  unsigned char path[kPathBufSize];
  switch (openFile(name, flags, path)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kNoDriverFile:
      return 0;  // an empty cache whose lookups give their defaults
    case OpenResult::kFailed:
      return 1;
  }

  int rc = readImage(path);
  bosFileClose(handle);
  handle = 0;
  if (rc != 0) {
    release();
    return 1;
  }
  if (BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_INI_READ)) {
    printf("TqIniOpen: File:%s FileSize %d\n", fileName, static_cast<int>(size));
  }
  return 0;
}

TqIniFileCache::OpenResult TqIniFileCache::openFile(const unsigned char* name, unsigned int flags,
                                                    unsigned char* path) {
  // Read-write first, so a profile writer sharing the file sees our lock
  // semantics; read-only is the fallback for files we may not write.
  openFlags = flags | BOS_OPEN_CONFIG_NAMES | BOS_OPEN_READWRITE;
  const unsigned long nameLen = BUTSTLEN(name);
  for (;;) {
    // The file layer rewrites the buffer with the resolved path, so every
    // try starts again from the name as the caller gave it.
    BUTMEMCP(path, name, nameLen + 1);
    int fd = 0;
    if (bosFileOpen(path, openFlags, &fd) == 0) {
      handle = fd;
      return OpenResult::kOpened;
    }
    bool threadData = hasThreadData();
    bool writable = (openFlags & BOS_OPEN_READWRITE) != 0;
    if (isDriverFile(name, threadData)) {
      if (writable) {
        if (threadData) TqErrorKeeper::clearLastError();
        openFlags &= ~(BOS_OPEN_READWRITE | BOS_OPEN_CREATE_MISSING);
        continue;
      }
      if (!threadData) return OpenResult::kNoDriverFile;
      if (TqErrorKeeper::getLastErrorNumber() != BOS_ERR_NOT_FOUND) return OpenResult::kFailed;
      TqErrorKeeper::clearLastError();
      return OpenResult::kNoDriverFile;
    }
    if (!threadData) {
      if (!writable) return OpenResult::kFailed;
      openFlags &= ~(BOS_OPEN_READWRITE | BOS_OPEN_CREATE_MISSING);
      continue;
    }
    if (writable && isWriteRefusal(TqErrorKeeper::getLastErrorNumber())) {
      openFlags &= ~BOS_OPEN_READWRITE;
      TqErrorKeeper::clearLastError();
      continue;
    }
    keepAsWarning(0, name);
    return OpenResult::kFailed;
  }
}

int TqIniFileCache::readImage(const unsigned char* path) {
  fileName = ramStrDup(path);
  if (fileName == nullptr) return 1;  // memory error recorded

  unsigned int fileTime = 0;
  unsigned long fileSize = 0;
  if (bosFileDateSize(fileName, &fileTime, &fileSize) != 0) {
    int err = errno;
    keepAsWarning(err, fileName);  // like a file that cannot be opened
    return 1;
  }
  image = static_cast<unsigned char*>(ramAlloc(static_cast<std::size_t>(fileSize) + 1));
  if (image == nullptr) return 1;  // memory error recorded

  // At most the size just queried: the terminator needs the last byte.  A
  // file that grew meanwhile is cut here, and since the stored size is the
  // count actually read, the next proFileSync sees the difference and reads
  // it again.
  unsigned long count = 0;
  errno = 0;
  bosFileRead(handle, 0, image, fileSize, &count);
  int readErr = errno;
  image[count] = 0;
  if (count < fileSize && readErr != 0) {
    // The read failed before the size just queried: the image is not the
    // file, and lookups in it would quietly answer defaults for keys that
    // exist.  (A clean end of file before it means the file was replaced or
    // cut meanwhile: what was read is then the whole of what the open
    // descriptor holds, and the next lookup sees the new size.)
    keepAsWarning(readErr, fileName);
    return 1;
  }
  size = count;  // the file's own size, which proFileSync compares
  modTime = fileTime;
  length = BUTSTLEN(image);
  wholeText = length == count;
  length = readLineEnds(image, length);
  loaded = 1;
  return 0;
}

int TqIniFileCache::proFileSync() {
  // Work on a copy of the name: another thread may replace the image (and
  // the name with it) while we ask the file system, which we do unlocked.
  unsigned char name[kPathBufSize];
  {
    TqSemaphoreHold hold(guard);
    if (loaded == 0 || fileName == nullptr) return 1;
    unsigned long nameLen = BUTSTLEN(fileName);
    if (nameLen >= sizeof name) return 1;  // cannot happen: loads refuse such names
    BUTMEMCP(name, fileName, nameLen + 1);
  }

  unsigned int fileTime = 0;
  unsigned long fileSize = 0;
  if (bosFileDateSize(name, &fileTime, &fileSize) != 0) return 1;

  TqSemaphoreHold hold(guard);
  if (loaded == 0) return 1;  // another thread's reload failed meanwhile
  // Unchanged, or another thread already read the new file.
  if (fileTime == modTime && fileSize == size) return 0;
  release();
  int rc = load(name, 0);
  return rc == 0 && loaded != 0 ? 0 : 1;
}

int TqIniFileCache::getSection(const unsigned char* header, unsigned char** start,
                               unsigned char** end) {
  if (loaded == 0 || image == nullptr) return 1;
  unsigned long headerLen = BUTSTLEN(header);
  unsigned char* from = image;
  for (;;) {
    unsigned char* open = strFind(from, '[');
    if (open == nullptr) return 1;
    unsigned char* close = strFind(open + 1, ']');
    if (close == nullptr) return 1;
    from = close + 1;
    // Only a "[" that begins a line is a header; that also rules out one
    // behind ";" or "#".
    if (open != image && open[-1] != '\n') continue;
    unsigned long textLen = static_cast<unsigned long>(close - open) + 1;
    if (textLen > kIniMaxCompareLen) continue;
    if (strCompareCi(open, textLen, header, headerLen) != 0) continue;
    *start = open;
    unsigned char* next = strFind(close + 1, '[');
    *end = next != nullptr ? next : imageEnd();
    return 0;
  }
}

int TqIniFileCache::getEntry(const unsigned char* key, unsigned char** position,
                             unsigned char** valueStart, unsigned char** valueEnd) {
  unsigned long keyLen = BUTSTLEN(key);
  unsigned char* p = *position;
  for (;;) {
    while (*p != 0 && *p != '\n') ++p;
    if (*p == 0) return 1;
    while (*p == '\n') ++p;
    while (isBlank(*p)) ++p;
    if (*p == ';' || *p == '#') continue;  // comment: on to its line end
    if (*p == '[' || *p == 0) return 1;

    unsigned char* lineStart = p;
    // The key runs up to the first "=", across line ends if need be.
    unsigned char* eq = p;
    while (*eq != 0 && *eq != '=') ++eq;
    if (*eq == 0) return 1;
    unsigned char* keyEnd = eq;
    while (keyEnd > lineStart && isBlank(keyEnd[-1])) --keyEnd;
    unsigned long textLen = static_cast<unsigned long>(keyEnd - lineStart);

    // The next line examined is the one after the "=": whatever a line
    // without "=" joined belongs to this key and is not looked at again.
    p = eq;
    if (textLen > kIniMaxCompareLen) continue;
    if (strCompareCi(lineStart, textLen, key, keyLen) != 0) continue;

    unsigned char* v = keyEnd;
    while (isBlank(*v) || *v == '=') ++v;
    unsigned char* e = v;
    while (*e != 0 && *e != '\n') ++e;
    *position = lineStart;
    *valueStart = v;
    *valueEnd = e;
    return 0;
  }
}

// ---------------------------------------------------------------------------
// TqIniFileCacheList

TqIniFileCacheList::TqIniFileCacheList() : caches(0) {}

TqIniFileCacheList::~TqIniFileCacheList() {
  TqSemaphoreHold hold(guard);
  for (unsigned long i = 0; i < caches.count; ++i) {
    delete caches.items[i];
    caches.items[i] = nullptr;
  }
  caches.count = 0;
}

TqIniFileCache* TqIniFileCacheList::open(const unsigned char* name, unsigned int flags) {
  unsigned long nameLen = BUTSTLEN(name);
  if (nameLen >= kPathBufSize) {
    bosMapError(ENAMETOOLONG, name);
    return nullptr;
  }
  unsigned char path[kPathBufSize];
  BUTMEMCP(path, name, nameLen + 1);
  int fd = 0;
  if (bosFileOpen(path, BOS_OPEN_RESOLVE_ONLY | BOS_OPEN_CONFIG_NAMES, &fd) != 0) {
    return nullptr;  // reason recorded: a configuration file that is not there
  }
  if (fd > 0) bosFileClose(fd);

  TqSemaphoreHold hold(guard);
  TqIniFileCache* known = find(path);
  if (known != nullptr) {
    // Lock order: list guard, then the cache's guard.
    TqSemaphoreHold cacheHold(known->guard);
    // A cache with nothing loaded (a driver file that was not there, a
    // reload that failed) is loaded again here rather than joined by a new
    // cache, so the list holds one cache per file however often a missing
    // or broken file is asked for.  Failing again, it stays for its holders.
    if (known->loaded == 0 && known->bosTqIniOpen(name, flags) != 0) return nullptr;
    ++known->useCount;
    return known;
  }

  TqIniFileCache* cache = new TqIniFileCache();
  if (cache == nullptr) return nullptr;  // memory error recorded
  BUTMEMCP(cache->listPath, path, BUTSTLEN(path) + 1);
  // Nobody else can reach the new cache yet, so it loads without its guard.
  if (cache->bosTqIniOpen(name, flags) != 0 || caches.addAtIndex(cache, caches.count) != 0) {
    delete cache;
    return nullptr;
  }
  return cache;
}

TqIniFileCache* TqIniFileCacheList::find(const unsigned char* path) {
  for (unsigned long i = 0; i < caches.count; ++i) {
    TqIniFileCache* cache = static_cast<TqIniFileCache*>(caches.items[i]);
    if (BUTSTCMP(cache->listPath, path) == 0) return cache;
  }
  return nullptr;
}

void TqIniFileCacheList::close(TqIniFileCache* cache) {
  if (cache == nullptr) return;
  TqSemaphoreHold hold(guard);
  if (cache->decrementUseCount() == 0) {
    remove(cache);
    delete cache;
  }
}

void TqIniFileCacheList::remove(TqIniFileCache* cache) {
  for (unsigned long i = 0; i < caches.count; ++i) {
    if (caches.items[i] == cache) {
      caches.removeAtIndex(i);
      return;
    }
  }
}
