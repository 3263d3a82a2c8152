// The order in which a branding run makes its copies durable, recorded at the
// system-call seam: in replace mode, for every source, its copy's data is
// flushed before the copy is renamed into place, the directory is flushed
// after that, and only then is the source removed.  The sample set goes in
// one batch, whose three directories are flushed once each after its
// renames and once each after its removals.  A copy-mode run of the sample
// set, whose copies all get new names, flushes nothing.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/bossys.h"
#include "tests/reliability/reliability.h"

namespace tqrel {
namespace {

struct Event {
  std::string what;  // "datasync", "rename", "dirsync", "unlink"
  std::string path;  // the file or directory concerned (for rename: the new name)
  std::string from;  // rename only
};

// The workers flush their copies too: the record is kept under a lock.
std::mutex gLock;
std::vector<Event> gEvents;
std::map<int, std::string> gOpen;  // descriptor -> path it was opened with

void record(const char* what, int fd, const char* path = "", const char* from = "") {
  std::lock_guard<std::mutex> hold(gLock);
  gEvents.push_back({what, fd >= 0 ? gOpen[fd] : path, from});
}
int recordOpen(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  std::lock_guard<std::mutex> hold(gLock);
  if (fd >= 0) gOpen[fd] = path;
  return fd;
}
int recordFdatasync(int fd) {
  record("datasync", fd);
  return ::fdatasync(fd);
}
int recordFsync(int fd) {
  record("fsync", fd);
  return ::fsync(fd);
}
int recordSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  record("writeback", fd);
  return ::sync_file_range(fd, offset, count, flags);
}
int recordRename(const char* from, const char* to) {
  record("rename", -1, to, from);
  return ::rename(from, to);
}
int recordUnlink(const char* path) {
  record("unlink", -1, path);
  return ::unlink(path);
}

std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Runs the sample set with every flush, rename and removal recorded.
std::vector<Event> recordedRun(bool replace, std::string* out) {
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  if (replace) args.push_back("ReplaceInstall");
  gEvents.clear();
  gOpen.clear();
  bosSysReset();
  TqSysTable& table = bosSysTable();
  table.open = recordOpen;
  table.fdatasync = recordFdatasync;
  table.fsync = recordFsync;
  table.syncFileRange = recordSyncFileRange;
  table.rename = recordRename;
  table.unlink = recordUnlink;
  int status = runInProcess(box, args, out);
  bosSysReset();
  EXPECT_EQ(0, status) << *out;
  return gEvents;
}

// The position of the first event at or after FROM that matches, or -1.
template <typename Match>
long find(const std::vector<Event>& events, long from, Match match) {
  for (long i = from; i < static_cast<long>(events.size()); ++i) {
    if (match(events[i])) return i;
  }
  return -1;
}

TEST(Durability, ReplaceModeFlushesDataThenRenamesThenFlushesTheDirectoryThenRemoves) {
  std::string out;
  std::vector<Event> events = recordedRun(true, &out);
  unsigned long sources = 0;
  for (long u = 0; u < static_cast<long>(events.size()); ++u) {
    if (events[u].what != "unlink") continue;
    const std::string source = events[u].path;
    if (source.find(".zqbrd") != std::string::npos) continue;  // a temporary file
    ++sources;
    SCOPED_TRACE(source);
    // The copy that replaced it went into the same directory under its
    // branded name; its rename came before the removal.
    std::string branded = source;
    size_t zq = branded.find("zq", branded.rfind('/'));
    ASSERT_NE(std::string::npos, zq);
    branded.replace(zq, 2, "AB");
    long r = -1;
    for (long i = u - 1; i >= 0 && r < 0; --i) {
      if (events[i].what == "rename" && events[i].path == branded) r = i;
    }
    ASSERT_GE(r, 0) << "no rename of a copy before the source's removal";
    const std::string temp = events[r].from;
    long d = find(events, 0, [&](const Event& e) { return e.what == "datasync" && e.path == temp; });
    long s = find(events, r + 1, [&](const Event& e) {
      return e.what == "fsync" && e.path == dirOf(events[r].path);
    });
    EXPECT_GE(d, 0) << "the copy's data was never flushed";
    EXPECT_LT(d, r) << "data flushed after the rename";
    EXPECT_GE(s, 0) << "the directory was never flushed after the rename";
    EXPECT_LT(s, u) << "the source was removed before the directory was flushed";
  }
  EXPECT_GE(sources, 5u) << out;

  // The driver-manager copy takes its source's name by its rename alone; its
  // data is flushed first too.
  long onto = find(events, 0, [](const Event& e) {
    return e.what == "rename" && e.path.size() >= 15 &&
           e.path.compare(e.path.size() - 15, 15, "/libodbcinst.so") == 0;
  });
  ASSERT_GE(onto, 0);
  long d = find(events, 0, [&](const Event& e) {
    return e.what == "datasync" && e.path == events[onto].from;
  });
  EXPECT_GE(d, 0);
  EXPECT_LT(d, onto);
}

TEST(Durability, ReplaceModeFlushesEachDirectoryOnceAfterTheRenamesAndOnceAfterTheRemovals) {
  std::string out;
  std::vector<Event> events = recordedRun(true, &out);
  long lastRename = -1, firstRemoval = -1, lastRemoval = -1;
  for (long i = 0; i < static_cast<long>(events.size()); ++i) {
    if (events[i].what == "rename") lastRename = i;
    if (events[i].what == "unlink" && events[i].path.find(".zqbrd") == std::string::npos) {
      if (firstRemoval < 0) firstRemoval = i;
      lastRemoval = i;
    }
  }
  ASSERT_GE(lastRename, 0);
  ASSERT_GT(firstRemoval, lastRename) << "one batch: every rename before any removal";
  // The directories flushed among EVENTS[FROM, TO), in their order.
  auto flushed = [&](long from, long to) {
    std::vector<std::string> dirs;
    for (long i = from; i < to; ++i) {
      if (events[i].what == "fsync") dirs.push_back(events[i].path);
    }
    std::sort(dirs.begin(), dirs.end());
    return dirs;
  };
  // The directories the copies went into: the driver directory, lib/ and
  // the message catalogs' directory.
  std::set<std::string> into;
  for (const Event& e : events) {
    if (e.what == "rename") into.insert(dirOf(e.path));
  }
  ASSERT_EQ(3u, into.size());
  const std::vector<std::string> dirs(into.begin(), into.end());
  EXPECT_EQ(dirs, flushed(lastRename, firstRemoval));
  EXPECT_EQ(dirs, flushed(lastRemoval, static_cast<long>(events.size())));
  EXPECT_EQ(2 * dirs.size(), flushed(0, static_cast<long>(events.size())).size());
}

TEST(Durability, CopyModeOfNewNamesFlushesNothing) {
  std::string out;
  std::vector<Event> events = recordedRun(false, &out);
  for (const Event& e : events) {
    EXPECT_NE("datasync", e.what) << e.path;
    EXPECT_NE("fsync", e.what) << e.path;
    EXPECT_NE("writeback", e.what) << e.path;
  }
  EXPECT_FALSE(events.empty());  // the renames were recorded
}

}  // namespace
}  // namespace tqrel
