#pragma once
// Starting other programs: posix_spawn's objects owned, a child that is always reaped, and a run that
// captures both outputs.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvel {

// Every child starts with default signal dispositions and an empty mask, whatever this process ignores or
// blocks (SIGPIPE, the serve loop's signals). `extra_flags` adds to that, e.g. POSIX_SPAWN_SETSID.
class SpawnAttr {
 public:
  explicit SpawnAttr(short extra_flags = 0);
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Pointers into `strings` followed by the null an argv or envp ends with; `strings` must outlive them.
std::vector<char*> c_string_array(std::vector<std::string>& strings);

// Reaps the child on every path out, killing it first if it is still running.
class ReapedChild {
 public:
  explicit ReapedChild(pid_t pid) : pid_(pid) {}
  ~ReapedChild();
  ReapedChild(const ReapedChild&) = delete;
  ReapedChild& operator=(const ReapedChild&) = delete;
  // Waits for the end. A death by signal N reads 128 + N, as shells report it.
  int wait();

 private:
  pid_t pid_;
};

struct Captured {
  std::string out;
  std::string err;
  int exit_code = 0;
  bool timed_out = false;  // ended by the time limit; exit_code then reads as a kill
};

struct RunOptions {
  // Each "NAME=value" replaces NAME in this process's environment.
  std::vector<std::string> extra_env;
  // The child leads a session of its own without a controlling terminal, so nothing it starts (ssh asking
  // about a host key or a passphrase) can read from the terminal Korvel was started from.
  bool own_session = false;
  // Zero: none. Past it the child's whole process group is killed (only with `own_session`, which makes the
  // child a group leader).
  std::chrono::milliseconds time_limit{0};
};

// Variables Korvel itself reads (the serve token, engine and download settings, test switches). They mean
// something to this process only, and the token must not reach what runs in a pane.
bool is_core_variable(std::string_view name);

// This process's environment without the core's own variables, with each "NAME=value" of `extra` replacing
// NAME; the form posix_spawn takes.
std::vector<std::string> child_environ(const std::vector<std::string>& extra = {});

// Runs `args[0]` (looked up in PATH unless it holds a "/") without a shell, standard input at end of file,
// and reads both outputs to the end together: a child blocked on a full stderr pipe while we wait on stdout
// would never finish. Each "NAME=value" of `extra_env` replaces NAME in this process's environment.
Result<Captured> run_captured(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
Result<Captured> run_captured(const std::vector<std::string>& args, const RunOptions& options);

// "exit code: 3"; a status with the high bit set (a Windows-style NTSTATUS) in hexadecimal: "exit code: 0xc0000005".
std::string exit_status_text(std::uint32_t code);

}  // namespace korvel
