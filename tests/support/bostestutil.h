// Small fixtures for tests of the platform layer and the layers above it:
// message texts that show their parameters, the system-call seam, the trace
// word and the install directory put back at the end of a scope, and name
// buffers.
#ifndef TQ_TESTS_SUPPORT_BOSTESTUTIL_H
#define TQ_TESTS_SUPPORT_BOSTESTUTIL_H

#include <cstring>
#include <string>

#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"

namespace bostest {

// Every message text shows its first two parameters: "{%s1}{%d1}{%s2}".
// A text parameter fills {%s1}, a number {%d1}; markers left unfilled stay.
inline int paramLoader(unsigned int, unsigned short* buffer, int size) {
  static const char kText[] = "{%s1}{%d1}{%s2}";
  int n = 0;
  for (; kText[n] != '\0' && n < size - 1; ++n) buffer[n] = static_cast<unsigned short>(kText[n]);
  buffer[n] = 0;
  return n;
}

struct ParamTexts {
  ParamTexts() { tqSetMessageLoader(paramLoader); }
  ~ParamTexts() { tqSetMessageLoader(nullptr); }
};

// Puts the system-call seam back as it was at the end of a test.
struct SeamScope {
  SeamScope() { bosSysReset(); }
  ~SeamScope() { bosSysReset(); }
};

// Sets the trace word for a scope.
struct TraceScope {
  explicit TraceScope(unsigned long long bits) : saved(BOS_RUNTIME_DEBUG.word) {
    BOS_RUNTIME_DEBUG.word = bits;
  }
  ~TraceScope() { BOS_RUNTIME_DEBUG.word = saved; }
  unsigned long long saved;
};

// Keeps the process's install directory and its profile lookups as they
// were; with CLEARLOOKUPS no lookups are installed inside the scope until a
// test installs its own.
struct InstallDirScope {
  explicit InstallDirScope(bool clearLookups = false)
      : lookups(bosSetProfileLookups({nullptr, nullptr})) {
    std::memcpy(saved, InstallDirLocation, sizeof saved);
    if (!clearLookups) bosSetProfileLookups(lookups);
  }
  ~InstallDirScope() {
    std::memcpy(InstallDirLocation, saved, sizeof saved);
    bosSetProfileLookups(lookups);
  }
  InstallDirScope(const InstallDirScope&) = delete;
  InstallDirScope& operator=(const InstallDirScope&) = delete;
  // The directory as it stands now.
  static std::string current() { return tqCStr(InstallDirLocation); }

  TqProfileLookups lookups;
  unsigned char saved[kInstallDirBufSize];
};

// A writable kPathBufSize name buffer holding TEXT.
struct NameBuf {
  explicit NameBuf(const std::string& text) {
    std::memset(bytes, 0, sizeof bytes);
    std::strncpy(tqCStr(bytes), text.c_str(), sizeof bytes - 1);
  }
  std::string str() const { return tqCStr(bytes); }
  unsigned char bytes[kPathBufSize];
};

}  // namespace bostest

#endif
