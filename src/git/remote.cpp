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
#include "base/process.hpp"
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

std::string trimmed_lossy(const std::string& bytes) { return std::string(trim(utf8_lossy(bytes))); }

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
  if (details.empty()) details = "git push exited with status " + exit_status_text(static_cast<std::uint32_t>(run->exit_code));
  const bool auth = details.find("Authentication failed") != std::string::npos ||
                    details.find("could not read Username") != std::string::npos ||
                    details.find("status code: 401") != std::string::npos;
  return fail(std::string(auth ? kAuthRequired : kPushFailed) + details);
}

}  // namespace korvel::git
