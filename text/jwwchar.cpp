// 8-bit text to UTF-16 through an ICU converter, and the byte swap of UTF-16
// units for callers that keep text in the opposite byte order.
#include <stdint.h>
#include <string.h>

#include "text/convert.h"

namespace {

// Loads and stores go through memcpy: the buffers are unsigned short arrays,
// and reading them as wider integers directly would break aliasing rules.
// The compiler turns each memcpy into one plain load or store.
inline uint64_t swapEach16(uint64_t v) {
  return ((v & 0x00FF00FF00FF00FFULL) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFULL);
}

inline uint32_t swapEach16(uint32_t v) {
  return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
}

inline void swapOne(unsigned short* dst, const unsigned short* src) {
  uint16_t v;
  memcpy(&v, src, sizeof v);
  v = static_cast<uint16_t>((v << 8) | (v >> 8));
  memcpy(dst, &v, sizeof v);
}

inline void swapTwo(unsigned short* dst, const unsigned short* src) {
  uint32_t v;
  memcpy(&v, src, sizeof v);
  v = swapEach16(v);
  memcpy(dst, &v, sizeof v);
}

inline void swapFour(unsigned short* dst, const unsigned short* src) {
  uint64_t v;
  memcpy(&v, src, sizeof v);
  v = swapEach16(v);
  memcpy(dst, &v, sizeof v);
}

inline bool alignedTo(const void* p, uintptr_t bytes) {
  return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0;
}

}  // namespace

void jwUCS2Swap(unsigned short* dst, const unsigned short* src, unsigned long count) {
  unsigned long i = 0;
  if (count >= 4 && alignedTo(dst, 8) && alignedTo(src, 8)) {
    for (; i + 4 <= count; i += 4) swapFour(dst + i, src + i);
    if (count - i == 2) {
      swapTwo(dst + i, src + i);
      return;
    }
  } else if (count >= 2 && alignedTo(dst, 4) && alignedTo(src, 4)) {
    for (; i + 2 <= count; i += 2) swapTwo(dst + i, src + i);
  }
  for (; i < count; ++i) swapOne(dst + i, src + i);
}

TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written, unsigned long* consumed,
                             UConverter* converter, int swap) {
  if (dst == nullptr || capacity == 0 || src == nullptr) return TQ_CONV_ERROR;

  // UChar is char16_t; the two have the same size and representation.
  UChar* target = reinterpret_cast<UChar*>(dst);
  UChar* const targetLimit = target + capacity;
  const char* source = reinterpret_cast<const char*>(src);
  const char* const sourceLimit = source + length;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, targetLimit, &source, sourceLimit, nullptr, 1, &status);

  unsigned long produced = static_cast<unsigned long>(target - reinterpret_cast<UChar*>(dst));
  unsigned long read = static_cast<unsigned long>(source - reinterpret_cast<const char*>(src));

  TqConvertReturn result = TQ_CONV_OK;
  if (status > U_ZERO_ERROR) {
    result = mapICUreturn(status);
  } else if (status == U_STRING_NOT_TERMINATED_WARNING) {
    result = TQ_CONV_TRUNCATED;
  }

  if (result == TQ_CONV_OK || result == TQ_CONV_TRUNCATED || result == TQ_CONV_ILLEGAL_CHAR) {
    if (produced < capacity) dst[produced] = 0;
    if (swap != 0 && produced > 0) jwUCS2Swap(dst, dst, produced);
  }
  if (written != nullptr) *written = produced;
  if (consumed != nullptr) *consumed = read;
  return result;
}
