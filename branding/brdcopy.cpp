// The copy engine: for every listed file, find the source, work out the
// branded name, stream the source through the patch engine into a new file
// and put that file in place.
//
// Nothing is ever written over a source or an earlier target in place: each
// branded copy goes to a fresh temporary file in the target's directory
// (created exclusively), receives the source's permission bits and times,
// and only when it is complete is renamed onto its final path in one step.
// Any failure removes the temporary file, so the driver directory holds
// either the original files or complete branded copies, never a torn one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "branding/brdfast.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

// Files are read and written in blocks of this size, far fewer system calls
// than one per chunk; the chunks the rewrites see stay the same.
constexpr unsigned long kCopyBufSize = 1024 * 1024;
static_assert(kCopyBufSize >= 2 * kChunkSize, "a block must hold a chunk and its carry");

const char* const kDriverManagerWords[] = {"libodbc", "bind",     "odbc.so",
                                           "odbccurs", "odbcinst", "odbcadmin"};

bool hasDriverManagerWord(const unsigned char* text) {
  for (const char* word : kDriverManagerWords) {
    if (strFindCi(text, brdText(word)) != nullptr) return true;
  }
  return false;
}

// State of one file being branded, so that every failure path cleans up in
// one place.
struct CopyFiles {
  int source = 0;
  int temp = 0;
  unsigned char tempPath[kPathBufSize] = {0};

  ~CopyFiles() {
    if (source > 0) bosFileClose(source);
    if (temp > 0) bosFileClose(temp);
    if (tempPath[0] != '\0') bosFileDelete(tempPath);
  }
};

}  // namespace

int brdReadFully(int fd, unsigned char* buffer, unsigned long want, unsigned long* got,
                 const unsigned char* path) {
  unsigned long total = 0;
  while (total < want) {
    long n = bosSysRead(fd, buffer + total, want - total);
    if (n < 0) {
      int err = errno;
      bosMapError(static_cast<unsigned int>(err), path);
      return 1;
    }
    if (n == 0) break;
    total += static_cast<unsigned long>(n);
  }
  *got = total;
  return 0;
}

int brand::UnixCopyFiles() {
  if (fileList.count == 0) return 0;

  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  unsigned int msgLength = buildMessagePrefixes(oldMsg, newMsg);

  unsigned char* data = static_cast<unsigned char*>(ramAlloc(kCopyBufSize));
  BrdPatchPlan plan;
  if (data == nullptr) {
    outcomeCode = BRD_COPY_FAILED;
    return 1;
  }
  copyPlan = &plan;
  int result = 0;
  for (unsigned long index = 0; index < fileList.count && index <= kMaxListedFiles; ++index) {
    if (copyOneFile(static_cast<unsigned short>(index), oldMsg, newMsg, msgLength, data) != 0) {
      // End the file's progress line: it must not read as finished.
      if (!silentInstall) std::printf("\n");
      outcomeCode = BRD_COPY_FAILED;
      result = 1;
      break;
    }
  }
  copyPlan = nullptr;
  ramFreeC(data);
  return result;
}

unsigned int brand::buildMessagePrefixes(unsigned char* oldMsg, unsigned char* newMsg) const {
  // Each zero-filled to 128 bytes; the rewrite covers the longer text plus
  // at least one zero byte, so only a prefix that ends a string is replaced.
  memZero(oldMsg, kMsgPrefixBufSize);
  memZero(newMsg, kMsgPrefixBufSize);
  BUTSTCPY(oldMsg, brdText("[Kestrelyne][ODBC "));
  unsigned char* end = BUTSTCPY(newMsg, brdText("["));
  end = BUTSTCPY(end, msgPrefix != nullptr ? msgPrefix : brdText(""));
  BUTSTCPY(end, brdText("][ODBC "));
  unsigned long oldLength = BUTSTLEN(oldMsg);
  unsigned long newLength = BUTSTLEN(newMsg);
  return static_cast<unsigned int>((oldLength > newLength ? oldLength : newLength) + 1);
}

void brand::placeListedFile(const unsigned char* listed, int location, BrdFilePlace& place) const {
  place.location = location;
  unsigned char sourceInDir[kPathBufSize];
  brdJoinPath(sourceInDir, driverDir, listed);
  place.makerPrefix = strFind(sourceInDir, brdText("zq")) != nullptr;
  unsigned char newName[kNameBufSize];
  BUTSTCPY(newName, listed);
  SubstituteJWWithXX(newName, prefix);
  if (location <= 0) {
    BUTSTCPY(place.sourcePath, sourceInDir);
    substituteSuffix(newName);
    brdJoinPath(place.targetPath, driverDir, newName);
    // In the driver directory the whole target path is looked at.
    place.renameToSource = hasDriverManagerWord(place.targetPath);
  } else {
    // The target goes beside the source, in the same sub-directory.
    const unsigned char* row = brdText(AlternateLocations[location - 1]);
    brdJoinPath(place.sourcePath, driverDir, row, listed);
    brdJoinPath(place.targetPath, driverDir, row, newName);
    unsigned char* fileName = place.targetPath;
    for (unsigned char* p = place.targetPath; *p != '\0'; ++p) {
      if (*p == '/') fileName = p + 1;
    }
    substituteSuffix(fileName);
    place.renameToSource = hasDriverManagerWord(fileName);
  }
  if (place.renameToSource) BUTSTCAT(place.targetPath, brdText(".new"));
}

int brand::openListedFile(const unsigned char* listed, BrdFilePlace& place, int* handle) const {
  for (unsigned int row = 0; row <= NumAlternateLocations; ++row) {
    placeListedFile(listed, static_cast<int>(row), place);
    if (bosFileOpen(place.sourcePath, 0, handle) == 0) return 0;
  }
  placeListedFile(listed, 0, place);
  place.location = -1;
  return 1;
}

bool brand::absentEverywhere(const unsigned char* listed) {
  if (errorList != nullptr && errorList->memoryErrorPending) return false;
  unsigned char path[kPathBufSize];
  for (unsigned int row = 0; row <= NumAlternateLocations; ++row) {
    if (row == 0) {
      brdJoinPath(path, driverDir, listed);
    } else {
      brdJoinPath(path, driverDir, brdText(AlternateLocations[row - 1]), listed);
    }
    struct stat st;
    if (bosSysStat(reinterpret_cast<const char*>(path), &st) == 0) return false;
    int err = errno;
    if (err != ENOENT && err != ENOTDIR) {
      bosMapError(static_cast<unsigned int>(err), path);
      return false;
    }
  }
  return true;
}

int brand::copyOneFile(unsigned short index, const unsigned char* oldMsg,
                       const unsigned char* newMsg, unsigned int msgLength, unsigned char* data) {
  const unsigned char* listed = getFileName(index);
  BrdFilePlace place;
  placeListedFile(listed, 0, place);
  const unsigned char* sourcePath = place.sourcePath;
  const unsigned char* targetPath = place.targetPath;
  bool makerPrefix = place.makerPrefix;

  if (!silentInstall) {
    std::printf("%s -> %s ... ", sourcePath, targetPath);
    std::fflush(stdout);
  }

  CopyFiles files;
  if (openListedFile(listed, place, &files.source) != 0) {
    // Only a file that is absent everywhere is skipped.  One that exists
    // but cannot be opened (unreadable, a FIFO, an I/O error) or an open
    // that failed for lack of memory would otherwise be reported as done
    // while its branded copy is missing.
    if (!absentEverywhere(listed)) return 1;
    if (!silentInstall) std::printf("Skipped\n");
    return 0;
  }
  bool renameToSource = place.renameToSource;

  struct stat status;
  if (bosSysFstat(files.source, &status) != 0) {
    bosMapError(static_cast<unsigned int>(errno), sourcePath);
    return 1;
  }

  // The temporary file lives in the target's directory, so the final rename
  // never crosses a file system.
  unsigned char targetDir[kPathBufSize];
  BUTSTCPY(targetDir, targetPath);
  unsigned char* slash = nullptr;
  for (unsigned char* p = targetDir; *p != '\0'; ++p) {
    if (*p == '/') slash = p;
  }
  if (slash != nullptr) {
    slash[slash == targetDir ? 1 : 0] = '\0';
  } else {
    BUTSTCPY(targetDir, brdText("."));
  }
  if (bosFileCreateUnique(files.tempPath, sizeof files.tempPath, targetDir, brdText(".zqbrd"),
                          &files.temp) != 0) {
    files.tempPath[0] = '\0';
    return 1;
  }

  // Stream the source through the rewrites.  The rewrites see the file as
  // chunks of 33280 bytes, each starting 512 bytes before the end of the
  // one before (chunk k covers [32768 k, 32768 k + 33280)), so a name that
  // straddles two reads is seen whole and the carried bytes pass the
  // rewrites twice, in their rewritten form.  DATA holds many chunks at a
  // time; they are rewritten in place, in order, and everything before the
  // next chunk's start is final and can be written.
  int planned = buildPatchPlan(*copyPlan, listed, oldMsg, newMsg,
                               makerPrefix && brandMessages ? msgLength : 0);
  if (planned == 1) return 1;  // memory error recorded
  bool plain = planned == 2;   // a malformed entry: the plain rewrites report it
  unsigned long have = 0;      // bytes of the file in DATA
  unsigned long start = 0;     // where the next chunk starts in DATA
  bool firstChunk = true;
  bool atEnd = false;
  bool finished = false;
  while (!finished) {
    if (!atEnd) {
      unsigned long got = 0;
      if (brdReadFully(files.source, data + have, kCopyBufSize - have, &got, sourcePath) != 0) {
        return 1;
      }
      atEnd = got < kCopyBufSize - have;
      have += got;
    }
    for (;;) {
      unsigned long end = start + kChunkSize;
      if (end > have) {
        if (!atEnd) break;  // the chunk continues past what was read
        end = have;
      }
      // A chunk exists only when it brings bytes not seen before.
      if (end <= start + (firstChunk ? 0 : kCarrySize)) {
        finished = true;
        break;
      }
      unsigned char* chunk = data + start;
      unsigned int length = static_cast<unsigned int>(end - start);
      if (plain) {
        if (UnixPatchFiles(chunk, length, listed) != 0) return 1;  // 2708 recorded
        if (makerPrefix && brandMessages) {
          replaceVendorName(chunk, length, oldMsg, static_cast<int>(msgLength), newMsg,
                            static_cast<int>(msgLength));
        }
      } else {
        copyPlan->apply(chunk, length);
      }
      firstChunk = false;
      if (end - start < kChunkSize) {
        finished = true;  // a short chunk is the file's last
        break;
      }
      start = end - kCarrySize;
    }
    if (finished) break;
    if (bosFileWrite(files.temp, -1, data, start) != 0) return 1;
    BUTMEMCP(data, data + start, have - start);
    have -= start;
    start = 0;
  }
  if (have != 0 && bosFileWrite(files.temp, -1, data, have) != 0) return 1;

  // The source's permission bits and its times in whole seconds.
  // The temporary file was created private (0600), so unlike a target
  // created in place it would keep the wrong mode: a failure here fails the
  // copy.
  if (bosSysFchmod(files.temp, status.st_mode & 07777) != 0) {
    bosMapError(static_cast<unsigned int>(errno), files.tempPath);
    return 1;
  }
  struct timespec times[2];
  times[0].tv_sec = status.st_atime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = status.st_mtime;
  times[1].tv_nsec = 0;
  if (bosSysFutimens(files.temp, times) != 0) {
    bosMapError(static_cast<unsigned int>(errno), files.tempPath);
    return 1;
  }
  int temp = files.temp;
  files.temp = 0;
  if (bosFileClose(temp) != 0) return 1;
  bosFileClose(files.source);
  files.source = 0;

  // Put the copy in place.  A driver-manager copy that takes its source's
  // name in replace mode replaces the source in the same single step.
  const unsigned char* finalPath = replaceInstall && renameToSource ? sourcePath : targetPath;
  if (bosSysRename(reinterpret_cast<const char*>(files.tempPath),
                   reinterpret_cast<const char*>(finalPath)) != 0) {
    bosMapError(static_cast<unsigned int>(errno), finalPath);
    return 1;
  }
  files.tempPath[0] = '\0';
  if (replaceInstall && BUTSTCMP(finalPath, sourcePath) != 0) {
    // The branded copy is complete and in place; only now may the source go.
    if (bosFileDelete(sourcePath) != 0) return 1;
  }

  if (!silentInstall) std::printf("Done\n");
  return 0;
}
