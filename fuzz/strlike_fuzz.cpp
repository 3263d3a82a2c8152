// SQL LIKE over arbitrary text and patterns, checked against a plain model.
//
// Input: a mode byte, an escape byte (0: no escape character), a pattern
// length byte, then the pattern and the text.  The mode's low two bits add
// case folding and the trailing-blank rule; the next two choose the text
// kind: 8-bit in the locale's code page (every byte a character under C, a
// lead byte and the next one form one under a double-byte code page; longer
// characters are compared exactly), 8-bit UTF-8, UTF-16
// units read from byte pairs (so surrogates and their pairs come up), or
// UTF-16 units widened from single bytes.  Text and pattern lie in blocks of
// exactly their size without a terminator, so a read past either is a
// report.  The model cuts both into characters, turns the pattern into
// elements (any run, any one character, one literal character) and decides
// the match by dynamic programming over all prefixes; strLike must agree, and
// its NUL-terminated form must agree with its counted one.  Wildcards are
// % and _.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unicode/uchar.h>

#include <cwchar>
#include <vector>

#include "tests/support/fuzzsupport.h"
#include "text/strfuncs.h"

namespace {

constexpr size_t kMaxText = 2048;
constexpr size_t kMaxPattern = 256;

enum Kind { kAnsi, kUtf8, kPairs, kWidened };

// A character: its units, widened to 32 bits.
using Char = std::vector<uint32_t>;

// The locale's lead-byte rule: the two bytes form one character.
bool isLeadPair(uint32_t first, uint32_t second) {
  const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
  std::mbstate_t state{};
  return std::mbrlen(pair, 2, &state) == 2;
}

std::vector<Char> split(const std::vector<uint32_t>& units, Kind kind) {
  std::vector<Char> out;
  size_t i = 0;
  while (i < units.size()) {
    size_t size = 1;
    if (kind == kAnsi) {
      if (i + 1 < units.size() && isLeadPair(units[i], units[i + 1])) size = 2;
    } else if (kind == kUtf8) {
      uint32_t b = units[i];
      size = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (size > units.size() - i) size = units.size() - i;
    } else if (kind == kPairs || kind == kWidened) {
      if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
          units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        size = 2;
      }
    }
    out.emplace_back(units.begin() + i, units.begin() + i + size);
    i += size;
  }
  return out;
}

uint32_t codePoint(const Char& c) {
  if (c.size() == 2) return 0x10000 + ((c[0] - 0xD800) << 10) + (c[1] - 0xDC00);
  return c[0];
}

bool sameChar(const Char& a, const Char& b, bool ignoreCase, Kind kind) {
  if (a == b) return true;
  if (!ignoreCase) return false;
  if (kind == kAnsi || kind == kUtf8) {
    // The C locale and the double-byte code pages fold only ASCII letters
    // among single bytes; longer characters never fold.
    auto upper = [](uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return a.size() == 1 && b.size() == 1 && upper(a[0]) == upper(b[0]);
  }
  return u_toupper(static_cast<UChar32>(codePoint(a))) ==
         u_toupper(static_cast<UChar32>(codePoint(b)));
}

struct Element {
  enum { kRun, kOne, kLiteral } what;
  Char literal;
};

bool isUnit(const Char& c, uint32_t u) { return u != 0 && c.size() == 1 && c[0] == u; }

bool model(const std::vector<Char>& text, const std::vector<Char>& pattern, uint32_t escape,
           bool ignoreCase, Kind kind) {
  std::vector<Element> elements;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (isUnit(pattern[i], escape) && i + 1 < pattern.size()) {
      elements.push_back({Element::kLiteral, pattern[++i]});
    } else if (isUnit(pattern[i], '%')) {
      elements.push_back({Element::kRun, {}});
    } else if (isUnit(pattern[i], '_')) {
      elements.push_back({Element::kOne, {}});
    } else {
      elements.push_back({Element::kLiteral, pattern[i]});
    }
  }
  // can[j]: the first i characters of the text match the first j elements.
  const size_t n = text.size(), m = elements.size();
  std::vector<char> can(m + 1, 0), next(m + 1, 0);
  can[0] = 1;
  for (size_t j = 1; j <= m; ++j) can[j] = can[j - 1] && elements[j - 1].what == Element::kRun;
  for (size_t i = 1; i <= n; ++i) {
    next[0] = 0;
    for (size_t j = 1; j <= m; ++j) {
      const Element& e = elements[j - 1];
      if (e.what == Element::kRun) {
        next[j] = next[j - 1] || can[j];
      } else if (e.what == Element::kOne) {
        next[j] = can[j - 1];
      } else {
        next[j] = can[j - 1] && sameChar(text[i - 1], e.literal, ignoreCase, kind);
      }
    }
    can.swap(next);
  }
  return can[m] != 0;
}

std::vector<uint32_t> unitsOf(const uint8_t* data, size_t size, Kind kind) {
  std::vector<uint32_t> out;
  if (kind == kPairs) {
    for (size_t i = 0; i + 1 < size; i += 2) out.push_back(data[i] | (data[i + 1] << 8));
  } else {
    out.assign(data, data + size);
  }
  return out;
}

bool hasZero(const std::vector<uint32_t>& units) {
  for (uint32_t u : units) {
    if (u == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const uint8_t escapeByte = data[1];
  const bool ignoreCase = (mode & 1) != 0;
  const bool blanks = (mode & 2) != 0;
  const Kind kind = static_cast<Kind>((mode >> 2) & 3);
  const unsigned int options =
      (ignoreCase ? TQ_LIKE_IGNORE_CASE : 0) | (blanks ? TQ_LIKE_TRAILING_BLANKS : 0);
  data += 3;
  size -= 3;
  size_t patternBytes = data[-1] <= size ? data[-1] : size;
  if (patternBytes > kMaxPattern) patternBytes = kMaxPattern;
  size_t textBytes = size - patternBytes;
  if (textBytes > kMaxText) textBytes = kMaxText;

  std::vector<uint32_t> pattern = unitsOf(data, patternBytes, kind);
  std::vector<uint32_t> text = unitsOf(data + patternBytes, textBytes, kind);
  uint32_t escape = escapeByte;
  if (kind == kPairs && escapeByte >= 0x80) escape = 0xD800 | escapeByte;  // surrogates too

  std::vector<uint32_t> trimmed = text;
  if (blanks) {
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  }
  const bool expected = model(split(trimmed, kind), split(pattern, kind), escape, ignoreCase, kind);

  tqfuzz::ErrorScope errors;
  unsigned short got;
  unsigned short terminated = 2;  // not tried
  if (kind == kAnsi || kind == kUtf8) {
    const tqCPType type = kind == kAnsi ? TQ_CP_ANSI : TQ_CP_UTF8;
    std::vector<uint8_t> t8(text.begin(), text.end()), p8(pattern.begin(), pattern.end());
    tqfuzz::ExactBuffer t(t8.data(), t8.size());
    tqfuzz::ExactBuffer p(p8.data(), p8.size());
    got = strLike(t.data(), t8.size(), p.data(), p8.size(), '%', '_',
                  static_cast<unsigned char>(escape), options, type);
    if (!hasZero(text) && !hasZero(pattern)) {
      t8.push_back(0);
      p8.push_back(0);
      terminated = strLike(t8.data(), p8.data(), '%', '_', static_cast<unsigned char>(escape),
                           options, type);
    }
  } else {
    std::vector<unsigned short> t16(text.begin(), text.end()), p16(pattern.begin(), pattern.end());
    tqfuzz::ExactBuffer t(t16.size() * 2);
    tqfuzz::ExactBuffer p(p16.size() * 2);
    if (!t16.empty()) memcpy(t.data(), t16.data(), t16.size() * 2);
    if (!p16.empty()) memcpy(p.data(), p16.data(), p16.size() * 2);
    got = strLike(reinterpret_cast<const unsigned short*>(t.data()), t16.size(),
                  reinterpret_cast<const unsigned short*>(p.data()), p16.size(), '%', '_',
                  static_cast<unsigned short>(escape), options);
    if (!hasZero(text) && !hasZero(pattern)) {
      t16.push_back(0);
      p16.push_back(0);
      terminated =
          strLike(t16.data(), p16.data(), '%', '_', static_cast<unsigned short>(escape), options);
    }
  }
  FUZZ_CHECK(got == (expected ? 1 : 0), "strLike differs from the model");
  if (terminated != 2) FUZZ_CHECK(terminated == got, "terminated and counted forms differ");
  FUZZ_CHECK(errors.lastNumber() == 0, "strLike recorded an error");
  return 0;
}
