// The brand object's setters and its three lists.
#include "branding/brand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/faultsim.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ErrorListScope;

// Copies each entry of the list, in order, as a C string, so that whole lists can be compared by
// content with one EXPECT_EQ.
std::vector<std::string> entries(const TqArrayPVoid& list) {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < list.count; ++i) {
    out.push_back(static_cast<const char*>(list.at(i)));
  }
  return out;
}

// Maps a null pointer to "<null>" so that an unset field shows as a readable mismatch instead of
// building a std::string from null.
std::string text(const unsigned char* s) { return s == nullptr ? "<null>" : tqCStr(s); }

// The slash is added only when missing, and an empty or null argument leaves the stored
// "/opt/other/" in place.
TEST(BrandSetters, DriverDirAlwaysEndsInSlashAndIgnoresEmpty) {
  ErrorListScope errors;
  brand b(tqText(""));
  EXPECT_EQ(nullptr, b.driverDir);
  b.setDriverDir(tqText("/opt/drivers"));
  EXPECT_EQ("/opt/drivers/", text(b.driverDir));
  b.setDriverDir(tqText("/opt/other/"));
  EXPECT_EQ("/opt/other/", text(b.driverDir));
  b.setDriverDir(tqText(""));
  b.setDriverDir(nullptr);
  EXPECT_EQ("/opt/other/", text(b.driverDir));
}

TEST(BrandSetters, SuffixAndVersionValidation) {
  ErrorListScope errors;
  brand b(tqText(""));
  struct SuffixCase {
    const char* arg;
    int result;
  };
  for (const SuffixCase& c : {SuffixCase{"7", 1}, SuffixCase{"271", 0}, SuffixCase{"2x", 1},
                              SuffixCase{"27", 0}}) {
    // Here two- and three-digit suffixes answer 0, while a single digit or one with a letter
    // answers 1.
    EXPECT_EQ(c.result, b.setBrdSuffix(tqText(c.arg))) << c.arg;
    EXPECT_EQ(c.arg, text(b.brdSuffix)) << "stored whatever the result";
  }

  struct VersionCase {
    const char* arg;
    int result;
    const char* stored;
  };
  // Each row checks the value left by the rows before it: "6.10" answers 1 and is not stored, so
  // "06.10" from the first row is still expected.
  const VersionCase versions[] = {
      {"06.10", 0, "06.10"},       {"6.10", 1, "06.10"},  // wrong length: not stored
      {"05-30", 1, "05-30"},       {"06.10.00.01", 0, "06.10.00.01"},
      {"06.1x", 1, "06.1x"},       {"06.10.00.0x", 1, "06.10.00.0x"},
      {"0610000001x", 1, "0610000001x"},
  };
  for (const VersionCase& c : versions) {
    EXPECT_EQ(c.result, b.setBrdVersion(tqText(c.arg))) << c.arg;
    EXPECT_EQ(c.stored, text(b.brdVersion)) << c.arg;
  }
}

TEST(BrandSetters, ReservedPrefixes) {
  ErrorListScope errors;
  brand b(tqText(""));
  struct Case {
    const char* prefix;
    int withoutVersion;
    int withVersion;
  };
  // The two-letter prefixes "zq" and "JW" are reserved only while versionGiven is 0, "tq" and "Yr"
  // are reserved either way, and "AB" and the three-letter "zqx" are never reserved.
  for (const Case& c : {Case{"zq", 1, 0}, Case{"JW", 1, 0}, Case{"tq", 1, 1}, Case{"Yr", 1, 1},
                        Case{"AB", 0, 0}, Case{"zqx", 0, 0}}) {
    b.setPrefix(tqText(c.prefix));
    // versionGiven is set by hand after each setPrefix so that both states are checked against the
    // same prefix.
    b.versionGiven = 0;
    EXPECT_EQ(c.withoutVersion, b.isPrefixReserved()) << c.prefix;
    b.versionGiven = 1;
    EXPECT_EQ(c.withVersion, b.isPrefixReserved()) << c.prefix;
  }
}

TEST(BrandLists, ItemsAreTrimmedFoldedExpandedAndListedOnce) {
  ErrorListScope errors;
  brand b(tqText(""));
  // These two digits take the place of "##": " ZQora##.so " becomes "zqora26.so", the empty item
  // is skipped, and the folded second item repeats the first.
  b.drvVer[0] = '2';
  b.drvVer[1] = '6';
  EXPECT_EQ(1, b.setFileList(tqText(" ZQora##.so , , zqora##.so"), tqText("")));
  EXPECT_EQ(std::vector<std::string>{"zqora26.so"}, entries(b.fileList));

  // The extension goes onto every new item, so "zqora26.so" now adds "zqora26.so.hlp", and only
  // the existing "zqora26.so" itself counts as a repeat.
  EXPECT_EQ(1, b.setFileList(tqText("Help,zqora26.so"), tqText(".hlp")));
  EXPECT_EQ((std::vector<std::string>{"zqora26.so", "help.hlp", "zqora26.so.hlp"}),
            entries(b.fileList));

  // Search entries keep their case and take no extension; duplicates go,
  // within one text or across calls.
  EXPECT_EQ(1, b.setSearchList(tqText("0X4142, 05.30,05.30"), tqText(".so")));
  // "05.30" is already held from the previous call, so only "Ab" is added.
  EXPECT_EQ(1, b.setSearchList(tqText("05.30, Ab"), tqText("")));
  EXPECT_EQ((std::vector<std::string>{"0X4142", "05.30", "Ab"}), entries(b.searchList));

  // A quoted item keeps its comma and its quotes.
  EXPECT_EQ(1, b.setOptionalList(tqText("'a,b', c"), tqText("")));
  EXPECT_EQ((std::vector<std::string>{"'a,b'", "c"}), entries(b.optionalList));

  // Removing answers 1 and leaves the file list with no entries.
  EXPECT_EQ(1, b.removeFileList());
  EXPECT_EQ(0u, b.fileList.count);
}

TEST(BrandLists, ALongListKeepsItsOrderAndDropsEveryRepeat) {
  ErrorListScope errors;
  brand b(tqText(""));
  // Thousands of names, each listed a second time later in the same text,
  // in another case; then a second text repeating every third name among
  // new ones.
  std::string first;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    first += "lib" + std::to_string(i) + ".so,";
    expected.push_back("lib" + std::to_string(i) + ".so");
  }
  // Every seventh name comes back in upper case, and each of these must fold onto its earlier
  // lowercase entry.
  for (int i = 0; i < 3000; i += 7) first += "LIB" + std::to_string(i) + ".SO,";
  EXPECT_EQ(1, b.setFileList(tqText(first.c_str()), tqText("")));
  std::string second;
  for (int i = 0; i < 3000; i += 3) {
    second += "lib" + std::to_string(i) + ".so, new" + std::to_string(i) + ".so, ";
    expected.push_back("new" + std::to_string(i) + ".so");
  }
  EXPECT_EQ(1, b.setFileList(tqText(second.c_str()), tqText("")));
  // The expected list is the first 3000 names in order, then only the "new" names from the second
  // text.
  EXPECT_EQ(expected, entries(b.fileList));
}

TEST(BrandLists, SingleDigitDriverVersionEndsTheNameWhereHashesStood) {
  ErrorListScope errors;
  brand b(tqText(""));
  b.drvVer[0] = '7';
  EXPECT_EQ(1, b.setFileList(tqText("zqora##.so"), tqText("")));
  // With only drvVer[0] set, the name is cut where the hashes stood, so ".so" is lost.
  EXPECT_EQ(std::vector<std::string>{"zqora7"}, entries(b.fileList));
}

TEST(BrandLists, ItemTooLongForTheNameBufferIsRefused) {
  ErrorListScope errors;
  brand b(tqText(""));
  std::string fits(507, 'a');
  // 507 bytes plus ".so" make 510, which fits, while 509 plus ".so" make 512 and are refused.
  EXPECT_EQ(1, b.setFileList(tqText(fits.c_str()), tqText(".so")));  // 510 bytes
  std::string tooLong(509, 'b');
  EXPECT_EQ(0, b.setFileList(tqText(tooLong.c_str()), tqText(".so")));  // 512 bytes
  EXPECT_EQ(BRD_LIST_ITEM_TOO_LONG, b.outcomeCode);
  // The detail holds the first 60 bytes of the refused item and "...", and the list still holds
  // only the item that fit.
  EXPECT_EQ(std::string(60, 'b') + "...", text(b.outcomeDetail));
  EXPECT_EQ(1u, b.fileList.count);
}

TEST(BrandLists, AllocationFailureAnswersZeroWithTheMemoryError) {
  // Each try either runs without a fault and must give the full list, or hits a fault and must
  // answer 0 with the memory error recorded.
  tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) {
    brand b(tqText(""));
    int result = t.run([&] { return b.setFileList(tqText("a, b, c"), tqText(".so")); });
    if (!t.faulted()) {
      EXPECT_EQ(1, result);
      EXPECT_EQ((std::vector<std::string>{"a.so", "b.so", "c.so"}), entries(b.fileList));
      return;
    }
    EXPECT_EQ(0, result);
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
  });
}

}  // namespace
