#include "tests/support/textedge.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "tests/support/process.h"
#include "tests/support/testsupport.h"

namespace tqtest {

GuardedBytes::GuardedBytes(const std::string& bytes) : size_(bytes.size()) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t textPages = (bytes.size() + page - 1) / page;
  mapSize_ = (textPages + 1) * page;
  map_ = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) {
    std::perror("GuardedBytes: mmap");
    std::abort();
  }
  unsigned char* guard = static_cast<unsigned char*>(map_) + textPages * page;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    std::perror("GuardedBytes: mprotect");
    std::abort();
  }
  data_ = guard - bytes.size();
  if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() { munmap(map_, mapSize_); }

namespace {

struct CodePageRow {
  CodePage codePage;
  const char* name;     // the locale's name, also its directory under LOCPATH
  const char* source;   // localedef -i
  const char* charmap;  // localedef -f
};

const CodePageRow kCodePages[] = {
    {CodePage::kGbk, "zh_CN.GBK", "zh_CN", "GBK"},
    {CodePage::kLatin1, "en_US.ISO-8859-1", "en_US", "ISO-8859-1"},
};

const CodePageRow& rowOf(CodePage codePage) {
  for (const CodePageRow& row : kCodePages) {
    if (row.codePage == codePage) return row;
  }
  std::abort();  // every enumerator has its row
}

// Switches LC_CTYPE to NAME as found under DIR.  LOCPATH is read by each
// setlocale call, so it is set only around this one and then restored.
bool switchTo(const std::string& dir, const char* name) {
  EnvVar locpath("LOCPATH", dir.c_str());
  return std::setlocale(LC_CTYPE, name) != nullptr;
}

std::string findProgram(const char* program) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// The directory this process made its locales in, removed at exit.
TempDir& ownLocaleDir() {
  static TempDir dir;
  return dir;
}

// Makes ROW's locale in this process's own directory once; "" when it is
// there, else the reason it is not.
std::string makeOwnLocale(const CodePageRow& row) {
  static std::string outcome[sizeof kCodePages / sizeof kCodePages[0]];
  static bool tried[sizeof kCodePages / sizeof kCodePages[0]] = {};
  const size_t index = static_cast<size_t>(&row - kCodePages);
  if (tried[index]) return outcome[index];
  tried[index] = true;
  const std::string localedef = findProgram("localedef");
  if (localedef.empty()) {
    outcome[index] = "no localedef on this host (Debian: the locales package)";
    return outcome[index];
  }
  const std::string target = ownLocaleDir().file(row.name);
  // Exit status 1 only warns (the locale is written all the same): whether
  // it can be switched to decides.
  ProcessResult r = runProcess({localedef, "-i", row.source, "-f", row.charmap, target});
  if (!switchTo(ownLocaleDir().path(), row.name)) {
    outcome[index] = std::string("localedef could not make ") + row.name + ": " + r.err;
  }
  return outcome[index];
}

}  // namespace

const char* codePageLocaleName(CodePage codePage) { return rowOf(codePage).name; }

bool codePageByName(const std::string& name, CodePage* codePage) {
  for (const CodePageRow& row : kCodePages) {
    if (name == row.name) {
      *codePage = row.codePage;
      return true;
    }
  }
  return false;
}

CodePageScope::CodePageScope(CodePage codePage) {
  const CodePageRow& row = rowOf(codePage);
  if (switchTo(TQ_TEST_LOCALE_DIR, row.name)) return;
  why_ = makeOwnLocale(row);
  if (ok() && !switchTo(ownLocaleDir().path(), row.name)) {
    why_ = std::string("cannot switch to ") + row.name;
  }
}

CodePageScope::~CodePageScope() { std::setlocale(LC_CTYPE, "C"); }

}  // namespace tqtest
