// The plan and verify checks of zqbrd26-check.  Every name, path and rewrite
// comes from the brand object, so the answers are the tool's own.
#include "branding/brdcheck.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "branding/brdelf.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

// Occurrences of one leftover reported per file before the rest are only
// counted.
constexpr unsigned long kMaxPlacesReported = 10;
// Bytes of context shown on each side of a leftover.
constexpr unsigned long kContextBytes = 12;

const unsigned char* relative(const brand& b, const unsigned char* path) {
  unsigned long dirLength = BUTSTLEN(b.driverDir);
  if (BUTMMCMP(path, b.driverDir, dirLength) == 0) return path + dirLength;
  return path;
}

// lstat of PATH: 0 absent, 1 a file (or anything not a link), 2 a link.
int pathKind(const unsigned char* path) {
  struct stat st;
  if (bosSysLstat(tqCStr(path), &st) != 0) return 0;
  return S_ISLNK(st.st_mode) ? 2 : 1;
}

bool exists(const unsigned char* path) {
  struct stat st;
  return bosSysStat(tqCStr(path), &st) == 0;
}

bool isDirectory(const unsigned char* path) {
  struct stat st;
  return bosSysStat(tqCStr(path), &st) == 0 && S_ISDIR(st.st_mode);
}

void linkTarget(unsigned char* out, const unsigned char* path) {
  ssize_t n = readlink(tqCStr(path), tqCStr(out),
                       kPathBufSize - 1);
  out[n < 0 ? 0 : n] = '\0';
}

void decimal(unsigned char* out, unsigned long long value) {
  std::snprintf(tqCStr(out), 32, "%llu", value);
}

// Where a copy ends up: in replace mode a driver-manager copy takes its
// source's name.
const unsigned char* finalPath(const brand& b, const brand::CopyTarget& place) {
  return b.replaceInstall && place.renameToSource ? place.source : place.target;
}

// The file name the loader should know the copy by: its final name, less
// the ".new" that only waits for the driver manager's own install.
void loaderName(unsigned char* out, const brand& b, const brand::CopyTarget& place) {
  strCopy(out, kNameBufSize, brdFileNameOf(finalPath(b, place)));
  unsigned long length = BUTSTLEN(out);
  if (place.renameToSource && !b.replaceInstall && length > 4) out[length - 4] = '\0';
}

// ---- plan -----------------------------------------------------------------

// Runs the patch engine over the open file FD in the copy engine's chunks
// (33280 bytes, each after the first starting 512 bytes before the end of
// the one before), writing nothing, and adds up what it changes.  0; 1 when
// the file could not be read (recorded); 2 at a malformed hexadecimal entry.
int countRewrites(brand& b, int fd, const unsigned char* path, const unsigned char* listed,
                  const unsigned char* oldMsg, const unsigned char* newMsg,
                  unsigned int msgLength, unsigned long* counts, unsigned char* chunk) {
  unsigned long carry = 0;
  for (;;) {
    unsigned long got = 0;
    if (brdReadFully(fd, chunk + carry, kChunkSize - carry, &got, path) != 0) return 1;
    if (got == 0) return 0;
    unsigned long length = carry + got;
    if (b.countPatchFiles(chunk, static_cast<unsigned int>(length), listed, oldMsg, newMsg,
                          msgLength, counts) != 0) {
      return 2;
    }
    if (length < kChunkSize) return 0;
    carry = got < kCarrySize ? got : kCarrySize;
    BUTMEMCP(chunk, chunk + length - carry, carry);
  }
}

// The SONAME that the run will write into the copy of LISTED: the patch
// engine run over the name itself.
void brandedSoname(brand& b, unsigned char* out, const unsigned char* soname,
                   const unsigned char* listed) {
  strCopy(out, kNameBufSize, soname);
  b.UnixPatchFiles(out, static_cast<unsigned int>(BUTSTLEN(out)), listed);
}

int planSoname(brand& b, ChkReport& report, const unsigned char* listed,
               const brand::CopyTarget& place) {
  BrdElfInfo elf;
  if (brdReadElfFile(place.source, elf) != 0) {
    if (b.errorList != nullptr && b.errorList->memoryErrorPending) return 1;
    return 0;  // an unreadable source is reported where it is read
  }
  if (elf.status != BRD_ELF_READ || elf.soname == nullptr) return 0;
  unsigned char after[kNameBufSize];
  unsigned char name[kNameBufSize];
  brandedSoname(b, after, elf.soname, listed);
  loaderName(name, b, place);
  if (BUTSTCMP(after, name) == 0) return 0;
  return report.note(0, CHK_WARN_SONAME_PLAN, listed, -1, {listed, elf.soname, after, name});
}

int planLinks(brand& b, ChkReport& report, const unsigned char* listed,
              const brand::CopyTarget& place, bool* rowWarned) {
  unsigned char to[kPathBufSize];
  if (pathKind(place.source) == 2) {
    linkTarget(to, place.source);
    if (report.note(0, CHK_WARN_SOURCE_LINK, listed, -1, {relative(b, place.source), to}) != 0) {
      return 1;
    }
  }
  const unsigned char* target = finalPath(b, place);
  if (BUTSTCMP(target, place.source) != 0 && pathKind(target) == 2) {
    linkTarget(to, target);
    if (report.note(0, CHK_WARN_TARGET_LINK, listed, -1, {relative(b, target), to}) != 0) return 1;
  }
  // An alternate location that is a link to elsewhere takes the copies of
  // the files found in it there.
  if (place.location > 0 && !rowWarned[place.location - 1]) {
    rowWarned[place.location - 1] = true;
    unsigned char dir[kPathBufSize];
    if (!bosJoinPath(dir, sizeof dir, b.driverDir,
                     tqText(AlternateLocations[place.location - 1]))) {
      return 0;  // cannot happen: the names were checked to fit with the locations
    }
    dir[BUTSTLEN(dir) - 1] = '\0';
    char realDir[PATH_MAX];
    char realBase[PATH_MAX];
    if (pathKind(dir) == 2 && realpath(tqCStr(dir), realDir) != nullptr &&
        realpath(tqCStr(b.driverDir), realBase) != nullptr) {
      unsigned long baseLength = BUTSTLEN(tqText(realBase));
      bool inside = BUTMMCMP(realDir, realBase, baseLength) == 0 &&
                    (realDir[baseLength] == '/' || realDir[baseLength] == '\0');
      if (!inside && report.note(0, CHK_WARN_DIR_LINK, relative(b, dir), -1,
                                 {relative(b, dir), tqText(realDir)}) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

// Two copies that end at one path, and a copy that ends on another listed
// file.
int planCollisions(ChkReport& report) {
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* a = report.row(i);
    if (a->source[0] == '\0') continue;
    for (unsigned long j = i + 1; j < report.rows.count; ++j) {
      const ChkRow* c = report.row(j);
      if (c->source[0] == '\0' || BUTSTCMP(a->target, c->target) != 0) continue;
      // One of them staying where it is: the copy lands on a listed file,
      // said below.
      if (BUTSTCMP(a->target, a->source) == 0 || BUTSTCMP(c->target, c->source) == 0) continue;
      if (report.note(1, CHK_WARN_SAME_TARGET, a->name, -1, {a->name, c->name, a->target}) != 0) {
        return 1;
      }
    }
    for (unsigned long j = 0; j < report.rows.count; ++j) {
      const ChkRow* c = report.row(j);
      if (j == i || c->source[0] == '\0' || BUTSTCMP(a->target, c->source) != 0) continue;
      if (report.note(1, CHK_WARN_TARGET_IS_LISTED, a->name, -1, {a->name, c->name, a->target}) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

// ---- verify ---------------------------------------------------------------

struct Leftover {
  unsigned char bytes[kNameBufSize];
  unsigned long length;
  unsigned int code;
  int finding;
  // For a maker's prefix left in a shared name: the whole old name, whose
  // own occurrences are reported as such.
  unsigned char whole[kNameBufSize];
  unsigned long places;
  long long lastAt;
};

// The texts that must not be left in a branded file: old names the run
// rewrites, the maker's prefix in the shared names, the old message prefix;
// and, as warnings, driver names, which the run leaves in other files.
class Leftovers {
 public:
  ~Leftovers() { ramFreeC(items); }
  int add(const unsigned char* bytes, unsigned long length, unsigned int code, int finding,
          const unsigned char* whole) {
    if (length == 0 || length >= kNameBufSize) return 0;
    for (unsigned long i = 0; i < count; ++i) {
      if (items[i].length == length && BUTMMCMP(items[i].bytes, bytes, length) == 0) return 0;
    }
    if (count == capacity) {
      unsigned long more = capacity == 0 ? 16 : capacity * 2;
      Leftover* grown = static_cast<Leftover*>(ramRealloc(items, more * sizeof(Leftover)));
      if (grown == nullptr) return 1;
      items = grown;
      capacity = more;
    }
    Leftover& l = items[count++];
    BUTMEMCP(l.bytes, bytes, length);
    l.bytes[length] = '\0';
    l.length = length;
    l.code = code;
    l.finding = finding;
    strCopy(l.whole, sizeof l.whole, whole != nullptr ? whole : tqText(""));
    return 0;
  }
  Leftover* items = nullptr;
  unsigned long count = 0;
  unsigned long capacity = 0;
  unsigned long longest = 0;
};

// Collects what must not be left in the branded copy of OWN.
int collectLeftovers(const brand& b, const unsigned char* own, Leftovers& list) {
  unsigned char oldName[kNameBufSize];
  unsigned char newName[kNameBufSize];
  const unsigned char* newPrefix = b.prefix != nullptr ? b.prefix : tqText("");
  for (unsigned long k = 0; k < b.fileList.count; ++k) {
    const unsigned char* listed = static_cast<const unsigned char*>(b.fileList.at(k));
    bool shared = k >= b.commonStart;
    bool self = BUTSTCMP(listed, own) == 0;
    brdBaseName(oldName, listed);
    BUTSTCPY(newName, oldName);
    SubstituteJWWithXX(newName, newPrefix);
    if (shared) b.substituteSuffix(newName);
    if (BUTSTCMP(oldName, newName) == 0) continue;
    unsigned long length = BUTSTLEN(oldName);
    if (!shared && !self) {
      // The run does not look for driver names in other files.
      if (list.add(oldName, length, CHK_WARN_DRIVER_NAME, 0, nullptr) != 0) return 1;
      continue;
    }
    if (list.add(oldName, length, CHK_FIND_OLD_NAME, 1, nullptr) != 0) return 1;
    // The maker's prefix with the rest of the name before its version
    // digits: catches a name branded with another suffix, or half-branded.
    if (!shared || b.drvVer[0] == '\0' || b.drvVer[1] == '\0') continue;
    for (unsigned long i = 0; i + 1 < length; ++i) {
      if (oldName[i] != b.drvVer[0] || oldName[i + 1] != b.drvVer[1]) continue;
      if (i >= 3 && strFindCi(oldName, FILE_PREFIX) != nullptr &&
          list.add(oldName, i, CHK_FIND_MAKER_PREFIX, 1, oldName) != 0) {
        return 1;
      }
      break;
    }
  }
  if (b.brandMessages) {
    const unsigned char* oldMsg = tqText("[Kestrelyne][ODBC ");
    if (list.add(oldMsg, BUTSTLEN(oldMsg), CHK_FIND_OLD_MESSAGE, 1, nullptr) != 0) return 1;
  }
  for (unsigned long i = 0; i < list.count; ++i) {
    if (list.items[i].length > list.longest) list.longest = list.items[i].length;
    list.items[i].places = 0;
    list.items[i].lastAt = -1;
  }
  return 0;
}

// A few bytes around a place, printable, with the place itself in brackets.
void context(unsigned char* out, const unsigned char* data, unsigned long length,
             unsigned long at, unsigned long size) {
  unsigned long from = at > kContextBytes ? at - kContextBytes : 0;
  unsigned long to = at + size + kContextBytes < length ? at + size + kContextBytes : length;
  unsigned long n = 0;
  for (unsigned long i = from; i < to && n + 4 < kNameBufSize; ++i) {
    if (i == at) out[n++] = '[';
    unsigned char c = data[i];
    out[n++] = c >= 0x20 && c < 0x7f ? c : '.';
    if (i + 1 == at + size) out[n++] = ']';
  }
  out[n] = '\0';
}

// Places already reported as something more precise (an old name in a
// NEEDED entry), which the leftover scan passes over.
struct Reported {
  long long from[16];
  long long to[16];
  unsigned int count = 0;
  bool covers(long long at) const {
    for (unsigned int i = 0; i < count; ++i) {
      if (at >= from[i] && at < to[i]) return true;
    }
    return false;
  }
};

// Scans the branded file PATH for every leftover, in blocks that overlap by
// the longest one less a byte, so a leftover across two reads is seen.
int scanLeftovers(const brand& b, ChkReport& report, const unsigned char* path, Leftovers& list,
                  const Reported& reported, unsigned char* block) {
  int fd = bosSysOpen(tqCStr(path), O_RDONLY | O_CLOEXEC, 0);
  const unsigned char* rel = relative(b, path);
  if (fd < 0) {
    int err = errno;
    return report.note(1, CHK_FIND_UNREADABLE, rel, -1, {tqText(strerror(err))});
  }
  unsigned long overlap = list.longest > 0 ? list.longest - 1 : 0;
  unsigned long have = 0;
  unsigned long long blockStart = 0;
  int result = 0;
  for (;;) {
    unsigned long got = 0;
    if (brdReadFully(fd, block + have, kChunkSize - have, &got, path) != 0) {
      // The reason recorded is reported here instead, in its own words.
      unsigned char reason[kCheckTextSize];
      chkFormat(reason, sizeof reason, static_cast<unsigned int>(TqErrorKeeper::getLastErrorNumber()),
                {rel});
      TqErrorKeeper::clearLastError();
      result = report.note(1, CHK_FIND_UNREADABLE, rel, -1, {reason});
      break;
    }
    if (got == 0 && blockStart != 0) break;
    unsigned long length = have + got;
    for (unsigned long k = 0; k < list.count && result == 0; ++k) {
      Leftover& l = list.items[k];
      for (unsigned long i = 0; i + l.length <= length; ++i) {
        const void* hit = memmem(block + i, length - i, l.bytes, l.length);
        if (hit == nullptr) break;
        i = static_cast<unsigned long>(static_cast<const unsigned char*>(hit) - block);
        long long at = static_cast<long long>(blockStart + i);
        if (at <= l.lastAt) continue;
        l.lastAt = at;
        if (reported.covers(at)) continue;
        unsigned long wholeLength = BUTSTLEN(l.whole);
        if (wholeLength != 0 && i + wholeLength <= length &&
            BUTMMCMP(block + i, l.whole, wholeLength) == 0) {
          continue;  // the whole old name, reported as such
        }
        if (++l.places > kMaxPlacesReported) continue;
        unsigned char around[kNameBufSize];
        context(around, block, length, i, l.length);
        result = report.note(l.finding, l.code, rel, at, {l.bytes, around});
        if (result != 0) break;
      }
    }
    if (result != 0 || got == 0 || length < kChunkSize) break;
    blockStart += length - overlap;
    BUTMEMCP(block, block + length - overlap, overlap);
    have = overlap;
  }
  bosSysClose(fd);
  for (unsigned long k = 0; k < list.count && result == 0; ++k) {
    const Leftover& l = list.items[k];
    if (l.places <= kMaxPlacesReported) continue;
    unsigned char more[32];
    decimal(more, l.places - kMaxPlacesReported);
    result = report.note(l.finding, CHK_FIND_MORE, rel, -1, {more, l.bytes});
  }
  return result;
}

bool endsWith(const unsigned char* text, const unsigned char* tail) {
  unsigned long a = BUTSTLEN(text);
  unsigned long n = BUTSTLEN(tail);
  return n != 0 && a >= n && BUTSTCMP(text + a - n, tail) == 0;
}

// Named like a shared library: ends with LIBEXTENSION (".so" when the
// product description gives none) or holds it before a version ("x.so.1").
bool namedSharedLibrary(const brand& b, const unsigned char* name) {
  const unsigned char* ext = b.libExtension[0] != '\0' ? b.libExtension : tqText(".so");
  if (endsWith(name, ext)) return true;
  unsigned char dotted[kNameBufSize];
  strCopy(dotted, sizeof dotted, ext);
  BUTSTCAT(dotted, tqText("."));
  return strFind(name, dotted) != nullptr;
}

// One entry of a run path with $ORIGIN (or ${ORIGIN}) replaced by ORIGIN.
void expandOrigin(unsigned char* out, const unsigned char* entry, unsigned long length,
                  const unsigned char* origin) {
  unsigned long n = 0;
  for (unsigned long i = 0; i < length && n + 1 < kPathBufSize;) {
    unsigned long skip = 0;
    if (length - i >= 7 && BUTMMCMP(entry + i, "$ORIGIN", 7) == 0) skip = 7;
    if (length - i >= 9 && BUTMMCMP(entry + i, "${ORIGIN}", 9) == 0) skip = 9;
    if (skip != 0) {
      for (const unsigned char* p = origin; *p != '\0' && n + 1 < kPathBufSize; ++p) out[n++] = *p;
      i += skip;
    } else {
      out[n++] = entry[i++];
    }
  }
  out[n] = '\0';
}

struct RunPath {
  unsigned char dirs[8][kPathBufSize];
  unsigned int count = 0;
  bool broken = false;
};

// The listed file whose name (the last part of its listed name) is NAME.
const unsigned char* listedNamed(const brand& b, const unsigned char* name) {
  for (unsigned long k = 0; k < b.fileList.count; ++k) {
    const unsigned char* listed = static_cast<const unsigned char*>(b.fileList.at(k));
    if (BUTSTCMP(brdFileNameOf(listed), name) == 0) return listed;
  }
  return nullptr;
}

// The listed file whose branded name is NAME.
const unsigned char* listedBrandedAs(brand& b, const unsigned char* name) {
  for (unsigned long k = 0; k < b.fileList.count; ++k) {
    const unsigned char* listed = static_cast<const unsigned char*>(b.fileList.at(k));
    brand::CopyTarget place;
    if (b.deriveTarget(listed, 0, place) != BRD_OK) continue;  // the names were checked to fit
    unsigned char branded[kNameBufSize];
    loaderName(branded, b, place);
    if (BUTSTCMP(branded, name) == 0) return listed;
  }
  return nullptr;
}

int verifyElf(brand& b, ChkReport& report, const brand::CopyTarget& place,
              const unsigned char* path, Reported& reported) {
  const unsigned char* rel = relative(b, path);
  BrdElfInfo elf;
  if (brdReadElfFile(path, elf) != 0) {
    if (b.errorList != nullptr && b.errorList->memoryErrorPending) return 1;
    TqErrorKeeper::clearLastError();  // reported by the leftover scan
    return 0;
  }
  if (elf.status == BRD_ELF_NOT_ELF) {
    if (!namedSharedLibrary(b, brdFileNameOf(path))) return 0;
    return report.note(1, CHK_FIND_NOT_ELF, rel, -1, {});
  }
  if (elf.status == BRD_ELF_DAMAGED) {
    unsigned char problem[kCheckTextSize];
    chkFormat(problem, sizeof problem, elf.problem, {elf.problemDetail});
    if (report.note(1, CHK_FIND_DAMAGED_ELF, rel, elf.problemOffset, {problem}) != 0) return 1;
    if (elf.problem != BRD_ELF_PROBLEM_STRING) return 0;  // nothing more can be trusted
  }

  unsigned char name[kNameBufSize];
  loaderName(name, b, place);
  if (elf.soname != nullptr && BUTSTCMP(elf.soname, name) != 0 &&
      report.note(0, CHK_WARN_SONAME, rel, -1, {name, elf.soname}) != 0) {
    return 1;
  }

  // The run path: RUNPATH when there is one (the loader then ignores RPATH).
  unsigned char origin[kPathBufSize];
  brdDirectoryOf(path, origin);
  RunPath runPath;
  const unsigned char* entries = elf.runpath != nullptr ? elf.runpath : elf.rpath;
  for (const unsigned char* p = entries; p != nullptr && *p != '\0';) {
    const unsigned char* end = p;
    while (*end != '\0' && *end != ':') ++end;
    unsigned long length = static_cast<unsigned long>(end - p);
    if (length != 0) {
      unsigned char dir[kPathBufSize];
      expandOrigin(dir, p, length, origin);
      unsigned char entry[kPathBufSize];
      strCopy(entry, sizeof entry, p);
      entry[length < sizeof entry ? length : sizeof entry - 1] = '\0';
      if (!isDirectory(dir)) {
        runPath.broken = true;
        if (report.note(1, CHK_FIND_RUNPATH, rel, -1, {entry, dir}) != 0) return 1;
      } else if (runPath.count < 8) {
        BUTSTCPY(runPath.dirs[runPath.count++], dir);
      }
    }
    p = *end == ':' ? end + 1 : end;
  }

  for (unsigned long k = 0; k < elf.needed.count; ++k) {
    const unsigned char* needed = static_cast<const unsigned char*>(elf.needed.at(k));
    const unsigned char* brandedOf = listedBrandedAs(b, needed);
    if (brandedOf == nullptr) {
      const unsigned char* oldOf = listedNamed(b, needed);
      if (oldOf == nullptr) continue;  // not a file of the set
      brand::CopyTarget other;
      if (b.deriveTarget(oldOf, 0, other) != BRD_OK) continue;
      unsigned char branded[kNameBufSize];
      loaderName(branded, b, other);
      long long at = elf.neededAt != nullptr ? elf.neededAt[k] : -1;
      if (report.note(1, CHK_FIND_NEEDED_OLD, rel, at, {needed, branded}) != 0) return 1;
      if (at >= 0 && reported.count < 16) {
        reported.from[reported.count] = at;
        reported.to[reported.count++] = at + static_cast<long long>(BUTSTLEN(needed));
      }
      continue;
    }
    bool found = false;
    for (unsigned int d = 0; d < runPath.count && !found; ++d) {
      unsigned char candidate[kPathBufSize];
      found = bosJoinPath(candidate, sizeof candidate, runPath.dirs[d], tqText("/"), needed) &&
              exists(candidate);
    }
    if (!found) {
      unsigned char candidate[kPathBufSize];
      found = bosJoinPath(candidate, sizeof candidate, b.driverDir, needed) && exists(candidate);
    }
    // A broken run path has been reported as the reason already.
    if (!found && !runPath.broken &&
        report.note(1, CHK_FIND_NEEDED_MISSING, rel, -1,
                    {needed, entries != nullptr ? entries : tqText("")}) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

// ---- the report -------------------------------------------------------------

ChkReport::ChkReport() : rows(1), notes(1) {}

ChkReport::~ChkReport() {
  rows.deleteContents();
  notes.deleteContents();
}

ChkRow* ChkReport::addRow(const unsigned char* name) {
  ChkRow* row = static_cast<ChkRow*>(ramAlloc(sizeof(ChkRow)));
  if (row == nullptr) return nullptr;
  memZero(row, sizeof(ChkRow));
  strCopy(row->name, sizeof row->name, name);
  if (rows.add(row) != 0) {
    ramFreeC(row);
    return nullptr;
  }
  return row;
}

int ChkReport::note(int finding, unsigned int code, const unsigned char* file, long long offset,
                    std::initializer_list<const unsigned char*> params) {
  ChkNote* n = static_cast<ChkNote*>(ramAlloc(sizeof(ChkNote)));
  if (n == nullptr) return 1;
  n->code = code;
  n->finding = finding;
  n->offset = offset;
  strCopy(n->file, sizeof n->file, file != nullptr ? file : tqText(""));
  chkFormat(n->text, sizeof n->text, code, params);
  if (notes.add(n) != 0) {
    ramFreeC(n);
    return 1;
  }
  if (finding) {
    ++findings;
  } else {
    ++warnings;
  }
  return 0;
}

unsigned long ChkReport::countOf(unsigned int code) const {
  unsigned long n = 0;
  for (unsigned long i = 0; i < notes.count; ++i) {
    if (noteAt(i)->code == code) ++n;
  }
  return n;
}

void chkFormat(unsigned char* out, unsigned long size, unsigned int message,
               std::initializer_list<const unsigned char*> params) {
  unsigned char format[kCheckTextSize];
  LoadString(nullptr, message, format, sizeof format);
  unsigned long n = 0;
  auto put = [&](unsigned char c) {
    if (n + 1 < size) out[n++] = c;
  };
  for (const unsigned char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && p[2] >= '1' && p[2] <= '9') {
      unsigned long index = static_cast<unsigned long>(p[2] - '1');
      const unsigned char* param = index < params.size() ? params.begin()[index] : nullptr;
      for (const unsigned char* q = param; q != nullptr && *q != '\0'; ++q) put(*q);
      p += 2;
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
}

// ---- plan -------------------------------------------------------------------

int chkPlan(brand& b, ChkReport& report) {
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  unsigned int msgLength = b.buildMessagePrefixes(oldMsg, newMsg);
  if (msgLength == 0) return 1;
  unsigned char* chunk = static_cast<unsigned char*>(ramAlloc(kChunkSize));
  if (chunk == nullptr) return 1;
  bool rowWarned[8] = {false};
  int result = 0;
  for (unsigned long index = 0; index < b.fileList.count && result == 0; ++index) {
    const unsigned char* listed = b.getFileName(static_cast<unsigned short>(index));
    ChkRow* row = report.addRow(listed);
    if (row == nullptr) {
      result = 1;
      break;
    }
    brand::CopyTarget place;
    int fd = 0;
    int opened = b.openListed(listed, place, &fd);
    if (opened != BRD_OK || fd == 0) {
      TqErrorKeeper::clearLastError();  // the failed opens: a file not there
      row->mode = CHK_MSG_MODE_SKIP;
      strCopy(row->target, sizeof row->target, relative(b, place.target));
      if (b.isOptional(listed)) {
        row->state = CHK_MSG_OPTIONAL;
      } else if (opened != BRD_OK) {
        // There, but the run could not open it: it would stop at this file.
        row->state = CHK_MSG_MISSING;
        result = report.note(1, CHK_FIND_SOURCE_UNREADABLE, listed, -1, {listed});
      } else {
        row->state = CHK_MSG_MISSING;
      }
      continue;
    }
    row->state = CHK_MSG_DRIVER_DIR;
    strCopy(row->source, sizeof row->source, relative(b, place.source));
    const unsigned char* target = finalPath(b, place);
    strCopy(row->target, sizeof row->target, relative(b, target));
    row->targetExists = pathKind(target) != 0;
    if (BUTSTCMP(target, place.source) == 0) {
      row->mode = place.renameToSource ? CHK_MSG_MODE_TAKES_NAME : CHK_MSG_MODE_IN_PLACE;
    } else if (place.renameToSource) {
      row->mode = CHK_MSG_MODE_NEW;
    } else {
      row->mode = b.replaceInstall ? CHK_MSG_MODE_REPLACE : CHK_MSG_MODE_COPY;
    }
    int counted = countRewrites(b, fd, place.source, listed, oldMsg, newMsg,
                                place.makerPrefix && b.brandMessages ? msgLength : 0, row->counts,
                                chunk);
    bosFileClose(fd);
    if (counted == 1) {
      TqErrorKeeper::clearLastError();
      result = report.note(1, CHK_FIND_SOURCE_UNREADABLE, listed, -1, {listed});
    } else if (counted == 2) {
      TqErrorKeeper::clearLastError();  // the malformed entry, reported here
      result = report.note(1, CHK_FIND_BAD_HEX, listed, -1, {listed});
    }
    if (result == 0) result = planLinks(b, report, listed, place, rowWarned);
    if (result == 0) result = planSoname(b, report, listed, place);
  }
  ramFreeC(chunk);
  if (result == 0) result = planCollisions(report);
  if (result == 0) {
    unsigned char missing[kNameBufSize];
    unsigned long found = 0;
    if (b.listMissingFiles(missing, &found) > 0) {
      if (b.errorList != nullptr) b.errorList->clearAllErrors();  // the failed opens
      unsigned char question[kCheckTextSize];
      LoadString(nullptr, BRD_MSG_OUTCOME_BASE + BRD_FILES_MISSING, question, sizeof question);
      // The question takes its list through one "%s", as the tool shows it.
      unsigned char asked[kCheckTextSize];
      unsigned long n = 0;
      bool used = false;
      for (const unsigned char* p = question; *p != '\0' && n + 1 < sizeof asked; ++p) {
        if (!used && p[0] == '%' && p[1] == 's') {
          for (const unsigned char* q = missing; *q != '\0' && n + 1 < sizeof asked; ++q) {
            asked[n++] = *q;
          }
          used = true;
          ++p;
        } else {
          asked[n++] = *p;
        }
      }
      asked[n] = '\0';
      result = report.note(1, CHK_WARN_MISSING, tqText(""), -1, {asked});
    }
  }
  return result;
}

// ---- verify -----------------------------------------------------------------

int chkVerify(brand& b, ChkReport& report, int load, const char* self) {
  unsigned char* block = static_cast<unsigned char*>(ramAlloc(kChunkSize));
  if (block == nullptr) return 1;
  int result = 0;
  for (unsigned long index = 0; index < b.fileList.count && result == 0; ++index) {
    const unsigned char* listed = b.getFileName(static_cast<unsigned short>(index));
    ChkRow* row = report.addRow(listed);
    if (row == nullptr) {
      result = 1;
      break;
    }
    brand::CopyTarget place;
    int fd = 0;
    const unsigned char* branded = nullptr;
    b.openListed(listed, place, &fd);
    if (fd != 0) {
      bosFileClose(fd);
      strCopy(row->source, sizeof row->source, relative(b, place.source));
      const unsigned char* target = finalPath(b, place);
      strCopy(row->target, sizeof row->target, relative(b, target));
      if (BUTSTCMP(target, place.source) == 0 || pathKind(target) != 0) {
        branded = target;
      } else {
        row->state = CHK_MSG_COPY_MISSING;
        result = report.note(1, CHK_FIND_COPY_MISSING, listed, -1,
                             {listed, relative(b, place.source), relative(b, target)});
        continue;
      }
    } else {
      TqErrorKeeper::clearLastError();  // the failed opens: no source
      // Replace mode removed the source once its copy was in place: the
      // copy is beside where the source was.
      for (unsigned int row0 = 0; row0 <= NumAlternateLocations && branded == nullptr; ++row0) {
        if (b.deriveTarget(listed, row0, place) == BRD_OK && pathKind(place.target) != 0) {
          branded = place.target;
        }
      }
      if (branded == nullptr) {
        if (b.deriveTarget(listed, 0, place) != BRD_OK) continue;
        strCopy(row->target, sizeof row->target, relative(b, place.target));
        row->state = CHK_MSG_ABSENT;
        continue;
      }
      strCopy(row->target, sizeof row->target, relative(b, branded));
    }
    row->state = CHK_MSG_BRANDED;
    row->targetExists = 1;

    Leftovers list;
    if (collectLeftovers(b, listed, list) != 0) {
      result = 1;
      break;
    }
    unsigned char path[kPathBufSize];
    BUTSTCPY(path, branded);
    Reported reported;
    result = verifyElf(b, report, place, path, reported);
    if (result == 0) result = scanLeftovers(b, report, path, list, reported, block);
  }
  ramFreeC(block);
  if (result != 0 || !load) return result;

  // The load test, for every branded driver, each in a child of its own.
  for (unsigned long index = 0; index < b.commonStart && index < report.rows.count; ++index) {
    const ChkRow* row = report.row(index);
    if (row->state != CHK_MSG_BRANDED) continue;
    unsigned char path[kPathBufSize];
    if (!bosJoinPath(path, sizeof path, b.driverDir, row->target)) continue;
    unsigned char error[kCheckTextSize];
    int loaded = chkLoadInChild(b, self, path, error, sizeof error);
    if (loaded == 1) {
      result = report.note(1, CHK_FIND_LOAD, row->target, -1, {error});
    } else if (loaded == 2) {
      unsigned char seconds[32];
      decimal(seconds, kLoadSeconds);
      result = report.note(1, CHK_FIND_LOAD_TIMEOUT, row->target, -1, {seconds});
    }
    if (result != 0) break;
  }
  return result;
}
