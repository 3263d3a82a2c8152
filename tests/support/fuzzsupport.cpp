/*
 * Provides the fuzz targets' helpers: a check that prints and aborts, an error-list scope that
 * checks its balance, files and directories with names of their own in one scratch directory of
 * the process, and a byte reader. freshPath builds on scratchDir, and writeFile and makeFreshDir
 * write under the paths it gives.
 */
#include "tests/support/fuzzsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tqfuzz {

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::fflush(stderr);
  abort();
}

ErrorScope::~ErrorScope() {
  // This body runs before the base destructor gives the list up, so the list bound to the thread
  // can still be compared with this scope's own.
  if (TqErrorKeeper::getErrorList() != list()) fail(__FILE__, __LINE__, "error lists unbalanced");
}

const std::string& scratchDir() {
  // Memory-backed when possible: the profile and description targets write
  // every input to a file.  Removed with its contents at exit.
  static const tqtest::TempDir dir([] {
    const char* base = getenv("TQ_FUZZ_TMPDIR");
    if (base != nullptr && *base != '\0') return std::string(base);
    // An empty base lets TempDir choose between TMPDIR and /tmp.
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  }());
  return dir.path();
}

std::string freshPath(const char* stem) {
  // Numbers start at 1 and grow with each call, so no name in the directory repeats.
  static unsigned long counter = 0;
  return scratchDir() + "/" + stem + "." + std::to_string(++counter);
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(__FILE__, __LINE__, "cannot write an input file");
  size_t done = 0;
  // write may take fewer bytes than asked for, so the loop goes on from where the last write
  // stopped.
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


std::string Reader::field(char sep, size_t max) {
  std::string out;
  while (p_ < end_) {
    uint8_t c = *p_++;
    if (c == static_cast<uint8_t>(sep)) break;
    // The separator is consumed even when the field was cut at MAX. For "ab,cd" with sep ',' this
    // answers "ab" and leaves the reader at 'c'.
    if (c != 0 && out.size() < max) out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace tqfuzz
