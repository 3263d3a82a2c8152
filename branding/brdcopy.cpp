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
#include "branding/brdplace.h"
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
    if (strFindCi(text, tqText(word)) != nullptr) return true;
  }
  return false;
}

// Reads until BUFFER holds WANT bytes or the file ends, so that the chunks
// seen by the patch engine do not depend on how the system splits reads.
// 0 with the count in *GOT, or 1 with the error recorded.
int readFully(int fd, unsigned char* buffer, unsigned long want, unsigned long* got,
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

// The last component of PATH (all of it when it holds no "/").
unsigned char* lastComponent(unsigned char* path) {
  unsigned char* name = path;
  for (unsigned char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

// The directory part of PATH into DIR (kPathBufSize bytes): everything
// before the last "/", "/" itself for a file at the root, "." when PATH
// holds no "/".
void directoryOf(const unsigned char* path, unsigned char* dir) {
  strCopy(dir, kPathBufSize, path);
  unsigned char* name = lastComponent(dir);
  if (name == dir) {
    strCopy(dir, kPathBufSize, tqText("."));
    return;
  }
  unsigned char* slash = name - 1;
  slash[slash == dir ? 1 : 0] = '\0';
}

// Where the streaming has got to in the buffer.
struct Stream {
  unsigned long have = 0;   // bytes of the file in the buffer
  unsigned long start = 0;  // where the next chunk starts in the buffer
  bool firstChunk = true;
  bool atEnd = false;     // the file has been read to its end
  bool finished = false;  // the file's last chunk has been rewritten
};

// Rewrites, in order, every chunk that lies whole in DATA (and, once the
// file is read to its end, the last short one) with PATCH(chunk, length),
// which answers 0 or 1 (failure, reason recorded).  The chunks are 33280
// bytes, each starting 512 bytes before the end of the one before, so a
// name that straddles two reads is seen whole and the carried bytes pass
// the rewrites twice, in their rewritten form.  Afterwards everything before
// S.start is final.
template <typename Patch>
int patchReadyChunks(Stream& s, unsigned char* data, Patch patch) {
  for (;;) {
    unsigned long end = s.start + kChunkSize;
    if (end > s.have) {
      if (!s.atEnd) return 0;  // the chunk continues past what was read
      end = s.have;
    }
    // A chunk exists only when it brings bytes not seen before.
    if (end <= s.start + (s.firstChunk ? 0 : kCarrySize)) {
      s.finished = true;
      return 0;
    }
    if (patch(data + s.start, static_cast<unsigned int>(end - s.start)) != 0) return 1;
    s.firstChunk = false;
    if (end - s.start < kChunkSize) {
      s.finished = true;  // a short chunk is the file's last
      return 0;
    }
    s.start = end - kCarrySize;
  }
}

// Gives the finished copy TEMP (at TEMPPATH) the permission bits of STATUS
// and its times in whole seconds.  The temporary file was created private
// (0600), so unlike a target created in place it would keep the wrong
// mode: a failure here fails the copy.  0, or 1 with the reason recorded.
int giveSourceAttributes(int temp, const unsigned char* tempPath, const struct stat& status) {
  if (bosSysFchmod(temp, status.st_mode & 07777) != 0) {
    bosMapError(static_cast<unsigned int>(errno), tempPath);
    return 1;
  }
  struct timespec times[2];
  times[0].tv_sec = status.st_atime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = status.st_mtime;
  times[1].tv_nsec = 0;
  if (bosSysFutimens(temp, times) != 0) {
    bosMapError(static_cast<unsigned int>(errno), tempPath);
    return 1;
  }
  return 0;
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

int brand::UnixCopyFiles() {
  if (fileList.count == 0) return 0;

  // Old and new message prefixes, each zero-filled to 128 bytes; the rewrite
  // covers the longer text plus at least one zero byte, so only a prefix
  // that ends a string is replaced.  MESSAGE_PREFIX was checked to hold at
  // most 30 characters, so both fit.
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  memZero(oldMsg, sizeof oldMsg);
  memZero(newMsg, sizeof newMsg);
  strCopy(oldMsg, sizeof oldMsg, tqText("[Kestrelyne][ODBC "));
  if (!bosJoinPath(newMsg, sizeof newMsg, tqText("["),
                   msgPrefix != nullptr ? msgPrefix : tqText(""), tqText("][ODBC "))) {
    outcomeCode = BRD_MSG_PREFIX;
    return 1;
  }
  unsigned long oldLength = BUTSTLEN(oldMsg);
  unsigned long newLength = BUTSTLEN(newMsg);
  CopyContext context;
  context.oldMsg = oldMsg;
  context.newMsg = newMsg;
  context.msgLength =
      static_cast<unsigned int>((oldLength > newLength ? oldLength : newLength) + 1);
  context.data = static_cast<unsigned char*>(ramAlloc(kCopyBufSize));
  if (context.data == nullptr) {
    outcomeCode = BRD_COPY_FAILED;
    return 1;
  }
  BrdPatchPlan plan;
  copyPlan = &plan;
  BrdPlacement placement(replaceInstall != 0, silentInstall != 0);
  int outcome = BRD_OK;
  for (unsigned long index = 0; index < fileList.count && index <= kMaxListedFiles; ++index) {
    outcome = copyOneFile(static_cast<unsigned short>(index), context, placement);
    if (outcome != BRD_OK) break;
  }
  // The copies still held go in place: after a failure too, so that the
  // files before the failing one are branded, as the message says.
  if (placement.finish() != 0 && outcome == BRD_OK) outcome = BRD_COPY_FAILED;
  int result = 0;
  if (outcome != BRD_OK) {
    // End the file's progress line: it must not read as finished.
    placement.showFailedLine();
    if (!silentInstall) std::printf("\n");
    outcomeCode = outcome;
    result = 1;
  }
  copyPlan = nullptr;
  ramFreeC(context.data);
  return result;
}

bool brand::absentEverywhere(const unsigned char* listed) {
  if (errorList != nullptr && errorList->memoryErrorPending) return false;
  unsigned char path[kPathBufSize];
  int row = locateListed(listed, 0, NumAlternateLocations, path,
                         [](const unsigned char* candidate) -> int {
                           struct stat st;
                           if (bosSysStat(tqCStr(candidate), &st) == 0) {
                             return BRD_PROBE_THERE;
                           }
                           int err = errno;
                           if (err == ENOENT || err == ENOTDIR) return BRD_PROBE_ABSENT;
                           bosMapError(static_cast<unsigned int>(err), candidate);
                           return BRD_PROBE_FAILED;
                         });
  return row == BRD_LOCATED_NOWHERE;
}

int brand::deriveTarget(const unsigned char* listed, unsigned int row, CopyTarget& target) {
  unsigned char newName[kNameBufSize];
  unsigned char joined[kPathBufSize];
  if (locationPath(target.source, row, listed) != 1 ||
      !bosJoinPath(newName, sizeof newName, listed)) {
    return pathTooLong(listed);
  }
  SubstituteJWWithXX(newName, prefix);
  // In the driver directory the digits are sought in the whole listed name
  // and the driver-manager words in the whole target path; a file found in
  // an alternate location has both done to the target's file name alone.
  if (row == 0) substituteSuffix(newName);
  if (!bosJoinPath(joined, sizeof joined, driverDir,
                   row == 0 ? nullptr : tqText(AlternateLocations[row - 1]), newName)) {
    return pathTooLong(listed);
  }
  unsigned char* wordsIn = row == 0 ? joined : lastComponent(joined);
  if (row != 0) substituteSuffix(wordsIn);
  target.renameToSource = hasDriverManagerWord(wordsIn);
  if (!bosJoinPath(target.target, sizeof target.target, joined,
                   target.renameToSource ? tqText(".new") : nullptr)) {
    return pathTooLong(listed);
  }
  return BRD_OK;
}

int brand::openListed(const unsigned char* listed, CopyTarget& target, int* source) {
  *source = 0;
  int row = locateListed(
      listed, 0, NumAlternateLocations, target.source, [source](unsigned char* candidate) -> int {
        return bosFileOpen(candidate, 0, source) == 0 ? BRD_PROBE_THERE : BRD_PROBE_ABSENT;
      });
  if (row == BRD_LOCATE_FAILED) return outcomeCode;
  if (row == BRD_LOCATED_NOWHERE) {
    // Only a file that is absent everywhere is skipped.  One that exists
    // but cannot be opened (unreadable, a FIFO, an I/O error) or an open
    // that failed for lack of memory would otherwise be reported as done
    // while its branded copy is missing.
    if (absentEverywhere(listed)) return BRD_OK;
    return outcomeCode == BRD_PATH_TOO_LONG ? outcomeCode : BRD_COPY_FAILED;
  }
  // The target goes beside the source, in the same sub-directory.
  return row == 0 ? BRD_OK : deriveTarget(listed, static_cast<unsigned int>(row), target);
}

int brand::copyOneFile(unsigned short index, const CopyContext& context,
                       BrdPlacement& placement) {
  const unsigned char* listed = getFileName(index);
  // The line names the paths in the driver directory, wherever the file is
  // found later.
  CopyTarget target;
  int outcome = deriveTarget(listed, 0, target);
  if (outcome != BRD_OK) return outcome;
  bool makerPrefix = strFind(target.source, tqText("zq")) != nullptr;
  placement.announce(target.source, target.target);

  CopyFiles files;
  outcome = openListed(listed, target, &files.source);
  if (outcome != BRD_OK) return outcome;
  if (files.source == 0) return placement.skipped() == 0 ? BRD_OK : BRD_COPY_FAILED;

  struct stat status;
  if (bosSysFstat(files.source, &status) != 0) {
    bosMapError(static_cast<unsigned int>(errno), target.source);
    return BRD_COPY_FAILED;
  }
  // The temporary file lives in the target's directory, so the final rename
  // never crosses a file system.
  unsigned char targetDir[kPathBufSize];
  directoryOf(target.target, targetDir);
  if (bosFileCreateUnique(files.tempPath, sizeof files.tempPath, targetDir, tqText(".zqbrd"),
                          &files.temp) != 0) {
    files.tempPath[0] = '\0';
    return BRD_COPY_FAILED;
  }
  if (streamCopy(files.source, files.temp, target.source, listed, makerPrefix && brandMessages,
                 context) != 0 ||
      giveSourceAttributes(files.temp, files.tempPath, status) != 0) {
    return BRD_COPY_FAILED;
  }
  bosFileClose(files.source);
  files.source = 0;
  // A driver-manager copy that takes its source's name in replace mode (or
  // a copy whose name does not change) replaces the source by its rename;
  // any other source is removed once its copy is in place.
  bool ontoSource = replaceInstall && target.renameToSource;
  const unsigned char* finalPath = ontoSource ? target.source : target.target;
  int temp = files.temp;
  files.temp = 0;
  unsigned char tempPath[kPathBufSize];
  BUTSTCPY(tempPath, files.tempPath);
  files.tempPath[0] = '\0';
  if (placement.place(temp, tempPath, finalPath, target.source,
                      replaceInstall && BUTSTCMP(finalPath, target.source) != 0) != 0) {
    return BRD_COPY_FAILED;
  }
  return BRD_OK;
}

int brand::streamCopy(int source, int temp, const unsigned char* sourcePath,
                      const unsigned char* listed, bool rewriteMsg, const CopyContext& context) {
  int planned = buildPatchPlan(*copyPlan, listed, context.oldMsg, context.newMsg,
                               rewriteMsg ? context.msgLength : 0);
  if (planned == 1) return 1;  // memory error recorded
  bool plain = planned == 2;   // a malformed entry: the plain rewrites report it
  auto patch = [&](unsigned char* chunk, unsigned int length) -> int {
    if (!plain) {
      copyPlan->apply(chunk, length);
      return 0;
    }
    if (UnixPatchFiles(chunk, length, listed) != 0) return 1;  // 2708 recorded
    if (rewriteMsg) {
      int n = static_cast<int>(context.msgLength);
      replaceVendorName(chunk, length, context.oldMsg, n, context.newMsg, n);
    }
    return 0;
  };

  // The buffer holds many chunks at a time; they are rewritten in place, in
  // order, and everything before the next chunk's start is written out.
  unsigned char* data = context.data;
  Stream s;
  for (;;) {
    if (!s.atEnd) {
      unsigned long got = 0;
      if (readFully(source, data + s.have, kCopyBufSize - s.have, &got, sourcePath) != 0) {
        return 1;
      }
      s.atEnd = got < kCopyBufSize - s.have;
      s.have += got;
    }
    if (patchReadyChunks(s, data, patch) != 0) return 1;
    if (s.finished) break;
    if (bosFileWrite(temp, -1, data, s.start) != 0) return 1;
    BUTMEMCP(data, data + s.start, s.have - s.start);
    s.have -= s.start;
    s.start = 0;
  }
  if (s.have != 0 && bosFileWrite(temp, -1, data, s.have) != 0) return 1;
  return 0;
}
