// Outcome messages, the missing-files question, and the order in which the
// brand object checks and copies.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "runtime/tqmsgnum.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {

// Room left at the end of the missing-files list for the note on how many
// names did not fit.
constexpr unsigned long kMoreNoteSize = 40;

// Longest alternate location, for the path-length check.
constexpr unsigned long kLongestAlternate = sizeof "locale/en_US/LC_MESSAGES/" - 1;
// What the run writes beside a listed name: ".new" after a driver-manager
// copy, and a temporary file (".zqbrd" and twelve letters or digits) in the
// copy's directory.
constexpr unsigned long kNewEnding = sizeof ".new" - 1;
constexpr unsigned long kTempName = sizeof ".zqbrd" - 1 + 12;

// The longest path the run may write for NAME in a driver directory of
// DIRLENGTH bytes, wherever it finds the file: in the longest alternate
// location, the copy (as long as NAME) with ".new", or the temporary file
// beside it.
unsigned long longestPathFor(unsigned long dirLength, const unsigned char* name) {
  unsigned long copy = BUTSTLEN(name) + kNewEnding;
  unsigned long folder = static_cast<unsigned long>(brdFileNameOf(name) - name);
  unsigned long temp = folder + kTempName;
  return dirLength + kLongestAlternate + (copy > temp ? copy : temp);
}

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiText(const unsigned char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 0x80) return false;
  }
  return true;
}

bool climbsOut(const unsigned char* name) {
  // A ".." component: the whole name, or "../" at the start, "/../" inside
  // or "/.." at the end.
  const char* n = tqCStr(name);
  size_t len = std::strlen(n);
  if (std::strcmp(n, "..") == 0 || std::strncmp(n, "../", 3) == 0) return true;
  if (std::strstr(n, "/../") != nullptr) return true;
  return len >= 3 && std::strcmp(n + len - 3, "/..") == 0;
}

// How often the missing-files question is asked before an unclear answer
// ends the run.
constexpr int kMaxAsks = 3;

// Reads one line of answer; false at the end of input.  Only the first
// character matters; the rest of a long line is read and dropped.
bool readAnswer(char* answer, size_t size) {
  if (std::fgets(answer, static_cast<int>(size), stdin) == nullptr) return false;
  size_t len = std::strlen(answer);
  if (len > 0 && answer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  return true;
}

// Asks the missing-files question about MISSING.  An empty line, or one
// that begins with y or Y, stops (BRD_FILES_MISSING); one that begins with
// n or N goes on (BRD_OK).  Anything else ("stop", " y") is asked again,
// up to kMaxAsks times in all; then, or at the end of input after such an
// answer, BRD_NO_CLEAR_ANSWER.  The end of input before any answer is the
// default answer, yes.
int askWhetherToStop(const unsigned char* missing) {
  unsigned char question[kNameBufSize];
  LoadString(nullptr, BRD_MSG_OUTCOME_BASE + BRD_FILES_MISSING, question, sizeof question);
  for (int ask = 0; ask < kMaxAsks; ++ask) {
    if (ask > 0) {
      unsigned char again[kNameBufSize];
      LoadString(nullptr, BRD_MSG_ANSWER_AGAIN, again, sizeof again);
      brdPrintFormatted(again, nullptr);
      std::fputc('\n', stdout);
    }
    brdPrintFormatted(question, missing);
    std::fputs(" [Yes] ", stdout);
    std::fflush(stdout);
    char answer[kNameBufSize];
    if (!readAnswer(answer, sizeof answer)) {
      std::fputc('\n', stdout);
      return ask == 0 ? BRD_FILES_MISSING : BRD_NO_CLEAR_ANSWER;
    }
    char first = answer[0];
    if (first == '\n' || first == '\0' || first == '\r' || first == 'y' || first == 'Y') {
      return BRD_FILES_MISSING;
    }
    if (first == 'n' || first == 'N') return BRD_OK;
  }
  return BRD_NO_CLEAR_ANSWER;
}

}  // namespace

void BrdNameList::add(const unsigned char* name) {
  ++count_;
  // The name, ", " and maybe a newline, always leaving room for the note.
  unsigned long room = sizeof text_ - kMoreNoteSize - used_;
  if (notListed_ == 0 && BUTSTLEN(name) + 3 < room &&
      bosJoinPath(text_ + used_, room, name, tqText(", "),
                  count_ % 4 == 0 ? tqText("\n") : nullptr)) {
    used_ += BUTSTLEN(text_ + used_);
  } else {
    text_[used_] = '\0';
    ++notListed_;
  }
}

const unsigned char* BrdNameList::finish() {
  if (used_ > 0 && text_[used_ - 1] == '\n') text_[--used_] = '\0';
  if (used_ >= 2 && text_[used_ - 2] == ',' && text_[used_ - 1] == ' ') {
    used_ -= 2;
    text_[used_] = '\0';
  }
  if (notListed_ > 0) {
    std::snprintf(tqCStr(text_ + used_), sizeof text_ - used_, " and %lu more", notListed_);
  }
  return text_;
}

void brdPrintFormatted(const unsigned char* format, const unsigned char* arg) {
  brdPrintFormatted(stdout, format, &arg, 1);
}

void brdPrintFormatted(const unsigned char* format, const unsigned char* const* args,
                       unsigned int count) {
  brdPrintFormatted(stdout, format, args, count);
}

void brdPrintFormatted(std::FILE* stream, const unsigned char* format,
                       const unsigned char* const* args, unsigned int count) {
  // Catalog texts may come from a vendor's own catalog: only the "%s" that
  // have an argument (and "%%") are interpreted, every other "%" is printed
  // as it stands.
  unsigned int used = 0;
  for (const unsigned char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && used < count) {
      const unsigned char* arg = args[used++];
      std::fputs(tqCStr(arg != nullptr ? arg : tqText("")), stream);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      std::fputc('%', stream);
      ++p;
    } else {
      std::fputc(*p, stream);
    }
  }
}

int brand::brdMessageBox(const unsigned char* text) {
  if (silentInstall) return 0;
  unsigned char message[kNameBufSize];
  LoadString(nullptr, BRD_MSG_OUTCOME_BASE + static_cast<unsigned int>(outcomeCode), message,
             sizeof message);
  if (text != nullptr) {
    std::fputs(tqCStr(text), stdout);
  } else {
    const unsigned char* details[] = {outcomeDetail, outcomeDetail2};
    brdPrintFormatted(message, details, 2);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

int brand::checkListedNames() {
  if (fileList.count > kMaxListedFiles) {
    outcomeCode = BRD_TOO_MANY_FILES;
    return 0;
  }
  unsigned long dirLength = driverDir != nullptr ? BUTSTLEN(driverDir) : 0;
  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* name = static_cast<const unsigned char*>(fileList.at(i));
    if (name[0] == '/' || climbsOut(name)) {
      outcomeCode = BRD_UNSAFE_NAME;
      strCopy(outcomeDetail, sizeof outcomeDetail, name);
      return 0;
    }
    if (longestPathFor(dirLength, name) >= kPathBufSize) {
      outcomeCode = pathTooLong(name);
      return 0;
    }
  }
  return 1;
}

int brand::pathTooLong(const unsigned char* name) {
  strCopy(outcomeDetail, sizeof outcomeDetail, name);
  convert(outcomeDetail2,
          static_cast<long>(longestPathFor(driverDir != nullptr ? BUTSTLEN(driverDir) : 0, name)));
  return BRD_PATH_TOO_LONG;
}

int brand::locationPath(unsigned char* path, unsigned int row, const unsigned char* name) const {
  const unsigned char* location = row == 0 ? nullptr : tqText(AlternateLocations[row - 1]);
  return bosJoinPath(path, kPathBufSize, driverDir, location, name) ? 1 : 0;
}

int brand::checkBeforeCopy() {
  const unsigned char* p = prefix != nullptr ? prefix : tqText("");
  // Each refusal names the prefix; the one of its length counts it.
  auto refuse = [this, p](int outcome) {
    outcomeCode = outcome;
    strCopy(outcomeDetail, sizeof outcomeDetail, p);
    convert(outcomeDetail2, static_cast<long>(BUTSTLEN(p)));
    return 0;
  };
  if (isPrefixReserved()) return refuse(BRD_PREFIX_RESERVED);
  // Counted in bytes: only an all-ASCII prefix has a length to speak of,
  // and there a byte is a character.
  if (BUTSTLEN(p) != 2) return refuse(isAsciiText(p) ? BRD_PREFIX_LENGTH : BRD_PREFIX_CHARACTERS);
  // The prefix goes into file names and into the names inside binaries: a
  // "/" or "." there would place files elsewhere or break the libraries.
  if (!isAsciiAlnum(p[0]) || !isAsciiAlnum(p[1])) return refuse(BRD_PREFIX_CHARACTERS);
  return checkListedNames();
}

int brand::lockDriverDir() {
  if (dirLock_.take(driverDir != nullptr ? driverDir : tqText(".")) != BrdDirLock::kBusy) {
    return BRD_OK;
  }
  strCopy(outcomeDetail, sizeof outcomeDetail, driverDir != nullptr ? driverDir : tqText(""));
  return BRD_DIR_BUSY;
}

int brand::mainBrand() {
  if (checkBeforeCopy() != 1) return 0;
  // Before anything is looked at: a run working there now changes what the
  // checks would find.
  int outcome = lockDriverDir();
  // The set is refused, if at all, before the missing-files question, so
  // that nobody answers it only to be refused afterwards.
  if (outcome == BRD_OK) outcome = checkCopySet();
  if (outcome != BRD_OK) {
    outcomeCode = outcome;
    return 0;
  }
  if (areFilesThere() != 1) return 0;
  if (UnixCopyFiles() != 0) return 0;
  return 1;
}

bool brand::isOptional(const unsigned char* name) const {
  for (unsigned long k = 0; k < optionalList.count; ++k) {
    if (BUTSTCMP(static_cast<const unsigned char*>(optionalList.at(k)), name) == 0) return true;
  }
  return false;
}

int brand::listMissingFiles(unsigned char* missing, unsigned long* count, unsigned long* found) {
  // Only a name that is not there is missing: one that is there as
  // something the run cannot brand (a FIFO, an unreadable file) is refused
  // by the set check, by name, and must not be reported as missing.
  BrdNameList list;
  *count = 0;
  *found = 0;
  missing[0] = '\0';
  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* name = static_cast<const unsigned char*>(fileList.at(i));
    int row = -1;
    int outcome = whereListed(i, &row);
    if (outcome != BRD_OK) return outcome;
    // Present in the driver directory or in an alternate location, or not
    // reported because it may be absent.
    if (row >= 0) {
      ++*found;
    } else if (!isOptional(name)) {
      list.add(name);
    }
  }
  strCopy(missing, kNameBufSize, list.finish());
  *count = list.count();
  return BRD_OK;
}

int brand::areFilesThere() {
  unsigned char missing[kNameBufSize];
  unsigned long count = 0;
  unsigned long found = 0;
  int outcome = listMissingFiles(missing, &count, &found);
  if (outcome != BRD_OK) {
    outcomeCode = outcome;
    return 0;
  }
  if (count == 0 && found != 0) return 1;

  // Memory that ran out while the set was looked at leaves it unknown:
  // that run cannot go on.
  if (errorList != nullptr && errorList->memoryErrorPending) {
    outcomeCode = BRD_OUT_OF_MEMORY;
    return 0;
  }
  // What the looks left recorded is answered here.
  if (errorList != nullptr) errorList->clearAllErrors();
  // A set a replace run has branded lacks its sources, but holds their
  // copies: branding it again would only brand the copies that kept their
  // names (the driver-manager files) a second time.
  if (looksBrandedAlready()) {
    outcomeCode = BRD_ALREADY_BRANDED;
    strCopy(outcomeDetail, sizeof outcomeDetail, driverDir != nullptr ? driverDir : tqText(""));
    return 0;
  }
  // A directory that holds none of the files is the wrong one: branding
  // nothing is no success, in silent mode least of all.
  if (found == 0) {
    outcomeCode = BRD_NOTHING_FOUND;
    strCopy(outcomeDetail, sizeof outcomeDetail, driverDir != nullptr ? driverDir : tqText(""));
    return 0;
  }
  outcomeCode = BRD_FILES_MISSING;
  if (silentInstall) return 1;
  int answer = askWhetherToStop(missing);
  // The answer may come much later: the copy checks the set afresh.
  forgetCheckedSet();
  if (answer == BRD_OK) return 1;
  outcomeCode = answer;
  return 0;
}

bool brand::holdsMakerNames(const unsigned char* path, const unsigned char* listed) {
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  unsigned int msgLength = buildMessagePrefixes(oldMsg, newMsg);
  bool maker = strFind(path, tqText("zq")) != nullptr;
  unsigned char* chunk = static_cast<unsigned char*>(ramAlloc(kChunkSize));
  int fd = chunk == nullptr ? -1 : bosSysOpen(tqCStr(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  // What cannot be read is taken for an original: the run then goes on
  // and says what is wrong with it.
  bool holds = true;
  if (fd >= 0) {
    unsigned long counts[BRD_REWRITE_KINDS] = {0};
    int read = rewriteFile(fd, path, listed, oldMsg, newMsg, maker && brandMessages ? msgLength : 0,
                           counts, chunk, BrdWritten());
    bosSysClose(fd);
    holds = read != 0;
    for (unsigned long count : counts) holds = holds || count != 0;
  }
  ramFreeC(chunk);
  return holds;
}

bool brand::looksBrandedAlready() {
  unsigned long branded = 0;
  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* listed = getFileName(static_cast<unsigned short>(i));
    if (isOptional(listed)) continue;
    int row = -1;
    if (whereListed(i, &row) != BRD_OK) return false;
    if (row >= 0) {
      // A file that is there is branded only when its copy takes its own
      // name (a driver-manager copy in replace mode); any other is a
      // source still to be branded, as a run that was cut short leaves.
      CopyTarget target;
      if (deriveTarget(listed, static_cast<unsigned int>(row), target) != BRD_OK) return false;
      bool ownName = replaceInstall && target.renameToSource;
      if (!ownName && BUTSTCMP(target.target, target.source) != 0) return false;
      // Under its own name a copy and its original look alike: only the
      // original still holds names that the rewrites would change.
      if (holdsMakerNames(target.source, listed)) return false;
      continue;
    }
    bool copyThere = false;
    for (unsigned int at = 0; at <= NumAlternateLocations && !copyThere; ++at) {
      CopyTarget target;
      struct stat st;
      copyThere =
          deriveTarget(listed, at, target) == BRD_OK && bosSysStat(tqCStr(target.target), &st) == 0;
    }
    if (copyThere) {
      ++branded;
    } else if (i < extraStart) {
      return false;  // a file of the set that is neither there nor branded
    }
  }
  if (errorList != nullptr) errorList->clearAllErrors();  // the probes' records
  return branded > 0;
}

void brand::describeCopyFailure(const unsigned char* listed, unsigned int step,
                                const unsigned char* copy) {
  // "<listed> (<step> <directory>): <reason>", the reason being the last
  // record of the error list, where the failure was recorded; a malformed
  // hexadecimal entry is named after it, since its record does not name it.
  // The step says where a reason without a name (a full disk) happened.
  TqError* last = TqErrorKeeper::getLastError();
  const unsigned char* reason = last != nullptr ? last->getErrorText() : tqText("");
  const unsigned char* entry = nullptr;
  if (last != nullptr && last->errorNumber == TQ_ERR_BAD_HEX_DIGIT) entry = malformedHexEntry();
  unsigned char where[kPathBufSize + kNameBufSize];
  where[0] = '\0';
  if (step != 0 && copy != nullptr) {
    unsigned char dir[kPathBufSize];
    unsigned char format[kNameBufSize];
    brdDirectoryOf(copy, dir);
    LoadString(nullptr, step, format, sizeof format);
    const unsigned char* args[1] = {dir};
    where[0] = ' ';
    where[1] = '(';
    unsigned long n = bosFormatMessage(where + 2, sizeof where - 3, format, args, 1);
    where[2 + n] = ')';
    where[3 + n] = '\0';
  }
  std::snprintf(tqCStr(outcomeDetail), sizeof outcomeDetail,
                entry != nullptr ? "%s%s: %s (%s)" : "%s%s: %s", tqCStr(listed), tqCStr(where),
                tqCStr(reason), entry != nullptr ? tqCStr(entry) : "");
}

void brand::noteMessagePrefixLeft(const unsigned char* listed, const BrdPrefixWatch& watch,
                                  unsigned int msgLength) {
  if (watch.places() == 0) return;
  unsigned char named[kNameBufSize];
  std::snprintf(tqCStr(named), sizeof named, "%s (%lu)", tqCStr(listed), watch.places());
  msgPrefixLeft.add(named);
  // The rewrite covers MSGLENGTH bytes: the new text and a zero byte.  A
  // place with Z zero bytes after the old text has room for a new text of
  // (old length + Z - 1) characters, of which all but the fixed brackets
  // and "ODBC " are MESSAGE_PREFIX.
  unsigned long prefixLength = msgPrefix != nullptr ? BUTSTLEN(msgPrefix) : 0;
  unsigned long decoration = msgLength - 1 - prefixLength;
  unsigned long room = sizeof kMakerMessagePrefix - 1 + watch.fewestZeros() - 1;
  unsigned long fits = room > decoration ? room - decoration : 0;
  if (fits < msgPrefixRoom) msgPrefixRoom = fits;
}

bool brand::warnMessagePrefixLeft() {
  if (msgPrefixLeft.count() == 0) return false;
  outcomeCode = BRD_MSG_PREFIX_LEFT;
  strCopy(outcomeDetail, sizeof outcomeDetail, msgPrefixLeft.finish());
  if (silentInstall) return true;
  std::fputc('\n', stdout);
  brdMessageBox(nullptr);
  unsigned char room[32];
  std::snprintf(tqCStr(room), sizeof room, "%lu", msgPrefixRoom);
  unsigned char text[kNameBufSize];
  LoadString(nullptr, BRD_MSG_PREFIX_ROOM, text, sizeof text);
  brdPrintFormatted(text, room);
  std::fputc('\n', stdout);
  if (sourcesKept) {
    LoadString(nullptr, BRD_MSG_SOURCES_KEPT, text, sizeof text);
    brdPrintFormatted(text, room);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return true;
}
