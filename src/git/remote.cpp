// git_pull (libgit2, fast-forward only) and git_push (the git program, for the user's own credentials).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/core.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

extern char** environ;

namespace korvel::git {
namespace {

constexpr std::string_view kFindRemoteFailed = "Failed to find remote: ";
constexpr std::string_view kFetchFailed = "Failed to fetch: ";
constexpr std::string_view kFindFetchHeadFailed = "Failed to find FETCH_HEAD: ";
constexpr std::string_view kFetchCommitFailed = "Failed to get fetch commit: ";
constexpr std::string_view kAnalyzeFailed = "Failed to analyze merge: ";
constexpr std::string_view kMergeRequired = "Merge required - not implemented yet";
constexpr std::string_view kFindReferenceFailed = "Failed to find reference: ";
constexpr std::string_view kFastForwardFailed = "Failed to fast-forward: ";
constexpr std::string_view kSetHeadFailed = "Failed to set HEAD: ";
constexpr std::string_view kCheckoutFailed = "Failed to checkout: ";
constexpr std::string_view kStartPushFailed = "Failed to start git push: ";
constexpr std::string_view kAuthRequired =
    "GitHub authentication required. Sign in with Git Credential Manager or run `gh auth login`, then push "
    "again. Details: ";
constexpr std::string_view kPushFailed = "Failed to push: ";
// git reads an argument that starts with "-" as an option, and a repository's own configuration can supply
// such a remote name; both values are refused before anything runs.
constexpr std::string_view kRemoteLooksLikeOption = "Remote name must not start with \"-\"";
constexpr std::string_view kBranchLooksLikeOption = "Branch name must not start with \"-\"";

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

struct Captured {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// Reaps the child whatever path leaves the function.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  // The shell's convention for a death by signal N: 128 + N.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
  }

 private:
  pid_t pid_;
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Runs `argv[0]` from PATH with standard input at end of file and both outputs read to the end. Both pipes
// are drained together: git blocked on a full stderr pipe while we wait on stdout would never finish.
Result<Captured> run_captured(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions.actions, err_write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
  SpawnAttr attr;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // This process's environment, with each "NAME=value" of `extra_env` replacing its NAME.
  auto overridden = [&](std::string_view entry) {
    for (const auto& x : extra_env)
      if (entry.starts_with(std::string_view(x).substr(0, x.find('=') + 1))) return true;
    return false;
  };
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e)
    if (!overridden(*e)) env_strings.emplace_back(*e);
  for (const auto& x : extra_env) env_strings.push_back(x);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions.actions, &attr.attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  ChildGuard child(pid);
  out_write.reset();
  err_write.reset();

  Captured captured;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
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
  captured.exit_code = child.wait();
  return captured;
}

std::string trimmed_lossy(const std::string& bytes) { return std::string(trim(utf8_lossy(bytes))); }

std::string exit_status_text(int code) {
  const auto bits = static_cast<std::uint32_t>(code);
  if (bits & 0x80000000u) return fmt::format("exit code: 0x{:x}", bits);
  return fmt::format("exit code: {}", code);
}

}  // namespace

Result<void> git_pull(const std::string& root, const std::string& remote_name, const std::string& branch) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  if (has_nul(remote_name)) return fail(std::string(kFindRemoteFailed) + std::string(kNulByteText));
  int rc = 0;
  auto remote = make<RemotePtr>(rc, git_remote_lookup, repo->get(), remote_name.c_str());
  if (rc < 0) return git_fail(kFindRemoteFailed, rc);

  if (has_nul(branch)) return fail(std::string(kFetchFailed) + std::string(kNulByteText));
  char* refspec[] = {const_cast<char*>(branch.c_str())};
  const git_strarray refspecs = {refspec, 1};
  // No callbacks: a remote that asks for credentials fails here instead of waiting for an answer.
  if ((rc = git_remote_fetch(remote.get(), &refspecs, nullptr, nullptr)) < 0) return git_fail(kFetchFailed, rc);

  auto fetch_head = make<ReferencePtr>(rc, git_reference_lookup, repo->get(), "FETCH_HEAD");
  if (rc < 0) return git_fail(kFindFetchHeadFailed, rc);
  auto fetched = make<AnnotatedCommitPtr>(rc, git_annotated_commit_from_ref, repo->get(), fetch_head.get());
  if (rc < 0) return git_fail(kFetchCommitFailed, rc);

  git_merge_analysis_t analysis{};
  git_merge_preference_t preference{};
  const git_annotated_commit* heads[] = {fetched.get()};
  if ((rc = git_merge_analysis(&analysis, &preference, repo->get(), heads, 1)) < 0)
    return git_fail(kAnalyzeFailed, rc);
  if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return {};
  if (!(analysis & GIT_MERGE_ANALYSIS_FASTFORWARD)) return fail(std::string(kMergeRequired));

  const std::string ref_name = "refs/heads/" + branch;
  auto local = make<ReferencePtr>(rc, git_reference_lookup, repo->get(), ref_name.c_str());
  if (rc < 0) return git_fail(kFindReferenceFailed, rc);

  // The working tree moves first, measured against the HEAD it was checked out from. Checking out after
  // the branch has moved would compare the files with the new commit, keep the old ones and leave every
  // incoming change looking like a local edit that undoes it. A safe checkout that meets a conflicting
  // local change fails here, before anything has moved.
  auto target = make<ObjectPtr>(rc, git_object_lookup, repo->get(), git_annotated_commit_id(fetched.get()),
                                GIT_OBJECT_COMMIT);
  if (rc < 0) return git_fail(kCheckoutFailed, rc);
  git_checkout_options checkout;
  git_checkout_options_init(&checkout, GIT_CHECKOUT_OPTIONS_VERSION);
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  if ((rc = git_checkout_tree(repo->get(), target.get(), &checkout)) < 0) return git_fail(kCheckoutFailed, rc);

  auto moved = make<ReferencePtr>(rc, git_reference_set_target, local.get(), git_annotated_commit_id(fetched.get()),
                                  "Fast-forward");
  if (rc < 0) return git_fail(kFastForwardFailed, rc);
  if ((rc = git_repository_set_head(repo->get(), ref_name.c_str())) < 0) return git_fail(kSetHeadFailed, rc);
  return {};
}

Result<void> git_push(const std::string& root, const std::string& remote, const std::string& branch) {
  // Only to make sure `root` is a repository; the handle is closed before git runs.
  if (auto repo = open_repository(root); !repo) return fail(repo.error());
  if (remote.starts_with('-')) return fail(std::string(kRemoteLooksLikeOption));
  if (branch.starts_with('-')) return fail(std::string(kBranchLooksLikeOption));
  for (const auto* arg : {&root, &remote, &branch})
    if (has_nul(*arg)) return fail(std::string(kStartPushFailed) + os_error_text(EINVAL));

  // The panel has no terminal to answer a password prompt in: git must fail instead of waiting forever on
  // the terminal Korvel was started from. Credential helpers still run.
  auto run = run_captured({"git", "-C", root, "push", remote, branch}, {"GIT_TERMINAL_PROMPT=0"});
  if (!run) return fail(std::string(kStartPushFailed) + run.error());
  if (run->exit_code == 0) return {};

  std::string details = trimmed_lossy(run->err);
  if (details.empty()) details = trimmed_lossy(run->out);
  if (details.empty()) details = "git push exited with status " + exit_status_text(run->exit_code);
  const bool auth = details.find("Authentication failed") != std::string::npos ||
                    details.find("could not read Username") != std::string::npos ||
                    details.find("status code: 401") != std::string::npos;
  return fail(std::string(auth ? kAuthRequired : kPushFailed) + details);
}

}  // namespace korvel::git
