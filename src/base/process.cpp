/*
 * Spawns child programs through posix_spawn with reset signal state and a filtered environment,
 * and captures their output. run_captured wires stdout and stderr to close-on-exec pipes and
 * spawns the child. It then polls both pipes until each reaches end of file or the time limit
 * passes, and reaps the child through ReapedChild, whose destructor kills and reaps it on any
 * early return.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace korvel {

SpawnAttr::SpawnAttr(short extra_flags) {
  posix_spawnattr_init(&attr_);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Sets every signal to its default and clears the mask in the child; the flags set below make
  // spawn apply both.
  posix_spawnattr_setsigdefault(&attr_, &all);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extra_flags));
}

std::vector<char*> c_string_array(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  // The trailing null ends the array as exec expects.
  out.push_back(nullptr);
  return out;
}

ReapedChild::~ReapedChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

int ReapedChild::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared so the destructor does not wait a second time.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL (9) reads as 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

bool is_core_variable(std::string_view name) {
  static constexpr std::string_view kCore[] = {
      "KORVEL_TOKEN",          "KORVEL_WHISPER_BIN",   "KORVEL_WHISPER_MODEL", "KORVEL_STT_ENGINE_URL",
      "KORVEL_STT_ENGINE_SHA", "KORVEL_STT_MODEL_URL", "KORVEL_STT_MODEL_SHA", "KORVEL_ALLOW_AUTOMATION",
      "KORVEL_APP_ID",
  };
  for (auto core : kCore)
    if (name == core) return true;
  return false;
}

std::vector<std::string> child_environ(const std::vector<std::string>& extra) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](std::string_view name) {
    for (const auto& x : extra)
      if (name_of(x) == name) return true;
    return false;
  };
  std::vector<std::string> out;
  // Entries named as a core variable or named in extra are dropped; extra's entries come after, so
  // PATH=/x in extra replaces the inherited PATH.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view name = name_of(*e);
    if (!is_core_variable(name) && !overridden(name)) out.emplace_back(*e);
  }
  for (const auto& x : extra) out.push_back(x);
  return out;
}

Result<Captured> run_captured(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  return run_captured(args, RunOptions{.extra_env = extra_env});
}

Result<Captured> run_captured(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Both ends close on exec; the dup2 actions below give the child its own copies on 1 and 2,
  // which dup2 leaves open across exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);
  // Closes every descriptor from 3 up in the child, so it holds none of this process's other
  // files, the pipe ends included.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttr attr(options.own_session ? POSIX_SPAWN_SETSID : 0);

  std::vector<std::string> env_strings = child_environ(options.extra_env);
  auto envp = c_string_array(env_strings);
  std::vector<std::string> argv_strings = args;
  auto argv = c_string_array(argv_strings);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  ReapedChild child(pid);
  // The parent's write ends must close, or the read ends would never see end of file once the
  // child exits.
  out_write.reset();
  err_write.reset();

  using Clock = std::chrono::steady_clock;
  const bool limited = options.time_limit.count() > 0;
  const auto deadline = Clock::now() + options.time_limit;
  Captured captured;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (limited) {
      // Rounded up, so 0.3 ms left still waits 1 ms instead of spinning with a zero timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        // The group, not just the child: a helper it started (ssh) would hold the pipes open otherwise.
        ::kill(options.own_session ? -pid : pid, SIGKILL);
        captured.timed_out = true;
        break;
      }
      // Capped at a minute per poll; the loop recomputes what is left on each turn.
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // A timeout returns to the top, where the deadline check decides whether to kill.
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // After a timeout the kill has already been sent, so this reaps the killed child.
  captured.exit_code = child.wait();
  return captured;
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

}  // namespace korvel
