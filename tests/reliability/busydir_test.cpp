// A driver directory that other people and programs use while a run works
// in it: a file updated in place after its copy was read, a reader of the
// output that goes away, a file size limit, a second run, a disk with
// little room, few descriptors.  Each run must end with every listed file
// as its original or as its complete branded copy, nothing of anyone
// else's lost, and a failure said in words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bossys.h"
#include "tests/reliability/reliability.h"
#include "tests/support/seamskip.h"
#include "tests/support/process.h"

namespace tqrel {
namespace {

// What a run with room, time and the directory to itself makes of BEFORE
// (AB 610 Acme, in the mode given), for comparison.
Tree brandedFrom(const Tree& before, bool replace, const std::string& inf = "") {
  Sandbox good(inf);
  materialize(before, good.drivers());
  std::vector<std::string> args = {"SilentInstall", "AB", good.drivers(), "610", "Acme"};
  if (replace) args.push_back("ReplaceInstall");
  EXPECT_EQ(0, runTool(good, args).status) << "the reference run failed";
  return snapshot(good.drivers());
}

// A source updated in place (same file, new bytes, as cp over an existing
// file does) after its copy was read and before the copy is put in place:
// nothing may go over it or remove it.  The change is made at the first
// data flush, just before the placing; with SAMESIZE the bytes keep their
// length and the modification time is put back, so that only the change
// time tells.
struct InPlaceCase {
  const char* name;
  bool replace;
  const char* file;  // relative to the driver directory
  bool sameSize;
};

// Updates the file at the first flush of the placing, which runs on the
// run's own thread: a worker may flush a copy it has just written (a copy
// over its source in copy mode) while later files are still being read.
// The workers flush at once: the record is kept under a lock.
struct ChangeAtFirstFlush {
  static std::string path;
  static bool sameSize;
  static bool changed;
  static std::thread::id placing;
  static std::mutex lock;
  static int (*realFdatasync)(int);
  static int fdatasync(int fd) {
    std::unique_lock<std::mutex> hold(lock);
    if (!changed && std::this_thread::get_id() == placing) {
      changed = true;
      struct stat st;
      ::stat(path.c_str(), &st);
      std::string bytes = tqtest::readFile(path);
      std::string update = sameSize ? std::string(bytes.size(), 'u') : "an update, longer or shorter";
      int out = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      if (out >= 0) {
        ssize_t n = ::write(out, update.data(), update.size());
        (void)n;
        ::close(out);
      }
      if (sameSize) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      }
    }
    hold.unlock();
    return realFdatasync(fd);
  }
};
std::string ChangeAtFirstFlush::path;
bool ChangeAtFirstFlush::sameSize = false;
bool ChangeAtFirstFlush::changed = false;
std::thread::id ChangeAtFirstFlush::placing;
std::mutex ChangeAtFirstFlush::lock;
int (*ChangeAtFirstFlush::realFdatasync)(int) = nullptr;

class InPlaceUpdateTest : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceUpdateTest, IsKeptAndNothingGoesOverIt) {
  const InPlaceCase& c = GetParam();
  // A shared file whose name branding does not change: in copy mode its
  // copy is renamed over it.
  std::string inf = sampleInf();
  size_t at = inf.find("\nCOMMON=");
  inf.insert(inf.find('\n', at + 1), ", libshared.so");
  Sandbox box(inf);
  materialize(sampleTree(), box.drivers());
  writeFile(box.drivers() + "/libshared.so", "shared, needs libzqicu26.so\n");
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  if (c.replace) args.insert(args.begin(), "ReplaceInstall");
  Tree before = snapshot(box.drivers());

  ChangeAtFirstFlush::path = box.drivers() + "/" + c.file;
  ChangeAtFirstFlush::sameSize = c.sameSize;
  ChangeAtFirstFlush::changed = false;
  ChangeAtFirstFlush::placing = std::this_thread::get_id();
  ChangeAtFirstFlush::realFdatasync = bosSysTable().fdatasync;
  bosSysTable().fdatasync = ChangeAtFirstFlush::fdatasync;
  std::string out;
  int status = runInProcess(box, args, &out);
  bosSysReset();
  ASSERT_TRUE(ChangeAtFirstFlush::changed) << "no flush came before the placing\n" << out;

  EXPECT_EQ(1, status) << out;
  EXPECT_NE(std::string::npos,
            out.find("A file could not be branded: " + std::string(c.file).substr(std::string(c.file).rfind('/') + 1) + ": The file " +
                     ChangeAtFirstFlush::path + " was changed by another program after it was "
                     "copied; it was kept as it is"))
      << out;
  Tree after = snapshot(box.drivers());
  std::string updated = tqtest::readFile(ChangeAtFirstFlush::path);
  EXPECT_NE(before.at(c.file).bytes, updated);
  EXPECT_EQ(std::string::npos, updated.find("ABicu26")) << "a copy went over the update";
  // Its branded copy was not put in place anywhere, and everything else is
  // an original or a complete copy.
  std::string branded = brandedPath(c.file, "AB", c.replace);
  if (branded != c.file) {
    EXPECT_EQ(0u, after.count(branded)) << branded;
  }
  Tree good = brandedFrom(before, c.replace, inf);
  before.erase(c.file);
  after.erase(c.file);
  EXPECT_EQ("", checkRun(before, good, after, status, out, "AB", c.replace));
}

const InPlaceCase kInPlaceCases[] = {
    {"CopyModeCopyUnderItsOwnName", false, "libshared.so", true},
    {"ReplaceModeSourceToBeRemoved", true, "zqora26.so", true},
    {"ReplaceModeSourceToBeRemovedNewSize", true, "zqtil26.so", false},
    {"ReplaceModeCopyTakingItsSourcesName", true, "lib/libodbcinst.so", true},
};

INSTANTIATE_TEST_SUITE_P(Updates, InPlaceUpdateTest, ::testing::ValuesIn(kInPlaceCases),
                         [](const ::testing::TestParamInfo<InPlaceCase>& info) {
                           return std::string(info.param.name);
                         });

// The output read by a program that stops reading after one line: the run
// is not killed midway; it brands the whole set, removes its temporary
// files and says on standard error that its output was cut.
TEST(OutputReaderGoesAway, TheRunEndsWholeAndSaysSo) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace mode" : "copy mode");
    Sandbox box;
    materialize(sampleTree(), box.drivers());
    writeFile(box.drivers() + "/zqtil26.so", largeDriver());
    Tree before = snapshot(box.drivers());
    std::string status = box.root() + "/status";
    std::string mode = replace ? " ReplaceInstall" : "";
    // The tool's status is kept in a file: that of a pipeline is head's.
    std::string script = "( \"$0\" AB \"$1\" 610 Acme" + mode +
                         "; echo $? > \"$2\" ) | head -n 1 > /dev/null";
    ToolRun run = tqtest::runProcess({"/bin/sh", "-c", script, box.tool(), box.drivers(), status});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("1\n", tqtest::readFile(status)) << "killed by SIGPIPE gives 141\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("The tool's output could not be written whole"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("The branding itself ran to its end")) << run.err;
    // Status 0 stands for "the whole result": compare against it as such.
    EXPECT_EQ("", checkRun(before, brandedFrom(before, replace), snapshot(box.drivers()), 0, "",
                           "AB", replace));
  }
}

// A file size limit smaller than a copy: the write fails, the run stops at
// that file with a message in words, and no temporary file stays.  On one
// processor the copy is written by the run's own thread, which the limit's
// signal reaches; on several, by a worker, which holds signals back.
TEST(FileSizeLimit, FailsTheCopyInWordsAndLeavesNoTemporary) {
  for (int variant = 0; variant < 4; ++variant) {
    bool replace = (variant & 1) != 0;
    bool oneProcessor = (variant & 2) != 0;
    SCOPED_TRACE(std::string(replace ? "replace mode" : "copy mode") +
                 (oneProcessor ? ", one processor" : ""));
    Sandbox box;
    materialize(sampleTree(), box.drivers());
    writeFile(box.drivers() + "/zqtil26.so", largeDriver());
    Tree before = snapshot(box.drivers());
    std::string mode = replace ? " ReplaceInstall" : "";
    // 1024 blocks of 512 or 1024 bytes, whichever the shell counts: far
    // below the large driver, far above the sample's files.
    std::string script = std::string("ulimit -f 1024 && exec ") +
                         (oneProcessor ? "taskset -c 0 " : "") + "\"$0\" AB \"$1\" 610 Acme" + mode;
    ToolRun run = tqtest::runProcess({"/bin/sh", "-c", script, box.tool(), box.drivers()});
    EXPECT_EQ(0, run.signal) << "ended by a signal";
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("A file could not be branded: zqtil26.so"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("is too large")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("System error")) << run.out;
    EXPECT_EQ("", checkRun(before, brandedFrom(before, replace), snapshot(box.drivers()),
                           run.status, run.out, "AB", replace));
  }
}

// Few descriptors (ulimit -n): replace mode holds each copy of a batch
// open until the batch is placed, so batches and copies in flight are
// sized by what the process may still open, and a set far larger than
// that limit is branded whole.
TEST(FewDescriptors, ReplaceModeBrandsASetLargerThanTheLimit) {
  // Three lists of 45 short names: each value stays within what the
  // product description file may hold.
  std::string lists[3];
  Tree set;
  for (int i = 0; i < 135; ++i) {
    std::string name = "zq" + std::to_string(100 + i) + ".so";
    lists[i / 45] += (lists[i / 45].empty() ? "" : ", ") + name;
    Entry e;
    e.bytes = "driver " + name + " of the set\n";
    e.mode = 0644;
    e.mtime = kSampleTime;
    set[name] = e;
  }
  std::string inf = "[Product]\nPRODUCT=Kestrelyne Test Drivers\nPLATFORM=Linux\nVERSION=5.30\n"
                    "DRVVER=26\n[Files]\nDRIVERS=" + lists[0] + "\nCOMMON=" + lists[1] +
                    "\nOPTIONAL=" + lists[2] + "\nRPLC=05.30\n";
  Sandbox box(inf);
  materialize(set, box.drivers());
  std::string script = "ulimit -n 32 && exec \"$0\" SilentInstall ReplaceInstall AB \"$1\" 520";
  ToolRun run = tqtest::runProcess({"/bin/sh", "-c", script, box.tool(), box.drivers()});
  EXPECT_EQ(0, run.status) << run.out << run.err;
  Sandbox good(inf);
  materialize(set, good.drivers());
  ASSERT_EQ(0, runTool(good, {"SilentInstall", "ReplaceInstall", "AB", good.drivers(), "520"})
                   .status);
  Tree after = snapshot(box.drivers());
  EXPECT_EQ(135u, after.size());
  EXPECT_EQ("", checkRun(set, snapshot(good.drivers()), after, run.status, run.out, "AB", true));
}

// Two runs at once in one directory: the second refuses at once, naming
// it, and takes nothing of the first's -- not even the temporary files it
// is writing, which a run that did not know would remove as an interrupted
// run's leftovers.  The first is stopped (SIGSTOP) in the middle of a copy
// while the second runs, then finishes as if alone.
TEST(SecondRunAtOnce, RefusesAndLeavesTheFirstItsFiles) {
  TQ_NEED_FAULT_SEAMS();  // the signal hook is part of the seam
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  writeFile(box.drivers() + "/zqtil26.so", largeDriver());
  Tree before = snapshot(box.drivers());
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  auto first = box.start(args, {"TQ_FAULT_SIGNAL_AT=" + std::to_string(SIGSTOP) + ":write:2"});
  int wstatus = 0;
  ASSERT_EQ(first->pid(), ::waitpid(first->pid(), &wstatus, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(wstatus)) << "the first run ended before its second write";
  Tree whileStopped = snapshot(box.drivers());
  unsigned long temporaries = 0;
  withoutTemporaries(whileStopped, &temporaries);
  ASSERT_GE(temporaries, 1u) << "the first run holds no temporary file yet";

  ToolRun second = runTool(box, args);
  EXPECT_EQ(1, second.status) << second.out;
  EXPECT_NE(std::string::npos,
            second.out.find("Another run of the tool is working in " + box.drivers() + "/."))
      << second.out;
  EXPECT_EQ(std::string::npos, second.out.find(" -> ")) << second.out;
  Tree afterSecond = snapshot(box.drivers());
  EXPECT_EQ(whileStopped.size(), afterSecond.size()) << "the second run changed the directory";
  for (const auto& [rel, e] : whileStopped) {
    EXPECT_EQ(1u, afterSecond.count(rel)) << rel << " is gone";
  }

  ASSERT_EQ(0, ::kill(first->pid(), SIGCONT));
  ToolRun done = first->finish();
  EXPECT_EQ(0, done.status) << done.out;
  EXPECT_EQ("", checkRun(before, brandedFrom(before, false), snapshot(box.drivers()), done.status,
                         done.out, "AB", false));
}

}  // namespace
}  // namespace tqrel
