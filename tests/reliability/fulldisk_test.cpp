// A driver directory on a file system with little or no room, or mounted
// read-only: the run must fail with status 1 and leave every source as it
// was, with no temporary file behind.  Needs root and a working tmpfs mount;
// skipped otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/process.h"

namespace tqrel {
namespace {

// A tmpfs mounted over DIR for the object's life.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& size) : dir_(dir) {
    if (::geteuid() != 0) return;
    tqtest::ProcessResult r =
        tqtest::runProcess({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "none", dir});
    mounted_ = r.status == 0;
  }
  ~TmpfsMount() {
    if (mounted_) tqtest::runProcess({"/bin/umount", "-l", dir_});
  }
  bool mounted() const { return mounted_; }
  bool remountReadOnly() {
    return tqtest::runProcess({"/bin/mount", "-o", "remount,ro", dir_}).status == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Fills the file system of PATH to the last byte, then frees ROOM bytes.
void fill(const std::string& path, long room) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  long size = 0;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  ASSERT_EQ(0, ::ftruncate(fd, size > room ? size - room : 0));
  ::close(fd);
}

struct DiskCase {
  const char* name;
  long room;  // bytes left free
  bool replace;
  bool mustFail;  // else it may also complete, with exactly the full result
};

TEST(FullDisk, NoRoomOrLittleRoomFailsWithSourcesIntact) {
  const DiskCase cases[] = {
      {"no room", 0, false, true},
      {"no room, replace", 0, true, true},
      {"room for a file or two", 40 * 1024, false, true},
      // Each source removed makes room for the next copy.
      {"room for a file or two, replace", 40 * 1024, true, false},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    TmpfsMount mount(box.drivers(), "2m");
    if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
    materialize(sampleTree(), box.drivers());
    std::string filler = box.drivers() + "/filler";
    fill(filler, c.room);
    std::vector<std::string> args = {"SilentInstall", "AB", box.drivers(), "610", "Acme"};
    if (c.replace) args.push_back("ReplaceInstall");

    ToolRun run = runTool(box, args);
    EXPECT_EQ(0, run.signal);
    if (c.mustFail) {
      EXPECT_EQ(1, run.status) << run.out << run.err;
    }
    Tree after = snapshot(box.drivers());
    after.erase("filler");
    unsigned long leftovers = 0;
    Tree kept = withoutTemporaries(after, &leftovers);
    EXPECT_EQ(0u, leftovers) << "temporary files left behind";
    // What a complete run gives, made on the same files with room to spare.
    Sandbox spare;
    materialize(sampleTree(), spare.drivers());
    std::vector<std::string> spareArgs = args;
    spareArgs[2] = spare.drivers();
    ASSERT_EQ(0, runTool(spare, spareArgs).status);
    Tree good = snapshot(spare.drivers());
    EXPECT_EQ("", checkRun(sampleTree(), good, kept, run.status, run.out, "AB", c.replace));
  }
}

TEST(FullDisk, ReadOnlyDriverDirectoryChangesNothing) {
  for (bool replace : {false, true}) {
    Sandbox box;
    TmpfsMount mount(box.drivers(), "2m");
    if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
    materialize(sampleTree(), box.drivers());
    ASSERT_TRUE(mount.remountReadOnly());
    std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
    if (replace) args.push_back("ReplaceInstall");
    ToolRun run = runTool(box, args);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Done")) << run.out;
    // The directory is named, not the random name of a file never made.
    EXPECT_NE(std::string::npos, run.out.find("(creating its branded copy in " + box.drivers() +
                                              "): " + box.drivers() +
                                              " is on a read-only file system."))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(".zqbrd")) << run.out;
    Tree after = snapshot(box.drivers());
    for (const auto& [rel, e] : sampleTree()) {
      auto a = after.find(rel);
      ASSERT_NE(after.end(), a) << rel;
      EXPECT_EQ(e.bytes, a->second.bytes) << rel;
    }
    EXPECT_EQ(sampleTree().size(), after.size());
  }
}

// A driver set of ten 1 MiB drivers and a shared library, on a file system
// with room for a few copies only: replace mode must get through with room
// for one copy at a time, as a run copying one file after another would,
// and copy mode must get exactly as far as that run.
constexpr long kMiB = 1024 * 1024;
const char kTenDrivers[] = "abcdefghij";

std::string tenDriversInf() {
  std::string drivers;
  for (const char* d = kTenDrivers; *d != '\0'; ++d) {
    drivers += std::string(drivers.empty() ? "" : ", ") + "zq" + *d + "##.so";
  }
  return "[Product]\nPRODUCT=Kestrelyne Test Drivers\nPLATFORM=Linux\nVERSION=5.30\nDRVVER=26\n"
         "[Files]\nDRIVERS=" + drivers + "\nCOMMON=libzqicu##.so\nRPLC=05.30\n";
}

Tree tenDrivers() {
  Tree tree;
  for (const char* d = kTenDrivers; *d != '\0'; ++d) {
    Entry e;
    e.bytes = std::string("driver needs libzqicu26.so, version 05.30\n");
    e.bytes.resize(kMiB, 'x');
    e.mode = 0755;
    e.mtime = kSampleTime;
    tree[std::string("zq") + *d + "26.so"] = e;
  }
  Entry icu;
  icu.bytes = "support libzqicu26.so";
  icu.mode = 0644;
  icu.mtime = kSampleTime;
  tree["libzqicu26.so"] = icu;
  return tree;
}

TEST(LittleRoom, ReplaceModeNeedsRoomForOneCopyAtATime) {
  Sandbox box(tenDriversInf());
  TmpfsMount mount(box.drivers(), "16m");
  if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  materialize(tenDrivers(), box.drivers());
  fill(box.drivers() + "/filler", 5 * kMiB / 2);
  // The long form's extra group is not there: go on without it.
  ToolRun run = runTool(box, {"ReplaceInstall", "AB", box.drivers(), "610", "Acme"}, {}, "", "n\n");
  EXPECT_EQ(0, run.status) << run.out;
  Tree after = snapshot(box.drivers());
  after.erase("filler");
  Sandbox spare(tenDriversInf());
  materialize(tenDrivers(), spare.drivers());
  ASSERT_EQ(0, runTool(spare, {"SilentInstall", "ReplaceInstall", "AB", spare.drivers(), "610",
                               "Acme"}).status);
  EXPECT_EQ("", checkRun(tenDrivers(), snapshot(spare.drivers()), after, run.status, run.out, "AB",
                         true));
}

TEST(LittleRoom, CopyModeGetsAsFarAsOneCopyAtATime) {
  Sandbox box(tenDriversInf());
  TmpfsMount mount(box.drivers(), "16m");
  if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  materialize(tenDrivers(), box.drivers());
  // Room for three copies and a half.
  fill(box.drivers() + "/filler", 7 * kMiB / 2);
  ToolRun run = runTool(box, {"AB", box.drivers(), "610", "Acme"}, {}, "", "n\n");
  EXPECT_EQ(1, run.status) << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("A file could not be branded: zqd26.so (writing its branded copy in "))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("No space left on the device for ")) << run.out;
  Tree after = snapshot(box.drivers());
  for (const char* done : {"ABa26.so", "ABb26.so", "ABc26.so"}) {
    ASSERT_EQ(1u, after.count(done)) << done << "\n" << run.out;
    EXPECT_EQ(kMiB, static_cast<long>(after.at(done).bytes.size())) << done;
  }
  EXPECT_EQ(0u, after.count("ABd26.so"));
  unsigned long leftovers = 0;
  withoutTemporaries(after, &leftovers);
  EXPECT_EQ(0u, leftovers);
}

}  // namespace
}  // namespace tqrel
