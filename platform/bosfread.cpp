// Reading a file at an offset.
#include "platform/bos.h"
#include "platform/bossys.h"

int bosFileRead(int handle, long offset, void* buffer, unsigned long length,
                unsigned long* count) {
  *count = 0;
  if (offset != -1 && bosFileSeek(handle, offset) != 0) return 0;
  // Keep reading after a short read: callers take a count below LENGTH as
  // the end of the file.
  unsigned char* at = static_cast<unsigned char*>(buffer);
  unsigned long done = 0;
  while (done < length) {
    ssize_t n = bosSysRead(handle, at + done, length - done);
    if (n <= 0) break;  // end of file, or a failure after DONE bytes
    done += static_cast<unsigned long>(n);
  }
  *count = done;
  return 0;
}
