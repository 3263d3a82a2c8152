// Shared pieces of the reliability tests: a driver directory kept as a
// snapshot (names, bytes, permission bits, times), the branding run made
// in-process with its output captured, and the check that a run, however it
// ended, lost or damaged nothing.
#ifndef TQ_TESTS_RELIABILITY_RELIABILITY_H
#define TQ_TESTS_RELIABILITY_RELIABILITY_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/support/toolsandbox.h"

namespace tqrel {

// One directory entry of a snapshot: regular files carry their bytes;
// anything else (a directory, a FIFO, a symlink) only its kind.
struct Entry {
  char kind = 'f';  // 'f' file, 'd' directory, 'o' other
  std::string bytes;
  mode_t mode = 0;  // permission bits
  long mtime = 0;
};
// Relative path -> entry.
using Tree = std::map<std::string, Entry>;

// Reads DIR recursively (symlinks are not followed).
Tree snapshot(const std::string& dir);
// Replaces DIR by the files and directories of TREE (modes and times set).
void materialize(const Tree& tree, const std::string& dir);

// Every file time in the sample snapshots, so that copies made at different
// moments compare equal.
constexpr long kSampleTime = 1700000000;

// The built sample driver set, read once, with its times set to
// kSampleTime.
const Tree& sampleTree();
// The sample set with zqtil26.so grown to four chunks (at least four times
// kSplitSampleBytes), which a run with N workers (two to four) and that
// split size (brdSetSplitBytes, or TQ_FAULT_SPLIT_BYTES for a run of the
// tool) streams in N parts.
constexpr unsigned long kSplitSampleBytes = 30000;
const Tree& splitSampleTree();

// The branded name the sample run gives a file of the driver directory
// (its relative path): the first "zq" of the file name, in any case, becomes
// NEWPREFIX; a driver-manager file gets ".new" unless REPLACE is set.
std::string brandedPath(const std::string& relative, const std::string& newPrefix, bool replace);

// A scratch install directory for the tool (its product description file,
// the sample's unless INF is given, and catalog) and a driver directory
// beside it.
class Sandbox : public tqtest::ToolSandbox {
 public:
  explicit Sandbox(const std::string& inf = "")
      : ToolSandbox(inf.empty() ? tqtest::readFile(TQ_SAMPLE_INF) : inf) {}
};

// Runs the branding run in this process on ARGS (without the program path),
// with standard input at end of file and standard output captured into
// *OUT.  Leaves the thread as it was before (no current error list).
int runInProcess(const Sandbox& box, const std::vector<std::string>& args, std::string* out);

// A run of the built program (the copy in the sandbox) as a child process.
using ToolRun = tqtest::ProcessResult;
inline ToolRun runTool(const Sandbox& box, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, const std::string& cwd = "",
                       const std::string& input = "") {
  return box.run(args, input, env, cwd);
}

// Writes BYTES to PATH (created or emptied first); a test failure when it
// cannot.
void writeFile(const std::string& path, const std::string& bytes);
// The sample's product description file.
std::string sampleInf();
// A listed file large enough for several reads (3 MiB, the sample's
// zqora26.so and padding that holds its names), so that its copy is well
// under way when something happens to it.
std::string largeDriver();

// TREE without the copy engine's leftover temporary files (".zqbrd" names);
// their number goes to *COUNT when given.
Tree withoutTemporaries(const Tree& tree, unsigned long* count = nullptr);

// The outcome of a run set against the tree before it (BEFORE) and the
// tree a fault-free run leaves (GOOD).  Empty when everything holds:
// - every file present is either an original with its original bytes or a
//   branded copy with the bytes the fault-free run gives it (no torn copy,
//   no temporary file);
// - every original is still there, or (replace mode) its complete branded
//   copy is;
// - a status of 0 comes only with exactly the fault-free result (names,
//   bytes, permission bits, times);
// - every file reported "Done" on OUT is complete in place.
// Otherwise one line per violation.
std::string checkRun(const Tree& before, const Tree& good, const Tree& after, int status,
                     const std::string& out, const std::string& newPrefix, bool replace);

// Fault points to visit out of COUNT: all of them for a full sweep
// (TQ_RELIABILITY_FULL=1 in the environment), else the first few and an
// even sample of the rest, so that CI stays fast.
std::vector<unsigned long> sweepPoints(unsigned long count);
bool fullSweep();

}  // namespace tqrel

#endif
