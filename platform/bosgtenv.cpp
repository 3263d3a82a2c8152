// The environment, as the byte strings the library works in.
#include <stdlib.h>

#include "platform/bos.h"

unsigned char* bosGetEnv(const unsigned char* name) {
  if (name == nullptr) return nullptr;
  return reinterpret_cast<unsigned char*>(getenv(reinterpret_cast<const char*>(name)));
}
