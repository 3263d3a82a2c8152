// The pieces of zqbrd26-check's report that decide what a text says:
// the companion's texts and the run's, each with its own markers, JSON
// strings for any bytes, when a SONAME keeps old digits, and what lies
// outside the driver directory.
#include "branding/brdcheck.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/testsupport.h"
#include "text/strfuncs.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::TempDir;

// A catalog of the given lines (set 1), open for the test's life.
class CatalogScope {
 public:
  explicit CatalogScope(const std::vector<std::string>& lines) {
    std::string msgDir = dir_.path() + "/locale/en_US/LC_MESSAGES";
    dir_.write("locale/en_US/LC_MESSAGES/zqbrd26.msg", "");
    std::ofstream src(msgDir + "/zqbrd26.msg");
    src << "$set 1\n";
    for (const std::string& line : lines) src << line << "\n";
    src.close();
    std::string command = "gencat '" + msgDir + "/zqbrd26.mo' '" + msgDir + "/zqbrd26.msg'";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    std::vector<unsigned char> d(dir_.path().begin(), dir_.path().end());
    d.push_back(0);
    bosFreeResourceDLL(nullptr, nullptr);
    EXPECT_EQ(0, bosSetInstallDir(d.data()));
    bosLoadResourceDLL(const_cast<char*>("zqbrd26"), 0, nullptr, &holds_);
  }
  ~CatalogScope() { bosFreeResourceDLL(nullptr, &holds_); }

 private:
  bostest::InstallDirScope keepDir_;
  TempDir dir_;
  unsigned long holds_ = 0;
};

// The companion's texts: numbered markers only.
TEST(ChkFormat, FillsNumberedTextAndNumberMarkers) {
  ErrorListScope errors;
  CatalogScope catalog(
      {"600 %s2 before %s1, %s3 missing", "601 System error %d1.", "603 50% of %s1"});
  struct Case {
    unsigned int message;
    std::vector<const char*> params;
    unsigned long size;
    const char* expected;
  } cases[] = {
      {600, {"one", "two"}, 100, "two before one,  missing"},
      {601, {"5"}, 100, "System error 5."},
      {603, {"all"}, 100, "50% of all"},     // a lone "%" is text
      {600, {"one", "two"}, 9, "two befo"},  // cut to the buffer, terminated
  };
  for (const Case& c : cases) {
    unsigned char out[128];
    std::memset(out, 'X', sizeof out);
    const unsigned char* p[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < c.params.size(); ++i) p[i] = tqText(c.params[i]);
    chkFormat(out, c.size, c.message, {p[0], p[1], p[2]});
    EXPECT_EQ(c.expected, std::string(tqCStr(out))) << c.message;
  }
}

// The run's texts read exactly as the run shows them, filled with its two
// details: plain "%s" in order, "%%" as one "%", a "%s" past the details
// as it stands, and "%s1" as a "%s" and a "1".
TEST(ChkRunText, FillsTheRunsPlainMarkersAsTheRunDoes) {
  ErrorListScope errors;
  CatalogScope catalog({"602 %s leads out of the driver directory.", "604 %s: 100%% of %s",
                        "605 %s and %s and %s", "606 %s1 is no numbered marker here"});
  struct Case {
    unsigned int message;
    const char* details[2];
    unsigned long size;
    const char* expected;
  } cases[] = {
      {602, {"lib/x.so", nullptr}, 100, "lib/x.so leads out of the driver directory."},
      {602, {"lib/x.so", nullptr}, 9, "lib/x.so"},  // cut to the buffer, terminated
      {604, {"a", "b"}, 100, "a: 100% of b"},
      {605, {"a", "b"}, 100, "a and b and %s"},
      {606, {"a", nullptr}, 100, "a1 is no numbered marker here"},
  };
  for (const Case& c : cases) {
    unsigned char out[128];
    std::memset(out, 'X', sizeof out);
    const unsigned char* p[2] = {nullptr, nullptr};
    for (size_t i = 0; i < 2; ++i) p[i] = c.details[i] != nullptr ? tqText(c.details[i]) : nullptr;
    EXPECT_EQ(0, chkRunText(out, c.size, c.message, {p[0], p[1]}));
    EXPECT_EQ(c.expected, std::string(tqCStr(out))) << c.message;
  }
}

std::string json(const std::string& bytes) {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  chkJsonString(out, tqText(bytes.c_str()));
  fclose(out);
  std::string result(text, length);
  free(text);
  return result;
}

// Well-formed UTF-8 passes as it is; every other byte becomes \xHH, and a
// backslash is doubled so that the two cannot be mistaken.
TEST(ChkJsonString, EveryByteGivesValidJsonThatTellsBytesApart) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string written;
  } cases[] = {
      {"plain", "lib/a.so", "\"lib/a.so\""},
      {"quote and controls", "a\"b\n\t\x01", "\"a\\\"b\\n\\t\\u0001\""},
      {"backslash", "a\\b", "\"a\\\\\\\\b\""},
      {"two-byte", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"four-byte", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"lone high bytes", "\xff\xfe", "\"\\\\xFF\\\\xFE\""},
      {"overlong", "\xc0\x80", "\"\\\\xC0\\\\x80\""},
      {"surrogate", "\xed\xa0\x80", "\"\\\\xED\\\\xA0\\\\x80\""},
      {"cut sequence",
       "\xe2\x82"
       "a",
       "\"\\\\xE2\\\\x82a\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\\\xF4\\\\x90\\\\x80\\\\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, json(c.bytes)) << c.what;
}

// A SONAME keeps the half-branded own name (new prefix, old digits) only
// where a SUFFIX changes the digits of a file whose name changes; a
// driver manager's SONAME is never the set's.
TEST(ChkSoname, OldDigitsOnlyWhereTheSuffixChangesThem) {
  ErrorListScope errors;
  strCopy(FILE_PREFIX, sizeof FILE_PREFIX, tqText("ZQ"));
  struct Case {
    const char* listed;
    const char* suffix;  // null: none given
    const char* soname;  // as the copy holds it
    bool kept;
  } cases[] = {
      {"zqsql26.so", "27", "ABsql26.so", true},
      {"zqsql26.so", "26", "ABsql26.so", false},     // the digits do not change
      {"zqsql26.so", nullptr, "ABsql26.so", false},  // no SUFFIX
      {"libzqicu26.so", "27", "libABicu27.so.1", false},
      {"zqsql26.so", "27", "libsqlite3odbc.so", false},  // another maker's SONAME
      {"libodbcinst.so", "27", "libodbcinst.so.2", false},
  };
  for (const Case& c : cases) {
    brand b(tqText("/opt/drivers"));
    b.setPrefix(tqText("AB"));
    strCopy(b.drvVer, sizeof b.drvVer, tqText("26"));
    if (c.suffix != nullptr) {
      b.setBrdSuffix(tqText(c.suffix));
      b.suffixGiven = 1;
    }
    brand::CopyTarget place;
    ASSERT_EQ(BRD_OK, b.deriveTarget(tqText(c.listed), 0, place));
    EXPECT_EQ(c.kept, chkSonameKeepsOldDigits(b, tqText(c.listed), place, tqText(c.soname)))
        << c.listed << " " << c.soname;
  }
}

// Inside means at or below the driver directory's real path, component by
// component, links followed; a driver directory at the root of the file
// system holds everything.
TEST(ChkSetRoot, TellsTheSetFromWhatLiesOutsideIt) {
  ErrorListScope errors;
  TempDir tmp;
  tmp.write("set/lib/a.so", "a");
  tmp.write("settle/b.so", "b");
  ASSERT_EQ(0, symlink("../settle", tmp.file("set/out").c_str()));
  ASSERT_EQ(0, symlink("lib", tmp.file("set/in").c_str()));
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(tmp.path().c_str(), real));
  const std::string base = real;
  struct Case {
    std::string dir;   // the driver directory, with its final "/"
    std::string path;  // looked at
    bool outside;
    std::string real;  // when outside
  } cases[] = {
      {base + "/set/", base + "/set", false, ""},
      {base + "/set/", base + "/set/lib/a.so", false, ""},
      {base + "/set/", base + "/set/in", false, ""},
      {base + "/set/", base + "/set/out", true, base + "/settle"},
      {base + "/set/", base + "/settle/b.so", true, base + "/settle/b.so"},  // a longer name
      {base + "/set/", base + "/set/nowhere", false, ""},                    // cannot be resolved
      {"/", base + "/set/out", false, ""},
  };
  for (const Case& c : cases) {
    brand b(tqText(c.dir.c_str()));
    ChkSetRoot root(b);
    unsigned char out[kPathBufSize] = {0};
    EXPECT_EQ(c.outside, root.outside(tqText(c.path.c_str()), out)) << c.dir << " " << c.path;
    if (c.outside) {
      EXPECT_EQ(c.real, tqCStr(out)) << c.path;
    }
  }
}

}  // namespace
