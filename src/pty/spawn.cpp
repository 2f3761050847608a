#include "pty/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/os_error.hpp"
#include "base/process.hpp"

extern char** environ;

namespace korvel::pty {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

std::string resolve_program(const std::string& program, const std::map<std::string, std::string>& env) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  auto it = env.find("PATH");
  const std::string path = it != env.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return program;
}

std::map<std::string, std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0 || is_core_variable(entry.substr(0, eq))) continue;
    env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  env.insert_or_assign("TERM", "xterm-256color");
  env.insert_or_assign("COLORTERM", "truecolor");
  for (const auto& [k, v] : overrides) env.insert_or_assign(k, v);
  // Agents and shells mangle non-ASCII output under the C locale; a desktop launched from a bare session
  // often has no locale at all.
  auto set = [&](const char* name) {
    auto it = env.find(name);
    return it != env.end() && !it->second.empty();
  };
  if (!set("LC_ALL") && !set("LC_CTYPE") && !set("LANG")) env.insert_or_assign("LANG", "C.UTF-8");
  return env;
}

std::optional<ExitStatus> ChildProcess::wait() {
  siginfo_t info{};
  for (;;) {
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    // Death by a signal: the shell convention, so a killed session reads as 137 rather than a bare 9.
    status.code = 128 + info.si_status;
  }
  status.success = info.si_code == CLD_EXITED && info.si_status == 0;
  return status;
}

bool Killer::kill() {
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0;
}

Result<ChildProcess> spawn_on_terminal(const LaunchPlan& plan, const std::string& slave_path) {
  std::vector<std::string> env_strings;
  env_strings.reserve(plan.env.size());
  for (const auto& [k, v] : plan.env) env_strings.push_back(k + "=" + v);
  auto envp = c_string_array(env_strings);

  const std::string path = resolve_program(plan.program, plan.env);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(plan.program);
  for (const auto& a : plan.args) argv_strings.push_back(a);
  auto argv = c_string_array(argv_strings);

  // A new session whose first opened terminal becomes its controlling terminal.
  SpawnAttr attr(POSIX_SPAWN_SETSID);
  SpawnActions actions;
  // Opening the slave by name (not dup'ing our descriptor) is what makes it the controlling terminal of the
  // new session.
  posix_spawn_file_actions_addopen(actions.get(), 0, slave_path.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(actions.get(), 0, 1);
  posix_spawn_file_actions_adddup2(actions.get(), 0, 2);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (plan.cwd) posix_spawn_file_actions_addchdir_np(actions.get(), plan.cwd->c_str());

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));

  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd) {
    // Without a pidfd the child could not be reaped safely later; end it now.
    const int err = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(os_error_text(err));
  }
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  return ChildProcess(pid, std::move(pidfd));
}

}  // namespace korvel::pty
