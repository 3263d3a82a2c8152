// Positioning a file from its start.

#include "platform/bos.h"
#include "platform/bossys.h"

int bosFileSeek(int handle, long offset) {
  return bosSysLseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? 1 : 0;
}
