// Runs a program as a child process with a given standard input and
// collects its standard output, standard error and exit status.
#ifndef TQ_TESTS_SUPPORT_PROCESS_H
#define TQ_TESTS_SUPPORT_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace tqtest {

struct ProcessResult {
  int status = -1;       // exit status, or -1 when the child did not exit normally
  int signal = 0;        // the signal that ended the child, 0 when it exited
  std::string out;
  std::string err;
};

// Runs ARGV[0] (a path) with ARGV and INPUT on standard input (standard
// input is closed at once when CLOSEINPUT is set and INPUT is empty).  ENV
// holds NAME=VALUE settings added to (or, with an empty value after "=",
// replacing in) the child's environment; a bare NAME unsets it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {},
                         const std::string& cwd = "");

}  // namespace tqtest

#endif
