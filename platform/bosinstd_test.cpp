/*
 * Tests bosSetInstallDir, which fills the global InstallDirLocation from an explicit directory,
 * from ZQ_INSTALLDIR, or from registered profile lookups, and then trims it. It also tests
 * bosSetProfileLookups, which swaps the lookup pair and returns the old one. Each test holds an
 * InstallDirScope and reads results straight from the global buffer. The fake lookups record every
 * file, section, key and size asked for, so the order of fallbacks can be checked row by row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bos.h"
#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::EnvVar;

std::string installDir() { return tqCStr(InstallDirLocation); }

// Keeps the install directory of the process as it was and removes the
// profile lookups the tests register.
struct InstallDirScope : bostest::InstallDirScope {
  InstallDirScope() : bostest::InstallDirScope(true) {}
};

// Copies into a zero-terminated mutable buffer, because bosSetInstallDir takes a non-const
// pointer.
int setDir(const std::string& dir) {
  std::vector<unsigned char> buf(dir.begin(), dir.end());
  buf.push_back(0);
  return bosSetInstallDir(buf.data());
}

TEST(BosSetInstallDir, TrimsBlanksAndOneSlash) {
  InstallDirScope keep;
  struct Row {
    const char* given;
    const char* stored;
  } rows[] = {
      {"/opt/drv", "/opt/drv"},         {"/opt/drv/", "/opt/drv"},
      {"/opt/drv/  \t\n", "/opt/drv"},  {"/opt/drv//", "/opt/drv/"},
      {"/opt/my drv", "/opt/my drv"},   {"/", ""},
      {"   ", ""},                      {"", ""},
      {" /", " "},  /* blanks before the slash stay */ {"rel/ ", "rel"},
  };
  for (const Row& row : rows) {
    // An empty stored value means a return of 1, a non-empty one 0. Blanks are trimmed before the
    // slash, so " /" loses the slash but keeps its blank, and "/opt/drv//" loses only one slash.
    EXPECT_EQ(row.stored[0] == '\0' ? 1 : 0, setDir(row.given)) << row.given;
    EXPECT_EQ(row.stored, installDir()) << row.given;
  }
}

TEST(BosSetInstallDir, OnlyOneByteBlanksAreTrimmed) {
  InstallDirScope keep;
  // A character of several bytes ends in no blank, white space or not; a
  // control byte that is no white space stays too.
  const char* kept[] = {"/opt/drv\xE3\x80\x80", "/opt/drv\xC2\xA0", "/opt/drv\xA0", "/opt/drv\x1C",
                        "/opt/drv\x85"};
  // Runs under both locales, skipping one the host lacks, to show that trimming does not follow
  // the locale.
  for (const char* locale : {"C", "C.UTF-8"}) {
    tqtest::LocaleScope scope(locale);
    if (!scope.ok()) continue;
    for (const char* dir : kept) {
      EXPECT_EQ(0, setDir(dir)) << locale;
      EXPECT_EQ(dir, installDir()) << locale;
      // Each trailing ASCII blank is removed, stopping at the multi-byte or control byte in front
      // of them.
      EXPECT_EQ(0, setDir(std::string(dir) + " \t\v\f\r\n")) << locale;
      EXPECT_EQ(dir, installDir()) << locale;
    }
  }
}

TEST(BosSetInstallDir, RefusesADirectoryLongerThanItsBuffer) {
  InstallDirScope keep;
  tqtest::ErrorListScope errors;
  // fits is kInstallDirBufSize - 1 bytes, the longest that leaves room for the terminator. "/x" +
  // fits is two bytes over and is refused.
  std::string fits(kInstallDirBufSize - 1, 'd');
  EXPECT_EQ(0, setDir(fits));
  EXPECT_EQ(fits, installDir());
  EXPECT_EQ(1, setDir("/x" + fits));
  EXPECT_EQ(30041, errors.lastNumber());
  EXPECT_EQ(fits, installDir());  // left as it was

  // The same limit applies to the variable when no directory is passed.
  EnvVar env("ZQ_INSTALLDIR", ("/x" + fits).c_str());
  EXPECT_EQ(1, bosSetInstallDir(nullptr));
  EXPECT_EQ(fits, installDir());
}

// Fake profile lookups: record which files were asked and answer from a
// fixed value per file.
std::vector<std::string> gAsked;
std::string gOdbcValue, gOdbcinstValue;

unsigned long answer(const std::string& value, const unsigned char* section, const unsigned char* key,
                     unsigned char* out, unsigned long size, const unsigned char* file) {
  // Records "file:section/key:size", then answers with the value cut to SIZE and returns its
  // length.
  gAsked.push_back(std::string(tqCStr(file)) + ":" + tqCStr(section) + "/" + tqCStr(key) + ":" +
                   std::to_string(size));
  std::snprintf(tqCStr(out), size, "%s", value.c_str());
  return std::strlen(tqCStr(out));
}
unsigned long plainLookup(const unsigned char* section, const unsigned char* key,
                          const unsigned char*, unsigned char* out, unsigned long size,
                          const unsigned char* file) {
  return answer(gOdbcValue, section, key, out, size, file);
}
unsigned long privateLookup(const unsigned char* section, const unsigned char* key,
                            const unsigned char*, unsigned char* out, unsigned long size,
                            const unsigned char* file) {
  return answer(gOdbcinstValue, section, key, out, size, file);
}

TEST(BosSetInstallDir, EnvironmentThenProfileFallbacks) {
  InstallDirScope keep;
  bosSetProfileLookups({plainLookup, privateLookup});
  struct Row {
    const char* env;  // ZQ_INSTALLDIR, null for unset
    const char* odbc;
    const char* odbcinst;
    const char* stored;
    std::vector<std::string> asked;
  } rows[] = {
      {"/env/dir/", "/odbc", "/inst", "/env/dir", {}},
      {"", "/odbc", "/inst", "/inst", {".odbcinst.ini:ODBC/InstallDir:1025"}},
      {nullptr, "/odbc/ ", "/inst", "/odbc", {".odbc.ini:ODBC/InstallDir:1025"}},
      {nullptr, "", "/inst/", "/inst",
       {".odbc.ini:ODBC/InstallDir:1025", ".odbcinst.ini:ODBC/InstallDir:1025"}},
      {nullptr, "", "", "",
       {".odbc.ini:ODBC/InstallDir:1025", ".odbcinst.ini:ODBC/InstallDir:1025"}},
  };
  // An empty but set ZQ_INSTALLDIR skips the .odbc.ini lookup, yet still reaches .odbcinst.ini
  // because the stored value is empty. 1025 is the buffer size bosSetInstallDir hands each lookup.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.env ? row.env : "(unset)");
    EnvVar env("ZQ_INSTALLDIR", row.env);
    gOdbcValue = row.odbc;
    gOdbcinstValue = row.odbcinst;
    gAsked.clear();
    EXPECT_EQ(row.stored[0] == '\0' ? 1 : 0, bosSetInstallDir(nullptr));
    EXPECT_EQ(row.stored, installDir());
    EXPECT_EQ(row.asked, gAsked);
  }
}

TEST(BosSetProfileLookups, AnswersThePairItReplaces) {
  InstallDirScope keep;
  TqProfileLookups before = bosSetProfileLookups({plainLookup, privateLookup});
  EXPECT_EQ(nullptr, before.plain);
  EXPECT_EQ(nullptr, before.priv);
  // Each call returns the pair that was in place before it. This second call puts privateLookup in
  // the plain slot, which the third call reports back.
  before = bosSetProfileLookups({privateLookup, nullptr});
  EXPECT_EQ(plainLookup, before.plain);
  EXPECT_EQ(privateLookup, before.priv);
  before = bosSetProfileLookups({nullptr, nullptr});
  EXPECT_EQ(privateLookup, before.plain);
  EXPECT_EQ(nullptr, before.priv);
}

TEST(BosSetInstallDir, WithoutRegisteredLookupsTheFallbackIsEmpty) {
  InstallDirScope keep;
  setDir("/before");
  EnvVar env("ZQ_INSTALLDIR", nullptr);
  // With no lookups and no variable, the earlier "/before" is cleared to empty and the call
  // returns 1.
  EXPECT_EQ(1, bosSetInstallDir(nullptr));
  EXPECT_EQ("", installDir());
}

}  // namespace
