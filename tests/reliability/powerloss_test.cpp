// Power cuts in the middle of a branding run.  The driver directory lives on
// lossyfs (tests/lossyfs), a file system that keeps only what was flushed:
// a file's data as of its last fsync, a directory's entries as of its last
// fsync.  The run is cut after each of its data writes, renames, links and
// removals: lossyfs records one whole run and gives back, cut by cut, the
// state the file system comes back in (the run cannot see a cut, so a run cut
// after its Nth operation would have made the same N operations first).
// After each, every listed file must be there as its original bytes under its
// original name or as its complete branded copy under its branded name
// (replace mode), and every source must be unharmed (copy mode).
//
// Needs root, /dev/fuse and the lossyfs program; skips with the reason
// otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/reliability/reliability.h"

namespace tqrel {
namespace {

#ifdef TQ_LOSSYFS

// A mounted lossyfs for the test's life.
class LossyMount {
 public:
  LossyMount() : mountPoint_(tmp_.path() + "/mnt") {
    mkdir(mountPoint_.c_str(), 0755);
    if (geteuid() != 0) {
      why_ = "mounting lossyfs needs root";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "/dev/fuse is not usable here";
      return;
    }
    std::string log = tmp_.path() + "/lossyfs.log";
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 1);
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      execl(TQ_LOSSYFS, TQ_LOSSYFS, mountPoint_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      struct stat st;
      if (stat(control().c_str(), &st) == 0) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        std::string said = tqtest::readFile(log);
        // Where the system refuses the mount, the test cannot run; a
        // file system that crashed is a fault of the fixture, not a reason
        // to skip.
        bool crashed = WIFSIGNALED(status) || said.find("Sanitizer") != std::string::npos ||
                       (WIFEXITED(status) && WEXITSTATUS(status) == 127);
        if (crashed) ADD_FAILURE() << "lossyfs failed before mounting:\n" << said;
        why_ = "lossyfs could not mount here: " + said;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_ = "lossyfs did not come up within 5 seconds";
  }

  ~LossyMount() {
    if (pid_ > 0) {
      umount2(mountPoint_.c_str(), MNT_DETACH);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Why it is not mounted; "" when it is.
  const std::string& why() const { return why_; }
  std::string dir(const std::string& name) const { return mountPoint_ + "/" + name; }

  void command(const std::string& cmd) const {
    std::ofstream ctl(control());
    ctl << cmd << "\n";
    ctl.flush();
    ASSERT_TRUE(ctl.good()) << "lossyfs refused: " << cmd;
  }
  // Operations counted since "record".
  unsigned long ops() const {
    std::ifstream ctl(control());
    std::string word;
    unsigned long n = 0;
    ctl >> word >> n;
    return n;
  }

 private:
  std::string control() const { return mountPoint_ + "/.lossyfs"; }

  tqtest::TempDir tmp_;
  std::string mountPoint_;
  pid_t pid_ = -1;
  std::string why_;
};

// The sample set plus a text file whose name the run does not change, so
// that copy mode too puts a copy over its own source.
const char kInf[] =
    "[Product]\nPRODUCT=Power cut\nPLATFORM=Linux\nVERSION=5.30\nDRVVER=26\n"
    "[Files]\nLIBEXTENSION=.so\nHLPEXTENSION=.hlp\nOTHEREXTENSION=\nINIEXTENSION=.ini\n"
    "DRIVERS=zqora##.so, zqtil##.so\nCOMMON=libzqicu##.so, libodbcinst.so, zqora##.mo, readme.txt\n"
    "OPTIONAL=\nRPLC=05.30\nBINRPLC=\n";

Tree powerCutTree(bool split) {
  Tree tree = split ? splitSampleTree() : sampleTree();
  Entry help;
  help.bytes = "Drivers: zqora26.so, zqtil26.so, version 05.30.\n";
  help.mode = 0644;
  help.mtime = kSampleTime;
  tree["readme.txt"] = help;
  return tree;
}

// What a copy-mode run promises across a cut: every source is there with its
// original bytes, except a file that takes its own name, which may also be
// its complete branded copy.
std::string checkSources(const Tree& before, const Tree& good, const Tree& after) {
  std::ostringstream bad;
  for (const auto& [rel, e] : before) {
    if (e.kind != 'f') continue;
    auto a = after.find(rel);
    if (a == after.end()) {
      bad << "source gone: " << rel << "\n";
      continue;
    }
    if (a->second.bytes == e.bytes) continue;
    auto g = good.find(rel);
    if (g == good.end() || g->second.bytes != a->second.bytes) {
      bad << "source damaged: " << rel << " (" << a->second.bytes.size() << " bytes)\n";
    }
  }
  return bad.str();
}

// Names, kinds and bytes alike.
bool sameContents(const Tree& a, const Tree& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.kind != j->second.kind ||
        i->second.bytes != j->second.bytes)
      return false;
  }
  return true;
}

// Replace mode, and the eager model (names durable at once, data only when
// flushed) rather than the strict one (nothing durable unless flushed); and
// a driver of four chunks that the workers stream in parts.
using Case = std::tuple<bool, bool, bool>;
class PowerLossTest : public ::testing::TestWithParam<Case> {};

TEST_P(PowerLossTest, EveryCutLeavesEachFileWholeUnderOneOfItsNames) {
  bool replace = std::get<0>(GetParam());
  std::string model = std::get<1>(GetParam()) ? " eager" : "";
  bool split = std::get<2>(GetParam());
  std::vector<std::string> env;
  if (split) env.push_back("TQ_FAULT_SPLIT_BYTES=" + std::to_string(kSplitSampleBytes));
  // Fixed where the build has the seams: the run's own thread for the
  // sample set, two workers for the split one.
  env.push_back(split ? "TQ_FAULT_COPY_THREADS=2" : "TQ_FAULT_COPY_THREADS=0");
  LossyMount mount;
  if (!mount.why().empty()) GTEST_SKIP() << mount.why();

  Sandbox box;
  box.writeInf(kInf);
  std::string set = mount.dir("set");
  std::vector<std::string> args = {"AB", set, "610", "Acme", "SilentInstall"};
  if (replace) args.push_back("ReplaceInstall");
  const Tree before = powerCutTree(split);

  // The one run, recorded, and how many operations a cut can follow.
  materialize(before, set);
  mount.command("sync");
  mount.command(std::string("record") + model);
  ToolRun run = runTool(box, args, env);
  ASSERT_EQ(0, run.status) << run.out << run.err;
  const Tree good = snapshot(set);
  unsigned long total = mount.ops();
  ASSERT_GT(total, 0u);
  ASSERT_EQ("", replace ? checkRun(before, good, good, 0, "", "AB", true)
                        : checkSources(before, good, good));
  // A cut just after a completed run: replace mode has made all of it
  // durable by itself.
  mount.command("restore");
  if (replace) {
    EXPECT_TRUE(sameContents(good, snapshot(set))) << "a completed run is not wholly durable";
  }

  unsigned long failures = 0;
  std::string first;
  for (unsigned long n = 1; n <= total; ++n) {
    mount.command("restore " + std::to_string(n));
    // What a cut run leaves in its temporary files is not part of the set.
    Tree after = withoutTemporaries(snapshot(set));
    std::string bad = replace ? checkRun(before, good, after, 1, "", "AB", true)
                              : checkSources(before, good, after);
    if (!bad.empty()) {
      if (failures++ == 0) first = "cut after operation " + std::to_string(n) + ":\n" + bad;
    }
  }
  EXPECT_EQ(0u, failures) << failures << " of " << total << " cuts lost data; the first:\n"
                          << first;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(std::get<0>(info.param) ? "Replace" : "Copy") +
         (std::get<1>(info.param) ? "Eager" : "Strict") + (std::get<2>(info.param) ? "Split" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerLossTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(false)),
                         caseName);
// The parts of a split file: one copy-mode and one replace-mode model.
INSTANTIATE_TEST_SUITE_P(Split, PowerLossTest,
                         ::testing::Values(Case{false, false, true}, Case{true, true, true}),
                         caseName);

#else

TEST(PowerLossTest, NeedsLossyfs) {
  GTEST_SKIP() << "lossyfs was not built (FUSE 3 development files missing)";
}

#endif

}  // namespace
}  // namespace tqrel
