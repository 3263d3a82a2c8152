// Test helpers of the string family: 8-bit text as UTF-16 units of the same
// values, without conversion, so that every byte (NULs and bytes from 0x80
// up included) survives, and the low bytes of units back as 8-bit text.  A
// table of 8-bit cases then runs over the UTF-16 forms too.
#ifndef TQ_TEXT_STRTEST_H
#define TQ_TEXT_STRTEST_H

#include <string>
#include <vector>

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

}  // namespace strtest

#endif
