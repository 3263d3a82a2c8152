// Searches in 8-bit text.  Every search advances by whole characters of its
// tqCPType, so a match is only reported at the start of a character.
#include <cstring>

#include "runtime/ram.h"
#include "text/strfuncs.h"

namespace {

// Texts shorter than this are upper-cased in a copy on the stack.
constexpr unsigned long kStackCopySize = 1024;

// Next character of NUL-terminated text.  A character whose size (taken from
// its first byte alone for UTF-8) would reach over the terminator ends at
// the terminator instead, so a truncated sequence at the end of a text never
// carries the walk past it.
const unsigned char* nextInTerminated(const unsigned char* p, tqCPType type) {
  unsigned int size = tqCharSize(p, type);
  for (unsigned int i = 1; i < size; ++i) {
    if (p[i] == 0) return p + i;
  }
  return p + size;
}

}  // namespace

const unsigned char* strFind(const unsigned char* text, unsigned char c, tqCPType type) {
  if (c == 0) return nullptr;
  for (const unsigned char* p = text; *p != 0; p = nextInTerminated(p, type)) {
    if (*p == c) return p;
  }
  return nullptr;
}

const unsigned char* strFind(const unsigned char* text, const unsigned char* pattern,
                             tqCPType type) {
  return strFind(text, std::strlen(reinterpret_cast<const char*>(text)), pattern,
                 std::strlen(reinterpret_cast<const char*>(pattern)), type);
}

const unsigned char* strFind(const unsigned char* text, unsigned long textLength,
                             const unsigned char* pattern, unsigned long patternLength,
                             tqCPType type) {
  if (patternLength == 0 || patternLength > textLength) return nullptr;
  const unsigned long last = textLength - patternLength;  // last possible start
  unsigned long offset = 0;
  for (;;) {
    if (text[offset] == pattern[0] &&
        std::memcmp(text + offset + 1, pattern + 1, patternLength - 1) == 0) {
      return text + offset;
    }
    if (offset == last) return nullptr;
    offset = tqCharNext(text, offset, type);
    if (offset > last) return nullptr;
  }
}

const unsigned char* strFindReverse(const unsigned char* text, unsigned char c, tqCPType type) {
  const unsigned char* last = nullptr;
  const unsigned char* from = text;
  for (;;) {
    const unsigned char* hit = strFind(from, c, type);
    if (hit == nullptr) return last;
    last = hit;
    from = nextInTerminated(hit, type);
  }
}

const unsigned char* strFindCi(const unsigned char* text, const unsigned char* pattern,
                               tqCPType type) {
  return strFindCi(text, std::strlen(reinterpret_cast<const char*>(text)), pattern,
                   std::strlen(reinterpret_cast<const char*>(pattern)), type);
}

const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, tqCPType type) {
  return strFindCi(text, textLength, pattern,
                   std::strlen(reinterpret_cast<const char*>(pattern)), type);
}

const unsigned char* strFindCi(const unsigned char* text, unsigned long textLength,
                               const unsigned char* pattern, unsigned long patternLength,
                               tqCPType type) {
  // Nothing can match: spare the caller two allocations.
  if (patternLength == 0 || patternLength > textLength) return nullptr;

  // Upper-cased copies of exactly the counted bytes, each with a terminator
  // so that the case mapping cannot read past it.  Names and paths, which
  // is what the callers mostly search, fit on the stack: a failed heap copy
  // can only answer "not found", and a file name wrongly found not to hold
  // a prefix or a driver-manager word would be branded under the wrong name.
  unsigned char textSpace[kStackCopySize];
  unsigned char patternSpace[kStackCopySize];
  unsigned char* textCopy = textSpace;
  unsigned char* patternCopy = patternSpace;
  if (textLength >= kStackCopySize) {
    textCopy = static_cast<unsigned char*>(ramAlloc(textLength + 1));
    if (textCopy == nullptr) return nullptr;  // memory error recorded
  }
  if (patternLength >= kStackCopySize) {
    patternCopy = static_cast<unsigned char*>(ramAlloc(patternLength + 1));
    if (patternCopy == nullptr) {  // memory error recorded
      if (textCopy != textSpace) ramFreeC(textCopy);
      return nullptr;
    }
  }
  strCopy(textCopy, text, textLength);
  strCopy(patternCopy, pattern, patternLength);
  strUpper(textCopy, textLength);
  strUpper(patternCopy, patternLength);

  const unsigned char* hit = strFind(textCopy, textLength, patternCopy, patternLength, type);
  const unsigned char* result = hit == nullptr ? nullptr : text + (hit - textCopy);
  if (patternCopy != patternSpace) ramFreeC(patternCopy);
  if (textCopy != textSpace) ramFreeC(textCopy);
  return result;
}
