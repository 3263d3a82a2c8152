/*
 * Concatenates up to four optional byte strings into one buffer, emptying it and failing rather
 * than truncating, and prints trace lines through a format with one "%s".
 */
#include <cstdio>
#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "runtime/but.h"

bool bosJoinPath(unsigned char* out, std::size_t size, const unsigned char* a,
                 const unsigned char* b, const unsigned char* c, const unsigned char* d) {
  if (out == nullptr || size == 0) return false;
  const unsigned char* parts[4] = {a, b, c, d};
  std::size_t len = 0;
  for (const unsigned char* part : parts) {
    if (part == nullptr) continue;
    std::size_t n = std::strlen(tqCStr(part));
    // One byte always stays for the terminator: with size 8 and len 5, a 3-byte part is refused.
    if (n >= size - len) {
      out[0] = '\0';
      return false;
    }
    std::memmove(out + len, part, n);
    len += n;
  }
  out[len] = '\0';
  return true;
}

void bosTrace(const char* format, const unsigned char* text) {
  // FORMAT is always one of this layer's literals with one "%s".
  std::printf(format, text != nullptr ? tqCStr(text) : "(null)");
  std::fflush(stdout);
}
