// plan: what a branding run with the tool's arguments will do, told before
// it runs.  Every name, path, set check and rewrite is the brand object's
// own: the run's set check predicts its refusals, the run's chunk walk
// (brand::rewriteFile) counts its rewrites, and the run's own watch over
// the bytes a copy would hold says where a longer message prefix does not
// fit.  Nothing is written.
#include <string.h>
#include <sys/stat.h>

#include "branding/brdcheck.h"
#include "branding/brdelf.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "profile/profile.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {

// Room for the keys of one section of the product description file, each
// with its zero byte.
constexpr unsigned long kKeyListSize = 8192;

// Where the symbolic link PATH leads, as the link says it, into OUT
// (kPathBufSize bytes); empty when it cannot be read.
void linkTarget(unsigned char* out, const unsigned char* path) {
  ssize_t n = bosSysReadlink(tqCStr(path), tqCStr(out), kPathBufSize - 1);
  out[n < 0 ? 0 : n] = '\0';
}

// Whether KEY is one the tool reads in SECTION (case ignored, as the
// profile services compare keys).
bool knownKey(unsigned int section, const unsigned char* key) {
  for (unsigned int i = 0; i < kBrdInfKeyCount; ++i) {
    if (kBrdInfKeys[i].section == section && strEqualCi(key, tqText(kBrdInfKeys[i].key)) == 1) {
      return true;
    }
  }
  return false;
}

// A key of the product description that the tool does not read has no
// effect, which with a misspelt OPTIONAL means files the run asks about.
int warnUnknownKeys(const ChkContext& context, ChkReport& report) {
  const char* known[64];
  unsigned long knownCount = 0;
  for (unsigned int i = 0; i < kBrdInfKeyCount && knownCount < sizeof known / sizeof known[0];
       ++i) {
    known[knownCount++] = kBrdInfKeys[i].key;
  }
  for (unsigned int section : {BRD_MSG_SECTION_PRODUCT, BRD_MSG_SECTION_FILES}) {
    unsigned char name[kNameBufSize];
    LoadString(nullptr, section, name, sizeof name);
    unsigned char* keys = static_cast<unsigned char*>(ramAlloc(kKeyListSize));
    if (keys == nullptr) return 1;
    unsigned long n =
        tqGetPrivateProfileString(name, nullptr, tqText(""), keys, kKeyListSize, context.infPath);
    int result = 0;
    for (unsigned long at = 0; at < n && keys[at] != '\0' && result == 0;) {
      const unsigned char* key = keys + at;
      at += BUTSTLEN(key) + 1;
      if (knownKey(section, key)) continue;
      const char* closest = chkClosestKey(key, known, knownCount);
      result =
          report.note(0, CHK_WARN_UNKNOWN_KEY, context.infPath, -1, {key, name, tqText(closest)});
    }
    ramFreeC(keys);
    if (result != 0) return 1;
  }
  return 0;
}

// The run's own check of the whole set, the one it makes before anything
// is written: its refusal is a finding with the run's outcome and message.
// What it found is kept for the run's later steps until chkPlan ends.
int predictSetRefusal(brand& b, ChkReport& report, unsigned char* refused) {
  refused[0] = '\0';
  int outcome = b.checkCopySet();
  if (outcome == BRD_OUT_OF_MEMORY) return 1;
  // The reasons the failed looks left are told by the outcome.
  if (b.errorList != nullptr) b.errorList->clearAllErrors();
  if (outcome == BRD_OK) return 0;
  strCopy(refused, kPathBufSize, b.outcomeDetail);
  return report.noteOutcome(1, outcome, b.outcomeDetail, nullptr, b.outcomeDetail2);
}

// Where the copy will keep the maker's message prefix: each place where the
// old prefix still ends a text once every rewrite is made, sought in the
// bytes the run writes (each once, in order).  Fed the same bytes, the
// run's own watch gives the count and the room for the run's message.
class PrefixPlaces {
 public:
  PrefixPlaces() { BUTMEMCP(pattern_, kMakerMessagePrefix, sizeof pattern_); }
  // BYTES are the next LENGTH bytes of the copy; WINDOW has room for
  // LENGTH + kPatternSize bytes.
  void feed(const unsigned char* bytes, unsigned long length, unsigned char* window) {
    watch.feed(bytes, length);
    // The last bytes seen before go in front, so that a place across two
    // pieces is found once, where it starts.
    BUTMEMCP(window, tail_, tailLength_);
    BUTMEMCP(window + tailLength_, bytes, length);
    unsigned long total = tailLength_ + length;
    unsigned long long windowStart = written_ - tailLength_;
    for (unsigned long i = 0; i + kPatternSize <= total;) {
      const void* hit = memmem(window + i, total - i, pattern_, kPatternSize);
      if (hit == nullptr) break;
      i = static_cast<unsigned long>(static_cast<const unsigned char*>(hit) - window);
      if (placeCount_ < kMaxPlacesReported)
        at_[placeCount_] = static_cast<long long>(windowStart + i);
      ++placeCount_;
      i += kPatternSize;
    }
    written_ += length;
    tailLength_ = total < kPatternSize - 1 ? total : kPatternSize - 1;
    BUTMEMCP(tail_, window + total - tailLength_, tailLength_);
  }
  unsigned long places() const { return placeCount_; }
  long long placeAt(unsigned long i) const { return at_[i]; }
  // The run's own watch over the same bytes.
  BrdPrefixWatch watch;

 private:
  // The maker's prefix and the zero byte that ends its text.
  static constexpr unsigned long kPatternSize = sizeof kMakerMessagePrefix;
  unsigned char pattern_[kPatternSize];
  unsigned char tail_[kPatternSize];
  unsigned long tailLength_ = 0;
  unsigned long long written_ = 0;
  unsigned long placeCount_ = 0;
  long long at_[kMaxPlacesReported];
};

// What counting the rewrites of one file needs besides the file.
struct CountJob {
  const unsigned char* oldMsg = nullptr;
  const unsigned char* newMsg = nullptr;
  unsigned int msgLength = 0;
  unsigned char* chunk = nullptr;   // kChunkSize bytes
  unsigned char* window = nullptr;  // kChunkSize + kCarrySize bytes, for PLACES
  PrefixPlaces* places = nullptr;   // null when the new prefix fits wherever the old one is
};

// The bytes a copy would hold, as the run's rewrites pass them on.
void feedPlaces(void* cookie, const unsigned char* bytes, unsigned long length) {
  const CountJob* job = static_cast<const CountJob*>(cookie);
  job->places->feed(bytes, length, job->window);
}

// The SONAME that the run will write into the copy of LISTED: the patch
// engine run over the name itself.
void brandedSoname(brand& b, unsigned char* out, const unsigned char* soname,
                   const unsigned char* listed) {
  strCopy(out, kNameBufSize, soname);
  b.UnixPatchFiles(out, static_cast<unsigned int>(BUTSTLEN(out)), listed);
}

// Where plan stands while it goes through the files.
struct PlanState {
  explicit PlanState(const brand& b) : root(b) {}
  ~PlanState() {
    ramFreeC(job.chunk);
    ramFreeC(job.window);
  }
  PlanState(const PlanState&) = delete;
  PlanState& operator=(const PlanState&) = delete;

  CountJob job;  // its chunk and window owned here
  ChkSetRoot root;
  // The alternate locations already looked at by planDirLink.
  bool rowWarned[kChkSetDirs] = {false};
  // The source the run's set check refused, if any (its own finding).
  unsigned char refused[kPathBufSize];
  // The first file whose data reaches the search entries: where a malformed
  // hexadecimal entry stops the run.
  const unsigned char* firstWithData = nullptr;
};

int planSoname(brand& b, ChkReport& report, const unsigned char* listed,
               const brand::CopyTarget& place, int fd) {
  BrdElfInfo elf;
  if (brdReadElfDescriptor(fd, elf) != 0) return 1;  // memory
  if (elf.status != BRD_ELF_READ || elf.soname == nullptr) return 0;
  unsigned char after[kNameBufSize];
  unsigned char name[kNameBufSize];
  brandedSoname(b, after, elf.soname, listed);
  if (!chkSonameKeepsOldDigits(b, listed, place, after)) return 0;
  chkLoaderName(name, b, place);
  return report.note(0, CHK_WARN_SONAME_PLAN, listed, -1, {listed, elf.soname, after, name});
}

// An alternate location that is a link to somewhere outside the driver
// directory takes the copies of the files found in it there.  Said once
// for each location, when the first file found there comes up.
int planDirLink(brand& b, ChkReport& report, const brand::CopyTarget& place, PlanState& state) {
  if (place.location <= 0 || place.location > static_cast<int>(kChkSetDirs) ||
      state.rowWarned[place.location - 1]) {
    return 0;
  }
  state.rowWarned[place.location - 1] = true;
  unsigned char dir[kPathBufSize];
  if (!bosJoinPath(dir, sizeof dir, b.driverDir, tqText(AlternateLocations[place.location - 1]))) {
    return 0;  // cannot happen: the names were checked to fit with the locations
  }
  dir[BUTSTLEN(dir) - 1] = '\0';
  unsigned char real[kPathBufSize];
  if (chkEntryOf(dir) != CHK_ENTRY_LINK || !state.root.outside(dir, real)) return 0;
  return report.note(0, CHK_WARN_DIR_LINK, chkRelative(b, dir), -1, {chkRelative(b, dir), real});
}

// The source and the copy's path when either is a symbolic link, a copy's
// path that holds what is not a regular file, and then the location.
int planLinks(brand& b, ChkReport& report, const unsigned char* listed,
              const brand::CopyTarget& place, PlanState& state) {
  unsigned char to[kPathBufSize];
  if (chkEntryOf(place.source) == CHK_ENTRY_LINK) {
    linkTarget(to, place.source);
    if (report.note(0, CHK_WARN_SOURCE_LINK, listed, -1, {chkRelative(b, place.source), to}) != 0) {
      return 1;
    }
  }
  const unsigned char* target = chkFinalPath(b, place);
  if (BUTSTCMP(target, place.source) != 0) {
    unsigned char kind[kNameBufSize];
    int found = chkKindOf(target, kind);
    // A copy's path that holds a FIFO, a device or a directory (or a link to
    // one): the run puts its copy in its place, or fails there.
    if (found == CHK_KIND_OTHER) {
      return report.note(1, CHK_FIND_TARGET_NOT_REGULAR, listed, -1,
                         {listed, chkRelative(b, target), kind});
    }
    if (chkEntryOf(target) == CHK_ENTRY_LINK) {
      linkTarget(to, target);
      if (report.note(0, CHK_WARN_TARGET_LINK, listed, -1, {chkRelative(b, target), to}) != 0) {
        return 1;
      }
    }
  }
  return planDirLink(b, report, place, state);
}

// The places in one file where the new message prefix will not fit.
int planPrefixPlaces(brand& b, ChkReport& report, const unsigned char* listed,
                     const PrefixPlaces& places, unsigned int msgLength) {
  if (places.places() == 0) return 0;
  const unsigned char* newPrefix = b.msgPrefix != nullptr ? b.msgPrefix : tqText("");
  unsigned long shown = places.places() < kMaxPlacesReported ? places.places() : kMaxPlacesReported;
  for (unsigned long i = 0; i < shown; ++i) {
    if (report.note(1, CHK_FIND_PREFIX_PLACE, listed, places.placeAt(i), {newPrefix}) != 0)
      return 1;
  }
  if (places.places() > shown) {
    unsigned char more[32];
    chkDecimal(more, places.places() - shown);
    if (report.note(1, CHK_FIND_MORE, listed, -1, {more, tqText(kMakerMessagePrefix)}) != 0)
      return 1;
  }
  // The run's own account, for the message it ends with.
  b.noteMessagePrefixLeft(listed, places.watch, msgLength);
  return 0;
}

// Where the copy of the file found at PLACE goes, and what the run does.
void setRowTarget(const brand& b, ChkRow* row, const brand::CopyTarget& place) {
  const unsigned char* target = chkFinalPath(b, place);
  strCopy(row->target, sizeof row->target, chkRelative(b, target));
  row->targetExists = chkEntryOf(target) != CHK_ENTRY_NONE;
  if (BUTSTCMP(target, place.source) == 0) {
    row->mode = place.renameToSource ? CHK_MSG_MODE_TAKES_NAME : CHK_MSG_MODE_IN_PLACE;
  } else if (place.renameToSource) {
    row->mode = CHK_MSG_MODE_NEW;
  } else {
    row->mode = b.replaceInstall ? CHK_MSG_MODE_REPLACE : CHK_MSG_MODE_COPY;
  }
}

// A replace run whose message prefix would stay somewhere keeps every
// source and goes on as a copy run: the rows say what that run writes.
void planAsCopyRun(brand& b, ChkReport& report) {
  b.replaceInstall = 0;
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    ChkRow* row = report.row(i);
    if (row->state != CHK_MSG_DRIVER_DIR) continue;
    for (unsigned int location = 0; location <= NumAlternateLocations; ++location) {
      brand::CopyTarget place;
      if (b.deriveTarget(row->name, location, place) != BRD_OK ||
          BUTSTCMP(chkRelative(b, place.source), row->source) != 0) {
        continue;
      }
      setRowTarget(b, row, place);
      break;
    }
  }
}

// A listed file that is there but the run could not open: not a regular
// file (the set check refuses it), or one the run cannot read.
int planUnopened(brand& b, ChkReport& report, ChkRow* row, const unsigned char* listed,
                 const PlanState& state) {
  for (unsigned int location = 0; location <= NumAlternateLocations; ++location) {
    brand::CopyTarget place;
    if (b.deriveTarget(listed, location, place) != BRD_OK) continue;
    unsigned char kind[kNameBufSize];
    int found = chkKindOf(place.source, kind);
    if (found == CHK_KIND_ABSENT) continue;
    strCopy(row->source, sizeof row->source, chkRelative(b, place.source));
    row->state = found == CHK_KIND_OTHER ? CHK_MSG_NOT_REGULAR : CHK_MSG_MISSING;
    // A file the run's own set check refused is named by that refusal.
    if (BUTSTCMP(state.refused, place.source) == 0) return 0;
    if (found == CHK_KIND_OTHER) {
      return report.note(1, CHK_FIND_NOT_REGULAR, chkRelative(b, place.source), -1, {kind});
    }
    return report.note(1, CHK_FIND_SOURCE_UNREADABLE, listed, -1, {listed});
  }
  row->state = CHK_MSG_MISSING;
  return 0;
}

// The run's own rewrites of LISTED over its source open on FD, in the
// run's chunks, into no output: their counts go into ROW, and the bytes
// the copy would hold to the prefix places.  0, or 1 when the check cannot go on.
int planRewrites(brand& b, ChkReport& report, ChkRow* row, const unsigned char* listed,
                 const brand::CopyTarget& place, int fd, PlanState& state) {
  bool rewriteMsg = place.makerPrefix && b.brandMessages;
  CountJob job = state.job;
  job.msgLength = rewriteMsg ? job.msgLength : 0;
  // Only a new prefix longer than the maker's needs the zero bytes after
  // the old one, as the run's own watch knows.
  PrefixPlaces places;
  job.places = rewriteMsg && job.msgLength > sizeof kMakerMessagePrefix ? &places : nullptr;
  BrdWritten written;
  if (job.places != nullptr) {
    written.feed = feedPlaces;
    written.cookie = &job;
  }
  int counted = b.rewriteFile(fd, place.source, listed, job.oldMsg, job.newMsg, job.msgLength,
                              row->counts, job.chunk, written);
  if (counted == 1) {
    if (b.errorList != nullptr) b.errorList->clearAllErrors();
    return report.note(1, CHK_FIND_SOURCE_UNREADABLE, listed, -1, {listed});
  }
  if (counted == 2) {
    // The malformed entry: one finding for each, once every file is seen.
    if (b.errorList != nullptr) b.errorList->clearAllErrors();
    if (state.firstWithData == nullptr) state.firstWithData = listed;
    return 0;
  }
  if (job.places == nullptr) return 0;
  places.watch.finish();
  return planPrefixPlaces(b, report, listed, places, job.msgLength);
}

// One listed file: where it is, where its copy goes and what the run
// rewrites in it.  0, or 1 when the check cannot go on.
int planFile(brand& b, ChkReport& report, unsigned long index, PlanState& state) {
  const unsigned char* listed = b.getFileName(static_cast<unsigned short>(index));
  ChkRow* row = report.addRow(listed);
  if (row == nullptr) return 1;
  brand::CopyTarget place{};
  int fd = 0;
  // Where the run's copy opens it: where its set check found it.
  int found = -1;
  int opened = b.whereListed(index, &found);
  if (opened == BRD_OK) opened = b.openChecked(listed, found, place, &fd);
  if (opened != BRD_OK || fd == 0) {
    if (b.errorList != nullptr) {
      if (b.errorList->memoryErrorPending) return 1;
      b.errorList->clearAllErrors();  // the failed opens, told below
    }
    row->mode = CHK_MSG_MODE_SKIP;
    strCopy(row->target, sizeof row->target, chkRelative(b, place.target));
    if (opened != BRD_OK) return planUnopened(b, report, row, listed, state);
    row->state = b.isOptional(listed) ? CHK_MSG_OPTIONAL : CHK_MSG_MISSING;
    return 0;
  }
  strCopy(row->source, sizeof row->source, chkRelative(b, place.source));
  // What opened must be a regular file before anything is read from it: a
  // device opens like a file and never ends.
  struct stat st;
  if (bosSysFstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bosFileClose(fd);
    row->state = CHK_MSG_NOT_REGULAR;
    row->mode = CHK_MSG_MODE_SKIP;
    if (BUTSTCMP(state.refused, place.source) == 0) return 0;
    unsigned char kind[kNameBufSize];
    chkKindOf(place.source, kind);
    return report.note(1, CHK_FIND_NOT_REGULAR, chkRelative(b, place.source), -1, {kind});
  }
  row->state = CHK_MSG_DRIVER_DIR;
  setRowTarget(b, row, place);
  int result = planRewrites(b, report, row, listed, place, fd, state);
  if (result == 0) result = planLinks(b, report, listed, place, state);
  if (result == 0) result = planSoname(b, report, listed, place, fd);
  bosFileClose(fd);
  return result;
}

// One finding for each hexadecimal search entry that is not hexadecimal,
// naming the entry and the file at which the run stops.
int planHexEntries(brand& b, ChkReport& report, const unsigned char* firstWithData) {
  for (unsigned long k = 0; k < b.searchList.count; ++k) {
    const unsigned char* entry = b.getSearchName(static_cast<unsigned int>(k));
    if (entry[0] != '0' || entry[1] != 'X') continue;
    const unsigned char* bad = entry + 2;
    while (*bad != '\0' && isHexString(bad, 1) == 1) ++bad;
    if (*bad == '\0') continue;
    unsigned char character[2] = {*bad, '\0'};
    int result =
        firstWithData != nullptr
            ? report.note(1, CHK_FIND_BAD_HEX, firstWithData, -1, {entry, character, firstWithData})
            : report.note(0, CHK_WARN_BAD_HEX_UNUSED, tqText(""), -1, {entry, character});
    if (result != 0) return 1;
    if (firstWithData != nullptr) report.noteAt(report.notes.count - 1)->outcome = BRD_COPY_FAILED;
  }
  return 0;
}

// The missing-files question the run asks, with the names it asks about,
// in the run's order: a set that looks branded already is left alone, one
// without any listed file refused, and only the names the tool adds to
// every set (which every set from elsewhere lacks) make the question a
// warning.
int planMissing(brand& b, ChkReport& report) {
  unsigned char missing[kNameBufSize];
  unsigned long count = 0;
  unsigned long found = 0;
  int outcome = b.listMissingFiles(missing, &count, &found);
  if (b.errorList != nullptr) {
    if (b.errorList->memoryErrorPending) return 1;
    b.errorList->clearAllErrors();  // the failed looks
  }
  if (outcome != BRD_OK) return 0;  // a path too long: refused already
  if (count == 0 && found != 0) return 0;
  if (b.looksBrandedAlready()) {
    // Not a failure: the run writes nothing and ends with status 0.
    unsigned char with[kCheckTextSize];
    if (chkRunText(with, sizeof with, BRD_MSG_BRANDED_WITH, {b.prefix}) != 0) return 1;
    return report.noteOutcome(0, BRD_ALREADY_BRANDED, b.driverDir, with);
  }
  if (found == 0) return report.noteOutcome(1, BRD_NOTHING_FOUND, b.driverDir, nullptr);
  bool onlyExtra = true;
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* row = report.row(i);
    if (row->state != CHK_MSG_MISSING || row->source[0] != '\0') continue;
    if (report.addMissing(row->name) != 0) return 1;
    if (i < b.extraStart) onlyExtra = false;
  }
  unsigned char question[kCheckTextSize];
  unsigned int asked = BRD_MSG_OUTCOME_BASE + BRD_FILES_MISSING;
  if (chkRunText(question, sizeof question, asked, {missing}) != 0) return 1;
  if (onlyExtra) return report.note(0, CHK_WARN_MISSING_EXTRA, tqText(""), -1, {question});
  return report.note(1, CHK_FIND_MISSING, tqText(""), -1, {question});
}

// The run's closing warning when the new message prefix did not fit
// everywhere: its message, then the longest prefix that fits.
int planPrefixLeft(brand& b, ChkReport& report) {
  if (b.msgPrefixLeft.count() == 0) return 0;
  unsigned char room[32];
  chkDecimal(room, b.msgPrefixRoom);
  unsigned char fits[kCheckTextSize];
  if (chkRunText(fits, sizeof fits, BRD_MSG_PREFIX_ROOM, {room}) != 0) return 1;
  if (b.replaceInstall) {
    unsigned char kept[kCheckTextSize];
    if (chkRunText(kept, sizeof kept, BRD_MSG_SOURCES_KEPT, {room}) != 0) return 1;
    chkAppendLine(fits, sizeof fits, kept);
    planAsCopyRun(b, report);
  }
  return report.noteOutcome(1, BRD_MSG_PREFIX_LEFT, b.msgPrefixLeft.finish(), fits);
}

}  // namespace

const char* chkClosestKey(const unsigned char* key, const char* const* known, unsigned long count) {
  // The edit distance, one row at a time; keys longer than the row are
  // compared over its length, which is longer than any key the tool reads.
  constexpr unsigned long kLongest = 64;
  unsigned long keyLength = BUTSTLEN(key);
  if (keyLength > kLongest) keyLength = kLongest;
  auto upper = [](unsigned char c) -> unsigned char {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  };
  const char* best = count > 0 ? known[0] : "";
  unsigned long bestDistance = ~0UL;
  for (unsigned long k = 0; k < count; ++k) {
    const unsigned char* other = tqText(known[k]);
    unsigned long otherLength = BUTSTLEN(other);
    unsigned long row[kLongest + 1];
    for (unsigned long j = 0; j <= keyLength; ++j) row[j] = j;
    for (unsigned long i = 1; i <= otherLength; ++i) {
      unsigned long diagonal = row[0];
      row[0] = i;
      for (unsigned long j = 1; j <= keyLength; ++j) {
        unsigned long above = row[j];
        unsigned long cost = upper(other[i - 1]) == upper(key[j - 1]) ? 0 : 1;
        unsigned long best3 = diagonal + cost;
        if (above + 1 < best3) best3 = above + 1;
        if (row[j - 1] + 1 < best3) best3 = row[j - 1] + 1;
        row[j] = best3;
        diagonal = above;
      }
    }
    if (row[keyLength] < bestDistance) {
      bestDistance = row[keyLength];
      best = known[k];
    }
  }
  return best;
}

int chkPlan(brand& b, const ChkContext& context, ChkReport& report) {
  if (warnUnknownKeys(context, report) != 0) return 1;
  PlanState state(b);
  if (predictSetRefusal(b, report, state.refused) != 0) return 1;
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  state.job.oldMsg = oldMsg;
  state.job.newMsg = newMsg;
  state.job.msgLength = b.buildMessagePrefixes(oldMsg, newMsg);
  if (state.job.msgLength == 0) return 1;
  state.job.chunk = static_cast<unsigned char*>(ramAlloc(kChunkSize));
  state.job.window = static_cast<unsigned char*>(ramAlloc(kChunkSize + kCarrySize));
  int result = state.job.chunk != nullptr && state.job.window != nullptr ? 0 : 1;
  for (unsigned long index = 0; index < b.fileList.count && result == 0; ++index) {
    result = planFile(b, report, index, state);
  }
  if (result == 0) result = planHexEntries(b, report, state.firstWithData);
  if (result == 0) result = planMissing(b, report);
  if (result == 0) result = planPrefixLeft(b, report);
  b.forgetCheckedSet();
  return result;
}
