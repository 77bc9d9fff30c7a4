// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts programs with fork and exec and collects their output and wait status. An Environment,
// copied from this process and then changed, goes either to Child, which leaves the program
// running in the background, or to Run, which blocks and gathers both output streams through
// pipes. Both lay out their arguments in ExecArgs, start through Fork and learn of the end through
// Reap. The kernel gives out a wait status once, so Child keeps it in status_.
extern char** environ;

namespace e2e {
namespace {

// argv and envp laid out before fork: the child may only make async-signal-safe calls.
struct ExecArgs {
  std::vector<std::string> argvStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;

  // The pointer arrays lead into the strings of argvStore and envStore, so those must be complete
  // before the first pointer is taken and stay unchanged until exec.
  ExecArgs(const std::vector<std::string>& args, const Environment& env)
      : argvStore(args), envStore(env.Entries()) {
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// In the child between fork and exec.
[[noreturn]] void ExecChild(const ExecArgs& args, pid_t parent, int outFd, int errFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before prctl took effect would trigger no signal; a parent pid other than
  // the one noted before the fork reveals that case.
  if (::getppid() != parent) ::_exit(126);
  const int devNull = ::open("/dev/null", O_RDONLY);
  if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  // The signal mask survives exec, so a SIGTERM blocked in the parent would stay blocked in the
  // program and Stop could not end it gently.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(args.argv[0], args.argv.data(), args.envp.data());
  ::_exit(127);
}

pid_t Fork(const ExecArgs& args, int outFd, int errFd) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) ExecChild(args, parent, outFd, errFd);
  return pid;
}

// Empty means that the child still runs (when not blocking) or that waitpid failed, as it does for
// a pid already reaped.
std::optional<int> Reap(pid_t pid, bool block) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) return status;
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace

Environment::Environment() {
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Splits at the first '=', so A=b=c gives A the value b=c; an entry without one is dropped.
    if (eq != std::string::npos) values_[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
}

Environment& Environment::Set(const std::string& name, const std::string& value) {
  values_[name] = value;
  return *this;
}

Environment& Environment::Unset(const std::string& name) {
  values_.erase(name);
  return *this;
}

std::string Environment::Get(const std::string& name) const {
  const auto it = values_.find(name);
  // An unset variable and an empty one look the same to the caller.
  return it == values_.end() ? std::string() : it->second;
}

std::vector<std::string> Environment::Entries() const {
  std::vector<std::string> entries;
  for (const auto& [name, value] : values_) entries.push_back(name + "=" + value);
  return entries;
}

Child::Child(const std::vector<std::string>& argv, const Environment& env,
             const std::filesystem::path& log) {
  const ExecArgs args(argv, env);
  // The log is appended to, not truncated. O_CLOEXEC closes this descriptor at exec, while the
  // copies dup2 made as stdout and stderr stay open.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + log.string());
  try {
    pid_ = Fork(args, fd, fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

Child::Child(const std::vector<std::string>& argv, const Environment& env) {
  const ExecArgs args(argv, env);
  pid_ = Fork(args, STDOUT_FILENO, STDERR_FILENO);
}

Child::~Child() {
  Stop();
}

bool Child::Running() {
  if (status_) return false;
  status_ = Reap(pid_, false);
  return !status_;
}

// Running() fills status_ on the way. It is asked at least once, even with a zero timeout, and the
// 20 ms sleep can overrun the deadline slightly.
std::optional<int> Child::WaitFor(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return status_;
}

void Child::Stop(Clock::duration grace) {
  // Once the child is reaped its pid may belong to another process, so no signal may be sent after
  // that.
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (WaitFor(grace)) return;
  ::kill(pid_, SIGKILL);
  status_ = Reap(pid_, true);
}

bool RunResult::Succeeded() const {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult Run(const std::vector<std::string>& argv, const Environment& env,
              Clock::duration timeout) {
  const ExecArgs args(argv, env);
  int out[2];
  int err[2];
  // The parent closes its write ends after the fork; while it held one open, read would never
  // report the end of that stream.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe");
  }
  pid_t pid = -1;
  try {
    pid = Fork(args, out[1], err[1]);
  } catch (...) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    throw;
  }
  ::close(out[1]);
  ::close(err[1]);

  RunResult result;
  const auto deadline = Clock::now() + timeout;
  // Both pipes are watched together: draining one first could leave the child blocked on the other
  // once that is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remainder is cut to whole milliseconds, so 0.4 ms left already counts as timed out.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  if (timedOut) {
    // A tool that hangs (say, waiting for a window that never comes) must not hang the test.
    ::kill(pid, SIGKILL);
    Reap(pid, true);
    // Output read before the timeout stays in result; only the status is replaced.
    result.status = -1;
    return result;
  }
  result.status = Reap(pid, true).value_or(-1);
  return result;
}

std::string DescribeStatus(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit code " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "wait status " + std::to_string(*status);
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace e2e
