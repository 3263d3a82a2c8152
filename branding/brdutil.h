// Small helpers shared by the tool's own files, and the one search for a
// listed file that the missing-files check and the copy engine both make.
#ifndef TQ_BRANDING_BRDUTIL_H
#define TQ_BRANDING_BRDUTIL_H

#include "branding/brand.h"
#include "runtime/but.h"

template <typename Probe>
int brand::locateListed(const unsigned char* listed, unsigned int first, unsigned int last,
                        unsigned char* path, Probe probe) {
  for (unsigned int row = first; row <= last; ++row) {
    if (locationPath(path, row, listed) != 1) {
      outcomeCode = pathTooLong(listed);
      return BRD_LOCATE_FAILED;
    }
    int found = probe(path);
    if (found == BRD_PROBE_THERE) return static_cast<int>(row);
    if (found == BRD_PROBE_FAILED) return BRD_LOCATE_FAILED;
  }
  path[0] = '\0';
  return BRD_LOCATED_NOWHERE;
}

#endif
