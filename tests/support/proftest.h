// Helpers shared by the profile tests: files with a chosen modification
// time, the trace switch set for one scope, and standard output captured
// into a string.
#ifndef TQ_TESTS_SUPPORT_PROFTEST_H
#define TQ_TESTS_SUPPORT_PROFTEST_H

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "platform/bos.h"
#include "tests/support/bostestutil.h"
#include "tests/support/testsupport.h"

namespace proftest {

// Writes CONTENT to DIR/NAME and gives it the modification time MTIME, so
// that a reload test never depends on two writes landing in different
// seconds.
inline std::string writeAt(const tqtest::TempDir& dir, const std::string& name,
                           const std::string& content, time_t mtime) {
  std::string path = dir.write(name, content);
  struct utimbuf times;
  times.actime = mtime;
  times.modtime = mtime;
  utime(path.c_str(), &times);
  return path;
}

using bostest::TraceScope;

// Sends standard output to a file for the scope's life; text() answers what
// was written so far.
class StdoutCapture {
 public:
  StdoutCapture() : dir_(), path_(dir_.file("stdout")) {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() { restore(); }

  std::string text() {
    restore();
    return tqtest::readFile(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  tqtest::TempDir dir_;
  std::string path_;
  int saved_;
};

}  // namespace proftest

#endif
