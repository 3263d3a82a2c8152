// Driver directories as real installations hold them, tried by a careless
// or a hostile user: listed files that branding would merge into one, copies
// that would land on another listed file, links leading out of the driver
// directory, devices, sockets and directories under listed names, prefixes
// that are paths.  Each is refused whole before anything is written, with
// its own outcome; or, where a sound behaviour exists, that behaviour.  Every
// row compares the whole sandbox -- the tool's directory, the driver
// directory and a directory outside it -- byte for byte before and after.
// Then the cases that need a known point inside a run: a source replaced at
// its last read, and a run interrupted by a real signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "branding/brdworkers.h"
#include "platform/bossys.h"
#include "tests/reliability/reliability.h"
#include "tests/support/seamskip.h"

namespace tqrel {
namespace {

const char kTwoIntoOne[] = "Two listed files would be branded into one file: ";
const char kOntoListed[] = "A branded copy would replace another listed file: ";
const char kLeadsOut[] = " leads out of the driver directory through a symbolic link.";
const char kNotRegular[] = " is not a regular file (a device, a socket, a FIFO or a directory).";
const char kPrefixChars[] = "\" must be two ASCII letters or digits, such as AB or X7.";

std::string withDrivers(const std::string& list) {
  std::string inf = sampleInf();
  size_t at = inf.find("\nDRIVERS=");
  size_t end = inf.find('\n', at + 1);
  return inf.replace(at + 1, end - at - 1, "DRIVERS=" + list);
}

// The sandbox's directory outside the driver set, holding a file of its own
// that nothing may touch.
std::string outsideDir(const Sandbox& box) { return box.root() + "/outside"; }

void makeOutside(const Sandbox& box) {
  ASSERT_EQ(0, ::mkdir(outsideDir(box).c_str(), 0755));
  writeFile(outsideDir(box) + "/system.so", "zqora26 of the system\n");
}

void moveTo(const std::string& from, const std::string& to) {
  ASSERT_EQ(0, std::rename(from.c_str(), to.c_str())) << from;
}

void link(const std::string& target, const std::string& path) {
  ::unlink(path.c_str());
  ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << path;
}

// A listening socket bound at PATH (its descriptor stays open for the test).
void bindSocket(const std::string& path) {
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << "the sandbox path is too long for a socket";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
}

// The modes a row runs in.
enum Modes { kCopy = 1, kReplace = 2, kBoth = 3 };

struct SetCase {
  std::string name;
  int modes;
  // Prepares the sandbox (the sample set and the outside directory are in
  // place) and the arguments (prefix at [0], directory at [1]).
  std::function<void(Sandbox&, std::vector<std::string>&)> setup;
  int status;
  // Expected in standard output; for refusals the driver directory name
  // stands for "D" in it.
  std::string message;
  // For a run that goes on: checks the sandbox afterwards (BEFORE and AFTER
  // are whole-sandbox snapshots).  Null for a refusal: nothing may change.
  std::function<void(const Sandbox&, const Tree& before, const Tree& after)> check;
  bool replace = false;  // the mode of one instance of the row
};

class DriverSetTest : public ::testing::TestWithParam<SetCase> {};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_P(DriverSetTest, RefusedWholeOrSound) {
  const SetCase& c = GetParam();
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  makeOutside(box);
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  c.setup(box, args);
  if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
  if (c.replace) args.insert(args.begin(), "ReplaceInstall");

  Tree before = snapshot(box.root());
  // A missing-files question, should one come, is answered "go on".
  ToolRun run = runTool(box, args, {}, "", "n\n");
  Tree after = snapshot(box.root());

  EXPECT_FALSE(run.hung);
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ(c.status, run.status) << run.out << run.err;
  std::string message = replaceAll(c.message, "D/", box.drivers() + "/");
  EXPECT_NE(std::string::npos, run.out.find(message)) << "expected: " << message << "\n" << run.out;
  if (c.check) {
    c.check(box, before, after);
    return;
  }
  // A refusal: no question asked first, not one byte written anywhere, no
  // temporary file.
  EXPECT_EQ(std::string::npos, run.out.find("Stop without branding anything?")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find(" -> ")) << "a copy was started:\n" << run.out;
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [rel, e] : before) {
    auto a = after.find(rel);
    ASSERT_NE(after.end(), a) << rel << " is gone";
    EXPECT_EQ(e.kind, a->second.kind) << rel;
    EXPECT_EQ(e.bytes, a->second.bytes) << rel;
    EXPECT_EQ(e.mode, a->second.mode) << rel;
  }
}

// The sample's branded result of a run in the given mode, as a tree of the
// driver directory.
const Tree& brandedSample(bool replace) {
  static Tree results[2];
  Tree& good = results[replace ? 1 : 0];
  if (good.empty()) {
    Sandbox box;
    materialize(sampleTree(), box.drivers());
    std::vector<std::string> args = {"SilentInstall", "AB", box.drivers(), "610", "Acme"};
    if (replace) args.insert(args.begin(), "ReplaceInstall");
    ToolRun run = runTool(box, args);
    EXPECT_EQ(0, run.status) << run.out << run.err;
    good = snapshot(box.drivers());
  }
  return good;
}

// The part of a whole-sandbox tree under PREFIX/, relative to it.
Tree under(const Tree& tree, const std::string& prefix) {
  Tree part;
  for (const auto& [rel, e] : tree) {
    if (rel.rfind(prefix + "/", 0) == 0) part[rel.substr(prefix.size() + 1)] = e;
  }
  return part;
}

// With METADATA the permission bits and modification times must match too.
void expectSameFiles(const Tree& expected, const Tree& actual, const std::string& where,
                     bool metadata = false) {
  EXPECT_EQ(expected.size(), actual.size()) << where;
  for (const auto& [rel, e] : expected) {
    auto a = actual.find(rel);
    if (a == actual.end()) {
      ADD_FAILURE() << where << ": " << rel << " is missing";
      continue;
    }
    EXPECT_EQ(e.kind, a->second.kind) << where << ": " << rel;
    EXPECT_EQ(e.bytes, a->second.bytes) << where << ": " << rel;
    if (metadata) {
      EXPECT_EQ(e.mode, a->second.mode) << where << ": " << rel;
      EXPECT_EQ(e.mtime, a->second.mtime) << where << ": " << rel;
    }
  }
}

// Outside the driver directory nothing changed, and the driver directory
// holds exactly the sample's branded result in the mode given.
void expectSampleResult(bool replace, const Tree& before, const Tree& after) {
  for (const char* part : {"tool", "outside"}) {
    expectSameFiles(under(before, part), under(after, part), part);
  }
  expectSameFiles(brandedSample(replace), under(after, "drivers"), "drivers");
}

const SetCase kRows[] = {
    // Two listed files, one branded name.
    {"TwoFilesOneName", kBoth,
     [](Sandbox& box, std::vector<std::string>& args) {
       box.writeInf(withDrivers("zqora##.so, zqtil##.so, zqora27.so"));
       box.driverFile("zqora27.so", "zqora27 of another release\n");
       args.push_back("27");
     },
     1, std::string(kTwoIntoOne) + "zqora26.so and zqora27.so would both become D/ABora27.so.",
     nullptr},
    {"CopyOntoAListedVendorFile", kBoth,
     [](Sandbox& box, std::vector<std::string>& args) {
       box.writeInf(withDrivers("zqora##.so, zqtil##.so, abora##.so"));
       box.driverFile("abora26.so", "the vendor's own abora26\n");
       args[0] = "ab";
     },
     1, std::string(kOntoListed) + "zqora26.so (its copy D/abora26.so would replace abora26.so)",
     nullptr},
    {"NewCopyOntoAListedFile", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(withDrivers("zqora##.so, zqtil##.so, libodbcinst.so.new"));
       box.driverFile("lib/libodbcinst.so.new", "a listed file that happens to end in .new\n");
     },
     1,
     std::string(kOntoListed) +
         "libodbcinst.so (its copy D/lib/libodbcinst.so.new would replace libodbcinst.so.new)",
     nullptr},

    // Links that lead out of the driver directory.
    {"SubdirectoryLinksOutside", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       for (const char* f : {"libodbcinst.so", "libzqicu26.so"}) {
         moveTo(box.drivers() + "/lib/" + f, outsideDir(box) + "/" + f);
       }
       ASSERT_EQ(0, ::rmdir((box.drivers() + "/lib").c_str()));
       link(outsideDir(box), box.drivers() + "/lib");
     },
     1, "D/lib/libzqicu26.so" + std::string(kLeadsOut), nullptr},
    {"ListedFileLinksOutside", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       link(outsideDir(box) + "/system.so", box.drivers() + "/zqtil26.so");
     },
     1, "D/zqtil26.so" + std::string(kLeadsOut), nullptr},
    {"DriverDirectoryReachedThroughALink", kReplace,
     [](Sandbox& box, std::vector<std::string>& args) {
       link(box.drivers(), box.root() + "/via");
       args[1] = box.root() + "/via";
     },
     0, "Branding Complete.",
     [](const Sandbox&, const Tree& before, const Tree& after) {
       expectSampleResult(true, before, after);
     }},
    {"TargetThatIsALinkIsReplacedNotFollowed", kCopy,
     [](Sandbox& box, std::vector<std::string>&) {
       link(outsideDir(box) + "/system.so", box.drivers() + "/ABora26.so");
     },
     0, "Branding Complete.",
     [](const Sandbox&, const Tree& before, const Tree& after) {
       Tree drivers = under(after, "drivers");
       ASSERT_EQ(1u, drivers.count("ABora26.so"));
       EXPECT_EQ('f', drivers.at("ABora26.so").kind) << "the link was followed, not replaced";
       expectSampleResult(false, before, after);
     }},

    // Only regular files are sources.
    {"ListedFileLinksToADevice", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       link("/dev/zero", box.drivers() + "/zqtil26.so");
     },
     1, "D/zqtil26.so" + std::string(kNotRegular), nullptr},
    {"ListedFileIsASocket", kReplace,
     [](Sandbox& box, std::vector<std::string>&) { bindSocket(box.drivers() + "/zqtil26.so"); }, 1,
     "D/zqtil26.so" + std::string(kNotRegular), nullptr},
    {"ListedFileIsADirectory", kReplace,
     [](Sandbox& box, std::vector<std::string>&) {
       ::unlink((box.drivers() + "/zqtil26.so").c_str());
       ASSERT_EQ(0, ::mkdir((box.drivers() + "/zqtil26.so").c_str(), 0755));
       box.driverFile("zqtil26.so/inside", "not the tool's\n");
     },
     1, "D/zqtil26.so" + std::string(kNotRegular), nullptr},

    // Two listed names of one file.
    {"LinkToAnotherListedFile", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       link("zqora26.so", box.drivers() + "/zqtil26.so");
     },
     1, "Two listed files are one file: zqora26.so and zqtil26.so (", nullptr},
    {"HardLinkOfAnotherListedFile", kReplace,
     [](Sandbox& box, std::vector<std::string>&) {
       std::string second = box.drivers() + "/zqtil26.so";
       ::unlink(second.c_str());
       ASSERT_EQ(0, ::link((box.drivers() + "/zqora26.so").c_str(), second.c_str()));
     },
     1, "Two listed files are one file: zqora26.so and zqtil26.so (", nullptr},

    // A name that is there is not missing: what the run cannot take is
    // refused by name before the missing-files question is asked.
    {"FifoIsRefusedBeforeTheQuestion", kBoth,
     [](Sandbox& box, std::vector<std::string>&) {
       std::string fifo = box.drivers() + "/zqtil26.so";
       ::unlink(fifo.c_str());
       ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
       ::unlink((box.drivers() + "/zqvorx26.so").c_str());  // so that the question would come
     },
     1, "D/zqtil26.so" + std::string(kNotRegular), nullptr},

    // A prefix is two ASCII letters or digits.
    {"PrefixWithASlash", kBoth, [](Sandbox&, std::vector<std::string>& args) { args[0] = "x/"; }, 1,
     kPrefixChars, nullptr},
    {"PrefixThatIsTheCurrentDirectory", kReplace,
     [](Sandbox&, std::vector<std::string>& args) { args[0] = "./"; }, 1, kPrefixChars, nullptr},
    {"PrefixOfOneNonAsciiLetter", kCopy,
     [](Sandbox&, std::vector<std::string>& args) { args[0] = "\xc3\xa9"; }, 1, kPrefixChars,
     nullptr},
    {"PrefixOfTwoNonAsciiLetters", kCopy,
     [](Sandbox&, std::vector<std::string>& args) { args[0] = "\xc3\xa9\xc3\xa9"; }, 1,
     kPrefixChars, nullptr},
    {"PrefixOfThreeAsciiLettersIsALengthError", kCopy,
     [](Sandbox&, std::vector<std::string>& args) { args[0] = "ABC"; }, 1,
     "NEWPREFIX \"ABC\" has 3 characters, but it must have exactly two", nullptr},

    // Replace mode consumes a stale ".new" left by a copy-mode run.
    {"StaleNewIsConsumedInReplaceMode", kReplace,
     [](Sandbox& box, std::vector<std::string>&) {
       box.driverFile("lib/libodbcinst.so.new", "a copy-mode run's branded copy\n");
     },
     0, "Branding Complete.",
     [](const Sandbox&, const Tree& before, const Tree& after) {
       EXPECT_EQ(0u, under(after, "drivers").count("lib/libodbcinst.so.new"));
       expectSampleResult(true, before, after);
     }},
    {"StaleNewIsKeptInCopyMode", kCopy,
     [](Sandbox& box, std::vector<std::string>&) {
       box.driverFile("lib/libodbcinst.so.new", "a copy-mode run's branded copy\n");
     },
     0, "Branding Complete.",
     [](const Sandbox&, const Tree& before, const Tree& after) {
       // Copy mode writes the ".new" afresh: the sample's result exactly.
       expectSampleResult(false, before, after);
     }},
};

// Each row once for every mode it names.
std::vector<SetCase> instances() {
  std::vector<SetCase> all;
  for (const SetCase& row : kRows) {
    for (int mode : {kCopy, kReplace}) {
      if ((row.modes & mode) == 0) continue;
      SetCase c = row;
      c.replace = mode == kReplace;
      if (row.modes == kBoth) c.name += mode == kReplace ? "Replace" : "Copy";
      all.push_back(c);
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Sets, DriverSetTest, ::testing::ValuesIn(instances()),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                           return info.param.name;
                         });

// The source's path is taken by a newer file at its last read (the read
// that finds its end): replace mode must keep the newer file.
struct SwapAtLastRead {
  static std::string path;
  static ino_t inode;
  static bool swapped;
  static ssize_t (*realRead)(int, void*, size_t);

  static ssize_t read(int fd, void* buf, size_t len) {
    ssize_t n = realRead(fd, buf, len);
    struct stat st;
    if (n == 0 && !swapped && ::fstat(fd, &st) == 0 && st.st_ino == inode) {
      swapped = true;
      std::string newer = path + ".newer";
      writeFile(newer, "a newer zqora26 installed meanwhile\n");
      std::rename(newer.c_str(), path.c_str());
    }
    return n;
  }
};
std::string SwapAtLastRead::path;
ino_t SwapAtLastRead::inode = 0;
bool SwapAtLastRead::swapped = false;
ssize_t (*SwapAtLastRead::realRead)(int, void*, size_t) = nullptr;

TEST(SourceReplacedDuringItsCopy, IsKeptAndTheRunFailsNamingIt) {
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  std::string source = box.drivers() + "/zqora26.so";
  writeFile(source, largeDriver());
  struct stat st;
  ASSERT_EQ(0, ::stat(source.c_str(), &st));
  SwapAtLastRead::path = source;
  SwapAtLastRead::inode = st.st_ino;
  SwapAtLastRead::swapped = false;
  SwapAtLastRead::realRead = bosSysTable().read;
  bosSysTable().read = SwapAtLastRead::read;
  std::string out;
  int status = runInProcess(box, {"ReplaceInstall", "AB", box.drivers(), "610", "Acme"}, &out);
  bosSysReset();
  ASSERT_TRUE(SwapAtLastRead::swapped) << "the source was never read to its end";

  EXPECT_EQ(1, status) << out;
  EXPECT_NE(std::string::npos,
            out.find(source + " was replaced by another file while it was being copied."))
      << out;
  EXPECT_NE(std::string::npos, out.find("A file could not be branded")) << out;
  EXPECT_EQ("a newer zqora26 installed meanwhile\n", tqtest::readFile(source));
  // Its copy, of the old contents, is not put in place; no temporary file
  // is left.
  Tree after = snapshot(box.drivers());
  EXPECT_EQ(0u, after.count("ABora26.so"));
  unsigned long temporaries = 0;
  withoutTemporaries(after, &temporaries);
  EXPECT_EQ(0u, temporaries);
}

// A listed file that is there but cannot be read (the seam refuses its
// open, as the system does for another user's file; root reads them all):
// refused by name with the system's reason before the missing-files
// question, not listed as missing and not found out after other files were
// branded.
TEST(UnreadableListedFile, IsRefusedByNameBeforeTheQuestion) {
  static std::string unreadable;
  static int (*realOpen)(const char*, int, mode_t) = nullptr;
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  ::unlink((box.drivers() + "/zqvorx26.so").c_str());  // so that the question would come
  unreadable = box.drivers() + "/zqtil26.so";
  realOpen = bosSysTable().open;
  bosSysTable().open = [](const char* path, int flags, mode_t mode) -> int {
    if (unreadable == path) {
      errno = EACCES;
      return -1;
    }
    return realOpen(path, flags, mode);
  };
  Tree before = snapshot(box.drivers());
  std::string out;
  int status = runInProcess(box, {"AB", box.drivers(), "610", "Acme"}, &out);
  bosSysReset();
  EXPECT_EQ(1, status) << out;
  EXPECT_NE(std::string::npos,
            out.find("A listed file is there but cannot be read: Access to " + unreadable +
                     " is denied."))
      << out;
  EXPECT_EQ(std::string::npos, out.find("Stop without branding anything?")) << out;
  EXPECT_EQ(std::string::npos, out.find(" -> ")) << out;
  Tree after = snapshot(box.drivers());
  expectSameFiles(before, after, "drivers", true);
}

// The check before copying found a regular file; the descriptor the copy
// opens is checked again, so a device that took the name in between is
// never read (the seam makes the opened file report a character device).
struct DeviceWhenOpened {
  static ino_t inode;
  static int (*realFstat)(int, struct stat*);
  static int fstat(int fd, struct stat* st) {
    int result = realFstat(fd, st);
    if (result == 0 && st->st_ino == inode) st->st_mode = S_IFCHR | (st->st_mode & 07777);
    return result;
  }
};
ino_t DeviceWhenOpened::inode = 0;
int (*DeviceWhenOpened::realFstat)(int, struct stat*) = nullptr;

TEST(SourceThatIsADeviceOnceOpened, IsNeverCopied) {
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  std::string source = box.drivers() + "/zqtil26.so";
  struct stat st;
  ASSERT_EQ(0, ::stat(source.c_str(), &st));
  DeviceWhenOpened::inode = st.st_ino;
  DeviceWhenOpened::realFstat = bosSysTable().fstat;
  bosSysTable().fstat = DeviceWhenOpened::fstat;
  Tree before = snapshot(box.drivers());
  std::string out;
  int status = runInProcess(box, {"AB", box.drivers(), "610", "Acme"}, &out);
  bosSysReset();

  EXPECT_EQ(1, status) << out;
  EXPECT_NE(std::string::npos,
            out.find(source + " was replaced by something that is not a regular file while the "
                              "tool ran."))
      << out;
  Tree after = snapshot(box.drivers());
  EXPECT_EQ(0u, after.count("ABtil26.so"));
  EXPECT_EQ(before.at("zqtil26.so").bytes, after.at("zqtil26.so").bytes);
  unsigned long temporaries = 0;
  withoutTemporaries(after, &temporaries);
  EXPECT_EQ(0u, temporaries);
}

// Interrupted by a real signal at a known system call, the run removes the
// temporary files it holds and ends with that signal.
struct SignalCase {
  const char* name;
  bool replace;
  int sig;
  const char* at;  // TQ_FAULT_SIGNAL_AT's CALL:N
};

class InterruptedTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(InterruptedTest, RemovesItsTemporaryFilesAndEndsWithTheSignal) {
  TQ_NEED_FAULT_SEAMS();  // the signal hook is part of the seam
  const SignalCase& c = GetParam();
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  writeFile(box.drivers() + "/zqtil26.so", largeDriver());
  Tree before = snapshot(box.drivers());
  std::vector<std::string> args = {"SilentInstall", "AB", box.drivers(), "610", "Acme"};
  if (c.replace) args.insert(args.begin(), "ReplaceInstall");
  ToolRun run = runTool(box, args, {"TQ_FAULT_SIGNAL_AT=" + std::to_string(c.sig) + ":" + c.at});
  EXPECT_EQ(c.sig, run.signal) << run.out << run.err;

  Tree after = snapshot(box.drivers());
  unsigned long temporaries = 0;
  Tree kept = withoutTemporaries(after, &temporaries);
  EXPECT_EQ(0u, temporaries) << "a temporary file survived the signal";
  // Whatever was done before the signal is complete, nothing is lost.
  Sandbox good;
  materialize(before, good.drivers());
  std::vector<std::string> goodArgs = args;
  goodArgs[c.replace ? 3 : 2] = good.drivers();
  ToolRun full = runTool(good, goodArgs);
  ASSERT_EQ(0, full.status) << full.out;
  Tree goodTree = snapshot(good.drivers());
  EXPECT_EQ("", checkRun(before, goodTree, kept, 1, "", "AB", c.replace));
}

const SignalCase kSignalCases[] = {
    // The second write goes to the large file's temporary copy.
    {"TermDuringACopy", false, SIGTERM, "write:2"},
    {"IntDuringACopy", true, SIGINT, "write:2"},
    // At the batch's first flush every copy of the batch is a temporary file.
    {"HupWithTheWholeBatchHeld", true, SIGHUP, "fdatasync:1"},
};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

// What a run killed outright leaves, the next run removes -- only its own
// naming, only regular files of the same user -- and says so once.
TEST(LeftoverTemporaries, TheNextRunRemovesItsOwnAndSaysSo) {
  TQ_NEED_FAULT_SEAMS();  // the signal hook is part of the seam
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  writeFile(box.drivers() + "/zqtil26.so", largeDriver());
  std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
  ToolRun killed = runTool(box, args, {"TQ_FAULT_SIGNAL_AT=9:write:2"});
  ASSERT_EQ(SIGKILL, killed.signal);
  unsigned long left = 0;
  withoutTemporaries(snapshot(box.drivers()), &left);
  // The copy being written, and those written beside it meanwhile.
  ASSERT_GE(left, 1u) << "the kill should leave the copy being written";

  // Others that look alike but are not the tool's to remove.
  box.driverFile("lib/.zqbrdAbCdEf123456", "an older leftover in an alternate location\n");
  box.driverFile(".zqbrdshort", "not the tool's naming\n");
  box.driverFile(".zqbrd-user-notes-1", "not the tool's naming either\n");
  std::string outsideFile = box.root() + "/kept";
  writeFile(outsideFile, "reached through a link\n");
  link(outsideFile, box.drivers() + "/.zqbrdLinkLinkLink");
  ASSERT_EQ(0, ::mkdir((box.drivers() + "/.zqbrdDirDirDirDir").c_str(), 0755));

  ToolRun again = runTool(box, args);
  EXPECT_EQ(0, again.status) << again.out;
  EXPECT_NE(std::string::npos,
            again.out.find("\n" + std::to_string(left + 1) +
                           " temporary files left by an interrupted run were removed.\n"))
      << again.out;
  Tree after = snapshot(box.drivers());
  EXPECT_EQ(0u, after.count("lib/.zqbrdAbCdEf123456"));
  EXPECT_EQ(1u, after.count(".zqbrdshort"));
  EXPECT_EQ(1u, after.count(".zqbrd-user-notes-1"));
  EXPECT_EQ(1u, after.count(".zqbrdLinkLinkLink"));
  EXPECT_EQ(1u, after.count(".zqbrdDirDirDirDir"));
  EXPECT_EQ("reached through a link\n", tqtest::readFile(outsideFile));
  EXPECT_EQ(1u, after.count("ABtil26.so"));
}

// With the copies spread over workers, a run prints the same lines in the
// same order and leaves the same files as a run on one thread, in both
// modes (several large drivers, so that the workers overlap).
TEST(CopyWorkers, SameLinesAndFilesAsOneThread) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace mode" : "copy mode");
    std::string outs[2];
    Tree trees[2];
    const unsigned int threads[2] = {0, 4};
    for (int i = 0; i < 2; ++i) {
      Sandbox box;
      materialize(sampleTree(), box.drivers());
      for (const char* big : {"zqtil26.so", "zqora26.so", "lib/libzqicu26.so"}) {
        std::string file = box.drivers() + "/" + big;
        writeFile(file, largeDriver());
        struct timespec times[2] = {{kSampleTime, 0}, {kSampleTime, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
      }
      std::vector<std::string> args = {"AB", box.drivers(), "610", "Acme"};
      if (replace) args.insert(args.begin(), "ReplaceInstall");
      brdSetCopyThreads(threads[i]);
      int status = runInProcess(box, args, &outs[i]);
      brdSetCopyThreads(kBrdCopyThreadsAuto);
      ASSERT_EQ(0, status) << outs[i];
      for (size_t at = outs[i].find(box.drivers()); at != std::string::npos;
           at = outs[i].find(box.drivers(), at)) {
        outs[i].replace(at, box.drivers().size(), "DRIVERS");
      }
      size_t tool = outs[i].find(box.toolDir());  // in the title block
      if (tool != std::string::npos) outs[i].replace(tool, box.toolDir().size(), "TOOL");
      trees[i] = snapshot(box.drivers());
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_NE(std::string::npos, outs[1].find("DRIVERS/zqtil26.so -> DRIVERS/ABtil26.so ... Done"))
        << outs[1];
    expectSameFiles(trees[0], trees[1], "four workers against none", true);
  }
}

}  // namespace
}  // namespace tqrel
