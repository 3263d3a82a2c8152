// Small helpers shared by the tool's own files.
#ifndef TQ_BRANDING_BRDUTIL_H
#define TQ_BRANDING_BRDUTIL_H

#include "branding/brand.h"
#include "runtime/but.h"

// The last component of PATH (all of it when it holds no "/").
inline const unsigned char* brdFileNameOf(const unsigned char* path) {
  const unsigned char* name = path;
  for (const unsigned char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}
inline unsigned char* brdFileNameOf(unsigned char* path) {
  return const_cast<unsigned char*>(brdFileNameOf(static_cast<const unsigned char*>(path)));
}

// The directory part of PATH into DIR (kPathBufSize bytes): everything
// before the last "/", "/" itself for a file at the root, "." when PATH
// holds no "/".
void brdDirectoryOf(const unsigned char* path, unsigned char* dir);

#endif
