// Shared test fixtures: a fresh error list bound to the thread, a scratch
// directory, environment variables and a locale set for one test and
// restored, and small UTF-16 helpers.
#ifndef TQ_TESTS_SUPPORT_TESTSUPPORT_H
#define TQ_TESTS_SUPPORT_TESTSUPPORT_H

#include <clocale>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/tqerror.h"

namespace tqtest {

// Binds a new multi-error list to the calling thread for the scope's life,
// then gives it up and destroys it.
class ErrorListScope {
 public:
  explicit ErrorListScope(unsigned int allowMultiple = 1);
  ~ErrorListScope();
  ErrorListScope(const ErrorListScope&) = delete;
  ErrorListScope& operator=(const ErrorListScope&) = delete;

  TqErrorList* list() const { return list_; }
  // Error number of the last record, 0 when none.
  int lastNumber() const;
  // True when some record in the list (or the pending memory error) has
  // NUMBER.
  bool contains(unsigned short number) const;
  // The last record's text as UTF-8, "" when none.
  std::string lastText() const;

 private:
  TqErrorList* list_;
};

// A fresh directory under BASE (empty: $TMPDIR, else /tmp), removed with
// its contents.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // PATH/NAME.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes CONTENT to PATH/NAME (creating parent directories) and answers
  // the full path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Sets (or, with a null value, unsets) an environment variable and restores
// the old state at the end of the scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// Switches CATEGORY of the locale to NAME for the scope's life, then back to
// "C".  ok() is false on a host without that locale; the test then skips.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name = "C.UTF-8", int category = LC_CTYPE)
      : category_(category), ok_(std::setlocale(category, name) != nullptr) {}
  ~LocaleScope() { std::setlocale(category_, "C"); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  bool ok() const { return ok_; }

 private:
  int category_;
  bool ok_;
};

// Changes the working directory for the scope's life.
class CwdScope {
 public:
  explicit CwdScope(const std::string& dir);
  ~CwdScope();

 private:
  std::string old_;
};

// Removes PATH and everything under it, read-only directories included.
void removeTree(const std::string& path);

// Reads a whole file ("" when it cannot); true in *ok when it could.
std::string readFile(const std::string& path, bool* ok = nullptr);
bool fileExists(const std::string& path);

// UTF-16 text from ASCII/UTF-8 and back.
std::vector<unsigned short> u16(const std::string& utf8);
std::string utf8(const unsigned short* text);
std::string utf8(const unsigned short* text, unsigned long length);

}  // namespace tqtest

// A test's std::string as the library's byte text, beside the library's own
// forms for literals and char buffers.
inline const unsigned char* tqText(const std::string& s) { return tqText(s.c_str()); }

#endif
