// 8-bit text to UTF-16 through an ICU converter, and the byte swap of UTF-16
// units for callers that keep text in the opposite byte order.
#include <stdint.h>
#include <string.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "runtime/but.h"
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

namespace {

// The conversion result for the status a whole conversion ended with: ICU's
// "exactly full, no terminator" warning counts as truncation, other warnings
// as success.
TqConvertReturn resultOf(UErrorCode status) {
  if (status > U_ZERO_ERROR) return mapICUreturn(status);
  if (status == U_STRING_NOT_TERMINATED_WARNING) return TQ_CONV_TRUNCATED;
  return TQ_CONV_OK;
}

bool keepsOutput(TqConvertReturn result) {
  return result == TQ_CONV_OK || result == TQ_CONV_TRUNCATED || result == TQ_CONV_ILLEGAL_CHAR;
}

// Ends the output of a conversion: for results whose output is usable, a
// terminator after PRODUCED units when CAPACITY leaves room.  Other results
// leave the output as ICU did.
template <typename Unit>
void terminateOutput(TqConvertReturn result, Unit* dst, unsigned long capacity,
                     unsigned long produced) {
  if (keepsOutput(result) && produced < capacity) dst[produced] = 0;
}

// The same for UTF-16 output, then the units swapped when SWAP asks.
void finishOutput(TqConvertReturn result, unsigned short* dst, unsigned long capacity,
                  unsigned long produced, int swap) {
  terminateOutput(result, dst, capacity, produced);
  if (keepsOutput(result) && swap != 0 && produced > 0) jwUCS2Swap(dst, dst, produced);
}

// ICU counts in int32_t: a larger buffer is used only up to that size.
int32_t icuCapacity(unsigned long capacity) {
  return capacity > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX
                                                          : static_cast<int32_t>(capacity);
}

// Units ICU actually wrote when it reports NEEDED (its preflight length,
// which exceeds the capacity on overflow).
unsigned long unitsWritten(int32_t needed, int32_t capacity) {
  if (needed < 0) return 0;
  return static_cast<unsigned long>(needed < capacity ? needed : capacity);
}

// A direct UTF-8/UTF-16 conversion reports ill-formed input as an invalid
// character; for the caller it is an illegal character like any other.
TqConvertReturn directResultOf(UErrorCode status) {
  if (status == U_INVALID_CHAR_FOUND) return TQ_CONV_ILLEGAL_CHAR;
  return resultOf(status);
}

}  // namespace

TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written, unsigned long* consumed,
                             UConverter* converter, int swap) {
  if (dst == nullptr || capacity == 0 || src == nullptr) return TQ_CONV_ERROR;

  // UChar is char16_t; the two have the same size and representation.
  UChar* target = reinterpret_cast<UChar*>(dst);
  UChar* const targetLimit = target + capacity;
  const char* source = tqCStr(src);
  const char* const sourceLimit = source + length;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, targetLimit, &source, sourceLimit, nullptr, 1, &status);

  unsigned long produced = static_cast<unsigned long>(target - reinterpret_cast<UChar*>(dst));
  unsigned long read = static_cast<unsigned long>(source - tqCStr(src));

  TqConvertReturn result = resultOf(status);
  finishOutput(result, dst, capacity, produced, swap);
  if (written != nullptr) *written = produced;
  if (consumed != nullptr) *consumed = read;
  return result;
}

TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written, UConverter* converter,
                             int swap) {
  if (dst == nullptr || capacity == 0 || src == nullptr) return TQ_CONV_ERROR;
  if (length > static_cast<unsigned long>(INT32_MAX)) return TQ_CONV_ERROR;

  int32_t room = icuCapacity(capacity);
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, reinterpret_cast<UChar*>(dst), room, tqCStr(src),
                                 static_cast<int32_t>(length), &status);
  unsigned long produced = unitsWritten(needed, room);
  TqConvertReturn result = resultOf(status);
  finishOutput(result, dst, capacity, produced, swap);
  if (written != nullptr) *written = produced;
  return result;
}

namespace {

// The frame of both direct conversions: the argument checks, ICU's call
// (CALL(room, &needed, &status)), the units actually written (FITTED(room,
// needed) counts them when ICU ran out of room, since its length is then
// the full one), the terminator and *WRITTEN.
template <typename Out, typename In, typename Call, typename Fitted>
TqConvertReturn convertDirect(Out* dst, unsigned long capacity, const In* src, unsigned long length,
                              unsigned long* written, Call call, Fitted fitted) {
  if (dst == nullptr || capacity == 0 || src == nullptr) return TQ_CONV_ERROR;
  if (length > static_cast<unsigned long>(INT32_MAX)) return TQ_CONV_ERROR;

  int32_t room = icuCapacity(capacity);
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  call(room, &needed, &status);
  // ICU gives no length for ill-formed input: nothing usable was produced.
  unsigned long produced = 0;
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    produced = fitted(room, needed);
  } else if (U_SUCCESS(status)) {
    produced = unitsWritten(needed, room);
  }
  TqConvertReturn result = directResultOf(status);
  terminateOutput(result, dst, capacity, produced);
  if (written != nullptr) *written = produced;
  return result;
}

}  // namespace

TqConvertReturn ConvUTF8ToUTF16(unsigned short* dst, unsigned long capacity,
                                const unsigned char* src, unsigned long length,
                                unsigned long* written) {
  auto call = [&](int32_t room, int32_t* needed, UErrorCode* status) {
    u_strFromUTF8(reinterpret_cast<UChar*>(dst), room, needed, tqCStr(src),
                  static_cast<int32_t>(length), status);
  };
  // ICU fills the last unit with the first half of a pair that does not fit;
  // a cut output ends before it, so that it never holds half a character.
  auto fitted = [&](int32_t room, int32_t needed) {
    unsigned long n = unitsWritten(needed, room);
    if (n > 0 && U16_IS_LEAD(dst[n - 1])) --n;
    return n;
  };
  return convertDirect(dst, capacity, src, length, written, call, fitted);
}

TqConvertReturn ConvUTF16ToUTF8(unsigned char* dst, unsigned long capacity,
                                const unsigned short* src, unsigned long length,
                                unsigned long* written) {
  auto call = [&](int32_t room, int32_t* needed, UErrorCode* status) {
    u_strToUTF8(tqCStr(dst), room, needed, reinterpret_cast<const UChar*>(src),
                static_cast<int32_t>(length), status);
  };
  // ICU writes whole characters only: count the bytes of those that fitted.
  auto fitted = [&](int32_t room, int32_t) {
    unsigned long n = 0;
    int32_t i = 0;
    while (i < static_cast<int32_t>(length)) {
      UChar32 c;
      U16_NEXT(src, i, static_cast<int32_t>(length), c);
      unsigned long size = static_cast<unsigned long>(U8_LENGTH(c));
      if (n + size > static_cast<unsigned long>(room)) break;
      n += size;
    }
    return n;
  };
  return convertDirect(dst, capacity, src, length, written, call, fitted);
}
