#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tqtest {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env, const std::string& cwd) {
  ProcessResult result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const std::string& setting : env) {
      size_t eq = setting.find('=');
      if (eq == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
      }
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    struct pollfd fds[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outAt = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errAt = n++; }
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; inAt = n++; }
    if (poll(fds, static_cast<nfds_t>(n), 60000) <= 0) break;
    if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t w = write(in[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (outAt >= 0 && (fds[outAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t r = read(out[0], buf, sizeof buf);
      if (r > 0) result.out.append(buf, static_cast<size_t>(r)); else outOpen = false;
    }
    if (errAt >= 0 && (fds[errAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t r = read(err[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, static_cast<size_t>(r)); else errOpen = false;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

}  // namespace tqtest
