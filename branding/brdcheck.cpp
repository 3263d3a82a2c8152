// The report of zqbrd26-check and what plan and verify share: the rows and
// notes, the formatting of the companion's texts and of the run's, JSON
// strings, and the names, paths and file kinds both look at the way the
// run does.
#include "branding/brdcheck.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/strfuncs.h"

namespace {

// The words for what a file of MODE is, when it is not a regular file.
unsigned int kindWord(mode_t mode) {
  if (S_ISFIFO(mode)) return CHK_MSG_KIND_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return CHK_MSG_KIND_DEVICE;
  if (S_ISSOCK(mode)) return CHK_MSG_KIND_SOCKET;
  return CHK_MSG_KIND_DIRECTORY;
}

}  // namespace

// ---- the report ------------------------------------------------------------

ChkReport::ChkReport() : rows(1), notes(1), missing(1) {}

ChkReport::~ChkReport() {
  rows.deleteContents();
  notes.deleteContents();
  missing.deleteContents();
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

ChkNote* ChkReport::addNote(int finding, unsigned int code, const unsigned char* file,
                            long long offset) {
  ChkNote* n = static_cast<ChkNote*>(ramAlloc(sizeof(ChkNote)));
  if (n == nullptr) return nullptr;
  n->code = code;
  n->finding = finding;
  n->outcome = 0;
  n->offset = offset;
  strCopy(n->file, sizeof n->file, file != nullptr ? file : tqText(""));
  n->text[0] = '\0';
  if (notes.add(n) != 0) {
    ramFreeC(n);
    return nullptr;
  }
  if (finding) {
    ++findings;
  } else {
    ++warnings;
  }
  return n;
}

int ChkReport::note(int finding, unsigned int code, const unsigned char* file, long long offset,
                    std::initializer_list<const unsigned char*> params) {
  ChkNote* n = addNote(finding, code, file, offset);
  if (n == nullptr) return 1;
  chkFormat(n->text, sizeof n->text, code, params);
  return 0;
}

int ChkReport::noteOutcome(int finding, int outcome, const unsigned char* detail,
                           const unsigned char* extra, const unsigned char* detail2) {
  unsigned int code = BRD_MSG_OUTCOME_BASE + static_cast<unsigned int>(outcome);
  ChkNote* n = addNote(finding, code, tqText(""), -1);
  if (n == nullptr) return 1;
  n->outcome = outcome;
  // Both details, as the run shows its outcome message.
  if (chkRunText(n->text, sizeof n->text, code, {detail, detail2}) != 0) return 1;
  if (extra != nullptr) chkAppendLine(n->text, sizeof n->text, extra);
  return 0;
}

int ChkReport::addMissing(const unsigned char* name) {
  unsigned char* copy = ramStrDup(name);
  if (copy == nullptr) return 1;
  if (missing.add(copy) != 0) {
    ramFreeC(copy);
    return 1;
  }
  return 0;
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
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'd') || p[2] < '1' || p[2] > '9') {
      put(*p);
      continue;
    }
    unsigned long index = static_cast<unsigned long>(p[2] - '1');
    const unsigned char* param = index < params.size() ? params.begin()[index] : nullptr;
    for (const unsigned char* q = param; q != nullptr && *q != '\0'; ++q) put(*q);
    p += 2;
  }
  out[n] = '\0';
}

int chkRunText(unsigned char* out, unsigned long size, unsigned int message,
               std::initializer_list<const unsigned char*> args) {
  out[0] = '\0';
  // Loaded as the run loads its messages, into a name-sized buffer, so that
  // a long text is cut where the run cuts it.
  unsigned char format[kNameBufSize];
  LoadString(nullptr, message, format, sizeof format);
  // The run's formatter writes to a stream: this one gathers the text.
  char* text = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&text, &length);
  if (stream == nullptr) {
    ramAddMemoryError();
    return 1;
  }
  brdPrintFormatted(stream, format, args.begin(), static_cast<unsigned int>(args.size()));
  if (std::fclose(stream) != 0 || text == nullptr) {
    free(text);
    ramAddMemoryError();
    return 1;
  }
  strCopy(out, size, tqText(text));
  free(text);
  return 0;
}

void chkAppendLine(unsigned char* text, unsigned long size, const unsigned char* line) {
  unsigned long length = BUTSTLEN(text);
  if (length + 1 >= size) return;
  text[length] = '\n';
  strCopy(text + length + 1, size - length - 1, line);
}

void chkJsonString(FILE* out, const unsigned char* text) {
  std::fputc('"', out);
  const unsigned char* p = text != nullptr ? text : tqText("");
  while (*p != '\0') {
    unsigned char c = *p;
    if (c >= 0x80) {
      // A well-formed sequence (no overlong form, no surrogate, nothing
      // past U+10FFFF) is written as it is.
      unsigned long length = c >= 0xc2 && c <= 0xdf   ? 2
                             : c >= 0xe0 && c <= 0xef ? 3
                             : c >= 0xf0 && c <= 0xf4 ? 4
                                                      : 0;
      bool whole = length != 0;
      for (unsigned long i = 1; i < length && whole; ++i) whole = (p[i] & 0xc0) == 0x80;
      if (whole && length == 3) {
        whole = !(c == 0xe0 && p[1] < 0xa0) && !(c == 0xed && p[1] >= 0xa0);
      }
      if (whole && length == 4) {
        whole = !(c == 0xf0 && p[1] < 0x90) && !(c == 0xf4 && p[1] >= 0x90);
      }
      if (whole) {
        std::fwrite(p, 1, length, out);
        p += length;
      } else {
        std::fprintf(out, "\\\\x%02X", c);
        ++p;
      }
      continue;
    }
    if (c == '"') {
      std::fputs("\\\"", out);
    } else if (c == '\\') {
      std::fputs("\\\\\\\\", out);
    } else if (c == '\n') {
      std::fputs("\\n", out);
    } else if (c == '\t') {
      std::fputs("\\t", out);
    } else if (c < 0x20 || c == 0x7f) {
      std::fprintf(out, "\\u%04x", c);
    } else {
      std::fputc(c, out);
    }
    ++p;
  }
  std::fputc('"', out);
}

// ---- shared by plan and verify ---------------------------------------------

void chkDecimal(unsigned char* out, unsigned long long value) {
  std::snprintf(tqCStr(out), 32, "%llu", value);
}

const unsigned char* chkRelative(const brand& b, const unsigned char* path) {
  unsigned long dirLength = BUTSTLEN(b.driverDir);
  if (BUTMMCMP(path, b.driverDir, dirLength) == 0) return path + dirLength;
  return path;
}

const unsigned char* chkFinalPath(const brand& b, const brand::CopyTarget& place) {
  return b.replaceInstall && place.renameToSource ? place.source : place.target;
}

void chkLoaderName(unsigned char* out, const brand& b, const brand::CopyTarget& place) {
  strCopy(out, kNameBufSize, brdFileNameOf(chkFinalPath(b, place)));
  unsigned long length = BUTSTLEN(out);
  if (place.renameToSource && !b.replaceInstall && length > 4) out[length - 4] = '\0';
}

bool chkSonameKeepsOldDigits(const brand& b, const unsigned char* listed,
                             const brand::CopyTarget& place, const unsigned char* soname) {
  // Only a SUFFIX that changes the digits, on a file whose name changes;
  // the driver manager's SONAME is its own maker's and never the set's.
  if (soname == nullptr || !b.suffixGiven || b.brdSuffix == nullptr) return false;
  if (b.drvVer[0] == '\0' || b.drvVer[1] == '\0') return false;
  if (b.brdSuffix[0] == b.drvVer[0] && b.brdSuffix[1] == b.drvVer[1]) return false;
  if (place.renameToSource) return false;
  unsigned char name[kNameBufSize];
  chkLoaderName(name, b, place);
  if (BUTSTCMP(name, brdFileNameOf(listed)) == 0) return false;
  // The own-name rewrite gives the file's name inside it the new prefix but
  // not the new digits: that half-branded name is what stays.
  unsigned char own[kNameBufSize];
  brdBaseName(own, listed);
  if (b.prefix != nullptr) SubstituteJWWithXX(own, b.prefix);
  if (strFind(own, b.drvVer) == nullptr) return false;
  return strFind(soname, own) != nullptr;
}

ChkSetRoot::ChkSetRoot(const brand& b) {
  known_ = bosSysRealpath(tqCStr(b.driverDir), real_) != nullptr;
}

bool ChkSetRoot::outside(const unsigned char* path, unsigned char* out) const {
  char resolved[PATH_MAX];
  if (!known_ || bosSysRealpath(tqCStr(path), resolved) == nullptr) return false;
  strCopy(out, kPathBufSize, tqText(resolved));
  return !holds(resolved);
}

bool ChkSetRoot::holds(const char* real) const {
  size_t n = strlen(real_);
  if (n == 1 && real_[0] == '/') return true;
  return strncmp(real, real_, n) == 0 && (real[n] == '\0' || real[n] == '/');
}

int chkEntryOf(const unsigned char* path) {
  struct stat st;
  if (bosSysLstat(tqCStr(path), &st) != 0) return CHK_ENTRY_NONE;
  return S_ISLNK(st.st_mode) ? CHK_ENTRY_LINK : CHK_ENTRY_OTHER;
}

int chkKindOf(const unsigned char* path, unsigned char* kindText) {
  struct stat st;
  if (bosSysStat(tqCStr(path), &st) != 0) return CHK_KIND_ABSENT;
  if (S_ISREG(st.st_mode)) return CHK_KIND_REGULAR;
  if (kindText != nullptr) {
    unsigned char what[kNameBufSize];
    chkFormat(what, sizeof what, kindWord(st.st_mode), {});
    if (chkEntryOf(path) == CHK_ENTRY_LINK) {
      chkFormat(kindText, kNameBufSize, CHK_MSG_KIND_LINK_TO, {what});
    } else {
      strCopy(kindText, kNameBufSize, what);
    }
  }
  return CHK_KIND_OTHER;
}

int chkOpenRegular(const unsigned char* path, int* fd, unsigned char* kindText) {
  *fd = -1;
  // Never wait: a FIFO without a writer would hold a read-only open for
  // ever.  What opened is then checked, not the name, which may change.
  int opened = bosSysOpen(tqCStr(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (opened < 0) {
    int err = errno;
    bosMapError(static_cast<unsigned int>(err), path);
    return CHK_KIND_ABSENT;
  }
  struct stat st;
  if (bosSysFstat(opened, &st) != 0) {
    int err = errno;
    bosSysClose(opened);
    bosMapError(static_cast<unsigned int>(err), path);
    return CHK_KIND_ABSENT;
  }
  if (!S_ISREG(st.st_mode)) {
    bosSysClose(opened);
    if (kindText != nullptr) chkKindOf(path, kindText);
    return CHK_KIND_OTHER;
  }
  *fd = opened;
  return CHK_KIND_REGULAR;
}
