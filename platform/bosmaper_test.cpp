/*
 * Checks bosMapError's errno table and its 30041 fallback with appended system text,
 * bosMapErrorW's conversion of UTF-16 names, and bosFormatMessage. Each mapping test keeps a
 * ParamTexts in scope and a fresh ErrorListScope per case. The expected texts are a three-slot
 * template in which an unfilled slot keeps its marker. A mapped error with a name fills the first
 * slot; the fallback puts the code in the second slot and may append the system text after the
 * template.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/bos.h"
#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/testsupport.h"

namespace {

using bostest::ParamTexts;

struct MapRow {
  int err;
  unsigned short number;
  bool nameRides;
};

// One row per errno: the error recorded and whether the file name becomes
// its parameter.
const MapRow kTable[] = {
    {EPERM, 1519, true},   {ENOENT, 1509, true},  {EBADF, 1507, false},  {EAGAIN, 1512, false},
    {ENOMEM, 1503, false}, {EACCES, 1508, true},  {EEXIST, 1520, true},  {EMFILE, 30045, false},
    {ENOSPC, 30054, true}, {EFBIG, 30047, true},  {EROFS, 30049, true},  {EDEADLK, 1521, true},
    {ENOLCK, 1514, false}, {ENFILE, 1511, false}, {ETXTBSY, 1518, true},
};

// Each errno gets its own list, so exactly one record must result. "/d/f" should fill the first
// slot only for rows marked nameRides.
TEST(BosMapError, EveryMappedErrnoRecordsItsNumber) {
  ParamTexts texts;
  for (const MapRow& row : kTable) {
    SCOPED_TRACE(row.err);
    tqtest::ErrorListScope errors;
    EXPECT_EQ(0, bosMapError(row.err, tqText("/d/f")));
    EXPECT_EQ(row.number, errors.lastNumber());
    EXPECT_EQ(row.nameRides ? "{/d/f}{%d1}{%s2}" : "{%s1}{%d1}{%s2}", errors.lastText());
    EXPECT_EQ(1u, errors.list()->errorCount);
  }
}

// A full disk names the file when one is known, and still says what
// happened when none is.
TEST(BosMapError, FullDiskWithoutANameRecords1506) {
  ParamTexts texts;
  tqtest::ErrorListScope errors;
  // Without a name, ENOSPC records the plain disk-full number 1506 and leaves the name slot as its
  // marker.
  EXPECT_EQ(0, bosMapError(ENOSPC, nullptr));
  EXPECT_EQ(1506, errors.lastNumber());
  EXPECT_EQ("{%s1}{%d1}{%s2}", errors.lastText());
}

std::string sysText(int err) { return strerror(err); }

// No catalog is open, so the built-in "%s: %s" joins the system text and the name. Without a name
// the system text alone is appended, and EIO without a name appends nothing.
TEST(BosMapError, OtherErrorsRecord30041WithNumberAndSystemText) {
  ParamTexts texts;
  struct Row {
    int err;
    const char* name;
    std::string appended;
  } rows[] = {
      // No catalog text for the format: the built-in "%s: %s" stands in.
      {EINVAL, "/d/f", sysText(EINVAL) + ": /d/f"},
      {EINVAL, nullptr, sysText(EINVAL)},
      {EIO, "/d/f", sysText(EIO) + ": /d/f"},
      {EIO, nullptr, ""},  // EIO without a name appends nothing
      {ENAMETOOLONG, "n", sysText(ENAMETOOLONG) + ": n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    tqtest::ErrorListScope errors;
    bosMapError(row.err, row.name == nullptr ? nullptr : tqText(row.name));
    EXPECT_EQ(30041, errors.lastNumber());
    EXPECT_EQ("{%s1}{" + std::to_string(row.err) + "}{%s2}" + row.appended, errors.lastText());
  }
}

TEST(BosMapError, Utf16NameIsConvertedOrRefused) {
  ParamTexts texts;
  tqtest::ErrorListScope errors;
  // A name inside ISO-8859-1 converts and fills the record's name slot.
  auto name = tqtest::u16("/d/caf\xc3\xa9");
  EXPECT_EQ(0, bosMapErrorW(ENOENT, name.data()));
  EXPECT_EQ(1509, errors.lastNumber());
  EXPECT_EQ("{/d/caf\xc3\xa9}{%d1}{%s2}", errors.lastText());

  // Outside ISO-8859-1: nothing is recorded.
  auto wide = tqtest::u16("/d/\xe2\x82\xac");
  // A refused name returns 1 and records nothing, so the count stays at 1.
  EXPECT_EQ(1, bosMapErrorW(ENOENT, wide.data()));
  EXPECT_EQ(1u, errors.list()->errorCount);
  // Longer than a path buffer: refused, not cut.
  std::vector<unsigned short> longName(kPathBufSize, 'a');
  longName.back() = 0;
  EXPECT_EQ(0, bosMapErrorW(ENOENT, longName.data()));  // 1023 units fit
  longName[kPathBufSize - 1] = 'a';
  longName.push_back(0);
  // kPathBufSize units plus the terminator do not fit, so 1 is returned. The count stays at the 2
  // left by the previous call.
  EXPECT_EQ(1, bosMapErrorW(ENOENT, longName.data()));
  EXPECT_EQ(2u, errors.list()->errorCount);
}

TEST(BosFormatMessage, SubstitutesOnlyPercentS) {
  const unsigned char* args[] = {tqText("A"), tqText("B")};
  struct Row {
    const char* format;
    unsigned int argCount;
    const char* expected;
  } rows[] = {
      {"%s: %s", 2, "A: B"},
      {"100%% %s", 2, "100% A"},
      {"%d %n %x %s", 2, "%d %n %x A"},  // other sequences are plain text
      {"%s %s %s", 2, "A B "},           // missing arguments are empty
      {"%s and %s", 1, "A and "},
      {"end %", 2, "end %"},
      {"", 2, ""},
  };
  for (const Row& row : rows) {
    unsigned char out[64];
    unsigned long n = bosFormatMessage(out, sizeof out, tqText(row.format), args, row.argCount);
    EXPECT_STREQ(row.expected, tqCStr(out)) << row.format;
    EXPECT_EQ(std::strlen(row.expected), n);
  }
}

TEST(BosFormatMessage, CutsAtSizeMinusOne) {
  const unsigned char* args[] = {tqText("abcdef")};
  unsigned char out[8];
  std::memset(out, 'X', sizeof out);
  // Size 5 leaves four bytes plus the terminator, giving "<abc" with out[4] = 0. out[5] keeps its
  // 'X'.
  EXPECT_EQ(4u, bosFormatMessage(out, 5, tqText("<%s>"), args, 1));
  EXPECT_STREQ("<abc", tqCStr(out));
  EXPECT_EQ('X', out[5]);
  EXPECT_EQ(0u, bosFormatMessage(out, 1, tqText("x"), args, 1));
  EXPECT_EQ('\0', out[0]);
  out[0] = 'Q';
  // Size 0 returns before anything is written, not even a terminator.
  EXPECT_EQ(0u, bosFormatMessage(out, 0, tqText("x"), args, 1));
  EXPECT_EQ('Q', out[0]);
}

}  // namespace
