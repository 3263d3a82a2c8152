#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "tests/support/testsupport.h"

namespace tqtest {
namespace {

// The child's environment: this process's with ENV's settings applied
// (NAME=VALUE added or replacing, a bare NAME removed).
std::vector<std::string> childEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  for (const std::string& setting : env) {
    size_t eq = setting.find('=');
    std::string prefix = setting.substr(0, eq) + "=";
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
              out.end());
    if (eq != std::string::npos) out.push_back(setting);
  }
  return out;
}

// A null-terminated array of pointers into WORDS, for exec.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

long microsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

}  // namespace

// posix_spawn rather than fork: the tests that start the most children run
// under the address sanitizer, whose page tables fork would copy for every
// child only for exec to throw them away.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& env, const std::string& cwd)
    : files_(new TempDir()) {
  std::string inPath = files_->write("in", input);
  std::string outPath = files_->file("out");
  std::string errPath = files_->file("err");
  std::vector<std::string> words = argv;
  std::vector<std::string> environment = childEnvironment(env);
  std::vector<char*> args = pointersTo(words);
  std::vector<char*> envp = pointersTo(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::fflush(nullptr);  // the child's output files start empty, ours stay in order
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    pid_ = -1;
    startFailed_ = true;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Sleeps until the child ends or MICROS pass, whichever comes first: on the
// child's pidfd where the kernel has them, else in short naps.
void ChildProcess::waitAtMost(long micros) {
  if (pidfd_ < 0) {
    ::usleep(static_cast<useconds_t>(micros < 200 ? micros : 200));
    return;
  }
  struct pollfd ready = {pidfd_, POLLIN, 0};
  struct timespec limit = {micros / 1000000, (micros % 1000000) * 1000};
  ::ppoll(&ready, 1, &limit, nullptr);
}

ProcessResult ChildProcess::finish(long killAfterMicros) {
  constexpr long kWatchdogMicros = 60L * 1000 * 1000;
  ProcessResult result;
  if (startFailed_) result.status = 127;  // as a child whose exec failed
  if (pid_ <= 0) return result;
  auto start = std::chrono::steady_clock::now();
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  int wstatus = 0;
  bool killed = false;
  for (;;) {
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return result;
    }
    long waited = microsSince(start);
    if (!killed && killAfterMicros >= 0 && waited >= killAfterMicros) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    if (!killed && waited >= kWatchdogMicros) {
      ::kill(pid_, SIGKILL);
      killed = true;
      result.hung = true;
    }
    long next = killed                                                      ? kWatchdogMicros
                : killAfterMicros >= 0 && killAfterMicros < kWatchdogMicros ? killAfterMicros
                                                                            : kWatchdogMicros;
    waitAtMost(next > waited ? next - waited : 1);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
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
