/*
 * Tests bosFileOpen through the byte name buffers the platform layer works in. Each case builds a
 * NameBuf from a path and calls the open with a set of BOS_OPEN_ flags. It then checks the return
 * (0 or 1), the handle, the name as rewritten in the buffer, and the last error an ErrorListScope
 * recorded. TempDir, EnvVar and CwdScope set up each case's own files, variables and working
 * directory. Fault seams count or fail system calls where a case needs them, and the lock cases
 * fork children so that a second process meets the lock.
 */
#include <errno.h>
#include <gtest/gtest.h>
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
using tqtest::EnvVar;
using tqtest::ErrorListScope;
using tqtest::TempDir;

// Reads at most 64 bytes from offset 0. Passing 0 rather than -1 makes bosFileRead seek first, so
// the whole file comes back even after a write has moved the position. The return code is ignored,
// and a failed read shows as an empty string.
std::string readFd(int fd) {
  std::string out;
  char buf[64];
  unsigned long n = 0;
  bosFileRead(fd, 0, buf, sizeof buf, &n);
  out.assign(buf, n);
  return out;
}

TEST(BosFileOpen, CreateTruncateExclusiveAndAppend) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir dir;
  std::string path = dir.write("f", "old");
  // Starts at -5 so the checks below can tell that a failed open sets the handle to 0 rather than
  // leaving it as it was.
  int fd = -5;

  NameBuf keep(path);  // create on an existing file keeps its bytes
  ASSERT_EQ(0, bosFileOpen(keep.bytes, BOS_OPEN_CREATE, &fd));
  EXPECT_EQ("old", readFd(fd));
  bosFileClose(fd);

  NameBuf append(path);
  ASSERT_EQ(0, bosFileOpen(append.bytes, BOS_OPEN_CREATE | BOS_OPEN_APPEND, &fd));
  ASSERT_EQ(0, bosFileWrite(fd, 0, "++", 2));  // the offset does not matter
  // Had the seek to 0 held, "old" would have become "++d". Append mode puts the two bytes after
  // the existing three instead.
  EXPECT_EQ("old++", readFd(fd));
  bosFileClose(fd);

  NameBuf trunc(path);
  ASSERT_EQ(0, bosFileOpen(trunc.bytes, BOS_OPEN_CREATE | BOS_OPEN_TRUNCATE, &fd));
  EXPECT_EQ("", readFd(fd));
  bosFileClose(fd);

  NameBuf excl(path);
  // Exclusive creation of a name that already exists is refused. The error text carries the path
  // in braces, followed by two placeholders.
  EXPECT_EQ(1, bosFileOpen(excl.bytes, BOS_OPEN_CREATE | BOS_OPEN_EXCLUSIVE, &fd));
  EXPECT_EQ(0, fd);
  EXPECT_EQ(1520, errors.lastNumber());
  EXPECT_EQ("{" + path + "}{%d1}{%s2}", errors.lastText());

  NameBuf fresh(dir.file("new"));
  // The umask is fixed at 022 for the call so the mode checked below does not depend on the
  // process. It is put back at once so later tests see the old mask.
  mode_t old = umask(022);
  ASSERT_EQ(0, bosFileOpen(fresh.bytes, BOS_OPEN_CREATE | BOS_OPEN_EXCLUSIVE, &fd));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  bosFileClose(fd);
}

TEST(BosFileOpen, ReadOnlyReadWriteAndCreateMissing) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir dir;
  std::string path = dir.write("f", "abc");
  int fd = -5;

  NameBuf missing(dir.file("none"));
  // Mode 0 opens read-only and does not create, so a missing name fails.
  EXPECT_EQ(1, bosFileOpen(missing.bytes, 0, &fd));
  EXPECT_EQ(0, fd);
  EXPECT_EQ(1509, errors.lastNumber());
  EXPECT_EQ("{" + dir.file("none") + "}{%d1}{%s2}", errors.lastText());

  NameBuf ro(path);
  ASSERT_EQ(0, bosFileOpen(ro.bytes, 0, &fd));
  // Offset -1 skips the seek and writes at the current position, and that write is what fails.
  EXPECT_EQ(1, bosFileWrite(fd, -1, "x", 1));  // read-only descriptor
  EXPECT_EQ(1507, errors.lastNumber());
  bosFileClose(fd);

  NameBuf rw(path);
  ASSERT_EQ(0, bosFileOpen(rw.bytes, BOS_OPEN_READWRITE, &fd));
  // Offset 1 overwrites the middle byte in place, so "abc" becomes "aXc" with no truncation.
  EXPECT_EQ(0, bosFileWrite(fd, 1, "X", 1));
  EXPECT_EQ("aXc", readFd(fd));
  bosFileClose(fd);

  NameBuf create(dir.file("made"));
  // The create-missing flag lets a read-write open make a file that does not exist yet.
  ASSERT_EQ(0, bosFileOpen(create.bytes, BOS_OPEN_READWRITE | BOS_OPEN_CREATE_MISSING, &fd));
  EXPECT_TRUE(tqtest::fileExists(dir.file("made")));
  bosFileClose(fd);
}

TEST(BosFileOpen, FifoIsRefusedWithoutWaitingForAWriter) {
  // Read at offsets like every file of this layer, a FIFO cannot be; and
  // opening one for reading would wait for a writer for ever.
  tqtest::TempDir dir;
  ErrorListScope errors;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  NameBuf name(fifo);
  int handle = -1;
  alarm(20);  // a blocking open ends the test program instead of hanging it
  EXPECT_EQ(1, bosFileOpen(name.bytes, 0, &handle));
  alarm(0);
  // The handle is zeroed on this refusal as it is on the other failures.
  EXPECT_EQ(0, handle);
  EXPECT_EQ(BOS_ERR_SYSTEM, errors.lastNumber());
  // A directory still opens, as before.
  NameBuf directory(dir.path());
  ASSERT_EQ(0, bosFileOpen(directory.bytes, 0, &handle));
  bosFileClose(handle);
}

TEST(BosFileOpen, HomeRelativeNames) {
  TempDir home;
  home.write("cfg", "h");
  int fd = -5;
  {
    EnvVar h("HOME", home.path().c_str());
    NameBuf name("cfg");
    // With BOS_OPEN_HOME the relative name is joined to HOME with one "/", and the full path is
    // written back into the name buffer.
    ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_HOME, &fd));
    EXPECT_EQ(home.file("cfg"), name.str());
    bosFileClose(fd);
  }
  {
    EnvVar h("HOME", (home.path() + "/").c_str());  // no second "/"
    NameBuf name("cfg");
    // Resolve-only rewrites the name but opens nothing, so the handle comes back 0 and needs no
    // close.
    ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_HOME | BOS_OPEN_RESOLVE_ONLY, &fd));
    EXPECT_EQ(home.file("cfg"), name.str());
    EXPECT_EQ(0, fd);
  }
  {
    // With HOME unset the name stays as given and is opened from the working directory, here the
    // home TempDir.
    EnvVar h("HOME", nullptr);  // relative to the current directory
    tqtest::CwdScope cwd(home.path());
    NameBuf name("cfg");
    ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_HOME, &fd));
    EXPECT_EQ("cfg", name.str());
    EXPECT_EQ("h", readFd(fd));
    bosFileClose(fd);
  }
}

// One row of the configuration-name table: the name opened, the variable pointed at the alt file,
// whether HOME holds the name, and which file should open.
struct ConfigCase {
  const char* name;
  const char* envName;   // variable set to the file "alt" (or null)
  bool homeFileExists;   // the name exists in HOME
  const char* expected;  // "home", "alt", "plain" (not special), or "fail"
};

// Which file a configuration name resolves to, by name, variables and what
// exists.
const ConfigCase kConfigCases[] = {
    {"ODBC.INI", nullptr, true, "home"},
    {".odbc.ini", nullptr, true, "home"},
    {".ODBC.INI", nullptr, true, "home"},
    {".odbc.ini", "ODBCINI", true, "alt"},  // always, when set
    {".odbc.ini", "ODBC_INI", true, "alt"},
    {".odbc.ini", nullptr, false, "fail"},
    {"odbc.ini", nullptr, true, "plain"},  // no leading dot: not special
    {"Odbc.Ini", nullptr, true, "plain"},
    {"ODBCINST.INI", nullptr, true, "home"},
    {".ODBCINST.INI", "ODBCINST", true, "alt"},
    {".odbcinst.ini", "ODBCINSTINI", false, "alt"},
    {".tqlib.ini", nullptr, true, "home"},
    {".tqlib.ini", "TQLIB_INI", true, "home"},  // only when the home file is missing
    {".tqlib.ini", "TQLIB_INI", false, "alt"},
    {".TQLIB.INI", "TQLIB_INI", false, "plain"},  // exact comparison
    {".system.defaults", "TQ_SYSTEM_INI", true, "home"},
    {".system.defaults", "TQ_SYSTEM_INI", false, "alt"},
};

// For each row every possible target holds its own label as content: HOME/name holds "home",
// work/alt holds "alt" and work/name holds "plain". Reading the opened handle therefore shows
// which one was chosen.
TEST(BosFileOpen, ConfigurationNames) {
  ParamTexts texts;
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.envName ? c.envName : "-"));
    ErrorListScope errors;
    TempDir home, work;
    if (c.homeFileExists) home.write(c.name, "home");
    std::string alt = work.write("alt", "alt");
    work.write(c.name, "plain");
    tqtest::CwdScope cwd(work.path());
    EnvVar h("HOME", home.path().c_str());
    // All six variables the table uses are cleared first so the host environment cannot pick a
    // file. Only the row's own variable is set afterwards.
    EnvVar v1("ODBCINI", nullptr), v2("ODBC_INI", nullptr), v3("ODBCINST", nullptr),
        v4("ODBCINSTINI", nullptr), v5("TQLIB_INI", nullptr), v6("TQ_SYSTEM_INI", nullptr);
    // A row with no variable still sets an unrelated name, so every row builds the same scopes.
    EnvVar chosen(c.envName ? c.envName : "TQ_UNUSED_VARIABLE", alt.c_str());

    NameBuf name(c.name);
    int fd = -5;
    int rc = bosFileOpen(name.bytes, BOS_OPEN_CONFIG_NAMES, &fd);
    // The fail row shows that a special name with no home file and no variable fails with 1509,
    // even though work holds a file of that name.
    if (std::string(c.expected) == "fail") {
      EXPECT_EQ(1, rc);
      EXPECT_EQ(0, fd);
      EXPECT_EQ(1509, errors.lastNumber());
      EXPECT_EQ(std::string("{") + c.name + "}{%d1}{%s2}", errors.lastText());
      continue;
    }
    ASSERT_EQ(0, rc);
    EXPECT_EQ(c.expected, readFd(fd));
    // Where the buffer should end up: the HOME path, the alt path, or the name unchanged for names
    // not treated as special.
    std::string where = std::string(c.expected) == "home" ? home.file(c.name)
                        : std::string(c.expected) == "alt" ? alt
                                                           : std::string(c.name);
    EXPECT_EQ(where, name.str());
    bosFileClose(fd);
  }
}

// Even though the home file does not exist, resolve-only rewrites .tqlib.ini to its HOME path, and
// the last check shows no file was created there.
TEST(BosFileOpen, ResolveOnlyOpensNothing) {
  TempDir home;
  EnvVar h("HOME", home.path().c_str());
  EnvVar v("TQLIB_INI", nullptr);
  NameBuf name(".tqlib.ini");
  int fd = -5;
  ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_CONFIG_NAMES | BOS_OPEN_RESOLVE_ONLY, &fd));
  EXPECT_EQ(0, fd);
  EXPECT_EQ(home.file(".tqlib.ini"), name.str());
  EXPECT_FALSE(tqtest::fileExists(home.file(".tqlib.ini")));
}

// TQ_TMPDIR takes precedence over TMPDIR. The given name is ignored and replaced by a fresh path
// starting with the directory plus "/tq", created 0600 and opened read-write.
TEST(BosFileOpen, TemporaryFilesAreFreshPrivateAndInTheirDirectory) {
  TempDir tq, sys;
  EnvVar sysTmp("TMPDIR", sys.path().c_str());
  int fd1 = 0, fd2 = 0;
  {
    EnvVar dir("TQ_TMPDIR", tq.path().c_str());
    NameBuf a("ignored"), b("ignored");
    ASSERT_EQ(0, bosFileOpen(a.bytes, BOS_OPEN_TEMPORARY, &fd1));
    ASSERT_EQ(0, bosFileOpen(b.bytes, BOS_OPEN_TEMPORARY, &fd2));
    // rfind from position 0 can only match at the start, so a result of 0 means the name begins
    // with the directory and "/tq".
    EXPECT_EQ(0u, a.str().rfind(tq.path() + "/tq", 0)) << a.str();
    EXPECT_NE(a.str(), b.str());
    struct stat st;
    ASSERT_EQ(0, stat(a.str().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, bosFileWrite(fd1, 0, "t", 1));  // opened read-write
    bosFileClose(fd1);
    bosFileClose(fd2);
  }
  {
    // With TQ_TMPDIR unset, the file goes under TMPDIR instead.
    EnvVar dir("TQ_TMPDIR", nullptr);
    NameBuf c("x");
    ASSERT_EQ(0, bosFileOpen(c.bytes, BOS_OPEN_TEMPORARY, &fd1));
    EXPECT_EQ(0u, c.str().rfind(sys.path() + "/tq", 0)) << c.str();
    bosFileClose(fd1);
  }
}

TEST(BosFileOpen, TemporaryNameAlreadyTakenIsNotReused) {
  TQ_NEED_FAULT_SEAMS();
  bostest::SeamScope seam;
  TempDir tq;
  EnvVar dir("TQ_TMPDIR", tq.path().c_str());
  NameBuf c("x");
  int fd = 0;
  // The first open fails with EEXIST, as if the name were already taken. The call still succeeds
  // after a second open, and two randomness calls show a new name was drawn for the retry.
  bosSysFailNth(TQ_SYS_OPEN, 1, EEXIST, false);
  ASSERT_EQ(0, bosFileOpen(c.bytes, BOS_OPEN_TEMPORARY, &fd));
  EXPECT_EQ(2u, bosSysCallCount(TQ_SYS_OPEN));
  EXPECT_EQ(2u, bosSysCallCount(TQ_SYS_GETRANDOM));  // a fresh name for the retry
  bosFileClose(fd);

  // No randomness to be had: no name is made up, the open fails.
  tqtest::ErrorListScope errors;
  bosSysFailNth(TQ_SYS_GETRANDOM, 1, ENOSYS, true);
  EXPECT_EQ(1, bosFileOpen(c.bytes, BOS_OPEN_TEMPORARY, &fd));
  EXPECT_EQ(0, fd);
  EXPECT_EQ(30041, errors.lastNumber());
}

TEST(BosFileCreateUnique, RefusesANameThatDoesNotFit) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir dir;
  unsigned char small[16];
  int fd = -5;
  // A 16-byte buffer cannot hold the directory path plus a generated name. The call fails with the
  // handle zeroed, and the error text names ENAMETOOLONG in braces.
  EXPECT_EQ(1, bosFileCreateUnique(small, sizeof small, tqText(dir.path()), tqText("tq"), &fd));
  EXPECT_EQ(0, fd);
  EXPECT_EQ(30041, errors.lastNumber());
  EXPECT_NE(std::string::npos, errors.lastText().find("{" + std::to_string(ENAMETOOLONG) + "}"));

  unsigned char path[kPathBufSize];
  // A directory that does not exist fails with 1509, the same number a missing file gets.
  EXPECT_EQ(1,
            bosFileCreateUnique(path, sizeof path, tqText(dir.file("no/such")), tqText("tq"), &fd));
  EXPECT_EQ(1509, errors.lastNumber());
}

// Opens PATH in a forked child with MODE; the child's exit status is the
// error number it saw (0 when the open succeeded).
int openInChild(const std::string& path, unsigned int mode) {
  pid_t pid = fork();
  if (pid == 0) {
    ErrorListScope errors;
    NameBuf name(path);
    int fd = 0;
    int rc = bosFileOpen(name.bytes, mode, &fd);
    // The child exits 0 on success, 1 when the open failed with 1512 or 1508, and 2 on any other
    // failure. _exit ends it without running exit handlers or flushing the stdio buffers it copied
    // from the parent.
    _exit(rc == 0 ? 0 : (errors.lastNumber() == 1512 || errors.lastNumber() == 1508 ? 1 : 2));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 stands for a child that did not exit normally, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(BosFileOpen, AdvisoryLocksRefuseAnotherProcess) {
  TempDir dir;
  std::string path = dir.write("db", "x");
  const unsigned int rw = BOS_OPEN_READWRITE;
  NameBuf name(path);
  int fd = 0;
  // The parent holds an exclusive lock, and each child is a separate process whose open meets that
  // lock.
  ASSERT_EQ(0, bosFileOpen(name.bytes, rw | BOS_OPEN_EXCLUSIVE_LOCK, &fd));
  EXPECT_EQ(1, openInChild(path, rw | BOS_OPEN_EXCLUSIVE_LOCK));  // refused: locked
  EXPECT_EQ(1, openInChild(path, BOS_OPEN_SHARED_LOCK));
  // BOS_OPEN_NO_LOCK overrides the shared bit, so this open goes through.
  EXPECT_EQ(0, openInChild(path, BOS_OPEN_SHARED_LOCK | BOS_OPEN_NO_LOCK));
  // An open that asks for no lock is not stopped by one.
  EXPECT_EQ(0, openInChild(path, rw));
  // Without read-write the exclusive bit asks for nothing.
  EXPECT_EQ(0, openInChild(path, BOS_OPEN_EXCLUSIVE_LOCK));
  bosFileClose(fd);
  // Closing the handle releases the lock, so the request refused above now succeeds.
  EXPECT_EQ(0, openInChild(path, rw | BOS_OPEN_EXCLUSIVE_LOCK));

  // A shared holder lets other readers in and keeps writers out.
  ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_SHARED_LOCK, &fd));
  EXPECT_EQ(0, openInChild(path, BOS_OPEN_SHARED_LOCK));
  EXPECT_EQ(1, openInChild(path, rw | BOS_OPEN_EXCLUSIVE_LOCK));
  bosFileClose(fd);
}

TEST(BosFileOpen, SearchesTheLibraryPathOnce) {
  ParamTexts texts;
  ErrorListScope errors;
  TempDir bin, work;
  std::string found = bin.write("tq_search_target.dat", "s");
  tqtest::CwdScope cwd(work.path());
  // PATH lists a missing directory, then an empty entry, then bin, so the search has to pass over
  // the first two to find the file.
  EnvVar path("PATH", (work.file("nothing") + "::" + bin.path()).c_str());
  NameBuf name("tq_search_target.dat");
  int fd = 0;
  ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_SEARCH, &fd));
  // On success the name buffer is rewritten to the full path that was found.
  EXPECT_EQ(found, name.str());
  EXPECT_EQ("s", readFd(fd));
  bosFileClose(fd);

  NameBuf plain("tq_search_target.dat");
  // Without the search flag the name is taken relative to the working directory, where it does not
  // exist.
  EXPECT_EQ(1, bosFileOpen(plain.bytes, 0, &fd));
  EXPECT_EQ(1509, errors.lastNumber());
  NameBuf none("tq_no_such_file.dat");
  EXPECT_EQ(1, bosFileOpen(none.bytes, BOS_OPEN_SEARCH, &fd));
  // A failed search reports the name as given, not any path it tried.
  EXPECT_EQ("{tq_no_such_file.dat}{%d1}{%s2}", errors.lastText());
}

TEST(BosFileOpen, OverlongNamesAreRefusedBeforeAnyOpen) {
  TQ_NEED_FAULT_SEAMS();
  bostest::SeamScope seam;
  ParamTexts texts;
  ErrorListScope errors;
  TempDir home;
  int fd = -5;
  // No terminator within the buffer.
  unsigned char unterminated[kPathBufSize];
  // The buffer holds no zero byte at all, so the length check finds no end and refuses before any
  // open is counted.
  std::memset(unterminated, 'a', sizeof unterminated);
  EXPECT_EQ(1, bosFileOpen(unterminated, 0, &fd));
  EXPECT_EQ(30041, errors.lastNumber());
  EXPECT_EQ(0u, bosSysCallCount(TQ_SYS_OPEN));

  // 1023 bytes fit: the system sees the name (and refuses it itself).
  NameBuf longest(std::string(kPathBufSize - 1, 'a'));
  EXPECT_EQ(1, bosFileOpen(longest.bytes, 0, &fd));
  // The count went from 0 to 1, so this name reached the system call.
  EXPECT_EQ(1u, bosSysCallCount(TQ_SYS_OPEN));

  // HOME + name would need 1025 bytes: refused, the buffer left alone.
  std::string name(kPathBufSize - 1 - home.path().size(), 'b');
  EnvVar h("HOME", home.path().c_str());
  NameBuf rel(name);
  EXPECT_EQ(1, bosFileOpen(rel.bytes, BOS_OPEN_HOME, &fd));
  EXPECT_EQ(name, rel.str());
  EXPECT_EQ(30041, errors.lastNumber());
  // Still 1: the refused join made no open call.
  EXPECT_EQ(1u, bosSysCallCount(TQ_SYS_OPEN));
  EXPECT_EQ(0, fd);
}

TEST(BosFileOpen, TraceLines) {
  TempDir home, tmp;
  home.write(".odbc.ini", "");
  EnvVar h("HOME", home.path().c_str());
  EnvVar v1("ODBCINI", nullptr), v2("ODBC_INI", nullptr);
  EnvVar t("TQ_TMPDIR", tmp.path().c_str());
  // Turns on the file-open trace. The captured stdout must match exactly, so any extra line would
  // fail the test.
  TraceScope trace(TQ_DEBUG_FILE_OPEN);
  int fd = 0;
  NameBuf name(".odbc.ini");
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, bosFileOpen(name.bytes, BOS_OPEN_CONFIG_NAMES, &fd));
  bosFileClose(fd);
  NameBuf temp("x");
  ASSERT_EQ(0, bosFileOpen(temp.bytes, BOS_OPEN_TEMPORARY, &fd));
  bosFileClose(fd);
  std::string out = testing::internal::GetCapturedStdout();
  // The temp line ends in a space with no newline, and names the generated path read back from the
  // buffer.
  EXPECT_EQ("bosfopen - File:.odbc.ini\nbosfopen: Replacing .odbc.ini with " +
                home.file(".odbc.ini") + "\nbosfopen - File:x\nbosfopen: Temp File " +
                temp.str() + " ",
            out);
}

}  // namespace
