// What a name is: attribute codes and the existence test.
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "platform/bossys.h"
#include "runtime/but.h"

int bosfattr(const unsigned char* name) {
  if (name == nullptr) return BOS_ATTR_UNKNOWN;
  if (std::strcmp(tqCStr(name), "..") == 0) return BOS_ATTR_DIRECTORY;
  struct stat st;
  if (bosSysStat(tqCStr(name), &st) != 0) {
    return errno == ENOENT ? BOS_ATTR_MISSING : BOS_ATTR_UNKNOWN;
  }
  if (S_ISDIR(st.st_mode)) return BOS_ATTR_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return BOS_ATTR_OTHER;
  // Only the class the real user falls in counts, as the system itself
  // decides: owner, else group, else others.
  mode_t writeBit = S_IWOTH;
  if (st.st_uid == bosSysGetuid()) {
    writeBit = S_IWUSR;
  } else if (st.st_gid == bosSysGetgid()) {
    writeBit = S_IWGRP;
  }
  return (st.st_mode & writeBit) ? BOS_ATTR_FILE : BOS_ATTR_FILE | BOS_ATTR_READONLY;
}

int bosexist(const unsigned char* name) {
  const bool trace = BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_EXIST);
  if (trace) bosTrace("bosexist: Name=%s ", name);
  int exists = (bosfattr(name) & BOS_ATTR_FILE) ? 1 : 0;
  if (trace) {
    std::printf(" exists: %d\n", exists);
    std::fflush(stdout);
  }
  return exists;
}
