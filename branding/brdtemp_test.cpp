// The temporary file of a copy: created private beside its target, known
// to the signal handler while it is held, and ended either kept (renamed
// into place) or discarded (removed) -- by its one owner, or by its
// destructor when the owner never decided.
#include "branding/brdtemp.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "branding/brdsignal.h"
#include "runtime/but.h"
#include "runtime/tqmsgnum.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::readFile;
using tqtest::TempDir;

// The names in DIR of the tool's temporary files.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::string(e->d_name).rfind(".zqbrd", 0) == 0) out.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return out;
}

int create(BrdTempFile& file, const TempDir& dir) {
  return file.create(tqText(dir.path().c_str()));
}

std::string pathOf(const BrdTempFile& file) { return tqCStr(file.path()); }

bool writeFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && written;
}

TEST(BrdTempFile, CreateMakesAPrivateFileInTheDirectory) {
  TempDir dir;
  ErrorListScope errors;
  BrdTempFile file;
  EXPECT_FALSE(file.held());
  EXPECT_EQ(-1, file.fd());
  ASSERT_EQ(0, create(file, dir));
  EXPECT_TRUE(file.held());
  EXPECT_GE(file.fd(), 0);
  EXPECT_EQ(0u, pathOf(file).find(dir.path() + "/.zqbrd")) << pathOf(file);
  EXPECT_EQ(1u, temporaries(dir.path()).size());
  struct stat st;
  ASSERT_EQ(0, ::fstat(file.fd(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST(BrdTempFile, KeptItIsRenamedOntoItsFinalPathAndNoLongerHeld) {
  TempDir dir;
  ErrorListScope errors;
  const std::string final = dir.file("ABora26.so");
  {
    BrdTempFile file;
    ASSERT_EQ(0, create(file, dir));
    ASSERT_EQ(4, ::write(file.fd(), "copy", 4));
    const std::string temp = pathOf(file);
    ASSERT_EQ(0, file.keep(tqText(final.c_str())));
    EXPECT_FALSE(file.held());
    EXPECT_EQ(-1, file.fd());
    EXPECT_FALSE(tqtest::fileExists(temp));
  }
  // Its end removed nothing: the file is no temporary one any more.
  EXPECT_EQ("copy", readFile(final));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(BrdTempFile, DiscardedOrLeftUndecidedItIsRemoved) {
  TempDir dir;
  ErrorListScope errors;
  BrdTempFile discarded;
  ASSERT_EQ(0, create(discarded, dir));
  discarded.discard();
  EXPECT_FALSE(discarded.held());
  EXPECT_EQ(-1, discarded.fd());
  EXPECT_TRUE(temporaries(dir.path()).empty());
  discarded.discard();  // nothing held: nothing happens
  {
    BrdTempFile undecided;
    ASSERT_EQ(0, create(undecided, dir));
    EXPECT_EQ(1u, temporaries(dir.path()).size());
  }
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(BrdTempFile, MovedItHasOneOwnerAtATime) {
  TempDir dir;
  ErrorListScope errors;
  BrdTempFile first;
  ASSERT_EQ(0, create(first, dir));
  const std::string path = pathOf(first);
  const int fd = first.fd();
  {
    BrdTempFile second(std::move(first));
    EXPECT_FALSE(first.held());
    EXPECT_EQ(-1, first.fd());
    EXPECT_EQ(path, pathOf(second));
    EXPECT_EQ(fd, second.fd());

    // Taking another file ends the one held before.
    BrdTempFile third;
    ASSERT_EQ(0, create(third, dir));
    const std::string replaced = pathOf(third);
    third = std::move(second);
    EXPECT_FALSE(tqtest::fileExists(replaced));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(path, pathOf(third));
    first.discard();  // holds none: the moved file stays
    EXPECT_TRUE(tqtest::fileExists(path));
    first = std::move(third);
  }
  // The owners it left removed nothing; its last one still has it.
  EXPECT_TRUE(tqtest::fileExists(path));
  EXPECT_EQ(path, pathOf(first));
  first.discard();
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(BrdTempFile, AFailedKeepLeavesTheFileToItsOwner) {
  TempDir dir;
  ErrorListScope errors;
  BrdTempFile file;
  ASSERT_EQ(0, create(file, dir));
  const std::string nowhere = dir.file("missing/ABora26.so");
  EXPECT_EQ(1, file.keep(tqText(nowhere.c_str())));
  EXPECT_EQ(BOS_ERR_NOT_FOUND, errors.lastNumber());
  EXPECT_TRUE(file.held());
  EXPECT_EQ(-1, file.fd());  // closed all the same
  EXPECT_EQ(1u, temporaries(dir.path()).size());
  file.discard();
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(BrdTempFile, ACreateThatFailsHoldsNone) {
  TempDir dir;
  ErrorListScope errors;
  BrdTempFile file;
  EXPECT_EQ(1, file.create(tqText(dir.file("missing").c_str())));
  EXPECT_NE(0, errors.lastNumber());
  EXPECT_FALSE(file.held());
  EXPECT_EQ(-1, file.fd());
}

// Runs BODY in a child process that has the run's signal handler, then
// raises SIGTERM there; answers whether the child ended by that signal.
template <typename Body>
bool endedBySignal(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    BrdSignalGuard handler;
    if (!body()) ::_exit(2);
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

// An interrupted run removes the files held, and only those: a file once
// kept or discarded is forgotten, so another that took its path stays.
TEST(BrdTempFile, TheSignalHandlerRemovesTheFilesHeldAndNoOther) {
  TempDir dir;
  const std::string kept = dir.file("ABora26.so");
  ASSERT_TRUE(endedBySignal([&] {
    ErrorListScope errors;
    BrdTempFile held, toKeep, toDiscard;
    if (create(held, dir) != 0 || create(toKeep, dir) != 0 || create(toDiscard, dir) != 0) {
      return false;
    }
    const std::string keptFrom = pathOf(toKeep);
    const std::string discarded = pathOf(toDiscard);
    if (toKeep.keep(tqText(kept.c_str())) != 0) return false;
    toDiscard.discard();
    // Other files under the paths the handler knew.
    return writeFile(keptFrom, "another file") && writeFile(discarded, "another file");
  }));
  EXPECT_TRUE(tqtest::fileExists(kept));
  // The one held is gone; the two left are the other files.
  std::vector<std::string> left = temporaries(dir.path());
  EXPECT_EQ(2u, left.size());
  for (const std::string& name : left) EXPECT_EQ("another file", readFile(dir.file(name)));
}

}  // namespace
