// The checks before anything is written, and what their refusals name.
#include <gtest/gtest.h>

#include <string>

#include "branding/brand.h"
#include "runtime/but.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ErrorListScope;

// The longest path the run may write for a listed name is counted in the
// longest alternate location (25 bytes), with ".new" after the copy or the
// temporary file's 18-byte name in its folder, whichever is longer; a path
// may have 1023 bytes.  The refusal names the file and gives that count.
TEST(CheckListedNames, PathsAreCountedAsTheRunWritesThem) {
  struct Case {
    unsigned long dirLength;  // with its final "/"
    std::string name;
    int outcome;
    const char* count;  // the refusal's count
  };
  const std::string longName(100, 'n');    // 100 + ".new" outgrows the temporary name
  const std::string inFolder = "f/zq.so";  // the temporary name outgrows the copy's
  const Case cases[] = {
      {1023 - 25 - 104, longName, BRD_OK, ""},
      {1024 - 25 - 104, longName, BRD_PATH_TOO_LONG, "1024"},
      {1025 - 25 - 104, longName, BRD_PATH_TOO_LONG, "1025"},
      {1023 - 25 - 20, inFolder, BRD_OK, ""},
      {1024 - 25 - 20, inFolder, BRD_PATH_TOO_LONG, "1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dirLength) + " " + c.name);
    ErrorListScope errors;
    brand b(tqText(""));
    std::string dir(c.dirLength - 1, 'd');
    ASSERT_EQ(1, b.setDriverDir(tqText(dir.c_str())));
    ASSERT_EQ(1, b.setFileList(tqText(c.name.c_str()), tqText("")));
    EXPECT_EQ(c.outcome == BRD_OK ? 1 : 0, b.checkListedNames());
    EXPECT_EQ(c.outcome, b.outcomeCode);
    if (c.outcome == BRD_OK) continue;
    EXPECT_EQ(c.name, tqCStr(b.outcomeDetail));
    EXPECT_STREQ(c.count, tqCStr(b.outcomeDetail2));
  }
}

// Each refusal of NEWPREFIX names it as typed; the one of its length counts
// its characters, which are ASCII there.
TEST(CheckBeforeCopy, PrefixRefusalsNameThePrefix) {
  struct Case {
    const char* prefix;
    int outcome;
    const char* count;
  };
  const Case cases[] = {{"Tq", BRD_PREFIX_RESERVED, "2"},
                        {"ABC", BRD_PREFIX_LENGTH, "3"},
                        {"", BRD_PREFIX_LENGTH, "0"},
                        {"A ", BRD_PREFIX_CHARACTERS, "2"},
                        {"\xc3\xa9", BRD_PREFIX_CHARACTERS, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    ErrorListScope errors;
    brand b(tqText("/tmp"));
    ASSERT_EQ(1, b.setPrefix(tqText(c.prefix)));
    EXPECT_EQ(0, b.checkBeforeCopy());
    EXPECT_EQ(c.outcome, b.outcomeCode);
    EXPECT_STREQ(c.prefix, tqCStr(b.outcomeDetail));
    EXPECT_STREQ(c.count, tqCStr(b.outcomeDetail2));
  }
}

}  // namespace
