// verify: whether a branded set is clean and holds together.  Every name
// and path comes from the brand object, so "branded" means what the run
// makes; what the loader will read is judged as the loader reads it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "branding/brdcheck.h"
#include "branding/brdelf.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

// Bytes of context shown on each side of a leftover.
constexpr unsigned long kContextBytes = 12;
// Run path entries of one file that are looked through.
constexpr unsigned int kMaxRunPath = 8;

// The reason the last failure recorded, taken off the list: it is told in
// a finding instead.
void takeReason(unsigned char* out, unsigned long size) {
  TqError* last = TqErrorKeeper::getLastError();
  strCopy(out, size, last != nullptr ? last->getErrorText() : tqText(""));
  TqErrorKeeper::clearLastError();
}

// ---- which mode the run had -------------------------------------------------

// A copy run leaves every source beside its copy; a replace run removes
// each source whose copy has another name.  Driver-manager files do not
// tell (their copies take the source's name), nor do files whose name the
// run keeps.
void findMode(brand& b, ChkContext& context) {
  context.modeFrom = CHK_MODE_FROM_ARGUMENTS;
  if (b.replaceInstall) return;
  unsigned long removed = 0;
  unsigned long kept = 0;
  for (unsigned long i = 0; i < b.fileList.count; ++i) {
    const unsigned char* listed = b.getFileName(static_cast<unsigned short>(i));
    for (unsigned int location = 0; location <= NumAlternateLocations; ++location) {
      brand::CopyTarget place;
      if (b.deriveTarget(listed, location, place) != BRD_OK) continue;
      if (place.renameToSource || BUTSTCMP(place.target, place.source) == 0) break;
      bool source = chkKindOf(place.source, nullptr) != CHK_KIND_ABSENT;
      bool copy = chkKindOf(place.target, nullptr) != CHK_KIND_ABSENT;
      if (!source && !copy) continue;  // perhaps in the next location
      if (copy) ++(source ? kept : removed);
      break;
    }
  }
  context.modeRemoved = removed;
  context.modeKept = kept;
  if (removed == 0 && kept == 0) {
    context.modeFrom = CHK_MODE_FROM_DEFAULT;
    return;
  }
  context.modeFrom = CHK_MODE_FROM_SET;
  // A copy run never removes a source: on a tie, replace.
  b.replaceInstall = removed >= kept ? 1 : 0;
}

// ---- leftovers of the maker's names in a copy -------------------------------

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
// and, as warnings, driver names, which the run leaves in other files, and
// the message prefix in files the run never rewrites it in.
class Leftovers {
 public:
  Leftovers() = default;
  ~Leftovers() { ramFreeC(items); }
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;
  // Adds the LENGTH bytes of BYTES, to be reported with catalog message
  // CODE, unless they are listed already or too long for a name.  0, or 1
  // when memory ran out.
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

// Collects what must not be left in the branded copy of OWN; MAKERPREFIX
// tells whether the run rewrites the message prefix in it.
int collectLeftovers(const brand& b, const unsigned char* own, bool makerPrefix, Leftovers& list) {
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
    // In a file whose path holds no "zq" no run rewrites the message
    // prefix: it is the maker's, and no rerun changes that.
    const unsigned char* oldMsg = tqText(kMakerMessagePrefix);
    if (list.add(oldMsg, BUTSTLEN(oldMsg),
                 makerPrefix ? CHK_FIND_OLD_MESSAGE : CHK_WARN_OLD_MESSAGE, makerPrefix ? 1 : 0,
                 nullptr) != 0) {
      return 1;
    }
  }
  for (unsigned long i = 0; i < list.count; ++i) {
    if (list.items[i].length > list.longest) list.longest = list.items[i].length;
    list.items[i].places = 0;
    list.items[i].lastAt = -1;
  }
  return 0;
}

// A few bytes around a place, printable, with the place itself in brackets.
void context(unsigned char* out, const unsigned char* data, unsigned long length, unsigned long at,
             unsigned long size) {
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

// Places already reported as something more precise (a name in a NEEDED
// entry), which the leftover scan passes over.
struct Reported {
  long long from[16];
  long long to[16];
  unsigned int count = 0;
  void add(long long at, unsigned long length) {
    if (at < 0 || count == 16) return;
    from[count] = at;
    to[count++] = at + static_cast<long long>(length);
  }
  bool covers(long long at) const {
    for (unsigned int i = 0; i < count; ++i) {
      if (at >= from[i] && at < to[i]) return true;
    }
    return false;
  }
};

// Every leftover in BLOCK (LENGTH bytes, from file offset BLOCKSTART) of
// the file REL: each place once, even where blocks overlap, and none that
// is reported as something more precise.  0, or 1 when memory ran out.
int scanBlock(ChkReport& report, const unsigned char* rel, Leftovers& list,
              const Reported& reported, const unsigned char* block, unsigned long length,
              unsigned long long blockStart) {
  for (unsigned long k = 0; k < list.count; ++k) {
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
      if (report.note(l.finding, l.code, rel, at, {l.bytes, around}) != 0) return 1;
    }
  }
  return 0;
}

// Scans the branded file open on FD (REL its path in the set) for every
// leftover, in blocks that overlap by the longest one less a byte, so a
// leftover across two reads is seen.
int scanLeftovers(ChkReport& report, int fd, const unsigned char* path, const unsigned char* rel,
                  Leftovers& list, const Reported& reported, unsigned char* block) {
  if (bosSysLseek(fd, 0, SEEK_SET) != 0) {
    int err = errno;
    bosMapError(static_cast<unsigned int>(err), path);
    unsigned char reason[kCheckTextSize];
    takeReason(reason, sizeof reason);
    return report.note(1, CHK_FIND_UNREADABLE, rel, -1, {reason});
  }
  unsigned long overlap = list.longest > 0 ? list.longest - 1 : 0;
  unsigned long have = 0;
  unsigned long long blockStart = 0;
  int result = 0;
  for (;;) {
    unsigned long got = 0;
    if (brdReadFully(fd, block + have, kChunkSize - have, &got, path) != 0) {
      unsigned char reason[kCheckTextSize];
      takeReason(reason, sizeof reason);
      result = report.note(1, CHK_FIND_UNREADABLE, rel, -1, {reason});
      break;
    }
    if (got == 0 && blockStart != 0) break;
    unsigned long length = have + got;
    result = scanBlock(report, rel, list, reported, block, length, blockStart);
    if (result != 0 || got == 0 || length < kChunkSize) break;
    blockStart += length - overlap;
    BUTMEMCP(block, block + length - overlap, overlap);
    have = overlap;
  }
  for (unsigned long k = 0; k < list.count && result == 0; ++k) {
    const Leftover& l = list.items[k];
    if (l.places <= kMaxPlacesReported) continue;
    unsigned char more[32];
    chkDecimal(more, l.places - kMaxPlacesReported);
    result = report.note(l.finding, CHK_FIND_MORE, rel, -1, {more, l.bytes});
  }
  return result;
}

// ---- what the loader reads ---------------------------------------------------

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

// The directories of a run path that exist, in order, each with its entry
// as written.
struct RunPath {
  unsigned char dirs[kMaxRunPath][kPathBufSize];
  unsigned char entries[kMaxRunPath][kPathBufSize];
  unsigned int count = 0;
  bool broken = false;
};

// The file name and the branded file name of every listed file, as the
// loader would be asked for them.
struct SetName {
  const unsigned char* listed;
  const unsigned char* old;  // the listed file's own name
  unsigned char branded[kNameBufSize];
  unsigned char newPrefix[kNameBufSize];  // half-branded: new prefix, old digits
  unsigned char newDigits[kNameBufSize];  // half-branded: old prefix, new digits
};

class SetNames {
 public:
  SetNames() = default;
  ~SetNames() { ramFreeC(names_); }
  SetNames(const SetNames&) = delete;
  SetNames& operator=(const SetNames&) = delete;
  // 0, or 1 when memory ran out.
  int build(brand& b) {
    count_ = b.fileList.count;
    names_ = static_cast<SetName*>(ramAlloc((count_ == 0 ? 1 : count_) * sizeof(SetName)));
    if (names_ == nullptr) return 1;
    for (unsigned long k = 0; k < count_; ++k) {
      SetName& n = names_[k];
      n.listed = b.getFileName(static_cast<unsigned short>(k));
      n.old = brdFileNameOf(n.listed);
      brand::CopyTarget place;
      n.branded[0] = '\0';
      if (b.deriveTarget(n.listed, 0, place) == BRD_OK) chkLoaderName(n.branded, b, place);
      strCopy(n.newPrefix, sizeof n.newPrefix, n.old);
      if (b.prefix != nullptr) SubstituteJWWithXX(n.newPrefix, b.prefix);
      strCopy(n.newDigits, sizeof n.newDigits, n.old);
      b.substituteSuffix(n.newDigits);
    }
    return 0;
  }
  unsigned long count() const { return count_; }
  const SetName& at(unsigned long k) const { return names_[k]; }

 private:
  SetName* names_ = nullptr;
  unsigned long count_ = 0;
};

// True when A and B have one length and differ in exactly one byte.
bool oneByteOff(const unsigned char* a, const unsigned char* b) {
  unsigned long length = BUTSTLEN(a);
  if (length != BUTSTLEN(b)) return false;
  unsigned long differ = 0;
  for (unsigned long i = 0; i < length && differ < 2; ++i) {
    if (a[i] != b[i]) ++differ;
  }
  return differ == 1;
}

// A NEEDED entry that names a file of the set by its branded name: the
// loader must find that file, and find it inside the set.
int verifyNeededFound(const brand& b, ChkReport& report, const unsigned char* rel,
                      const BrdElfInfo& elf, const unsigned char* needed, long long at,
                      const RunPath& runPath, const ChkSetRoot& root) {
  // The loader looks through the run path first: a copy found there that
  // lies outside the set is the one it loads.
  for (unsigned int d = 0; d < runPath.count; ++d) {
    unsigned char candidate[kPathBufSize];
    if (!bosJoinPath(candidate, sizeof candidate, runPath.dirs[d], tqText("/"), needed) ||
        chkKindOf(candidate, nullptr) == CHK_KIND_ABSENT) {
      continue;
    }
    unsigned char real[kPathBufSize];
    if (root.outside(candidate, real)) {
      return report.note(1, CHK_FIND_NEEDED_OUTSIDE, rel, at, {needed, real, runPath.entries[d]});
    }
    return 0;
  }
  unsigned char candidate[kPathBufSize];
  if (bosJoinPath(candidate, sizeof candidate, b.driverDir, needed) &&
      chkKindOf(candidate, nullptr) != CHK_KIND_ABSENT) {
    return 0;
  }
  if (runPath.broken) return 0;  // the broken entry was reported as the reason
  const unsigned char* entries = elf.runpath != nullptr ? elf.runpath : elf.rpath;
  if (entries == nullptr || entries[0] == '\0') {
    return report.note(1, CHK_FIND_NEEDED_NO_RUNPATH, rel, at, {needed});
  }
  return report.note(1, CHK_FIND_NEEDED_MISSING, rel, at, {needed, entries});
}

// A NEEDED entry in an old, half-branded or damaged form of the name of a
// file of the set: a finding, whose place the leftover scan then passes
// over.  Nothing for a name from outside the maker's naming.
int verifyNeededForm(const brand& b, ChkReport& report, const unsigned char* rel,
                     const unsigned char* needed, long long at, const SetNames& names,
                     Reported& reported) {
  unsigned char digits[3] = {b.drvVer[0], b.drvVer[1], '\0'};
  unsigned char prefix[3] = {FILE_PREFIX[0], FILE_PREFIX[1], '\0'};
  strLower(prefix);
  for (unsigned long n = 0; n < names.count(); ++n) {
    const SetName& name = names.at(n);
    if (name.branded[0] == '\0' || BUTSTCMP(name.branded, name.old) == 0) continue;
    unsigned int code = 0;
    const unsigned char* kept = nullptr;
    if (BUTSTCMP(needed, name.old) == 0) {
      code = CHK_FIND_NEEDED_OLD;
    } else if (BUTSTCMP(needed, name.newPrefix) == 0 &&
               BUTSTCMP(name.newPrefix, name.branded) != 0) {
      code = CHK_FIND_NEEDED_HALF;
      kept = digits;
    } else if (BUTSTCMP(needed, name.newDigits) == 0 &&
               BUTSTCMP(name.newDigits, name.branded) != 0) {
      code = CHK_FIND_NEEDED_HALF;
      kept = prefix;
    } else if (oneByteOff(needed, name.old) || oneByteOff(needed, name.branded)) {
      code = CHK_FIND_NEEDED_ONE_OFF;
    }
    if (code == 0) continue;
    reported.add(at, BUTSTLEN(needed));
    if (code == CHK_FIND_NEEDED_OLD) return report.note(1, code, rel, at, {needed, name.branded});
    if (code == CHK_FIND_NEEDED_HALF) {
      return report.note(1, code, rel, at, {needed, name.old, kept, name.branded});
    }
    return report.note(
        1, code, rel, at,
        {needed, oneByteOff(needed, name.old) ? name.old : name.branded, name.branded});
  }
  return 0;
}

// What the K-th NEEDED entry says, for the loader: a file name of the set
// in its branded form (resolved like the loader does), an old or
// half-branded or damaged form of one (a finding each), a path (a
// finding), or a name from outside the maker's naming (nothing to check).
int verifyNeeded(const brand& b, ChkReport& report, const unsigned char* rel, const BrdElfInfo& elf,
                 unsigned long k, const RunPath& runPath, const SetNames& names,
                 const ChkSetRoot& root, Reported& reported) {
  const unsigned char* needed = static_cast<const unsigned char*>(elf.needed.at(k));
  long long at = elf.neededAt != nullptr ? elf.neededAt[k] : -1;
  if (strFind(needed, '/') != nullptr) {
    reported.add(at, BUTSTLEN(needed));
    unsigned char real[kPathBufSize];
    if (needed[0] == '/' && root.outside(needed, real)) {
      return report.note(1, CHK_FIND_NEEDED_OUTSIDE, rel, at,
                         {brdFileNameOf(needed), real, needed});
    }
    return report.note(1, CHK_FIND_NEEDED_PATH, rel, at, {needed, brdFileNameOf(needed)});
  }
  for (unsigned long n = 0; n < names.count(); ++n) {
    if (BUTSTCMP(names.at(n).branded, needed) == 0) {
      return verifyNeededFound(b, report, rel, elf, needed, at, runPath, root);
    }
  }
  return verifyNeededForm(b, report, rel, needed, at, names, reported);
}

// The run path of the ELF file at PATH (REL in the set) into RUNPATH:
// RUNPATH when there is one (the loader then ignores RPATH), $ORIGIN
// expanded; each entry that is no directory is a finding.  0, or 1 when
// the check cannot go on.
int readRunPath(ChkReport& report, const unsigned char* rel, const unsigned char* path,
                const BrdElfInfo& elf, RunPath& runPath) {
  unsigned char origin[kPathBufSize];
  brdDirectoryOf(path, origin);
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
      struct stat st;
      if (bosSysStat(tqCStr(dir), &st) != 0 || !S_ISDIR(st.st_mode)) {
        runPath.broken = true;
        if (report.note(1, CHK_FIND_RUNPATH, rel, -1, {entry, dir}) != 0) return 1;
      } else if (runPath.count < kMaxRunPath) {
        BUTSTCPY(runPath.dirs[runPath.count], dir);
        BUTSTCPY(runPath.entries[runPath.count++], entry);
      }
    }
    p = *end == ':' ? end + 1 : end;
  }
  return 0;
}

// What the loader reads of the branded copy of LISTED at PATH, open on
// FD: a file named like a library must be an undamaged ELF file, its
// SONAME should carry its new digits, its run path must lead to
// directories and each NEEDED entry to the branded file of the set.  0, or
// 1 when the check cannot go on.
int verifyElf(brand& b, ChkReport& report, const unsigned char* listed,
              const brand::CopyTarget& place, const unsigned char* path, int fd,
              const SetNames& names, const ChkSetRoot& root, Reported& reported) {
  const unsigned char* rel = chkRelative(b, path);
  BrdElfInfo elf;
  if (brdReadElfDescriptor(fd, elf) != 0) return 1;  // memory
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

  if (chkSonameKeepsOldDigits(b, listed, place, elf.soname)) {
    unsigned char name[kNameBufSize];
    chkLoaderName(name, b, place);
    if (report.note(0, CHK_WARN_SONAME, rel, -1, {name, elf.soname}) != 0) return 1;
  }

  RunPath runPath;
  if (readRunPath(report, rel, path, elf, runPath) != 0) return 1;

  for (unsigned long k = 0; k < elf.needed.count; ++k) {
    if (verifyNeeded(b, report, rel, elf, k, runPath, names, root, reported) != 0) return 1;
  }
  return 0;
}

// ---- one listed file ------------------------------------------------------------

// Where verify stands while it goes through the files.
struct VerifyState {
  explicit VerifyState(const brand& b) : root(b) {}
  ~VerifyState() { ramFreeC(block); }
  VerifyState(const VerifyState&) = delete;
  VerifyState& operator=(const VerifyState&) = delete;

  unsigned char* block = nullptr;  // kChunkSize bytes, owned
  SetNames names;
  ChkSetRoot root;
};

// Checks the branded copy at PATH of LISTED.  0, or 1 when the check
// cannot go on.
int verifyCopy(brand& b, ChkReport& report, ChkRow* row, const unsigned char* listed,
               const brand::CopyTarget& place, const unsigned char* path, VerifyState& state) {
  const unsigned char* rel = chkRelative(b, path);
  int fd = -1;
  unsigned char kind[kNameBufSize];
  int opened = chkOpenRegular(path, &fd, kind);
  if (opened == CHK_KIND_OTHER) {
    row->state = CHK_MSG_NOT_REGULAR;
    return report.note(1, CHK_FIND_NOT_REGULAR, rel, -1, {kind});
  }
  row->state = CHK_MSG_BRANDED;
  row->targetExists = 1;
  if (opened != CHK_KIND_REGULAR) {
    if (b.errorList != nullptr && b.errorList->memoryErrorPending) return 1;
    unsigned char reason[kCheckTextSize];
    takeReason(reason, sizeof reason);
    return report.note(1, CHK_FIND_UNREADABLE, rel, -1, {reason});
  }
  Leftovers list;
  Reported reported;
  int result = collectLeftovers(b, listed, place.makerPrefix, list);
  if (result == 0) {
    result = verifyElf(b, report, listed, place, path, fd, state.names, state.root, reported);
  }
  if (result == 0) result = scanLeftovers(report, fd, path, rel, list, reported, state.block);
  bosSysClose(fd);
  return result;
}

// One listed file: where its source and its copy are, and the copy
// checked.  0, or 1 when the check cannot go on.
int verifyFile(brand& b, ChkReport& report, unsigned long index, VerifyState& state) {
  const unsigned char* listed = b.getFileName(static_cast<unsigned short>(index));
  ChkRow* row = report.addRow(listed);
  if (row == nullptr) return 1;
  unsigned char kind[kNameBufSize];
  // The source where the run finds it: the first location that has it.
  brand::CopyTarget place;
  int source = CHK_KIND_ABSENT;
  for (unsigned int location = 0; location <= NumAlternateLocations; ++location) {
    if (b.deriveTarget(listed, location, place) != BRD_OK) continue;
    source = chkKindOf(place.source, kind);
    if (source != CHK_KIND_ABSENT) break;
  }
  if (source == CHK_KIND_OTHER) {
    row->state = CHK_MSG_NOT_REGULAR;
    strCopy(row->source, sizeof row->source, chkRelative(b, place.source));
    return report.note(1, CHK_FIND_NOT_REGULAR, chkRelative(b, place.source), -1, {kind});
  }
  if (source == CHK_KIND_REGULAR) {
    strCopy(row->source, sizeof row->source, chkRelative(b, place.source));
    const unsigned char* target = chkFinalPath(b, place);
    strCopy(row->target, sizeof row->target, chkRelative(b, target));
    if (BUTSTCMP(target, place.source) != 0 && chkKindOf(target, nullptr) == CHK_KIND_ABSENT) {
      row->state = CHK_MSG_COPY_MISSING;
      return report.note(1, CHK_FIND_COPY_MISSING, listed, -1,
                         {listed, chkRelative(b, place.source), chkRelative(b, target)});
    }
    return verifyCopy(b, report, row, listed, place, target, state);
  }
  // No source: a replace run removed it once its copy was in place, beside
  // where the source was.
  for (unsigned int location = 0; location <= NumAlternateLocations; ++location) {
    if (b.deriveTarget(listed, location, place) != BRD_OK) continue;
    const unsigned char* target = chkFinalPath(b, place);
    if (chkKindOf(target, nullptr) == CHK_KIND_ABSENT) continue;
    strCopy(row->target, sizeof row->target, chkRelative(b, target));
    return verifyCopy(b, report, row, listed, place, target, state);
  }
  if (b.deriveTarget(listed, 0, place) == BRD_OK) {
    strCopy(row->target, sizeof row->target, chkRelative(b, chkFinalPath(b, place)));
  }
  row->state = CHK_MSG_ABSENT;
  return 0;
}

// Listed files with neither source nor copy: each a finding unless the
// product description makes it optional or the tool adds it to every set;
// and a set of which nothing is there at all one finding for the whole.
int verifyAbsent(brand& b, ChkReport& report) {
  bool anything = false;
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    if (report.row(i)->state != CHK_MSG_ABSENT) anything = true;
  }
  if (!anything) return report.note(1, CHK_FIND_NOTHING, tqText(""), -1, {b.driverDir});
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* row = report.row(i);
    if (row->state != CHK_MSG_ABSENT || i >= b.extraStart || b.isOptional(row->name)) {
      continue;
    }
    if (report.addMissing(row->name) != 0) return 1;
    if (report.note(1, CHK_FIND_ABSENT, row->name, -1, {row->name, row->target}) != 0) return 1;
  }
  return 0;
}

// ---- files of the maker's left in the set ---------------------------------------

// True when TEXT carries the maker's prefix and, after it, the old digits,
// in a run that changes one of them.
bool carriesMakerName(const brand& b, const unsigned char* text) {
  if (b.drvVer[0] == '\0' || b.drvVer[1] == '\0' || b.prefix == nullptr) return false;
  bool prefixChanges = strEqualCi(b.prefix, FILE_PREFIX) != 1;
  bool digitsChange = b.suffixGiven && b.brdSuffix != nullptr &&
                      (b.brdSuffix[0] != b.drvVer[0] || b.brdSuffix[1] != b.drvVer[1]);
  if (!prefixChanges && !digitsChange) return false;
  const unsigned char* maker = strFindCi(text, FILE_PREFIX);
  return maker != nullptr && strFind(maker + 2, b.drvVer) != nullptr;
}

// True when REL is the path of a row's copy, or, in copy mode, of a row's
// source (which a copy run leaves as it was).
bool belongsToARow(const brand& b, const ChkReport& report, const unsigned char* rel) {
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* row = report.row(i);
    if (BUTSTCMP(row->target, rel) == 0) return true;
    if (!b.replaceInstall && BUTSTCMP(row->source, rel) == 0) return true;
  }
  return false;
}

// One file of a set directory: its name or SONAME carrying the maker's
// prefix and old digits.
int checkSetFile(brand& b, ChkReport& report, const unsigned char* path) {
  const unsigned char* rel = chkRelative(b, path);
  if (belongsToARow(b, report, rel)) return 0;
  unsigned int where = 0;
  const unsigned char* what = nullptr;
  BrdElfInfo elf;
  if (carriesMakerName(b, brdFileNameOf(path))) {
    where = CHK_MSG_IN_NAME;
    what = brdFileNameOf(path);
  } else {
    int fd = -1;
    if (chkOpenRegular(path, &fd, nullptr) != CHK_KIND_REGULAR) {
      if (b.errorList != nullptr && b.errorList->memoryErrorPending) return 1;
      TqErrorKeeper::clearLastError();
      return 0;
    }
    int read = brdReadElfDescriptor(fd, elf);
    bosSysClose(fd);
    if (read != 0) return 1;
    if (elf.soname == nullptr || !carriesMakerName(b, elf.soname)) return 0;
    where = CHK_MSG_IN_SONAME;
    what = elf.soname;
  }
  unsigned char word[kNameBufSize];
  chkFormat(word, sizeof word, where, {});
  return report.note(b.replaceInstall ? 1 : 0,
                     b.replaceInstall ? CHK_FIND_MAKER_FILE : CHK_WARN_MAKER_FILE, rel, -1,
                     {word, what});
}

// Regular files in the driver directory and its sub-directories that still
// carry the maker's name: a replace run leaves none (a listed link's real
// file stays behind, for one), a copy run leaves the ones it was not given.
int checkSetDirectories(brand& b, ChkReport& report) {
  char seen[kChkSetDirs][PATH_MAX];
  unsigned int seenCount = 0;
  for (unsigned int location = 0; location <= NumAlternateLocations && location < kChkSetDirs;
       ++location) {
    unsigned char dir[kPathBufSize];
    if (!bosJoinPath(dir, sizeof dir, b.driverDir,
                     location == 0 ? nullptr : tqText(AlternateLocations[location - 1]))) {
      continue;
    }
    // A sub-directory that is a link to one seen before is looked at once.
    char real[PATH_MAX];
    if (bosSysRealpath(tqCStr(dir), real) == nullptr) continue;
    bool again = false;
    for (unsigned int i = 0; i < seenCount; ++i) again = again || strcmp(seen[i], real) == 0;
    if (again) continue;
    strcpy(seen[seenCount++], real);
    DIR* stream = bosSysOpendir(tqCStr(dir));
    if (stream == nullptr) continue;
    int result = 0;
    while (struct dirent* entry = bosSysReaddir(stream)) {
      unsigned char path[kPathBufSize];
      if (entry->d_name[0] == '.' &&
          (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0'))) {
        continue;
      }
      if (!bosJoinPath(path, sizeof path, dir, tqText(entry->d_name))) continue;
      // Regular files only, not followed through links: a link is a name,
      // and what it leads to is checked where it lies.
      struct stat st;
      if (bosSysLstat(tqCStr(path), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      result = checkSetFile(b, report, path);
      if (result != 0) break;
    }
    bosSysClosedir(stream);
    if (result != 0) return result;
  }
  return 0;
}

// The load test, for every branded driver, each in a child of its own.
// 0, or 1 when the check cannot go on.
int verifyLoads(const brand& b, const ChkContext& context, ChkReport& report) {
  int result = 0;
  for (unsigned long index = 0; index < b.commonStart && index < report.rows.count; ++index) {
    ChkRow* row = report.row(index);
    if (row->state != CHK_MSG_BRANDED) continue;
    unsigned char path[kPathBufSize];
    if (!bosJoinPath(path, sizeof path, b.driverDir, row->target)) continue;
    unsigned char error[kCheckTextSize];
    int loaded = chkLoadInChild(b, context.self, path, error, sizeof error);
    row->load = loaded == 0 ? CHK_LOAD_OK : loaded == 1 ? CHK_LOAD_FAILED : CHK_LOAD_TIMEOUT;
    if (loaded == 1) {
      result = report.note(1, CHK_FIND_LOAD, row->target, -1, {error});
    } else if (loaded == 2) {
      unsigned char seconds[32];
      chkDecimal(seconds, kLoadSeconds);
      result = report.note(1, CHK_FIND_LOAD_TIMEOUT, row->target, -1, {seconds});
    }
    if (result != 0) break;
  }
  return result;
}

}  // namespace

// ---- verify -----------------------------------------------------------------

int chkVerify(brand& b, ChkContext& context, ChkReport& report) {
  findMode(b, context);
  if (context.modeFrom == CHK_MODE_FROM_SET && context.modeRemoved != 0 && context.modeKept != 0) {
    unsigned char removed[32];
    unsigned char kept[32];
    unsigned char mode[kNameBufSize];
    chkDecimal(removed, context.modeRemoved);
    chkDecimal(kept, context.modeKept);
    chkFormat(mode, sizeof mode, b.replaceInstall ? CHK_MSG_RUN_REPLACE : CHK_MSG_RUN_COPY, {});
    if (report.note(0, CHK_WARN_MODE_MIXED, tqText(""), -1, {removed, kept, mode}) != 0) return 1;
  }
  VerifyState state(b);
  if (state.names.build(b) != 0) return 1;
  state.block = static_cast<unsigned char*>(ramAlloc(kChunkSize));
  if (state.block == nullptr) return 1;
  int result = 0;
  for (unsigned long index = 0; index < b.fileList.count && result == 0; ++index) {
    result = verifyFile(b, report, index, state);
  }
  if (result == 0) result = verifyAbsent(b, report);
  if (result == 0) result = checkSetDirectories(b, report);
  if (result != 0 || !context.load) return result;
  return verifyLoads(b, context, report);
}
