// Outcome messages, the missing-files question, and the order in which the
// brand object checks and copies.
#include <cstdio>
#include <cstring>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

// Room left at the end of the missing-files list for the note on how many
// names did not fit.
constexpr unsigned long kMoreNoteSize = 40;

// Longest alternate location, for the path-length check.
constexpr unsigned long kLongestAlternate = sizeof "locale/en_US/LC_MESSAGES/" - 1;
// ".new" and the temporary file's name beside a target.
constexpr unsigned long kTargetSlack = sizeof ".new" - 1 + 32;

bool climbsOut(const unsigned char* name) {
  // A ".." component: the whole name, or "../" at the start, "/../" inside
  // or "/.." at the end.
  const char* n = tqCStr(name);
  size_t len = std::strlen(n);
  if (std::strcmp(n, "..") == 0 || std::strncmp(n, "../", 3) == 0) return true;
  if (std::strstr(n, "/../") != nullptr) return true;
  return len >= 3 && std::strcmp(n + len - 3, "/..") == 0;
}

// The missing names for the question, in one name-sized buffer, four to a
// line; names that do not fit are counted, and the list then says how many
// more there are.
class MissingList {
 public:
  void add(const unsigned char* name) {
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
  unsigned long count() const { return count_; }
  // The text for the question: without the last ", " (and the newline
  // after it), with the note on the names left out.
  const unsigned char* finish() {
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

 private:
  unsigned char text_[kNameBufSize] = {0};
  unsigned long used_ = 0;
  unsigned long count_ = 0;
  unsigned long notListed_ = 0;
};

// Asks the missing-files question about MISSING and reads one line of
// answer.  True when the user chose to stop: an empty line, one that
// begins with y or Y, or the end of input (the default answer, yes).
bool userChoosesToStop(const unsigned char* missing) {
  unsigned char question[kNameBufSize];
  LoadString(nullptr, BRD_MSG_OUTCOME_BASE + BRD_FILES_MISSING, question, sizeof question);
  brdPrintFormatted(question, missing);
  std::fputs(" [Yes] ", stdout);
  std::fflush(stdout);

  // Only the first character of the answer matters; the rest of a long line
  // is read and dropped.
  char answer[kNameBufSize];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputc('\n', stdout);
    return true;
  }
  size_t len = std::strlen(answer);
  if (len > 0 && answer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  return answer[0] == '\n' || answer[0] == '\0' || answer[0] == '\r' || answer[0] == 'y' ||
         answer[0] == 'Y';
}

}  // namespace

void brdPrintFormatted(const unsigned char* format, const unsigned char* arg) {
  // Catalog texts may come from a vendor's own catalog: only the one "%s"
  // (and "%%") is interpreted, every other "%" is printed as it stands.
  bool argUsed = false;
  for (const unsigned char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && !argUsed) {
      std::fputs(tqCStr(arg != nullptr ? arg : tqText("")), stdout);
      argUsed = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      std::fputc('%', stdout);
      ++p;
    } else {
      std::fputc(*p, stdout);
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
    brdPrintFormatted(message, outcomeDetail);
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
    if (dirLength + kLongestAlternate + BUTSTLEN(name) + kTargetSlack >= kPathBufSize) {
      outcomeCode = pathTooLong(name);
      return 0;
    }
  }
  return 1;
}

int brand::pathTooLong(const unsigned char* name) {
  strCopy(outcomeDetail, sizeof outcomeDetail, name);
  return BRD_PATH_TOO_LONG;
}

int brand::locationPath(unsigned char* path, unsigned int row, const unsigned char* name) const {
  const unsigned char* location = row == 0 ? nullptr : tqText(AlternateLocations[row - 1]);
  return bosJoinPath(path, kPathBufSize, driverDir, location, name) ? 1 : 0;
}

int brand::mainBrand() {
  if (isPrefixReserved()) {
    outcomeCode = BRD_PREFIX_RESERVED;
    return 0;
  }
  if (prefix == nullptr || BUTSTLEN(prefix) != 2) {
    outcomeCode = BRD_PREFIX_LENGTH;
    return 0;
  }
  if (checkListedNames() != 1) return 0;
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

int brand::areFilesThere() {
  auto openAndClose = [](unsigned char* path) -> int {
    int handle = 0;
    if (bosFileOpen(path, 0, &handle) != 0) return BRD_PROBE_ABSENT;
    bosFileClose(handle);
    return BRD_PROBE_THERE;
  };
  MissingList missing;
  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* name = static_cast<const unsigned char*>(fileList.at(i));
    // Present in the driver directory, or not reported because it may be
    // absent, or present in an alternate location, asked in that order.
    unsigned char path[kPathBufSize];
    int row = locateListed(name, 0, 0, path, openAndClose);
    if (row == BRD_LOCATED_NOWHERE && isOptional(name)) continue;
    if (row == BRD_LOCATED_NOWHERE) {
      row = locateListed(name, 1, NumAlternateLocations, path, openAndClose);
    }
    if (row == BRD_LOCATE_FAILED) return 0;
    if (row == BRD_LOCATED_NOWHERE) missing.add(name);
  }
  if (missing.count() == 0) return 1;

  // An open that failed for lack of memory says nothing about the file:
  // that run cannot go on.
  if (errorList != nullptr && errorList->memoryErrorPending) {
    outcomeCode = BRD_OUT_OF_MEMORY;
    return 0;
  }
  // The failed opens left their records; they are answered here.
  if (errorList != nullptr) errorList->clearAllErrors();
  outcomeCode = BRD_FILES_MISSING;
  const unsigned char* list = missing.finish();
  if (silentInstall) return 1;
  return userChoosesToStop(list) ? 0 : 1;
}
