// The patch engine's rules on chunk data, and the name mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "branding/brand.h"
#include "runtime/but.h"
#include "tests/support/testsupport.h"

using namespace std::string_literals;

namespace {

using tqtest::ErrorListScope;

unsigned char* bytes(std::string& s) { return tqText(&s[0]); }

TEST(SearchReplace, ScansOneByteAtATimeOverRewrittenData) {
  std::string data = "zqzqzq";
  EXPECT_EQ(1, SearchReplace(bytes(data), 6, tqText("zqzq"), tqText("ABAB")));
  EXPECT_EQ("ABABzq", data);

  // A replacement that completes its pattern with the bytes after it is met
  // again at the next position.
  std::string grow = "aaab";
  EXPECT_EQ(1, SearchReplace(bytes(grow), 4, tqText("ab"), tqText("aa")));
  EXPECT_EQ("aaaa", grow);

  std::string other = "abc";
  EXPECT_EQ(0, SearchReplace(bytes(other), 3, tqText("abc"), tqText("ab")));
  EXPECT_EQ("abc", other);

  std::string edge = "xxabc";  // ends exactly at the end of the chunk
  SearchReplace(bytes(edge), 5, tqText("abc"), tqText("XYZ"));
  EXPECT_EQ("xxXYZ", edge);
  std::string cut = "xxabc";  // the length cuts the match
  SearchReplace(bytes(cut), 4, tqText("abc"), tqText("XYZ"));
  EXPECT_EQ("xxabc", cut);
}

TEST(BinSearchReplace, MatchesZeroBytes) {
  std::string data = "a\0b\0a\0b"s;
  EXPECT_EQ(1, BinSearchReplace(bytes(data), 7, tqText("\0b"), tqText("XY"), 2));
  EXPECT_EQ("aXY\0aXY"s, data);
}

TEST(SubstituteJWWithXX, ReplacesTheFirstMakerPrefixAnywhereIgnoringCase) {
  struct Case {
    const char* name;
    int result;
    const char* mapped;
  };
  const Case cases[] = {{"libzqicu26.so", 1, "libABicu26.so"},
                        {"ZQora26.so", 1, "ABora26.so"},
                        {"zqzq26.so", 1, "ABzq26.so"},
                        {"libodbcinst.so", 0, "libodbcinst.so"}};
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(c.result, SubstituteJWWithXX(bytes(name), tqText("AB"))) << c.name;
    EXPECT_EQ(c.mapped, name) << c.name;
  }
}

class PatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.setPrefix(tqText("AB"));
    b.drvVer[0] = '2';
    b.drvVer[1] = '6';
    b.setFileList(tqText("zqora##.so"), tqText(""));
    b.commonStart = static_cast<unsigned int>(b.fileList.count);
    b.setFileList(tqText("libzqicu##.so, zqora##.mo"), tqText(""));
  }

  std::string patch(std::string data, const char* name = "zqtil26.so") {
    EXPECT_EQ(0,
              b.UnixPatchFiles(bytes(data), static_cast<unsigned int>(data.size()), tqText(name)));
    return data;
  }

  ErrorListScope errors;
  brand b{tqText("")};
};

TEST_F(PatchTest, SharedNamesTakeTheSuffixTheOwnNameDoesNot) {
  b.setBrdSuffix(tqText("27"));
  b.suffixGiven = 1;
  EXPECT_EQ("needs libABicu27.so", patch("needs libzqicu26.so"));
  // zqora26.mo is a shared file, so its base name is rewritten with the
  // suffix before the own-name pass can see it.
  EXPECT_EQ("ABora27 ABtil26", patch("zqora26 zqtil26"));
  // Driver names are not sought in other files.
  b.removeFileList();
  b.commonStart = 0;
  EXPECT_EQ("zqora26 ABtil26", patch("zqora26 zqtil26"));
}

TEST(BrdBaseName, TakesTheLastComponentOfTheListedName) {
  struct Case {
    const char* listed;
    const char* base;
  };
  const Case cases[] = {{"libzqicu26.so", "zqicu26"},
                        {"zqora26.mo", "zqora26"},
                        {"lib64/libzqpq26.so", "zqpq26"},
                        {"lib/libzqpq26.so", "zqpq26"},
                        {"v1.2/zqora26.so", "zqora26"},  // a point in the folder
                        {"a/b/", ""},
                        {"libzq", "zq"}};
  for (const Case& c : cases) {
    unsigned char out[kNameBufSize];
    brdBaseName(out, tqText(c.listed));
    EXPECT_STREQ(c.base, tqCStr(out)) << c.listed;
  }
}

// A listed name with a folder part is sought inside files as the loader
// knows it, by its last component; so is the file's own name.
TEST_F(PatchTest, NamesListedWithAFolderAreSoughtByTheirLastComponent) {
  b.setFileList(tqText("lib64/libzqpq##.so"), tqText(""));
  b.setBrdSuffix(tqText("27"));
  b.suffixGiven = 1;
  EXPECT_EQ("needs libABpq27.so", patch("needs libzqpq26.so"));
  EXPECT_EQ("I am ABdrv26", patch("I am zqdrv26", "bin/zqdrv26.so"));
}

TEST_F(PatchTest, SearchEntries) {
  b.setSearchList(tqText("05.30, 5.300, 0X4142, 0X, 0X7a7"), tqText(""));
  EXPECT_EQ("05.30 5.300 0X B", patch("05.30 5.300 AB B"));  // no VERSION: no version rewrite
  b.setBrdVersion(tqText("06.10"));
  EXPECT_EQ("06.10 5.300", patch("05.30 5.300"));
  b.setBrdVersion(tqText("06.10.00.01"));
  EXPECT_EQ("05.30", patch("05.30"));
  // An odd digit count decodes its last digit as a high half but rewrites
  // only whole bytes: 0X7a7 rewrites "z" (0x7a) with "0".
  b.setBrdVersion(tqText("06.10"));
  EXPECT_EQ("0q", patch("zq"));
}

TEST_F(PatchTest, MalformedHexEntryFailsWith2708) {
  b.setSearchList(tqText("0X41G2"), tqText(""));
  std::string data = "AB";
  EXPECT_EQ(1, b.UnixPatchFiles(bytes(data), 2, tqText("x.so")));
  EXPECT_EQ(2708, errors.lastNumber());
}

TEST_F(PatchTest, VendorNameNeedsItsTerminatorAndIsPaddedWithZeros) {
  const unsigned char oldMsg[] = "[Kestrelyne][ODBC \0\0\0\0\0\0\0\0";
  unsigned char newMsg[32] = {0};
  std::memcpy(newMsg, "[Acme][ODBC ", 12);
  std::string data = "x[Kestrelyne][ODBC \0y[Kestrelyne][ODBC x"s;
  EXPECT_EQ(1, b.replaceVendorName(bytes(data), static_cast<unsigned int>(data.size()), oldMsg, 19,
                                   newMsg, 19));
  EXPECT_EQ("x[Acme][ODBC \0\0\0\0\0\0\0y[Kestrelyne][ODBC x"s, data);

  // A longer prefix needs as many zero bytes after the old text as it is
  // longer.
  unsigned char longMsg[40] = {0};
  std::memcpy(longMsg, "[Acme Data Systems][ODBC ", 25);
  std::string one = "[Kestrelyne][ODBC \0abcdefghi"s;
  std::string eight = "[Kestrelyne][ODBC \0\0\0\0\0\0\0\0"s;
  b.replaceVendorName(bytes(one), static_cast<unsigned int>(one.size()), oldMsg, 26, longMsg, 26);
  b.replaceVendorName(bytes(eight), static_cast<unsigned int>(eight.size()), oldMsg, 26, longMsg, 26);
  EXPECT_EQ("[Kestrelyne][ODBC \0abcdefghi"s, one);
  EXPECT_EQ("[Acme Data Systems][ODBC \0"s, eight);

  std::string shortChunk = "[Kestrelyne][ODBC "s;
  EXPECT_EQ(0, b.replaceVendorName(bytes(shortChunk), 18, oldMsg, 19, newMsg, 19));
  EXPECT_EQ("[Kestrelyne][ODBC ", shortChunk);
}

TEST_F(PatchTest, FindVendorNameArguments) {
  const unsigned char data[] = "abcabc";
  EXPECT_EQ(1, b.findVendorName(data, 6, tqText("bc"), 2));
  EXPECT_EQ(2, b.findVendorName(data + 3, 3, tqText("c"), 1));
  EXPECT_EQ(-1, b.findVendorName(data, 6, tqText("cd"), 2));
  EXPECT_EQ(-1, b.findVendorName(data, 2, tqText("abc"), 3));
  EXPECT_EQ(-1, b.findVendorName(nullptr, 6, tqText("a"), 1));
  EXPECT_EQ(-1, b.findVendorName(data, 0, tqText("a"), 1));
  EXPECT_EQ(-1, b.findVendorName(data, 6, tqText("a"), 0));
}

}  // namespace

namespace {

// The places where the maker's message prefix still ends a text, found in a
// copy fed in pieces of every size: the pieces never change the answer.
TEST(BrdPrefixWatch, FindsThePrefixEndingATextWhateverThePieces) {
  const std::string old = "[Kestrelyne][ODBC ";
  struct Case {
    const char* what;
    std::string bytes;
    unsigned long places;
    unsigned long fewestZeros;
  };
  const Case cases[] = {
      {"none", "no prefix here\0\0"s, 0, 0},
      {"followed by text: not a text of its own", old + "Tiller64 driver]\0"s, 0, 0},
      {"one zero", "x\0"s + old + "\0y"s, 1, 1},
      {"zeros to the end of the file", old + "\0\0\0"s, 1, 3},
      {"at the very end, without a zero", "x" + old, 0, 0},
      {"after a false start", "[Kestrelyne][Kestrelyne][ODBC \0\0"s, 1, 2},
      {"two, the tighter counts", old + "\0\0\0\0\1"s + old + "\0\0\1"s, 2, 2},
      {"the new prefix is no place", "[Acme][ODBC \0\0\0\0\0\0\0"s, 0, 0},
  };
  for (const Case& c : cases) {
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      BrdPrefixWatch watch;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        size_t n = std::min(piece, c.bytes.size() - at);
        watch.feed(tqText(c.bytes.data()) + at, n);
      }
      watch.finish();
      EXPECT_EQ(c.places, watch.places()) << c.what << ", pieces of " << piece;
      if (c.places != 0) {
        EXPECT_EQ(c.fewestZeros, watch.fewestZeros()) << c.what;
      }
    }
  }
}

}  // namespace
