// The copy engine: chunk boundaries and the 512-byte carry, the copy's
// metadata, and that every failure leaves the driver directory as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <atomic>
#include <string>
#include <vector>

#include "branding/brand.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqmsgnum.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::readFile;
using tqtest::TempDir;

// Names in DIR that the copy engine could have left behind.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(".zqbrd", 0) == 0) out.push_back(name);
  }
  closedir(d);
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.silentInstall = 1;
    b.setPrefix(tqText("AB"));
    b.drvVer[0] = '2';
    b.drvVer[1] = '6';
    b.setDriverDir(tqText(tmp.path().c_str()));
    b.setFileList(tqText("zqora26.so"), tqText(""));
    b.commonStart = static_cast<unsigned int>(b.fileList.count);
    b.setFileList(tqText("libzqicu26.so, libodbcinst.so"), tqText(""));
  }
  void TearDown() override {
    bosSysReset();
  }

  std::string path(const std::string& name) const { return tmp.file(name); }

  TempDir tmp;
  ErrorListScope errors;
  brand b{tqText("")};
};

// A name placed at offsets computed from the chunk size and the carry: the
// rewritten file must equal the whole-file rewrite, byte for byte and of the
// same length.
TEST_F(CopyTest, NamesAcrossChunkBoundariesAreRewritten) {
  const std::string name = "zqicu26";  // base name of the shared file
  const size_t chunk = kChunkSize, carry = kCarrySize, second = chunk + (chunk - carry);
  struct Case {
    const char* what;
    size_t size;
    size_t at;
  };
  const Case cases[] = {
      {"ends at the first chunk's end", chunk, chunk - name.size()},
      {"straddles the first chunk by one byte", chunk + 100, chunk - name.size() + 1},
      {"starts inside the carry", chunk + 1000, chunk - carry + 3},
      {"straddles the second chunk", second + 10, second - 3},
      {"ends at end of file", 40000, 40000 - name.size()},
      {"file shorter than the carry", 300, 100},
      {"file of exactly one chunk", chunk, 5},
      {"empty file", 0, 0},
  };
  for (const Case& c : cases) {
    std::string data(c.size, 'x');
    for (size_t i = 0; i < data.size(); i += 97) data[i] = static_cast<char>('a' + i % 26);
    if (c.size >= name.size()) data.replace(c.at, name.size(), name);
    tmp.write("zqora26.so", data);
    ASSERT_EQ(0, b.UnixCopyFiles()) << c.what;
    std::string out = readFile(path("ABora26.so"));
    EXPECT_EQ(data.size(), out.size()) << c.what;
    EXPECT_EQ(replaceAll(data, name, "ABicu26"), out) << c.what;
  }
}

TEST_F(CopyTest, TargetGetsTheSourcesModeAndTimesAndManagerFilesGetNew) {
  tmp.write("zqora26.so", "zqicu26");
  tmp.write("libodbcinst.so", "m");
  chmod(path("zqora26.so").c_str(), 0640);
  ASSERT_EQ(0, b.UnixCopyFiles());
  struct stat st;
  ASSERT_EQ(0, stat(path("ABora26.so").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ("m", readFile(path("libodbcinst.so.new")));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

// A name holding a driver-manager word, in whatever case, keeps its name
// and gets a ".new" copy; the words are sought in the file name only.
TEST_F(CopyTest, DriverManagerWordsInAnyCaseGiveANewCopy) {
  struct Case {
    const char* listed;
    bool manager;
  };
  const Case cases[] = {
      {"libodbcinst.so", true}, {"LibODBCInst.so", true}, {"ODBC.SO", true},
      {"zqBIND26.so", true},    {"OdbcAdmin", true},      {"libODBC", true},
      {"zqora26.so", false},    {"odbcso.so", false},     {"libodbXc.so", false},
  };
  for (const Case& c : cases) {
    brand::CopyTarget target;
    ASSERT_EQ(BRD_OK, b.deriveTarget(tqText(c.listed), 0, target)) << c.listed;
    EXPECT_EQ(c.manager, target.renameToSource) << c.listed;
    std::string to = tqCStr(target.target);
    EXPECT_EQ(c.manager, to.size() > 4 && to.compare(to.size() - 4, 4, ".new") == 0) << to;
  }
}

// The paths are joined with a bound where they are written: a driver
// directory too long for the listed names is the path-too-long outcome,
// naming the file, even for a caller that did not check the names first.
TEST_F(CopyTest, PathThatDoesNotFitIsRefusedWhereItIsJoined) {
  tmp.write("zqora26.so", "zqicu26");
  b.setDriverDir(tqText((tmp.path() + "/" + std::string(1000, 'd')).c_str()));
  ASSERT_EQ(0, b.areFilesThere());
  EXPECT_EQ(BRD_PATH_TOO_LONG, b.outcomeCode);
  EXPECT_STREQ("zqora26.so", tqCStr(b.outcomeDetail));

  b.outcomeCode = BRD_OK;
  b.outcomeDetail[0] = '\0';
  ASSERT_EQ(1, b.UnixCopyFiles());
  EXPECT_EQ(BRD_PATH_TOO_LONG, b.outcomeCode);
  EXPECT_STREQ("zqora26.so", tqCStr(b.outcomeDetail));
  EXPECT_EQ("zqicu26", readFile(path("zqora26.so")));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

// Every way a copy can fail: the run answers 1 with outcome 2, every source
// keeps its bytes, no temporary file remains, and an earlier target that
// was complete stays complete.
TEST_F(CopyTest, FailuresLeaveTheDirectoryAsItWas) {
  TQ_NEED_FAULT_SEAMS();
  struct Case {
    const char* what;
    TqSysCall call;
    unsigned long nth;
    int err;
  };
  const Case cases[] = {
      {"status", TQ_SYS_FSTAT, 1, EIO},      {"read", TQ_SYS_READ, 1, EIO},
      {"second read", TQ_SYS_READ, 2, EIO},  {"write", TQ_SYS_WRITE, 1, EIO},
      {"times", TQ_SYS_FUTIMENS, 1, EPERM},  {"move", TQ_SYS_RENAME, 1, EACCES},
      {"create", TQ_SYS_OPEN, 2, EACCES},    {"second file's move", TQ_SYS_RENAME, 2, EIO},
      {"mode", TQ_SYS_FCHMOD, 1, EPERM},     {"unopenable source", TQ_SYS_OPEN, 1, EACCES},
  };
  for (int replace = 0; replace < 2; ++replace) {
    for (const Case& c : cases) {
      TempDir dir;
      b.setDriverDir(tqText(dir.path().c_str()));
      b.replaceInstall = replace;
      b.outcomeCode = 0;
      std::string big(70000, 'q');
      big += "zqicu26";
      dir.write("zqora26.so", big);
      dir.write("libzqicu26.so", "libzqicu26");
      dir.write("libodbcinst.so", "manager");
      // The faults are counted from the copy itself, after the checks.
      ASSERT_EQ(BRD_OK, b.lockDriverDir());
      ASSERT_EQ(BRD_OK, b.checkCopySet());
      bosSysFailNth(c.call, c.nth, c.err, false);
      EXPECT_EQ(1, b.UnixCopyFiles()) << c.what << " replace=" << replace;
      bosSysReset();
      EXPECT_EQ(BRD_COPY_FAILED, b.outcomeCode) << c.what;
      // Each file is there with its original bytes or as a complete branded
      // copy (in replace mode a source goes only once its copy is in place).
      struct Pair {
        const char* source;
        std::string original;
        const char* target;
        std::string branded;
      };
      const Pair pairs[] = {
          {"zqora26.so", big, "ABora26.so", std::string(70000, 'q') + "ABicu26"},
          {"libzqicu26.so", "libzqicu26", "libABicu26.so", "libABicu26"},
          {"libodbcinst.so", "manager", "libodbcinst.so.new", "manager"},
      };
      for (const Pair& p : pairs) {
        bool haveSource = false, haveTarget = false;
        std::string source = readFile(dir.file(p.source), &haveSource);
        std::string target = readFile(dir.file(p.target), &haveTarget);
        EXPECT_TRUE(haveSource || haveTarget) << c.what << " " << p.source;
        if (haveSource) {
          EXPECT_EQ(p.original, source) << c.what << " replace=" << replace << " " << p.source;
        }
        if (haveTarget) {
          EXPECT_EQ(p.branded, target) << c.what << " " << p.target;
        }
      }
      EXPECT_TRUE(leftovers(dir.path()).empty()) << c.what;
    }
  }
}

// A copy whose write fails for want of room is tried once more, alone,
// once the copies before it are in place: a room shortage that passes
// costs nothing, one that stays fails the copy.
TEST_F(CopyTest, ACopyThatFailsForRoomIsTriedOnceMore) {
  TQ_NEED_FAULT_SEAMS();
  for (int err : {ENOSPC, EDQUOT, EFBIG}) {
    for (bool persistent : {false, true}) {
      SCOPED_TRACE(std::string(strerror(err)) + (persistent ? ", for good" : ", once"));
      TempDir dir;
      b.setDriverDir(tqText(dir.path().c_str()));
      b.outcomeCode = 0;
      dir.write("zqora26.so", "zqora26 needs libzqicu26.so");
      ASSERT_EQ(BRD_OK, b.lockDriverDir());
      ASSERT_EQ(BRD_OK, b.checkCopySet());
      bosSysFailNth(TQ_SYS_WRITE, 1, err, persistent);
      int result = b.UnixCopyFiles();
      bosSysReset();
      EXPECT_EQ(persistent ? 1 : 0, result);
      EXPECT_EQ(!persistent, tqtest::fileExists(dir.file("ABora26.so")));
      if (!persistent) {
        EXPECT_EQ("ABora26 needs libABicu26.so", readFile(dir.file("ABora26.so")));
      }
      EXPECT_TRUE(leftovers(dir.path()).empty());
    }
  }
}

// A source that is there but does not open is reported with its own
// reason: the places where it was then sought and is not leave nothing that
// would take the reason's place.
TEST_F(CopyTest, UnopenableSourceKeepsItsOwnReason) {
  TQ_NEED_FAULT_SEAMS();
  tmp.write("zqora26.so", "zqora26");
  // The directory's open and the set check's come first.
  ASSERT_EQ(BRD_OK, b.lockDriverDir());
  ASSERT_EQ(BRD_OK, b.checkCopySet());
  bosSysFailNth(TQ_SYS_OPEN, 1, EACCES, false);
  EXPECT_EQ(1, b.UnixCopyFiles());
  EXPECT_EQ(BRD_COPY_FAILED, b.outcomeCode);
  EXPECT_EQ(BOS_ERR_ACCESS, errors.lastNumber());
  std::string detail = tqCStr(b.outcomeDetail);
  EXPECT_EQ(0u, detail.find("zqora26.so: ")) << detail;
}

// The copy takes the file the set check found, where it found it: one gone
// from everywhere since is skipped, as one absent at the check is; one moved
// to another place fails the copy, naming the place checked; one that came
// since was never checked and is left alone.
TEST_F(CopyTest, TheCopyTakesOnlyWhatTheCheckFound) {
  struct Case {
    const char* what;
    const char* checked;  // where zqora26.so lies at the check ("": nowhere)
    const char* copied;   // where it lies when its copy begins
    int result;
  };
  const Case cases[] = {
      {"gone since the check", "zqora26.so", "", 0},
      {"moved to lib/ since", "zqora26.so", "lib/zqora26.so", 1},
      {"came since the check", "", "zqora26.so", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    b.setDriverDir(tqText(dir.path().c_str()));
    b.outcomeCode = BRD_OK;
    dir.write("lib/libzqicu26.so", "libzqicu26");
    if (c.checked[0] != '\0') dir.write(c.checked, "zqora26");
    ASSERT_EQ(BRD_OK, b.lockDriverDir());
    ASSERT_EQ(BRD_OK, b.checkCopySet());
    if (c.checked[0] != '\0') {
      ASSERT_EQ(0, unlink(dir.file(c.checked).c_str()));
    }
    if (c.copied[0] != '\0') dir.write(c.copied, "zqora26");
    EXPECT_EQ(c.result, b.UnixCopyFiles());
    if (c.result != 0) {
      EXPECT_EQ(BRD_COPY_FAILED, b.outcomeCode);
      EXPECT_EQ(BOS_ERR_NOT_FOUND, errors.lastNumber());
    }
    EXPECT_FALSE(tqtest::fileExists(dir.file("ABora26.so")));
    EXPECT_FALSE(tqtest::fileExists(dir.file("lib/ABora26.so")));
    if (c.copied[0] != '\0') {
      EXPECT_EQ("zqora26", readFile(dir.file(c.copied)));
    }
    // The files listed after it are branded when the run goes on.
    EXPECT_EQ(c.result == 0, tqtest::fileExists(dir.file("lib/libABicu26.so")));
  }
}

TEST_F(CopyTest, SameNameInReplaceModeKeepsTheSourceOnFailure) {
  TQ_NEED_FAULT_SEAMS();
  b.setPrefix(tqText("zq"));  // names do not change: the copy takes the source's place
  b.replaceInstall = 1;
  tmp.write("zqora26.so", "zqora26 zqicu26");
  bosSysFailNth(TQ_SYS_WRITE, 1, EIO, false);
  EXPECT_EQ(1, b.UnixCopyFiles());
  bosSysReset();
  EXPECT_EQ("zqora26 zqicu26", readFile(path("zqora26.so")));
  EXPECT_TRUE(leftovers(tmp.path()).empty());
  ASSERT_EQ(0, b.UnixCopyFiles());
  EXPECT_EQ("zqora26 zqicu26", readFile(path("zqora26.so")));  // prefix zq rewrites to itself
}

TEST_F(CopyTest, ShortReadsGiveTheSameCopy) {
  TQ_NEED_FAULT_SEAMS();
  std::string data(100000, 'y');
  data.replace(33275, 7, "zqicu26");
  tmp.write("zqora26.so", data);
  ASSERT_EQ(0, b.UnixCopyFiles());
  std::string whole = readFile(path("ABora26.so"));
  for (unsigned long n = 1; n <= 4; ++n) {
    bosSysShortTransfer(TQ_SYS_READ, n, 1000);
    ASSERT_EQ(0, b.UnixCopyFiles()) << n;
    bosSysReset();
    EXPECT_EQ(whole, readFile(path("ABora26.so"))) << n;
  }
}

// Another process writes to a source while its copy is being read: cut
// short, grown, or overwritten in place.  The copy fails with outcome 2
// naming the file and why, its temporary file goes, and the source keeps
// what the other process made of it -- in replace mode too.  Without the
// check a cut source gave a copy cut short, reported done.
struct ChangeAtFirstRead {
  static std::string path;
  static ino_t inode;
  static std::atomic<bool> changed;
  static void (*change)(const std::string& path);
  static ssize_t (*realRead)(int, void*, size_t);

  static ssize_t read(int fd, void* buf, size_t len) {
    ssize_t n = realRead(fd, buf, len);
    struct stat st;
    if (n > 0 && ::fstat(fd, &st) == 0 && st.st_ino == inode && !changed.exchange(true)) {
      change(path);
    }
    return n;
  }
};
std::string ChangeAtFirstRead::path;
ino_t ChangeAtFirstRead::inode = 0;
std::atomic<bool> ChangeAtFirstRead::changed{false};
void (*ChangeAtFirstRead::change)(const std::string&) = nullptr;
ssize_t (*ChangeAtFirstRead::realRead)(int, void*, size_t) = nullptr;

TEST_F(CopyTest, SourceChangedWhileReadFailsItsCopyAndIsKept) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"cut short", [](const std::string& p) { ASSERT_EQ(0, ::truncate(p.c_str(), 1000)); }},
      {"grown",
       [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "ab");
         ASSERT_NE(nullptr, f);
         std::fputs("appended meanwhile", f);
         std::fclose(f);
       }},
      {"overwritten in place",
       [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "r+b");
         ASSERT_NE(nullptr, f);
         std::fseek(f, 400000, SEEK_SET);
         std::fputs("zqicu26", f);
         std::fclose(f);
       }},
  };
  for (int replace = 0; replace < 2; ++replace) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replace ? ", replace mode" : ""));
      b.replaceInstall = replace;
      std::string data(500000, 'y');
      data.replace(300000, 7, "zqicu26");
      std::string source = tmp.write("zqora26.so", data);
      // An old modification time, so that a change now is seen whatever
      // the clock's grain.
      struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, source.c_str(), old, 0));
      struct stat st;
      ASSERT_EQ(0, ::stat(source.c_str(), &st));
      ChangeAtFirstRead::path = source;
      ChangeAtFirstRead::inode = st.st_ino;
      ChangeAtFirstRead::changed = false;
      ChangeAtFirstRead::change = c.change;
      ChangeAtFirstRead::realRead = bosSysTable().read;
      bosSysTable().read = ChangeAtFirstRead::read;
      errors.list()->clearAllErrors();
      int rc = b.UnixCopyFiles();
      bosSysReset();
      ASSERT_TRUE(ChangeAtFirstRead::changed);
      EXPECT_EQ(1, rc);
      EXPECT_EQ(BRD_COPY_FAILED, b.outcomeCode);
      EXPECT_EQ(BOS_ERR_CHANGED_WHILE_READ, errors.lastNumber());
      std::string detail = tqCStr(b.outcomeDetail);
      EXPECT_EQ(0u, detail.find("zqora26.so: ")) << detail;
      bool haveSource = false, haveTarget = false;
      std::string kept = readFile(source, &haveSource);
      readFile(path("ABora26.so"), &haveTarget);
      EXPECT_TRUE(haveSource);
      EXPECT_NE(data, kept);  // as the other process left it
      EXPECT_FALSE(haveTarget);
      EXPECT_TRUE(leftovers(tmp.path()).empty());
    }
  }
}

}  // namespace
