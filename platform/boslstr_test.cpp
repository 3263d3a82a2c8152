/*
 * Exercises the message catalog: bosLoadResourceDLL chooses a locale and opens
 * INSTALL/locale/LOCALE/LC_MESSAGES/MODULE.mo. LoadString looks up set 1 by number and falls back
 * to the number's decimal text, and LoadStringW converts through ICU's default converter. The
 * Catalog fixture points the install directory at a temporary directory and makes sure no catalog
 * is open around each test. Catalogs are compiled at run time with gencat from "NUMBER text"
 * lines. Hold counts, locale fallbacks, cut texts, trace output and the texts of error records are
 * checked against them.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bos.h"
#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/testsupport.h"

namespace {

using bostest::TraceScope;
using tqtest::EnvVar;
using tqtest::TempDir;

// Module name the .mo file is named after; it is passed as bosLoadResourceDLL's module argument.
const char kModule[] = "zqbrd26";

// Builds DIR/locale/LOCALE/LC_MESSAGES/MODULE.mo with gencat from the lines
// given (set 1).
void buildCatalog(const std::string& dir, const std::string& locale,
                  const std::vector<std::string>& lines, const std::string& module = kModule) {
  std::string msgDir = dir + "/locale/" + locale + "/LC_MESSAGES";
  // The ASSERTs here only end buildCatalog itself; the calling test carries on with whatever
  // catalog exists.
  ASSERT_EQ(0, std::system(("mkdir -p '" + msgDir + "'").c_str()));
  std::string src = msgDir + "/" + module + ".msg";
  {
    std::ofstream out(src);
    out << "$set 1\n";
    for (const std::string& line : lines) out << line << "\n";
  }
  std::string cmd = "gencat '" + msgDir + "/" + module + ".mo' '" + src + "'";
  ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
}

std::string load(unsigned int number, int size = 512, const void* module = nullptr) {
  unsigned char buf[600];
  // Filling with 'X' makes a missing terminator show up as extra characters. The check below ties
  // the returned length to the terminated text.
  std::memset(buf, 'X', sizeof buf);
  int n = LoadString(module, number, buf, size);
  std::string text = tqCStr(buf);
  EXPECT_EQ(static_cast<int>(text.size()), n);
  return text;
}

// A scratch install directory, no catalog open before or after, the process
// install directory and message loader put back.
class Catalog : public testing::Test {
 protected:
  void SetUp() override {
    // A null hold pointer skips the count and closes any catalog another test left open.
    bosFreeResourceDLL(nullptr, nullptr);
    // bosSetInstallDir takes NUL-terminated bytes, so the path is copied into a vector with a
    // terminator.
    std::vector<unsigned char> d(dir_.path().begin(), dir_.path().end());
    d.push_back(0);
    ASSERT_EQ(0, bosSetInstallDir(d.data()));
  }
  void TearDown() override {
    bosFreeResourceDLL(nullptr, nullptr);
    // Removes the loader bosLoadResourceDLL installed, so the next test's error records start
    // without catalog texts.
    tqSetMessageLoader(nullptr);
  }
  // Each open adds one to holds_, which close then counts back down.
  void open() { bosLoadResourceDLL(const_cast<char*>(kModule), 0, nullptr, &holds_); }
  void close() { bosFreeResourceDLL(nullptr, &holds_); }

  TempDir dir_;
  unsigned long holds_ = 0;
  bostest::InstallDirScope keepDir_;
};

TEST_F(Catalog, LocaleComesFromTheEnvironmentWithEnglishFallback) {
  std::string longLocale(40, 'l');
  // Each locale gets a catalog whose message 1 names it, so the loaded text shows which catalog
  // was opened.
  for (const char* loc : {"en_US", "fr_FR", "de_DE", "de_DE.UTF-8"}) {
    buildCatalog(dir_.path(), loc, {std::string("1 text of ") + loc});
  }
  buildCatalog(dir_.path(), longLocale, {"1 text of long"});
  struct Row {
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } rows[] = {
      {nullptr, "fr_FR", "fr_FR"},
      {"de_DE", "fr_FR", "de_DE"},
      {"C", "fr_FR", "fr_FR"},
      {"C", nullptr, "en_US"},
      {nullptr, nullptr, "en_US"},
      {nullptr, "it_IT", "en_US"},  // no such catalog
      {nullptr, "de_DE.UTF-8", "de_DE.UTF-8"},  // used whole
      {nullptr, longLocale.c_str(), "en_US"},   // longer than a locale name may be
      {"", "fr_FR", "en_US"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lcMessages ? row.lcMessages : "-") + "/" +
                 (row.lang ? row.lang : "-"));
    EnvVar m("LC_MESSAGES", row.lcMessages), l("LANG", row.lang);
    open();
    EXPECT_EQ(std::string("text of ") + row.expected, load(1));
    close();
    // After the single close the hold count is 0, so the catalog is closed and only the number
    // comes back.
    EXPECT_EQ("1", load(1));
  }
}

TEST_F(Catalog, HoldCountsKeepItOpen) {
  buildCatalog(dir_.path(), "en_US", {"7 seven"});
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  EXPECT_EQ("7", load(7));  // nothing open yet
  open();
  open();
  EXPECT_EQ(2u, holds_);
  close();
  EXPECT_EQ(1u, holds_);
  EXPECT_EQ("seven", load(7));
  close();
  EXPECT_EQ(0u, holds_);
  EXPECT_EQ("7", load(7));
  // At zero, close still reaches the close branch on an already closed catalog and leaves holds_
  // at 0.
  close();  // already 0: stays 0
  EXPECT_EQ(0u, holds_);
  // Opening with no hold pointer opens the catalog without counting.
  bosLoadResourceDLL(const_cast<char*>(kModule), 0, nullptr, nullptr);
  EXPECT_EQ("seven", load(7));
}

TEST_F(Catalog, LaterModulesShareTheOneCatalog) {
  buildCatalog(dir_.path(), "en_US", {"5 from the tool"});
  buildCatalog(dir_.path(), "en_US", {"5 from the library"}, "zqutl26");
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  open();
  // The catalog is already open, so this call only counts a hold. The lookup ignores the module
  // and still answers from zqbrd26's catalog.
  bosLoadResourceDLL(const_cast<char*>("zqutl26"), 0, nullptr, &holds_);
  EXPECT_EQ("from the tool", load(5, 512, "zqutl26"));
  close();
  close();
}

TEST_F(Catalog, MissingMessagesAndCutTexts) {
  buildCatalog(dir_.path(), "en_US", {"10 0123456789"});
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  open();
  EXPECT_EQ("399", load(399));
  // Size 4 leaves room for 3 bytes plus the terminator. Size 2 cuts the fallback "399" to "3", and
  // size 1 leaves only the terminator.
  EXPECT_EQ("012", load(10, 4));
  EXPECT_EQ("3", load(399, 2));  // the key text cut within the buffer
  EXPECT_EQ("", load(10, 1));
  EXPECT_EQ("0123456789", load(10, 0));  // 0: a whole message buffer
  unsigned char buf[4] = {'Q', 'Q', 'Q', 'Q'};
  // A negative size returns 0 before anything is written.
  EXPECT_EQ(0, LoadString(nullptr, 10, buf, -1));
  EXPECT_EQ('Q', buf[0]);
  close();
}

TEST_F(Catalog, WideTextsThroughTheDefaultConverter) {
  buildCatalog(dir_.path(), "en_US", {"1 plain", "2 caf\xc3\xa9", "3 0123456789"});
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  unsigned short buf[64];
  EXPECT_EQ(1, LoadStringW(nullptr, 9, buf, 64));  // no catalog: the number
  EXPECT_EQ("9", tqtest::utf8(buf));
  open();
  // With the catalog open, the five-byte ASCII text comes back as five units.
  EXPECT_EQ(5, LoadStringW(nullptr, 1, buf, 64));
  EXPECT_EQ("plain", tqtest::utf8(buf));

  std::string oldDefault = ucnv_getDefaultName();
  // Under UTF-8 the two bytes of é become one unit (0xE9), so the five bytes give 4 units.
  ucnv_setDefaultName("UTF-8");
  EXPECT_EQ(4, LoadStringW(nullptr, 2, buf, 64));
  EXPECT_EQ(0xE9, buf[3]);
  ucnv_setDefaultName(oldDefault.c_str());

  // Size 4 reaches LoadString as 4, which yields "012". Those three units fit with the terminator.
  EXPECT_EQ(3, LoadStringW(nullptr, 3, buf, 4));  // cut like the narrow form
  EXPECT_EQ("012", tqtest::utf8(buf));
  EXPECT_EQ(0, LoadStringW(nullptr, 3, buf, 0));
  std::vector<unsigned short> big(5000, 0xFFFF);
  // 5000 is clamped to 4096 units; the ten-unit text is terminated at big[10].
  EXPECT_EQ(10, LoadStringW(nullptr, 3, big.data(), 5000));
  EXPECT_EQ(0, big[10]);
  close();
}

TEST_F(Catalog, ErrorRecordsTakeCatalogTexts) {
  buildCatalog(dir_.path(), "en_US",
               {"1509 No file %s1 here.", "30041 System error %d1. ",
                "30050 [%s] %d %n (%s)"});
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  tqtest::ErrorListScope errors;
  addError(1509) << "/a";
  EXPECT_EQ("1509", errors.lastText());  // before the catalog: the number
  open();
  // Once open, the loader fills "%s1" in text 1509 with the streamed "/a".
  addError(1509) << "/a";
  EXPECT_EQ("No file /a here.", errors.lastText());
  // The vendor's format is never a printf format: only %s is filled.
  bosMapError(EINVAL, tqText("/f"));
  EXPECT_EQ("System error " + std::to_string(EINVAL) + ". [" + strerror(EINVAL) + "] %d %n (/f)",
            errors.lastText());
  close();
}

TEST_F(Catalog, TraceLines) {
  buildCatalog(dir_.path(), "en_US", {"8 eight"});
  // There is no fr_FR catalog, so opening falls back to en_US and message 8 is still found. The
  // locale itself is never changed, so both trace lines report C.
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", "fr_FR");
  TraceScope trace(TQ_DEBUG_CATALOG);
  testing::internal::CaptureStdout();
  open();
  load(8);
  EXPECT_EQ(
      "OpenStrings: HINST=zqbrd26\nOpenStrings: Default LC_MESSAGES=C\n"
      "OpenStrings: Using LC_MESSAGES=C\n"
      "LoadStringFromOpenFile: idResource=8\nLoadStringFromOpenFile: Lookup returns: eight\n",
      testing::internal::GetCapturedStdout());
  close();
}

// The numbers named in the library's list of message numbers, read from its
// source: "NAME = NUMBER," lines.
std::vector<unsigned int> namedMessageNumbers(const std::string& header) {
  std::vector<unsigned int> numbers;
  std::ifstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    size_t name = line.find_first_not_of(' ');
    size_t eq = line.find(" = ");
    if (name == std::string::npos || eq == std::string::npos) continue;
    if (line.compare(name, 4, "BOS_") != 0 && line.compare(name, 3, "TQ_") != 0) continue;
    numbers.push_back(static_cast<unsigned int>(std::strtoul(line.c_str() + eq + 3, nullptr, 10)));
  }
  return numbers;
}

// The library's own catalog: every number the library names has a text that
// loads through the catalog, and the texts that are data (SQL states, the
// memory error, the system-error format) are exactly what their users
// expect.  (That every catalog number is named too is checked with the
// documentation.)
TEST_F(Catalog, LibraryMessagesAreComplete) {
  std::string source = __FILE__;
  // The source root is the part of this file's path before "/platform/"; the real .msg file and
  // header are found under it.
  source = source.substr(0, source.rfind("/platform/"));
  std::string msgDir = dir_.path() + "/locale/en_US/LC_MESSAGES";
  // Compiles the library's real message source as the en_US catalog of kModule.
  ASSERT_EQ(0, std::system(("mkdir -p '" + msgDir + "' && gencat '" + msgDir + "/" + kModule +
                            ".mo' '" + source + "/runtime/tqlib.msg'")
                               .c_str()));
  EnvVar m("LC_MESSAGES", nullptr), l("LANG", nullptr);
  open();
  std::vector<unsigned int> numbers = namedMessageNumbers(source + "/runtime/tqmsgnum.h");
  // Guards against an unread header, which would otherwise let the loop below pass with no numbers
  // at all.
  ASSERT_GT(numbers.size(), 30u);  // the list was found and read
  for (unsigned int n : numbers) {
    std::string text = load(n);
    // Getting back anything but the number's own text means the catalog holds that message.
    EXPECT_NE(std::to_string(n), text);
    EXPECT_GT(text.size(), 2u) << n;
  }
  EXPECT_EQ("01000", load(TQ_MSG_STATE_WARNING));
  EXPECT_EQ("01004", load(TQ_MSG_STATE_TRUNCATED));
  EXPECT_EQ("HY000", load(TQ_MSG_STATE_GENERAL));
  EXPECT_EQ("Out Of Memory", load(TQ_ERR_OUT_OF_MEMORY));
  std::string format = load(BOS_MSG_SYSTEM_FORMAT);
  size_t first = format.find("%s");
  ASSERT_NE(std::string::npos, first);
  size_t second = format.find("%s", first + 2);
  ASSERT_NE(std::string::npos, second);
  // bosFormatMessage fills %s only, so the format needs two %s and no further % after the second.
  EXPECT_EQ(std::string::npos, format.find('%', second + 2));
  close();
}

}  // namespace
