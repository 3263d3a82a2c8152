// Hexadecimal text to bytes.  The input is the text itself; its first byte
// also chooses how many of its characters are handed over, so odd counts and
// counts short of the text are tried.  The text is passed without a
// terminator in a block of exactly its size, and the output block holds
// exactly the bytes promised, so any read or write past either is reported.
// The bytes and the result are compared with a plain decoding.
#include <stddef.h>
#include <stdint.h>

#include "tests/support/fuzzsupport.h"
#include "text/convert.h"

namespace {

int digitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t count = size - 1;
  // A first byte below 0x20 cuts the count short by that much.
  if (data[0] < 0x20 && data[0] <= count) count -= data[0];
  tqfuzz::ExactBuffer text(data + 1, count);
  size_t outSize = (count + 1) / 2;
  tqfuzz::ExactBuffer out(outSize);
  std::vector<uint8_t> expected(outSize, 0);
  size_t bad = count;
  for (size_t i = 0; i < count; ++i) {
    int v = digitValue(data[1 + i]);
    if (v < 0) {
      bad = i;
      break;
    }
    if (i % 2 == 0) {
      expected[i / 2] = static_cast<uint8_t>(v << 4);
    } else {
      expected[i / 2] = static_cast<uint8_t>(expected[i / 2] | v);
    }
  }

  tqfuzz::ErrorScope errors;
  int rc = dehexify(out.data(), text.data(), count);
  if (bad < count) {
    FUZZ_CHECK(rc == 1, "a bad digit must fail");
    FUZZ_CHECK(errors.lastNumber() == 2708, "a bad digit must record 2708");
  } else {
    FUZZ_CHECK(rc == 0, "good digits must decode");
    FUZZ_CHECK(errors.lastNumber() == 0, "good digits must record nothing");
  }
  // Whole bytes before the first bad digit are written and right.
  for (size_t i = 0; i < bad / 2; ++i) FUZZ_CHECK(out.data()[i] == expected[i], "decoded byte differs");
  if (bad == count && count % 2 == 1) {
    FUZZ_CHECK(out.data()[count / 2] == expected[count / 2], "odd last digit must fill the high half");
  }
  return 0;
}
