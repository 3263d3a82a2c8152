// Reading, writing, removing, renaming and examining files.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/bos.h"
#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

using bostest::NameBuf;
using bostest::ParamTexts;
using bostest::TraceScope;
using tqtest::ErrorListScope;
using tqtest::TempDir;

// BOS_OPEN_CREATE opens read-write without truncating, so content written by dir.write stays.
int openRw(const std::string& path) {
  NameBuf name(path);
  int fd = 0;
  EXPECT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_CREATE, &fd));
  return fd;
}

// The first read takes 3 bytes from offset 4 ("456") and leaves the position at 7. Offset -1 then
// reads from there, and n becomes 3, not the 16 the buffer could hold.
TEST(BosFileRead, ReadsAtOffsetsAndNeverCountsMoreThanAsked) {
  TQ_NEED_FAULT_SEAMS();
  bostest::SeamScope seam;
  TempDir dir;
  int fd = openRw(dir.write("f", "0123456789"));
  char buf[16] = {};
  unsigned long n = 99;
  EXPECT_EQ(0, bosFileRead(fd, 4, buf, 3, &n));
  EXPECT_EQ(3u, n);
  EXPECT_EQ("456", std::string(buf, n));
  EXPECT_EQ(0, bosFileRead(fd, -1, buf, sizeof buf, &n));  // from where it stands
  EXPECT_EQ("789", std::string(buf, n));

  // A short read is followed up until the buffer is full.
  bosSysShortTransfer(TQ_SYS_READ, 1, 2);
  EXPECT_EQ(0, bosFileRead(fd, 0, buf, 5, &n));
  EXPECT_EQ("01234", std::string(buf, n));

  // Failures count 0 bytes and record nothing.
  ErrorListScope errors;
  bosSysFailNth(TQ_SYS_READ, 1, EIO, false);
  EXPECT_EQ(0, bosFileRead(fd, 0, buf, 5, &n));
  EXPECT_EQ(0u, n);
  // -1 alone means "current position". Other negative offsets fail, counting 0 bytes.
  EXPECT_EQ(0, bosFileRead(fd, -7, buf, 5, &n));  // position refused
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, bosFileRead(-1, 0, buf, 5, &n));
  EXPECT_EQ(0u, n);
  // None of the three failures above added an error to the list.
  EXPECT_EQ(0u, errors.list()->errorCount);
  bosFileClose(fd);
}

TEST(BosFileWrite, ShortAndFailedWritesAreReported) {
  TQ_NEED_FAULT_SEAMS();
  bostest::SeamScope seam;
  ParamTexts texts;
  TempDir dir;
  int fd = openRw(dir.file("w"));
  struct Case {
    const char* what;
    size_t shortBytes;     // first write capped at this (or not capped: SIZE_MAX)
    int laterErr;          // errno of the next write (0: none)
    int rc;
    unsigned short number;
    std::string text;
  } cases[] = {
      {"all", SIZE_MAX, 0, 0, 0, ""},
      {"short then rest", 2, 0, 0, 0, ""},  // a short write is continued
      {"nothing written", 0, 0, 1, 1506, "{%s1}{%d1}{%s2}"},
      {"part then full", 2, ENOSPC, 1, 30041, "{%s1}{616}{%s2}"},
      {"full at once", SIZE_MAX, ENOSPC, 1, 1506, "{%s1}{%d1}{%s2}"},
      {"too large", SIZE_MAX, EFBIG, 1, 30047, "{%s1}{%d1}{%s2}"},
      {"other error", SIZE_MAX, EDQUOT, 1, 30041, "{%s1}{" + std::to_string(EDQUOT) + "}{%s2}" +
                                                      strerror(EDQUOT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorListScope errors;
    // Clears the seams the previous case armed, so each case starts from an unhindered write.
    bosSysReset();
    if (c.shortBytes != SIZE_MAX) bosSysShortTransfer(TQ_SYS_WRITE, 1, c.shortBytes);
    // The failure lands on the write after the capped one when the first is capped, else on the
    // first write itself.
    if (c.laterErr != 0) bosSysFailNth(TQ_SYS_WRITE, c.shortBytes == SIZE_MAX ? 1 : 2, c.laterErr, true);
    EXPECT_EQ(c.rc, bosFileWrite(fd, 0, "abcdef", 6));
    EXPECT_EQ(c.number, errors.lastNumber());
    if (c.number != 0) {
      EXPECT_EQ(c.text, errors.lastText());
    }
  }
  bosFileClose(fd);
}

// The same two outcomes from the system itself: a file size limit lets the
// first bytes through and then refuses (SIGXFSZ ignored, so write answers
// EFBIG), and a limit already reached refuses the first byte (the file is
// too large).
TEST(BosFileWrite, FileSizeLimitGivesPartialThenRefusal) {
  // Runs in a forked child, because the file-size limit and the ignored SIGXFSZ would otherwise
  // stay on the test process.
  TempDir dir;
  std::string path = dir.file("limited");
  pid_t pid = fork();
  if (pid == 0) {
    ErrorListScope errors;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4, 4};
    // Each _exit code names the step that failed, so the parent can tell which expectation broke.
    // _exit skips the exit-time work the child inherited.
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    NameBuf name(path);
    int fd = 0;
    if (bosFileOpen(name.bytes, BOS_OPEN_CREATE, &fd) != 0) _exit(11);
    // Six bytes against a 4-byte limit: 4 go through, then the next write refuses.
    if (bosFileWrite(fd, 0, "abcdef", 6) != 1 || errors.lastNumber() != 30041) _exit(12);
    // Writing at offset 4 starts at the limit, so not even the first byte is taken.
    if (bosFileWrite(fd, 4, "gh", 2) != 1 || errors.lastNumber() != 30047) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The 4 bytes that passed remain in the file.
  EXPECT_EQ("abcd", tqtest::readFile(path));
}

TEST(BosFileDelete, MissingCountsAsDeleted) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir dir;
  std::string f = dir.write("f", "x");
  EXPECT_EQ(0, bosFileDelete(tqText(f)));
  EXPECT_FALSE(tqtest::fileExists(f));
  // The second delete hits ENOENT, which bosFileDelete answers as success without recording an
  // error.
  EXPECT_EQ(0, bosFileDelete(tqText(f)));
  EXPECT_EQ(0u, errors.list()->errorCount);
  // A directory cannot be unlinked.
  EXPECT_EQ(1, bosFileDelete(tqText(dir.path())));
  EXPECT_EQ(1502, errors.lastNumber());
  EXPECT_EQ("{" + dir.path() + "}{%d1}{%s2}", errors.lastText());
}

// b did not exist, so the link succeeds and a is removed. c does exist, so linking b onto it
// fails, and both files keep their contents.
TEST(BosRename, MovesButNeverReplaces) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir dir;
  std::string a = dir.write("a", "A"), b = dir.file("b"), c = dir.write("c", "C");
  EXPECT_EQ(0, bosrname(tqText(a), tqText(b)));
  EXPECT_FALSE(tqtest::fileExists(a));
  EXPECT_EQ("A", tqtest::readFile(b));

  EXPECT_EQ(1, bosrname(tqText(b), tqText(c)));
  EXPECT_EQ(30042, errors.lastNumber());
  EXPECT_EQ("{" + b + "}{%d1}{" + c + "}", errors.lastText());
  EXPECT_EQ("A", tqtest::readFile(b));
  EXPECT_EQ("C", tqtest::readFile(c));
}

// The link to b is made, and then removing a is refused. The error recorded is the delete one, not
// the rename one.
TEST(BosRename, SourceThatCannotBeRemovedIsReported) {
  TQ_NEED_FAULT_SEAMS();
  bostest::SeamScope seam;
  ErrorListScope errors;
  TempDir dir;
  std::string a = dir.write("a", "A"), b = dir.file("b");
  bosSysFailNth(TQ_SYS_UNLINK, 1, EACCES, false);
  EXPECT_EQ(1, bosrname(tqText(a), tqText(b)));
  EXPECT_EQ(1502, errors.lastNumber());
}

TEST(BosFileAttr, KindsOfNames) {
  TempDir dir;
  std::string f = dir.write("f", "x");
  std::string ro = dir.write("ro", "x");
  // bosfattr looks at mode bits rather than trying access, so 0444 reads as read-only even for
  // root.
  chmod(ro.c_str(), 0444);
  mkfifo(dir.file("fifo").c_str(), 0600);
  // The codes follow the branches of bosfattr. A writable regular file is 1, and a read-only one
  // adds a bit, giving 5. A directory is 2, ENOENT 8, any other stat failure 16, and a non-regular
  // file such as the FIFO 32.
  EXPECT_EQ(2, bosfattr(tqText("..")));
  if (kBosSysFaultSeam) {
    tqtest::CwdScope cwd(dir.path());  // ".." is answered without a look
    bostest::SeamScope seam;
    EXPECT_EQ(2, bosfattr(tqText("..")));
    // ".." is matched by name before any stat, so no system call is counted.
    EXPECT_EQ(0u, bosSysCallCount(TQ_SYS_ANY));
  }
  EXPECT_EQ(1, bosfattr(tqText(f)));
  EXPECT_EQ(5, bosfattr(tqText(ro)));
  EXPECT_EQ(2, bosfattr(tqText(dir.path())));
  EXPECT_EQ(8, bosfattr(tqText(dir.file("none"))));
  // A path below a regular file fails with ENOTDIR rather than ENOENT, giving the unknown code.
  EXPECT_EQ(16, bosfattr(tqText(f + "/below")));  // ENOTDIR
  EXPECT_EQ(32, bosfattr(tqText(dir.file("fifo"))));
  // The read-only code still carries the file bit, so it exists. A directory lacks that bit.
  EXPECT_EQ(1, bosexist(tqText(ro)));
  EXPECT_EQ(0, bosexist(tqText(dir.path())));
  EXPECT_EQ(0, bosexist(tqText(dir.file("none"))));
}

// The write bit of the class the real user falls in decides, not the
// others; files owned by other users and groups reach the other classes.
TEST(BosFileAttr, PermissionClassOfTheRealUser) {
  // The test must run as root to chown files away to the invented user 4242 above and group 4242
  // above.
  if (getuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir dir;
  const uid_t me = getuid();
  const gid_t myGroup = getgid();
  const uid_t other = me + 4242;
  const gid_t otherGroup = myGroup + 4242;
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    int expected;
  } cases[] = {
      {me, myGroup, 0200, 1},          {me, myGroup, 0022, 5},
      {other, myGroup, 0020, 1},       {other, myGroup, 0202, 5},
      {other, otherGroup, 0002, 1},    {other, otherGroup, 0220, 5},
      {me, otherGroup, 0200, 1},  // owner class wins over group
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string f = dir.write("f" + std::to_string(i++), "x");
    ASSERT_EQ(0, chown(f.c_str(), c.owner, c.group));
    ASSERT_EQ(0, chmod(f.c_str(), c.mode));
    EXPECT_EQ(c.expected, bosfattr(tqText(f))) << f << " mode " << std::oct << c.mode;
  }
}

// The two spaces come from the trailing blank of the trace prefix followed by the leading blank of
// " exists".
TEST(BosExist, TraceLine) {
  TempDir dir;
  std::string f = dir.write("f", "x");
  TraceScope trace(TQ_DEBUG_EXIST);
  testing::internal::CaptureStdout();
  bosexist(tqText(f));
  bosexist(tqText(dir.file("none")));
  EXPECT_EQ("bosexist: Name=" + f + "  exists: 1\nbosexist: Name=" + dir.file("none") +
                "  exists: 0\n",
            testing::internal::GetCapturedStdout());
}

TEST(BosFileDateSize, TimeAndSizeInBothForms) {
  ErrorListScope errors;
  TempDir dir;
  std::string f = dir.write("f", "12345");
  // Size is 5 bytes from "12345". The modification time is set to 1700000000, and both forms must
  // report it.
  struct utimbuf times = {1000, 1700000000};
  ASSERT_EQ(0, utime(f.c_str(), &times));
  unsigned int t = 0;
  unsigned long size = 0;
  EXPECT_EQ(0, bosFileDateSize(tqText(f), &t, &size));
  EXPECT_EQ(1700000000u, t);
  EXPECT_EQ(5u, size);
  auto wide = tqtest::u16(f);
  t = 0;
  EXPECT_EQ(0, bosFileDateSizeW(wide.data(), &t, &size));
  EXPECT_EQ(1700000000u, t);
  EXPECT_EQ(1, bosFileDateSize(tqText(dir.file("none")), &t, &size));
  auto euro = tqtest::u16(dir.path() + "/\xe2\x82\xac");
  // This name was never created. Either conversion or stat refuses it, and the answer is 1 with no
  // error recorded.
  EXPECT_EQ(1, bosFileDateSizeW(euro.data(), &t, &size));
  EXPECT_EQ(0u, errors.list()->errorCount);
}

TEST(BosFileClose, IgnoresNoFileAndReportsFailure) {
  ParamTexts texts;
  ErrorListScope errors;
  // Handles 0 and below are taken as "no file" and return 0 without a system call.
  EXPECT_EQ(0, bosFileClose(0));
  EXPECT_EQ(0, bosFileClose(-3));
  EXPECT_EQ(0u, errors.list()->errorCount);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  close(fds[1]);
  // fds[0] is already closed, so bosFileClose's close fails with EBADF, which is recorded, and the
  // call answers 1.
  ASSERT_EQ(0, close(fds[0]));
  EXPECT_EQ(1, bosFileClose(fds[0]));
  EXPECT_EQ(1507, errors.lastNumber());
}

}  // namespace
