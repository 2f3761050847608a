#pragma once
// Starting a program on the child side of a pseudo terminal, and owning it until it is reaped.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace korvel::pty {

struct LaunchPlan {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;  // none: inherit the working folder
  std::map<std::string, std::string> env;  // the complete environment of the child
};

// Looks `program` up in the PATH of `env` (a name with "/" is used as given); falls back to the name itself.
std::string resolve_program(const std::string& program, const std::map<std::string, std::string>& env);

// The child's environment: this process's own, then TERM/COLORTERM, then the caller's overrides; a UTF-8
// locale is added when none of LC_ALL, LC_CTYPE, LANG is set.
std::map<std::string, std::string> child_environment(const std::map<std::string, std::string>& overrides);

struct ExitStatus {
  std::int32_t code = 0;
  bool success = false;
};

// A started child process, addressed through a pidfd so that a late kill can never hit a recycled pid.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid() const { return pid_; }
  // Blocks until the process ends and reaps it. No value when the wait itself fails.
  std::optional<ExitStatus> wait();
  int pidfd() const { return pidfd_.get(); }

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

// Second handle on the same process, able to terminate it while another thread waits on the first.
class Killer {
 public:
  explicit Killer(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  // SIGKILL; an already-ended process is not an error worth reporting.
  bool kill();

 private:
  UniqueFd pidfd_;
};

// Spawns `plan` in a new session whose controlling terminal and standard streams are the terminal at
// `slave_path`.
Result<ChildProcess> spawn_on_terminal(const LaunchPlan& plan, const std::string& slave_path);

}  // namespace korvel::pty
