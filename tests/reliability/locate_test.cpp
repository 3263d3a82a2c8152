// How often a branding run looks for each listed file, recorded at the
// system-call seam.  The set check finds every listed file once, place by
// place in the copy engine's order, and the missing-files question and the
// copy take what it found: each place a listed file may lie is looked at
// once per run, and the copy opens the file only where the check found it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bossys.h"
#include "tests/reliability/reliability.h"

namespace tqrel {
namespace {

// Path -> number of calls that looked at it (stat, lstat, access), and
// number of opens; kept under a lock, since the workers open files too.
std::mutex gCountLock;
std::map<std::string, int> gLooks;
std::map<std::string, int> gOpens;

void count(std::map<std::string, int>& calls, const char* path) {
  std::lock_guard<std::mutex> hold(gCountLock);
  ++calls[path];
}
int countStat(const char* path, struct stat* st) {
  count(gLooks, path);
  return ::stat(path, st);
}
int countLstat(const char* path, struct stat* st) {
  count(gLooks, path);
  return ::lstat(path, st);
}
int countAccess(const char* path, int how) {
  count(gLooks, path);
  return ::access(path, how);
}
int countOpen(const char* path, int flags, mode_t mode) {
  count(gOpens, path);
  return ::open(path, flags, mode);
}

// The places a listed file is sought, in order: the driver directory, then
// the alternate locations.
const char* const kPlaces[] = {"", "lib/", "locale/en_US/LC_MESSAGES/", "bin/", "tools/"};

struct LocateCase {
  const char* name;
  bool silent;
  const char* removed;  // a listed file taken out of the set first, or ""
  const char* listed;   // the listed file whose places are counted
  int foundAt;          // index into kPlaces where it lies; -1 nowhere
};

class LocateTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateTest, EachPlaceIsLookedAtOnceAndOnlyTheFoundFileOpened) {
  const LocateCase& c = GetParam();
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  if (c.removed[0] != '\0') {
    ASSERT_EQ(0, ::unlink((box.drivers() + "/" + c.removed).c_str()));
  }
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  if (c.silent) args.insert(args.begin(), "SilentInstall");
  gLooks.clear();
  gOpens.clear();
  bosSysReset();
  TqSysTable& table = bosSysTable();
  table.stat = countStat;
  table.lstat = countLstat;
  table.access = countAccess;
  table.open = countOpen;
  std::string out;
  int status = runInProcess(box, args, &out);
  bosSysReset();
  ASSERT_EQ(0, status) << out;

  for (int at = 0; at < 5; ++at) {
    std::string place = box.drivers() + "/" + kPlaces[at] + c.listed;
    SCOPED_TRACE(place);
    // Sought in order up to where it lies, and no further.
    bool sought = c.foundAt < 0 || at <= c.foundAt;
    EXPECT_EQ(sought ? 1 : 0, gLooks[place]);
    // Opened only where it lies: by the check that it can be read, and by
    // its copy.
    EXPECT_EQ(at == c.foundAt ? 2 : 0, gOpens[place]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LocateTest,
    ::testing::Values(LocateCase{"SharedLibraryInLib", false, "", "libzqicu26.so", 1},
                      LocateCase{"DriverInTheDirectory", false, "", "zqora26.so", 0},
                      // Absent, without a question (silent): skipped, found nowhere once.
                      LocateCase{"AbsentDriverSkipped", true, "zqtil26.so", "zqtil26.so", -1}),
    [](const ::testing::TestParamInfo<LocateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tqrel
