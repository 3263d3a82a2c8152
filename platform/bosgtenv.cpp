// The environment, as the byte strings the library works in.
#include <stdlib.h>

#include "platform/bos.h"
#include "runtime/but.h"

unsigned char* bosGetEnv(const unsigned char* name) {
  if (name == nullptr) return nullptr;
  return tqText(getenv(tqCStr(name)));
}
