/*
 * Provides the shared test fixtures. ErrorListScope binds an error list of its own to the thread
 * and gives it up when destroyed. TempDir makes a unique directory and removes its whole tree when
 * destroyed. EnvVar and CwdScope restore, when destroyed, the environment variable or working
 * directory they changed. The remaining functions read files, test whether paths exist and convert
 * between UTF-8 and UTF-16 with ICU.
 */
#include "tests/support/testsupport.h"

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unicode/ustring.h>

namespace tqtest {

ErrorListScope::ErrorListScope(unsigned int allowMultiple)
    : list_(new TqErrorList(nullptr, allowMultiple)) {
  if (list_ == nullptr) {
    std::fprintf(stderr, "ErrorListScope: no memory for the list\n");
    std::abort();
  }
  TqErrorKeeper::setErrorList(list_);
}

ErrorListScope::~ErrorListScope() {
  // The list given up must be the one bound in the constructor. Any other means an inner scope
  // left its own list bound, and this is reported on stderr.
  TqErrorList* given = TqErrorKeeper::giveUpErrorList();
  if (given != list_) std::fprintf(stderr, "ErrorListScope: unbalanced error lists\n");
  delete list_;
}

int ErrorListScope::lastNumber() const {
  TqError* e = list_->getLastError();
  return e == nullptr ? 0 : e->errorNumber;
}

bool ErrorListScope::contains(unsigned short number) const {
  // An out-of-memory error that is pending but not yet recorded as an item still counts as
  // present.
  if (list_->memoryErrorPending && number == TQ_ERR_OUT_OF_MEMORY) return true;
  for (unsigned long i = 0; i < list_->count; ++i) {
    const TqError* e = static_cast<const TqError*>(list_->items[i]);
    if (e != nullptr && e->errorNumber == number) return true;
  }
  return false;
}

std::string ErrorListScope::lastText() const {
  TqError* e = list_->getLastError();
  if (e == nullptr) return "";
  return utf8(e->getErrorTextW());
}

// An explicit BASE comes first, then TMPDIR when it is set and not empty, then /tmp.
TempDir::TempDir(const std::string& base) {
  const char* env = getenv("TMPDIR");
  std::string parent = !base.empty() ? base : env != nullptr && *env != '\0' ? env : "/tmp";
  std::string tmpl = parent + "/tqtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp replaces the XXXXXX in buf itself, so buf holds the new directory's path afterwards.
  if (mkdtemp(buf.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buf.data();
}

static int removeOne(const char* path, const struct stat*, int, struct FTW*) {
  // Make read-only directories writable again so their entries can go.
  chmod(path, 0700);
  return remove(path);
}

TempDir::~TempDir() { removeTree(path_); }

void removeTree(const std::string& path) {
  // Directories first made writable by a pre-order pass, then removed depth
  // first.
  nftw(path.c_str(), [](const char* p, const struct stat* st, int type, struct FTW*) {
         if (type == FTW_D || type == FTW_DNR) chmod(p, 0700);
         (void)st;
         return 0;
       }, 16, FTW_PHYS);
  // FTW_DEPTH visits entries before their directory, so every directory is already empty when
  // removed.
  nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string full = file(name);
  // The search starts past the TempDir's own path, so for "a/b/c" only DIR/a and DIR/a/b are made.
  // An existing directory makes mkdir fail harmlessly.
  for (size_t pos = path_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
    mkdir(full.substr(0, pos).c_str(), 0755);
  }
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

EnvVar::EnvVar(const char* name, const char* value) : name_(name) {
  const char* old = getenv(name);
  // The earlier value is kept only when the variable was set, so the destructor can unset a
  // variable that did not exist before.
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

EnvVar::~EnvVar() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

CwdScope::CwdScope(const std::string& dir) {
  char buf[PATH_MAX];
  // When getcwd fails, old_ stays empty and the destructor does not change directory.
  if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
  if (chdir(dir.c_str()) != 0) std::perror("chdir");
}

CwdScope::~CwdScope() {
  if (!old_.empty() && chdir(old_.c_str()) != 0) std::perror("chdir back");
}

std::string readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (ok != nullptr) *ok = static_cast<bool>(in);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<unsigned short> u16(const std::string& text) {
  // No UTF-8 text takes more UTF-16 units than it has bytes, so text.size() units plus the
  // terminator always fit. On an ICU failure the result is just the terminator.
  std::vector<unsigned short> out(text.size() + 1);
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len,
                text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) len = 0;
  out.resize(static_cast<size_t>(len) + 1);
  out[static_cast<size_t>(len)] = 0;
  return out;
}

std::string utf8(const unsigned short* text, unsigned long length) {
  if (text == nullptr) return "";
  // Each UTF-16 unit takes at most 3 UTF-8 bytes: "é" is one unit and 2 bytes, and a surrogate
  // pair is 2 units and 4 bytes.
  std::string out(length * 3 + 1, '\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(&out[0], static_cast<int32_t>(out.size()), &len,
              reinterpret_cast<const UChar*>(text), static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) return "";
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string utf8(const unsigned short* text) {
  if (text == nullptr) return "";
  unsigned long n = 0;
  while (text[n] != 0) ++n;
  return utf8(text, n);
}

}  // namespace tqtest
