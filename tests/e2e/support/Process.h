// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The environment handed to a child: this process's own, with changes.
class Environment {
 public:
  Environment();
  Environment& Set(const std::string& name, const std::string& value);
  Environment& Unset(const std::string& name);
  std::string Get(const std::string& name) const;
  std::vector<std::string> Entries() const;

 private:
  std::map<std::string, std::string> values_;
};

// A started program that is ended when the object goes, whatever happened meanwhile. The
// child is also killed by the kernel if this process dies first, so a crashed or timed-out
// test leaves no X server behind.
class Child {
 public:
  // Output (stdout and stderr) goes to log. Throws std::runtime_error if it cannot start.
  Child(const std::vector<std::string>& argv, const Environment& env,
        const std::filesystem::path& log);
  // Output goes to this process's own stdout and stderr.
  Child(const std::vector<std::string>& argv, const Environment& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The wait status once the child has ended within timeout, nothing otherwise.
  std::optional<int> WaitFor(Clock::duration timeout);
  // SIGTERM, a grace period, then SIGKILL; waits for the end.
  void Stop(Clock::duration grace = 2s);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct RunResult {
  int status = -1;  // wait status; -1 when it had to be killed
  std::string out;
  std::string err;
  bool Succeeded() const;
};

// Runs a command to its end, killing it after timeout.
RunResult Run(const std::vector<std::string>& argv, const Environment& env,
              Clock::duration timeout);

// "exit code 3", "signal 11", "still running" ...
std::string DescribeStatus(std::optional<int> status);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace e2e
