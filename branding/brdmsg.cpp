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
  const char* n = reinterpret_cast<const char*>(name);
  size_t len = std::strlen(n);
  if (std::strcmp(n, "..") == 0 || std::strncmp(n, "../", 3) == 0) return true;
  if (std::strstr(n, "/../") != nullptr) return true;
  return len >= 3 && std::strcmp(n + len - 3, "/..") == 0;
}

}  // namespace

void brdPrintFormatted(const unsigned char* format, const unsigned char* arg) {
  // Catalog texts may come from a vendor's own catalog: only the one "%s"
  // (and "%%") is interpreted, every other "%" is printed as it stands.
  bool argUsed = false;
  for (const unsigned char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && !argUsed) {
      std::fputs(reinterpret_cast<const char*>(arg != nullptr ? arg : brdText("")), stdout);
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
    std::fputs(reinterpret_cast<const char*>(text), stdout);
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
      outcomeCode = BRD_PATH_TOO_LONG;
      strCopy(outcomeDetail, sizeof outcomeDetail, name);
      return 0;
    }
  }
  return 1;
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

unsigned long brand::listMissingFiles(unsigned char* missing) {
  // The list lives in one name-sized buffer; names that do not fit are
  // counted and the list says how many more there are.
  missing[0] = '\0';
  unsigned long used = 0;
  unsigned long count = 0;
  unsigned long notListed = 0;

  for (unsigned long i = 0; i < fileList.count; ++i) {
    const unsigned char* name = static_cast<const unsigned char*>(fileList.at(i));
    unsigned char path[kPathBufSize];
    int handle = 0;
    brdJoinPath(path, driverDir, name);
    if (bosFileOpen(path, 0, &handle) == 0) {
      bosFileClose(handle);
      continue;
    }
    bool optional = false;
    for (unsigned long k = 0; k < optionalList.count && !optional; ++k) {
      optional = BUTSTCMP(static_cast<const unsigned char*>(optionalList.at(k)), name) == 0;
    }
    if (optional) continue;
    bool found = false;
    for (unsigned int row = 0; row < NumAlternateLocations && !found; ++row) {
      brdJoinPath(path, driverDir, brdText(AlternateLocations[row]), name);
      if (bosFileOpen(path, 0, &handle) == 0) {
        bosFileClose(handle);
        found = true;
      }
    }
    if (found) continue;

    ++count;
    unsigned long nameLength = BUTSTLEN(name);
    if (notListed == 0 && used + nameLength + 3 < kNameBufSize - kMoreNoteSize) {
      unsigned char* end = BUTSTCPY(missing + used, name);
      end = BUTSTCPY(end, brdText(", "));
      if (count % 4 == 0) end = BUTSTCPY(end, brdText("\n"));
      used = static_cast<unsigned long>(end - missing);
    } else {
      ++notListed;
    }
  }
  if (used > 0 && missing[used - 1] == '\n') missing[--used] = '\0';
  if (used >= 2 && missing[used - 2] == ',' && missing[used - 1] == ' ') {
    used -= 2;
    missing[used] = '\0';
  }
  if (notListed > 0) {
    std::snprintf(reinterpret_cast<char*>(missing + used), kNameBufSize - used,
                  " and %lu more", notListed);
  }
  return count;
}

int brand::areFilesThere() {
  unsigned char missing[kNameBufSize];
  if (listMissingFiles(missing) == 0) return 1;

  // An open that failed for lack of memory says nothing about the file:
  // that run cannot go on.
  if (errorList != nullptr && errorList->memoryErrorPending) {
    outcomeCode = BRD_OUT_OF_MEMORY;
    return 0;
  }
  // The failed opens left their records; they are answered here.
  if (errorList != nullptr) errorList->clearAllErrors();
  outcomeCode = BRD_FILES_MISSING;
  if (silentInstall) return 1;

  unsigned char question[kNameBufSize];
  LoadString(nullptr, BRD_MSG_OUTCOME_BASE + BRD_FILES_MISSING, question, sizeof question);
  brdPrintFormatted(question, missing);
  std::fputs(" [Yes] ", stdout);
  std::fflush(stdout);

  // Only the first character of the answer matters; the rest of a long line
  // is read and dropped.  End of input counts as the default answer, yes.
  char answer[kNameBufSize];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputc('\n', stdout);
    return 0;
  }
  size_t len = std::strlen(answer);
  if (len > 0 && answer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  if (answer[0] == '\n' || answer[0] == '\0' || answer[0] == '\r' || answer[0] == 'y' ||
      answer[0] == 'Y') {
    return 0;
  }
  return 1;
}
