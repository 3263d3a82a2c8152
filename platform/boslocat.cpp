// Looking for a file along directory lists taken from the environment.
#include <errno.h>

#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"

unsigned char* appendPath(unsigned char* list, unsigned char* value) {
  if (value == nullptr) return list;
  std::size_t old = list != nullptr ? std::strlen(tqCStr(list)) : 0;
  std::size_t add = std::strlen(tqCStr(value));
  unsigned char* grown = static_cast<unsigned char*>(ramRealloc(list, old + add + 2));
  if (grown == nullptr) {  // memory error recorded; the old list goes too
    ramFreeC(list);
    return nullptr;
  }
  std::memcpy(grown + old, value, add);
  grown[old + add] = ':';
  grown[old + add + 1] = '\0';
  return grown;
}

namespace {

// Gathers a search list one variable at a time; once an append fails the
// list stays null and FAILED is set.
struct SearchList {
  unsigned char* text = nullptr;
  bool failed = false;

  void add(const unsigned char* value) {
    if (failed || value == nullptr) return;
    text = appendPath(text, const_cast<unsigned char*>(value));
    if (text == nullptr) failed = true;
  }
  void addEnv(const char* name) { add(bosGetEnv(tqText(name))); }
  ~SearchList() { ramFreeC(text); }
};

// Tries DIR/NAME (and, with PARENTS, DIR/../NAME).  True with OUT filled when
// one is a regular file.  Candidates too long for a path buffer are passed
// over: no such file can be opened through one anyway.
bool tryDirectory(unsigned char* out, const unsigned char* dir, const unsigned char* name,
                  bool parents) {
  std::size_t len = std::strlen(tqCStr(dir));
  const unsigned char* slash = dir[len - 1] == '/' ? nullptr : tqText("/");
  const bool trace = BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_LOCATE);
  unsigned char candidate[kPathBufSize];
  for (int parent = 0; parent <= (parents ? 1 : 0); ++parent) {
    if (!bosJoinPath(candidate, sizeof candidate, dir, slash, parent ? tqText("../") : nullptr,
                     name)) {
      continue;
    }
    if (trace) bosTrace("LocateFile: %s\n", candidate);
    if (bosfattr(candidate) & BOS_ATTR_FILE) {
      if (out != nullptr) std::memcpy(out, candidate, std::strlen(tqCStr(candidate)) + 1);
      return true;
    }
  }
  return false;
}

// Walks the colon-separated LIST from the left, skipping empty entries.
bool walk(unsigned char* out, const unsigned char* list, const unsigned char* name, bool parents) {
  if (list == nullptr) return false;
  const unsigned char* p = list;
  unsigned char dir[kPathBufSize];
  while (*p != '\0') {
    const unsigned char* end = p;
    while (*end != '\0' && *end != ':') ++end;
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n > 0 && n < sizeof dir) {
      std::memcpy(dir, p, n);
      dir[n] = '\0';
      if (tryDirectory(out, dir, name, parents)) return true;
    }
    p = *end == ':' ? end + 1 : end;
  }
  return false;
}

}  // namespace

unsigned int bosLocateFile(unsigned char* out, const unsigned char* given, unsigned short flags) {
  if (given == nullptr || std::strlen(tqCStr(given)) >= kPathBufSize) {
    if (out != nullptr) out[0] = '\0';
    if (given != nullptr) bosMapError(ENAMETOOLONG, nullptr);
    return 1;
  }
  // A copy, so that OUT may be the caller's name buffer itself.
  unsigned char name[kPathBufSize];
  std::memcpy(name, given, std::strlen(tqCStr(given)) + 1);
  if (out != nullptr) out[0] = '\0';
  if (bosfattr(name) & BOS_ATTR_FILE) {
    if (out != nullptr) std::memcpy(out, name, std::strlen(tqCStr(name)) + 1);
    return 0;
  }
  const bool parents = (flags & BOS_LOCATE_LIBRARY) != 0;
  {
    SearchList first;
    if (flags & BOS_LOCATE_CWD) {
      char cwd[kPathBufSize];
      if (bosSysGetcwd(cwd, sizeof cwd) != nullptr) first.add(tqText(cwd));
    }
    if (flags & BOS_LOCATE_HOME) first.addEnv("HOME");
    if (flags & BOS_LOCATE_TQ) {
      first.addEnv("TQ");
      first.addEnv("TQLIB");
    }
    if (flags & BOS_LOCATE_LIBRARY) {
      first.addEnv("LD_LIBRARY_PATH_64");
      first.addEnv("LD_RUN_PATH");
      first.add(tqText("/usr/local/lib"));
    }
    if (flags & BOS_LOCATE_PATH) first.addEnv("PATH");
    if (first.failed) return 1;  // memory error recorded
    if (walk(out, first.text, name, parents)) return 0;
  }
  SearchList second;
  second.addEnv("LD_LIBRARY_PATH");
  second.addEnv("LD_RUN_PATH");
  second.add(tqText("/usr/local/lib"));
  if (flags & BOS_LOCATE_PATH) second.addEnv("PATH");
  if (second.failed) return 1;
  if (walk(out, second.text, name, parents)) return 0;
  if (out != nullptr) out[0] = '\0';
  return 1;
}
