// Opening and closing files: mode words, the names of the ODBC
// configuration files, unique temporary files and one-byte advisory locks.
#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/mds.h"

namespace {

enum ConfigKind { KIND_NONE, KIND_DATA_SOURCES, KIND_DRIVERS, KIND_LIBRARY, KIND_SYSTEM_DEFAULTS };

// The special configuration names count only as the whole name.  The
// dotted ODBC names are matched ignoring case; the upper-case forms exactly,
// so a plain "odbc.ini" in the current directory stays an ordinary file; the
// library's own files exactly.
ConfigKind configKind(const unsigned char* name) {
  const char* n = tqCStr(name);
  if (std::strcmp(n, "ODBC.INI") == 0 || strcasecmp(n, ".odbc.ini") == 0) return KIND_DATA_SOURCES;
  if (std::strcmp(n, "ODBCINST.INI") == 0 || strcasecmp(n, ".odbcinst.ini") == 0) {
    return KIND_DRIVERS;
  }
  if (std::strcmp(n, ".tqlib.ini") == 0) return KIND_LIBRARY;
  if (std::strcmp(n, ".system.defaults") == 0) return KIND_SYSTEM_DEFAULTS;
  return KIND_NONE;
}

const unsigned char* env(const char* name) { return bosGetEnv(tqText(name)); }

bool isRegularFile(const unsigned char* path) {
  struct stat st;
  return bosSysStat(tqCStr(path), &st) == 0 && S_ISREG(st.st_mode);
}

// Records ERR for NAME as the open's failure, when the thread can hold
// errors at all: an open made before the thread's error list exists fails
// silently.
int failOpen(int err, const unsigned char* name, int* handle) {
  if (findThreadInfo() != nullptr) bosMapError(static_cast<unsigned int>(err), name);
  *handle = 0;
  return 1;
}

// One-byte advisory lock at offset 1 (offset 0 stays free for other
// conventions), never waiting.  0 when placed; else errno.
int lockByte(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 1;
  lock.l_len = 1;
  if (bosSysFcntl(fd, F_SETLK, &lock) == 0) return 0;
  return errno;
}

// True when FD can be read and written at offsets, as every caller of this
// layer does: a regular file or a directory.  A FIFO or a socket cannot
// (errno ESPIPE), and reading one may block or never end.
bool isSeekable(int fd) { return bosSysLseek(fd, 0, SEEK_CUR) >= 0; }

const unsigned char* tempDirectory() {
  const unsigned char* dir = env("TQ_TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = env("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = tqText("/tmp");
  return dir;
}

}  // namespace

int bosFileCreateUnique(unsigned char* path, unsigned long size, const unsigned char* dir,
                        const unsigned char* prefix, int* handle) {
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr int kRandomChars = 12;
  constexpr int kTries = 100;
  *handle = 0;
  if (dir == nullptr) dir = tempDirectory();
  if (prefix == nullptr) prefix = tqText("");
  std::size_t dirLen = std::strlen(tqCStr(dir));
  const unsigned char* slash = dirLen > 0 && dir[dirLen - 1] == '/' ? tqText("") : tqText("/");
  for (int attempt = 0; attempt < kTries; ++attempt) {
    unsigned char random[kRandomChars];
    if (bosSysGetRandom(random, sizeof random) != static_cast<ssize_t>(sizeof random)) {
      int err = errno != 0 ? errno : EIO;
      bosMapError(static_cast<unsigned int>(err), dir);
      return 1;
    }
    unsigned char tail[kRandomChars + 1];
    for (int i = 0; i < kRandomChars; ++i) tail[i] = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
    tail[kRandomChars] = '\0';
    if (!bosJoinPath(path, size, dir, slash, prefix, tail)) {
      bosMapError(ENAMETOOLONG, dir);
      return 1;
    }
    int fd = bosSysOpen(tqCStr(path), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *handle = fd;
      return 0;
    }
    if (errno != EEXIST) {
      // The name was never made and means nothing to anyone: the directory
      // is what could not take a new file.
      bosMapError(static_cast<unsigned int>(errno), dir);
      return 1;
    }
  }
  bosMapError(EEXIST, path);
  return 1;
}

namespace {

// A new temporary file under its unguessable name, into NAME.
int openTemporary(unsigned char* name, bool trace, int* handle) {
  int fd = 0;
  if (bosFileCreateUnique(name, kPathBufSize, tempDirectory(), tqText("tq"), &fd) != 0) {
    return 1;  // reason recorded
  }
  if (trace) bosTrace("bosfopen: Temp File %s ", name);
  (void)lockByte(fd, F_RDLCK);
  *handle = fd;
  return 0;
}

// The environment's replacement for a configuration file of KIND whose
// home path is PATH; null when it has none.
const unsigned char* configReplacement(ConfigKind kind, const unsigned char* path) {
  const unsigned char* replacement = nullptr;
  switch (kind) {
    case KIND_DATA_SOURCES:
      replacement = env("ODBCINI");
      if (replacement == nullptr) replacement = env("ODBC_INI");
      break;
    case KIND_DRIVERS:
      replacement = env("ODBCINST");
      if (replacement == nullptr) replacement = env("ODBCINSTINI");
      break;
    case KIND_LIBRARY:
      if (!isRegularFile(path)) replacement = env("TQLIB_INI");
      break;
    case KIND_SYSTEM_DEFAULTS:
      if (!isRegularFile(path)) replacement = env("TQ_SYSTEM_INI");
      break;
    case KIND_NONE:
      break;
  }
  return replacement;
}

// The path NAME stands for under MODE into PATH (kPathBufSize bytes): NAME
// itself, or below the home directory, or a configuration file's
// replacement from the environment (NAME then receives it too).  0, or 1
// with the reason recorded and *HANDLE 0.
int resolvePath(unsigned char* name, unsigned int mode, unsigned char* path, bool trace,
                int* handle) {
  ConfigKind kind = KIND_NONE;
  if (mode & BOS_OPEN_CONFIG_NAMES) {
    kind = configKind(name);
    if (kind != KIND_NONE) mode |= BOS_OPEN_HOME;
  }
  const unsigned char* home = env("HOME");
  bool fits;
  if ((mode & BOS_OPEN_HOME) && home != nullptr && *home != '\0') {
    std::size_t n = std::strlen(tqCStr(home));
    fits = bosJoinPath(path, kPathBufSize, home, home[n - 1] == '/' ? nullptr : tqText("/"), name);
  } else {
    fits = bosJoinPath(path, kPathBufSize, name);
  }
  if (!fits) return failOpen(ENAMETOOLONG, name, handle);
  if (!(mode & BOS_OPEN_HOME)) return 0;

  if (trace) bosTrace("bosfopen: Replacing %s ", name);
  const unsigned char* replacement = configReplacement(kind, path);
  if (replacement != nullptr && !bosJoinPath(path, kPathBufSize, replacement)) {
    return failOpen(ENAMETOOLONG, name, handle);
  }
  if (trace) bosTrace("with %s\n", path);
  // The ODBC files must exist; the error names the file as the caller
  // asked for it.
  if ((kind == KIND_DATA_SOURCES || kind == KIND_DRIVERS) && !isRegularFile(path)) {
    return failOpen(ENOENT, name, handle);
  }
  std::memcpy(name, path, std::strlen(tqCStr(path)) + 1);
  return 0;
}

// Creates (or empties, as MODE says) the file at PATH, opened read-write.
int createFile(const unsigned char* name, const unsigned char* path, unsigned int mode,
               int* handle) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC;
  if (mode & BOS_OPEN_EXCLUSIVE) flags |= O_EXCL;
  if (mode & BOS_OPEN_TRUNCATE) flags |= O_TRUNC;
  if (mode & BOS_OPEN_APPEND) flags |= O_APPEND;
  int fd = bosSysOpen(tqCStr(path), flags, 0666);
  if (fd < 0) return failOpen(errno, name, handle);
  (void)lockByte(fd, F_RDLCK);  // advisory only: its outcome does not matter
  *handle = fd;
  return 0;
}

// Opens the file at PATH as MODE asks, looking for NAME along the search
// path once when MODE allows and it is not there; NAME receives the path
// found.  Takes the record lock MODE asks for.
int openExisting(unsigned char* name, unsigned char* path, unsigned int mode, int* handle) {
  bool searched = false;
  for (;;) {
    int flags = (mode & BOS_OPEN_READWRITE) ? O_RDWR : O_RDONLY;
    if ((mode & BOS_OPEN_CREATE_MISSING) && !isRegularFile(path)) flags |= O_CREAT;
    if (mode & BOS_OPEN_APPEND) flags |= O_APPEND;
    if (mode & BOS_OPEN_RESOLVE_ONLY) return 0;
    // Never wait: a FIFO without a writer would hold a read-only open for
    // ever.  What opens is then checked to be seekable.
    int fd = bosSysOpen(tqCStr(path), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0 && !isSeekable(fd)) {
      int err = errno;
      bosSysClose(fd);
      return failOpen(err, name, handle);
    }
    if (fd < 0) {
      int err = errno;
      if (!(mode & BOS_OPEN_SEARCH) || searched) return failOpen(err, name, handle);
      searched = true;
      unsigned char found[kPathBufSize];
      if (bosLocateFile(found, name, BOS_LOCATE_PATH) != 0) return failOpen(err, name, handle);
      std::memcpy(path, found, std::strlen(tqCStr(found)) + 1);
      std::memcpy(name, found, std::strlen(tqCStr(found)) + 1);
      continue;
    }
    int lockErr = 0;
    if ((mode & BOS_OPEN_EXCLUSIVE_LOCK) && (mode & BOS_OPEN_READWRITE)) {
      lockErr = lockByte(fd, F_WRLCK);
    } else if ((mode & BOS_OPEN_SHARED_LOCK) && !(mode & BOS_OPEN_NO_LOCK)) {
      lockErr = lockByte(fd, F_RDLCK);
    }
    if (lockErr != 0) {
      bosSysClose(fd);
      return failOpen(lockErr, name, handle);
    }
    *handle = fd;
    return 0;
  }
}

}  // namespace

int bosFileOpen(unsigned char* name, unsigned int mode, int* handle) {
  *handle = 0;
  // The caller's buffer must hold a terminated name; read no further.
  if (std::memchr(name, '\0', kPathBufSize) == nullptr) {
    return failOpen(ENAMETOOLONG, nullptr, handle);
  }
  const bool trace = BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_FILE_OPEN);
  if (trace) bosTrace("bosfopen - File:%s\n", name);
  if (mode & BOS_OPEN_TEMPORARY) return openTemporary(name, trace, handle);
  unsigned char path[kPathBufSize];
  if (resolvePath(name, mode, path, trace, handle) != 0) return 1;
  if (mode & BOS_OPEN_CREATE) return createFile(name, path, mode, handle);
  return openExisting(name, path, mode, handle);
}

int bosFileClose(int handle) {
  if (handle <= 0) return 0;
  if (bosSysClose(handle) == 0) return 0;
  bosMapError(static_cast<unsigned int>(errno), nullptr);
  return 1;
}
