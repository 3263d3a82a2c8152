// The placing of a replace-mode batch, recorded at the system-call seam:
// however its files take turns among their directories, each directory is
// flushed once after the batch's renames and once after its removals.
#include "branding/brdplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/bossys.h"
#include "runtime/but.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::TempDir;

struct Event {
  std::string what;  // "rename", "unlink", "fsync"
  std::string path;  // the new name, the removed file, the flushed directory
};
std::vector<Event> gEvents;
std::map<int, std::string> gOpen;  // descriptor -> path it was opened with

int recordOpen(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  if (fd >= 0) gOpen[fd] = path;
  return fd;
}
int recordFsync(int fd) {
  gEvents.push_back({"fsync", gOpen[fd]});
  return ::fsync(fd);
}
int recordRename(const char* from, const char* to) {
  gEvents.push_back({"rename", to});
  return ::rename(from, to);
}
int recordUnlink(const char* path) {
  gEvents.push_back({"unlink", path});
  return ::unlink(path);
}

// The directories flushed among EVENTS[FROM, TO), in order.
std::vector<std::string> flushed(long from, long to) {
  std::vector<std::string> dirs;
  for (long i = from; i < to; ++i) {
    if (gEvents[i].what == "fsync") dirs.push_back(gEvents[i].path);
  }
  return dirs;
}

TEST(BrdPlacement, ABatchFlushesEachOfItsDirectoriesOnceAfterTheRenamesAndOnceAfterTheRemovals) {
  TempDir tmp;
  ErrorListScope errors;
  const std::vector<std::string> dirs = {tmp.file("a"), tmp.file("b"), tmp.file("c")};
  // Sixteen files, their directories taking turns: a, b, c, a, b, ...
  constexpr int kFiles = 16;
  std::vector<std::string> sources, finals;
  for (int i = 0; i < kFiles; ++i) {
    const std::string dir = "abc"[i % 3] + std::string();
    sources.push_back(tmp.write(dir + "/zq" + std::to_string(i) + ".so", "source"));
    finals.push_back(tmp.file(dir + "/AB" + std::to_string(i) + ".so"));
  }
  BrdPlacement placement(true, true);
  for (int i = 0; i < kFiles; ++i) {
    BrdCopy copy;
    ASSERT_EQ(0, copy.temp.create(tqText(dirs[i % 3].c_str())));
    ASSERT_EQ(4, ::write(copy.temp.fd(), "copy", 4));
    ASSERT_EQ(0, ::lstat(sources[i].c_str(), &copy.copied));
    copy.finalPath = tqText(finals[i].c_str());
    copy.sourcePath = tqText(sources[i].c_str());
    copy.listed = tqText("zq.so");
    copy.removeSource = true;
    copy.staleNew = nullptr;
    placement.announce(copy.sourcePath, copy.finalPath);
    ASSERT_EQ(0, placement.place(std::move(copy)));
  }

  gEvents.clear();
  gOpen.clear();
  bosSysReset();
  bosSysTable().open = recordOpen;
  bosSysTable().fsync = recordFsync;
  bosSysTable().rename = recordRename;
  bosSysTable().unlink = recordUnlink;
  int placed = placement.finish();
  bosSysReset();
  ASSERT_EQ(0, placed);

  long lastRename = -1, firstUnlink = -1, lastUnlink = -1;
  for (long i = 0; i < static_cast<long>(gEvents.size()); ++i) {
    if (gEvents[i].what == "rename") lastRename = i;
    if (gEvents[i].what == "unlink") {
      if (firstUnlink < 0) firstUnlink = i;
      lastUnlink = i;
    }
  }
  ASSERT_GE(lastRename, 0);
  ASSERT_GT(firstUnlink, lastRename);
  EXPECT_EQ(dirs, flushed(lastRename, firstUnlink)) << "once each, before any source goes";
  EXPECT_EQ(dirs, flushed(lastUnlink, static_cast<long>(gEvents.size())))
      << "once each, after the last source went";
  EXPECT_EQ(2u * dirs.size(), flushed(0, static_cast<long>(gEvents.size())).size());
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ("copy", tqtest::readFile(finals[i]));
    EXPECT_FALSE(tqtest::fileExists(sources[i]));
  }
}

}  // namespace

// The count of free descriptors against one made by trying every
// descriptor under a lowered limit, with one held at the very top of the
// range, where a count that stops early would not look.
TEST(BrdDescriptorsFree, ExactBelowEnoughAndAtLeastEnoughAbove) {
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit lowered = saved;
  lowered.rlim_cur = 3000;  // more than one block of the count
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < lowered.rlim_cur) {
    GTEST_SKIP() << "the hard limit of descriptors is below 3000";
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  int top = dup2(0, static_cast<int>(lowered.rlim_cur) - 1);
  unsigned long open = 0;
  for (int fd = 0; fd < static_cast<int>(lowered.rlim_cur); ++fd) open += fcntl(fd, F_GETFD) != -1;
  unsigned long exact = lowered.rlim_cur - open;
  unsigned long asked = brdDescriptorsFree(~0UL);
  unsigned long floor = brdDescriptorsFree(10);
  if (top >= 0) close(top);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  ASSERT_GE(top, 0);
  EXPECT_EQ(exact, asked);
  EXPECT_GE(floor, 10u);
  EXPECT_LE(floor, exact);
}
