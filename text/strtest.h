// Test helpers of the string family: 8-bit text as UTF-16 units of the same
// values, without conversion, so that every byte (NULs and bytes from 0x80
// up included) survives, and the low bytes of units back as 8-bit text.  A
// table of 8-bit cases then runs over the UTF-16 forms too.  And for the
// string classes of both widths: their text as UTF-8, the check of a
// string's invariant, and a string that notes what its growth asks for.
#ifndef TQ_TEXT_STRTEST_H
#define TQ_TEXT_STRTEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/tqstring.h"
#include "text/tqstringw.h"

namespace strtest {

// The bytes of S as units, followed by a terminating zero unit.
inline std::vector<unsigned short> latin1(const std::string& s) {
  std::vector<unsigned short> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  out.push_back(0);
  return out;
}

// The low bytes of N units, or of the units before the terminator.
inline std::string bytesOf(const unsigned short* units, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) out += static_cast<char>(units[i] & 0xFF);
  return out;
}
inline std::string bytesOf(const unsigned short* units) {
  unsigned long n = 0;
  while (units[n] != 0) ++n;
  return bytesOf(units, n);
}

// The text of a view or string of either width ("" for none), 8-bit text as
// its bytes, UTF-16 as UTF-8.
inline std::string textOf(const TqSubString& s) {
  return s.text == nullptr ? std::string() : std::string(tqCStr(s.text), s.length);
}
inline std::string textOf(const TqSubStringW& s) {
  return s.text == nullptr ? std::string() : tqtest::utf8(s.text, s.length);
}

// The text, and the terminator at its length that the invariant promises.
template <typename S>
void expectText(const S& s, const std::string& expected) {
  EXPECT_EQ(expected, textOf(s));
  ASSERT_NE(nullptr, s.text);
  EXPECT_GT(s.capacity, s.length);
  EXPECT_EQ(0, s.text[s.length]);
}

// Notes every capacity asked of resize, so a test sees that growth is exact.
template <typename Str>
class Recording : public Str {
 public:
  unsigned int resize(unsigned long cap) override {
    asked.push_back(cap);
    return Str::resize(cap);
  }
  std::vector<unsigned long> asked;
};

}  // namespace strtest

#endif
