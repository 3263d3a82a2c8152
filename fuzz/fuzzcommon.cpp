/*
 * Shared helpers for the fuzz targets: a failure routine that reports and aborts, a scope that
 * installs an error list, and a per-process scratch directory in which fresh numbered paths, input
 * files and subdirectories are made. scratchDir creates that directory on first use, and freshPath
 * and makeFreshDir build on it. Reader::field splits input bytes into fields ended by a separator.
 */
#include "fuzz/fuzzcommon.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tqfuzz {

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::fflush(stderr);
  abort();
}

// The destructor fails unless the keeper hands back this same list, so scopes must be nested and
// not interleaved.
ErrorScope::ErrorScope() : list_(new TqErrorList(nullptr, 1)) {
  if (list_ == nullptr) fail(__FILE__, __LINE__, "no memory for the error list");
  TqErrorKeeper::setErrorList(list_);
}

ErrorScope::~ErrorScope() {
  TqErrorList* given = TqErrorKeeper::giveUpErrorList();
  if (given != list_) fail(__FILE__, __LINE__, "error lists unbalanced");
  delete list_;
}

int ErrorScope::lastNumber() const {
  TqError* e = list_->getLastError();
  // Gives 0 when nothing has been recorded.
  return e == nullptr ? 0 : e->errorNumber;
}

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

std::string& scratch() {
  static std::string dir;
  return dir;
}

void removeScratch() {
  if (!scratch().empty()) removeTree(scratch());
}

}  // namespace

const std::string& scratchDir() {
  std::string& dir = scratch();
  if (!dir.empty()) return dir;
  const char* base = getenv("TQ_FUZZ_TMPDIR");
  // Order of choice: a non-empty TQ_FUZZ_TMPDIR, then a writable /dev/shm, then TMPDIR, then /tmp
  // when TMPDIR is empty or unset.
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
  if (base == nullptr) base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  std::string tmpl = std::string(base) + "/tqfuzz.XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) fail(__FILE__, __LINE__, "cannot make the scratch directory");
  dir = buf.data();
  // Registered only once, because later calls return at the early check above.
  atexit(removeScratch);
  return dir;
}

std::string freshPath(const char* stem) {
  static unsigned long counter = 0;
  // The counter is bumped before use, so the first path for stem "inf" ends in "/inf.1".
  return scratchDir() + "/" + stem + "." + std::to_string(++counter);
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(__FILE__, __LINE__, "cannot write an input file");
  size_t done = 0;
  // A write may be partial, so it loops; a return of 0 counts as failure.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) fail(__FILE__, __LINE__, "cannot write an input file");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string makeFreshDir(const char* stem) {
  std::string dir = freshPath(stem);
  if (::mkdir(dir.c_str(), 0755) != 0) fail(__FILE__, __LINE__, "cannot make a directory");
  return dir;
}

// FTW_DEPTH removes entries before their directory, and FTW_PHYS removes symlinks without
// following them.
void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string Reader::field(char sep, size_t max) {
  std::string out;
  while (p_ < end_) {
    uint8_t c = *p_++;
    if (c == static_cast<uint8_t>(sep)) break;
    // Zero bytes and bytes past max are dropped but still consumed. For example, "ab\0c,x" with
    // max 2 gives "ab", and reading resumes at 'x'.
    if (c != 0 && out.size() < max) out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace tqfuzz
