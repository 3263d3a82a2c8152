// Writing a file at an offset: all of the data or a reported failure.
#include <errno.h>

#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/tqerror.h"

int bosFileWrite(int handle, long offset, const void* buffer, unsigned long length) {
  if (offset != -1 && bosFileSeek(handle, offset) != 0) {
    bosMapError(static_cast<unsigned int>(errno), nullptr);
    return 1;
  }
  const unsigned char* at = static_cast<const unsigned char*>(buffer);
  unsigned long done = 0;
  while (done < length) {
    ssize_t n = bosSysWrite(handle, at + done, length - done);
    if (n > 0) {
      done += static_cast<unsigned long>(n);
      continue;
    }
    // Once some bytes are out, the file holds part of the data whatever the
    // reason the rest failed: say so rather than naming the last errno.
    if (done > 0) {
      addError(BOS_ERR_SYSTEM) << kPartialWriteCode;
    } else if (n == 0) {
      addError(BOS_ERR_DISK_FULL);
    } else {
      bosMapError(static_cast<unsigned int>(errno), nullptr);
    }
    return 1;
  }
  return 0;
}
