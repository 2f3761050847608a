// git_pull (the git program fetches, libgit2 fast-forwards) and git_push (the git program), so both use the
// user's own credentials and both stop at a time limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fmt/core.h>

#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

extern char** environ;

namespace korvel::git {
namespace {

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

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
// The branch field is one branch's name, never a refspec: "+main:main" would force a local branch past the
// fast-forward rule, "a:b" push to another branch.
constexpr std::string_view kInvalidBranch = "Not a valid branch name: ";
constexpr std::string_view kInvalidRemote = "Not a valid remote name: ";

Result<void> check_branch(const std::string& branch) {
  if (branch.starts_with('-')) return fail(std::string(kBranchLooksLikeOption));
  int valid = 0;
  if (has_nul(branch) || git_branch_name_is_valid(&valid, branch.c_str()) < 0 || !valid)
    return fail(std::string(kInvalidBranch) + utf8::lossy(branch));
  return {};
}

// Unless the user chose their own ssh command, ssh must fail rather than ask: with no terminal it would
// otherwise fall back to an askpass window or wait on a host-key question nobody sees.
bool user_chose_ssh(git_repository* repo) {
  for (const char* var : {"GIT_SSH_COMMAND", "GIT_SSH"})
    if (const char* v = std::getenv(var); v && *v) return true;
  git_config* config = nullptr;
  if (git_repository_config_snapshot(&config, repo) < 0) {
    git_error_clear();
    return false;
  }
  git_buf value = GIT_BUF_INIT;
  const bool set = git_config_get_string_buf(&value, config, "core.sshCommand") == 0 && value.size > 0;
  if (!set) git_error_clear();
  git_buf_dispose(&value);
  git_config_free(config);
  return set;
}

std::string trimmed_lossy(const std::string& bytes) { return std::string(trim(utf8::lossy(bytes))); }

// The panel has no terminal to answer a prompt in: git and everything it starts run in a session of their
// own with no terminal, so they fail instead of waiting forever on the terminal Korvel was started from.
// Credential helpers still run.
Result<Captured> run_network_git(const std::vector<std::string>& args, bool own_ssh,
                                 std::chrono::milliseconds time_limit) {
  RunOptions options{.extra_env = {"GIT_TERMINAL_PROMPT=0"}, .own_session = true, .time_limit = time_limit};
  if (!own_ssh) options.extra_env.push_back("GIT_SSH_COMMAND=ssh -o BatchMode=yes");
  return run_captured(args, options);
}

std::string stopped_text(std::string_view what, std::chrono::milliseconds time_limit) {
  return fmt::format("git {} did not finish within {} seconds and was stopped", what,
                     std::chrono::ceil<std::chrono::seconds>(time_limit).count());
}

// Brings refs/heads/<branch> of the remote into FETCH_HEAD. Without a git program libgit2 fetches, which has
// no time limit of its own.
Result<void> fetch(git_repository* repo, git_remote* remote, const std::string& root, const std::string& remote_name,
                   const std::string& source, std::chrono::milliseconds time_limit) {
  auto run = run_network_git({"git", "-C", root, "fetch", "--no-tags", remote_name, source}, user_chose_ssh(repo),
                             time_limit);
  if (run) {
    if (run->timed_out) return fail(std::string(kFetchFailed) + stopped_text("fetch", time_limit));
    if (run->exit_code == 0) return {};
    std::string details = trimmed_lossy(run->err);
    if (details.empty()) details = "git fetch exited with status " + exit_status_text(static_cast<std::uint32_t>(run->exit_code));
    return fail(std::string(kFetchFailed) + details);
  }
  std::string spec = source;
  char* refspec[] = {spec.data()};
  const git_strarray refspecs = {refspec, 1};
  // No callbacks: a remote that asks for credentials fails here instead of waiting for an answer.
  if (int rc = git_remote_fetch(remote, &refspecs, nullptr, nullptr); rc < 0) return git_fail(kFetchFailed, rc);
  return {};
}

}  // namespace

Result<void> git_pull(const std::string& root, const std::string& remote_name, const std::string& branch,
                     std::chrono::milliseconds time_limit) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  if (has_nul(remote_name)) return fail(std::string(kFindRemoteFailed) + std::string(kNulByteText));
  int rc = 0;
  auto remote = make<RemotePtr>(rc, git_remote_lookup, repo->get(), remote_name.c_str());
  if (rc < 0) return git_fail(kFindRemoteFailed, rc);
  if (remote_name.starts_with('-')) return fail(std::string(kRemoteLooksLikeOption));

  if (auto checked = check_branch(branch); !checked) return checked;
  if (auto fetched = fetch(repo->get(), remote.get(), root, remote_name, "refs/heads/" + branch, time_limit); !fetched)
    return fetched;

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

Result<void> git_push(const std::string& root, const std::string& remote, const std::string& branch,
                      std::chrono::milliseconds time_limit) {
  bool own_ssh = false;
  {
    // To make sure `root` is a repository and read its settings; the handle is closed before git runs.
    auto repo = open_repository(root);
    if (!repo) return fail(repo.error());
    own_ssh = user_chose_ssh(repo->get());
  }
  if (remote.starts_with('-')) return fail(std::string(kRemoteLooksLikeOption));
  if (auto checked = check_branch(branch); !checked) return checked;
  for (const auto* arg : {&root, &remote})
    if (has_nul(*arg)) return fail(std::string(kStartPushFailed) + os_error_text(EINVAL));
  // A name, not a URL or a path: the panel pushes to a configured remote.
  int valid = 0;
  if (git_remote_name_is_valid(&valid, remote.c_str()) < 0 || !valid)
    return fail(std::string(kInvalidRemote) + utf8::lossy(remote));

  const std::string refspec = "refs/heads/" + branch + ":refs/heads/" + branch;
  auto run = run_network_git({"git", "-C", root, "push", remote, refspec}, own_ssh, time_limit);
  if (!run) return fail(std::string(kStartPushFailed) + run.error());
  if (run->timed_out) return fail(std::string(kPushFailed) + stopped_text("push", time_limit));
  if (run->exit_code == 0) return {};

  std::string details = trimmed_lossy(run->err);
  if (details.empty()) details = trimmed_lossy(run->out);
  if (details.empty()) details = "git push exited with status " + exit_status_text(static_cast<std::uint32_t>(run->exit_code));
  const bool auth = details.find("Authentication failed") != std::string::npos ||
                    details.find("could not read Username") != std::string::npos ||
                    details.find("status code: 401") != std::string::npos;
  return fail(std::string(auth ? kAuthRequired : kPushFailed) + details);
}

}  // namespace korvel::git
