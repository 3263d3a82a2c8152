// Runs a program as a child process with a given standard input and
// collects its standard output, standard error and how it ended.  One
// runner serves every test that starts a program: the unit tests that
// re-run their own binary, the whole-tool tests, and the crash tests that
// kill the tool at a chosen moment.
#ifndef TQ_TESTS_SUPPORT_PROCESS_H
#define TQ_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tqtest {

class TempDir;

struct ProcessResult {
  int status = -1;    // exit status, or -1 when the child did not exit normally
  int signal = 0;     // the signal that ended the child, 0 when it exited
  bool hung = false;  // still running at the watchdog's limit, then killed
  std::string out;
  std::string err;
};

// A child started on ARGV[0] (a path) with ARGV, INPUT on standard input
// (at end of file at once when empty), in CWD (empty: this process's).  ENV
// holds NAME=VALUE settings added to (or replacing in) the child's
// environment; a bare NAME unsets it.  Standard output and error go to files
// rather than pipes, so a child killed or stopped mid-write never blocks the
// test.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& input = "",
               const std::vector<std::string>& env = {}, const std::string& cwd = "");
  // A child not yet finished is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child; after KILLAFTERMICROS (negative: never) it is sent
  // SIGKILL.  A child still there after a minute is killed and marked hung,
  // so that a hang fails its test instead of stopping the suite.
  ProcessResult finish(long killAfterMicros = -1);
  // The child's process id, for signals a test sends it; -1 once finished.
  pid_t pid() const { return pid_; }

 private:
  void waitAtMost(long micros);

  std::unique_ptr<TempDir> files_;
  pid_t pid_ = -1;
  int pidfd_ = -1;            // the child's while finish waits; -1 where the kernel has none
  bool startFailed_ = false;  // the program could not be started
};

// Starts ARGV as above and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {}, const std::string& cwd = "");

}  // namespace tqtest

#endif
