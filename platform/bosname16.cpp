// UTF-16 names to the byte names the system calls take.
#include "platform/bos.h"

int bosNameFromUTF16(unsigned char* out, const unsigned short* name) {
  if (out == nullptr || name == nullptr) return 1;
  unsigned long i = 0;
  for (; name[i] != 0; ++i) {
    // A longer name is refused rather than cut: a cut name is another file.
    if (i + 1 >= kPathBufSize || name[i] > 0xFF) {
      out[0] = '\0';
      return 1;
    }
    out[i] = static_cast<unsigned char>(name[i]);
  }
  out[i] = '\0';
  return 0;
}
