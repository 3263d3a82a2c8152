// Modification time and size of a file by name.
#include "platform/bos.h"
#include "platform/bosint.h"
#include "platform/bossys.h"
#include "runtime/but.h"

// Answers 1, recording nothing, for a null name or a failed stat. A null TIME or SIZE pointer is
// simply not filled. The time is the seconds count narrowed to unsigned int.
int bosFileDateSize(const unsigned char* name, unsigned int* time, unsigned long* size) {
  struct stat st;
  if (name == nullptr || bosSysStat(tqCStr(name), &st) != 0) return 1;
  if (time != nullptr) *time = static_cast<unsigned int>(st.st_mtime);
  if (size != nullptr) *size = static_cast<unsigned long>(st.st_size);
  return 0;
}

// Narrows the UTF-16 name into a path-sized buffer first. A name that fails to convert answers 1,
// the same as a missing file.
int bosFileDateSizeW(const unsigned short* name, unsigned int* time, unsigned long* size) {
  unsigned char narrow[kPathBufSize];
  if (bosNameFromUTF16(narrow, name) != 0) return 1;
  return bosFileDateSize(narrow, time, size);
}
