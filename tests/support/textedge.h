// Fixtures for text at its edges: counted bytes placed so that the byte
// after them is on an inaccessible page, and locales with code pages the
// host may not have installed (a double-byte one, a Latin-1 one), made with
// localedef into a directory of their own rather than the system's.
#ifndef TQ_TESTS_SUPPORT_TEXTEDGE_H
#define TQ_TESTS_SUPPORT_TEXTEDGE_H

#include <stddef.h>

#include <string>

namespace tqtest {

// A copy of some bytes that ends exactly where an inaccessible page begins,
// so that reading one byte past them faults, with or without a sanitizer.
// Nothing follows them: they have no terminator.  Cheap enough to make one
// per case (one mapping, two pages for a short text).
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() const { return data_; }
  unsigned long size() const { return size_; }

 private:
  void* map_;
  size_t mapSize_;
  unsigned char* data_;
  unsigned long size_;
};

// The code pages a test can ask for.
enum class CodePage {
  kGbk,     // zh_CN.GBK: second bytes 0x40-0x7E and 0x80-0xFE, so '{', '}', '`'
            // and ASCII letters can be the second byte of a character
  kLatin1,  // en_US.ISO-8859-1: every byte one character, 0xC0-0xFE letters
};

// Switches LC_CTYPE to the locale of CODEPAGE for the scope's life, then
// back to "C".  The test run makes the locales once, for every program, in
// the build directory's test-locales; a program run without them makes its
// own with localedef, once per process, in a temporary directory.
// ok() is false when it cannot be made or switched to; why() then says why,
// for the skip message.
class CodePageScope {
 public:
  explicit CodePageScope(CodePage codePage);
  ~CodePageScope();
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

// The locale name of CODEPAGE ("zh_CN.GBK"); "" for none.
const char* codePageLocaleName(CodePage codePage);
// Looks CODEPAGE up by its locale name; false when NAME is none of them.
bool codePageByName(const std::string& name, CodePage* codePage);

}  // namespace tqtest

#endif
