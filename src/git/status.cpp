// git_status, git_stage_file, git_unstage_file, git_discard_changes.
#include <sys/stat.h>

#include <algorithm>

#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

namespace korvel::git {
namespace {

constexpr std::string_view kStatusFailed = "Failed to get git status: ";
constexpr std::string_view kGetIndexFailed = "Failed to get index: ";
constexpr std::string_view kBareRepository = "Bare repositories are not supported";
constexpr std::string_view kWriteIndexFailed = "Failed to write index: ";
constexpr std::string_view kHeadFailed = "Failed to get HEAD: ";
constexpr std::string_view kHeadCommitFailed = "Failed to get HEAD commit: ";
constexpr std::string_view kHeadTreeFailed = "Failed to get HEAD tree: ";
constexpr std::string_view kRemoveFromIndexFailed = "Failed to remove file from index: ";
constexpr std::string_view kResetInIndexFailed = "Failed to reset file in index: ";
constexpr std::string_view kDiscardFailed = "Failed to discard changes: ";

std::string stage_failed(const std::string& file) { return "Failed to stage file " + file + ": "; }
std::string stage_removal_failed(const std::string& file) { return "Failed to stage file removal " + file + ": "; }

constexpr unsigned kIndexChanged =
    GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_RENAMED;

const char* status_name(unsigned s) {
  if (s & kIndexChanged) return "staged";
  if (s & GIT_STATUS_WT_NEW) return "untracked";
  if (s & GIT_STATUS_WT_MODIFIED) return "modified";
  if (s & GIT_STATUS_WT_DELETED) return "deleted";
  if (s & GIT_STATUS_WT_RENAMED) return "renamed";
  return "unknown";
}

// Runs `op` on the converted path; a conversion failure reads like a failure of `op` itself.
template <class Op>
Result<void> with_repo_path(const std::string& file, std::string_view failure_prefix, Op op) {
  auto path = to_repo_path(file);
  if (!path) return fail(std::string(failure_prefix) + path.error());
  const int rc = op(path->c_str());
  if (rc < 0) return git_fail(failure_prefix, rc);
  return {};
}

}  // namespace

Result<json> git_status(const std::string& root) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());

  git_status_options options;
  git_status_options_init(&options, 1);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  int rc = 0;
  auto list = make<StatusListPtr>(rc, git_status_list_new, repo->get(), &options);
  if (rc < 0) return git_fail(kStatusFailed, rc);

  json files = json::array();
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (!entry) break;
    const git_diff_delta* delta = entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    const char* path = delta ? delta->old_file.path : nullptr;
    const unsigned s = entry->status;
    json record = json::object();
    record["path"] = path && is_utf8(path) ? std::string(path) : std::string();
    record["status"] = status_name(s);
    record["staged"] = (s & kIndexChanged) != 0;
    files.push_back(std::move(record));
  }
  json answer = json::object();
  answer["files"] = std::move(files);
  answer["branch"] = to_json(branch_info(repo->get()));
  return answer;
}

Result<void> git_stage_file(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);
  const char* workdir = git_repository_workdir(repo->get());
  if (!workdir) return fail(std::string(kBareRepository));

  // The converted path names the file when it is usable, so "sub\\a.txt" finds sub/a.txt here as it does in
  // the index. lstat, not stat: a link whose target is gone still exists and is staged as a link.
  auto converted = to_repo_path(file);
  const std::string on_disk = converted ? std::string(workdir) + *converted
                              : !file.empty() && file[0] == '/' ? file
                                                                : std::string(workdir) + file;
  struct stat st {};
  const bool exists = ::lstat(on_disk.c_str(), &st) == 0;
  auto staged = exists ? with_repo_path(file, stage_failed(file),
                                        [&](const char* p) { return git_index_add_bypath(index.get(), p); })
                       : with_repo_path(file, stage_removal_failed(file),
                                        [&](const char* p) { return git_index_remove_bypath(index.get(), p); });
  if (!staged) return staged;
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  return {};
}

Result<void> git_unstage_file(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto head = make<ReferencePtr>(rc, git_repository_head, repo->get());
  if (rc < 0) return git_fail(kHeadFailed, rc);
  auto commit = make<ObjectPtr>(rc, git_reference_peel, head.get(), GIT_OBJECT_COMMIT);
  if (rc < 0) return git_fail(kHeadCommitFailed, rc);
  auto tree = make<TreePtr>(rc, git_commit_tree, reinterpret_cast<::git_commit*>(commit.get()));
  if (rc < 0) return git_fail(kHeadTreeFailed, rc);
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);

  auto path = to_repo_path(file);
  TreeEntryPtr entry;
  if (path) {
    entry = make<TreeEntryPtr>(rc, git_tree_entry_bypath, tree.get(), path->c_str());
    if (rc < 0) clear_git_error();
  }
  if (!entry) {
    // New in the index (or an unusable path): there is no HEAD version to go back to.
    auto removed = with_repo_path(file, kRemoveFromIndexFailed,
                                  [&](const char* p) { return git_index_remove_bypath(index.get(), p); });
    if (!removed) return removed;
  } else {
    git_index_entry reset{};
    reset.mode = git_tree_entry_filemode(entry.get());
    git_oid_cpy(&reset.id, git_tree_entry_id(entry.get()));
    reset.path = path->c_str();
    reset.flags = static_cast<std::uint16_t>(std::min<std::size_t>(path->size(), GIT_INDEX_ENTRY_NAMEMASK));
    if ((rc = git_index_add(index.get(), &reset)) < 0) return git_fail(kResetInIndexFailed, rc);
  }
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  return {};
}

Result<void> git_discard_changes(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  if (file.find('\0') != std::string::npos) return fail(std::string(kDiscardFailed) + std::string(kNulByteText));

  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_FORCE;
  char* paths[] = {const_cast<char*>(file.c_str())};
  options.paths = {paths, 1};
  if (const int rc = git_checkout_head(repo->get(), &options); rc < 0) return git_fail(kDiscardFailed, rc);
  return {};
}

}  // namespace korvel::git
