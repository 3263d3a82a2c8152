// Helpers of the fuzz targets, on top of the shared test fixtures: an error
// list bound to the thread for one input, a scratch directory of the process
// for inputs that must be files, exact-size copies of the input (so a read
// one byte past the end is an AddressSanitizer report), and a check that
// stops the run with a message the fuzzer keeps beside the input that
// caused it.  Nothing here needs the test framework: the fuzzer programs
// link this without it.
#ifndef TQ_TESTS_SUPPORT_FUZZSUPPORT_H
#define TQ_TESTS_SUPPORT_FUZZSUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"

// The fault: print what broke and abort, so that libFuzzer saves the input
// and the replay test fails on it.
#define FUZZ_CHECK(cond, what)                              \
  do {                                                      \
    if (!(cond)) tqfuzz::fail(__FILE__, __LINE__, (what));  \
  } while (0)

namespace tqfuzz {

[[noreturn]] void fail(const char* file, int line, const char* what);

// Binds a fresh error list to the calling thread for one input, and gives it
// up and destroys it (with every record in it) at the end.  A target that
// left another list bound has a fault: the run stops on it.
class ErrorScope : public tqtest::ErrorListScope {
 public:
  ~ErrorScope();
};

// A directory of this process under TQ_FUZZ_TMPDIR, /dev/shm or /tmp, made
// on first use and removed at exit.
const std::string& scratchDir();
// A path in the scratch directory that no earlier call returned: the profile
// layer keeps images per path, so each input gets a name of its own.
std::string freshPath(const char* stem);
// Writes DATA to PATH; aborts when it cannot (a broken test, not a finding).
void writeFile(const std::string& path, const uint8_t* data, size_t size);
// Makes a fresh sub-directory of the scratch directory (removed with
// tqtest::removeTree).
std::string makeFreshDir(const char* stem);
using tqtest::removeTree;

// SIZE bytes on the heap with nothing after them.  SIZE 0 still gives a
// distinct pointer that must never be read or written.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t size) : size_(size), data_(static_cast<unsigned char*>(malloc(size == 0 ? 1 : size))) {
    if (data_ == nullptr) abort();
  }
  ExactBuffer(const uint8_t* from, size_t size) : ExactBuffer(size) {
    for (size_t i = 0; i < size; ++i) data_[i] = from[i];
  }
  ~ExactBuffer() { free(data_); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  unsigned char* data_;
};

// Reads an input front to back: single bytes for choices, texts up to a
// separator, and the rest.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  // The next byte, or 0 when the input is used up.
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // Bytes up to (not including) SEP, which is consumed; the rest when there
  // is no SEP.  At most MAX bytes are kept (the rest of the field is
  // skipped).  NUL bytes are dropped, since the result is a C text.
  std::string field(char sep, size_t max = static_cast<size_t>(-1));
  // Everything not read yet.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(p_, end_);
    p_ = end_;
    return out;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace tqfuzz

#endif
