// Removing and renaming files.
#include <errno.h>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"

int bosFileDelete(const unsigned char* name) {
  if (bosSysUnlink(tqCStr(name)) == 0 || errno == ENOENT) return 0;
  addError(BOS_ERR_DELETE) << name;
  return 1;
}

int bosrname(const unsigned char* from, const unsigned char* to) {
  // A link never replaces an existing TO, unlike rename(2): a caller that
  // means to replace a file deletes it first.
  if (bosSysLink(tqCStr(from), tqCStr(to)) != 0) {
    addError(BOS_ERR_RENAME) << from << to;
    return 1;
  }
  if (bosSysUnlink(tqCStr(from)) != 0) {
    addError(BOS_ERR_DELETE) << from;
    return 1;
  }
  return 0;
}
