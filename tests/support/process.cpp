#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/testsupport.h"

namespace tqtest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& env, const std::string& cwd)
    : files_(new TempDir()) {
  std::string inPath = files_->write("in", input);
  std::string outPath = files_->file("out");
  std::string errPath = files_->file("err");
  std::vector<std::string> words = argv;
  std::fflush(nullptr);  // nothing buffered here is written twice
  pid_ = ::fork();
  if (pid_ != 0) return;
  int in = ::open(inPath.c_str(), O_RDONLY);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) ::_exit(125);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (int fd : {in, out, err}) {
    if (fd > 2) ::close(fd);
  }
  for (const std::string& setting : env) {
    size_t eq = setting.find('=');
    if (eq == std::string::npos) {
      ::unsetenv(setting.c_str());
    } else {
      ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
  }
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

ProcessResult ChildProcess::finish(long killAfterMicros) {
  constexpr long kWatchdogMicros = 60L * 1000 * 1000;
  constexpr long kStep = 200;
  ProcessResult result;
  if (pid_ <= 0) return result;
  int wstatus = 0;
  long waited = 0;
  bool killed = false;
  for (;;) {
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return result;
    }
    if (!killed && killAfterMicros >= 0 && waited >= killAfterMicros) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    if (!killed && waited >= kWatchdogMicros) {
      ::kill(pid_, SIGKILL);
      killed = true;
      result.hung = true;
    }
    ::usleep(kStep);
    waited += kStep;
  }
  pid_ = -1;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = readFile(files_->file("out"));
  result.err = readFile(files_->file("err"));
  return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env, const std::string& cwd) {
  return ChildProcess(argv, input, env, cwd).finish();
}

}  // namespace tqtest
