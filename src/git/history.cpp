// git_log, git_commit_detail, git_branch_info, git_outgoing_commits.
#include <exception>
#include <map>

#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "git/commit_info.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

namespace korvel::git {
namespace {

// Prefixes passed to git_fail, each followed by the libgit2 error text. kNoCurrentBranch and
// kNoUpstreamTarget have no trailing colon because they are answered on their own.
constexpr std::string_view kRevwalkFailed = "Failed to create revwalk: ";
constexpr std::string_view kPushHeadFailed = "Failed to push HEAD: ";
constexpr std::string_view kNextOidFailed = "Failed to get commit oid: ";
constexpr std::string_view kFindCommitFailed = "Failed to find commit: ";
constexpr std::string_view kNoCurrentBranch = "Could not determine current branch";
constexpr std::string_view kFindBranchFailed = "Failed to find current branch: ";
constexpr std::string_view kNoUpstreamTarget = "Could not determine upstream branch target";
constexpr std::string_view kHideUpstreamFailed = "Failed to hide upstream commits: ";
constexpr std::string_view kInvalidHash = "Invalid commit hash: ";
constexpr std::string_view kCommitTreeFailed = "Failed to read commit tree: ";
constexpr std::string_view kParentCommitFailed = "Failed to read parent commit: ";
constexpr std::string_view kParentTreeFailed = "Failed to read parent tree: ";
constexpr std::string_view kDiffFailed = "Failed to create commit diff: ";
constexpr std::string_view kPatchFailed = "Failed to read commit patch: ";

// Collects at most `limit` commits from a walker on which the caller has already pushed, and
// possibly hidden, its starting points; they come in the walker's order. A limit of 0 answers an
// empty array without reading anything. Any negative code other than GIT_ITEROVER fails the whole
// call, and the commits already collected are dropped.
Result<json> walk(git_repository* repo, git_revwalk* walker, std::uint64_t limit) {
  json commits = json::array();
  while (commits.size() < limit) {
    git_oid id;
    const int rc = git_revwalk_next(&id, walker);
    if (rc == GIT_ITEROVER) {
      // GIT_ITEROVER is the normal end of the walk, so its error is cleared and a later
      // git_error_text cannot report it.
      clear_git_error();
      break;
    }
    if (rc < 0) return git_fail(kNextOidFailed, rc);
    int lookup_rc = 0;
    // The commit handle is freed at the end of each pass, so only one commit is open at a time.
    auto commit = make<CommitPtr>(lookup_rc, git_commit_lookup, repo, &id);
    if (lookup_rc < 0) return git_fail(kFindCommitFailed, lookup_rc);
    commits.push_back(to_json(commit_info(commit.get())));
  }
  return commits;
}

// Maps a libgit2 delta status to the name answered. Every status not listed, GIT_DELTA_MODIFIED
// among them, falls to the default and reads "modified".
const char* status_name(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_UNMODIFIED: return "unmodified";
    case GIT_DELTA_ADDED: return "added";
    case GIT_DELTA_DELETED: return "deleted";
    case GIT_DELTA_RENAMED: return "renamed";
    case GIT_DELTA_COPIED: return "copied";
    case GIT_DELTA_TYPECHANGE: return "typechange";
    default: return "modified";
  }
}

// The path a file change is known by: the new one, or the old one for a deletion.
std::string delta_path(const git_diff_delta* delta) {
  // A deletion prefers the old side's path, every other change the new side's. Either side falls
  // back to the other when null, and both null gives an empty string. For example, a rename of "a"
  // to "b" is known as "b".
  const char* first = delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path;
  const char* second = delta->status == GIT_DELTA_DELETED ? delta->new_file.path : delta->old_file.path;
  const char* path = first ? first : second;
  return path ? utf8::lossy(path) : std::string();
}

// One changed file as answered. old_path is set only when it differs from path. additions,
// deletions and patch start empty and are filled by PatchCollector while the diff prints.
struct FileChange {
  std::string path;
  std::optional<std::string> old_path;
  const char* status = "modified";
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::string patch;
};

// Every file must be registered in files and by_path before printing starts. An exception raised
// while appending is kept in error instead of crossing libgit2.
struct PatchCollector {
  std::vector<FileChange> files;
  std::map<std::string, std::size_t> by_path;  // sorted: one lookup per printed line stays logarithmic
  std::exception_ptr error;

  void add_line(const git_diff_delta* delta, const git_diff_line* line) {
    // Lines are keyed by delta_path. Lines of a later delta that shares a path with an earlier one
    // land in the earlier FileChange, and a path never registered is skipped.
    auto it = by_path.find(delta_path(delta));
    if (it == by_path.end()) return;
    FileChange& file = files[it->second];
    const std::string_view content(line->content, line->content_len);
    const char origin = line->origin;
    // For added, removed and context lines the origin character is written first, because libgit2
    // keeps it out of content. Other lines, such as file and hunk headers, are appended as their
    // content alone.
    if (origin == GIT_DIFF_LINE_ADDITION || origin == GIT_DIFF_LINE_DELETION || origin == GIT_DIFF_LINE_CONTEXT) {
      file.patch += origin;
      file.patch += utf8::lossy(content);
      // An added line whose own text begins with "+++", such as content "+++ x", is written to the
      // patch but not counted; the same holds for "---" on removals.
      if (origin == GIT_DIFF_LINE_ADDITION && !content.starts_with("+++")) ++file.additions;
      if (origin == GIT_DIFF_LINE_DELETION && !content.starts_with("---")) ++file.deletions;
    } else {
      file.patch += utf8::lossy(content);
    }
  }

  // Has the shape of git_diff_line_cb, and payload is the collector handed to git_diff_print. A
  // nonzero return makes libgit2 stop printing and hand that code back to the caller.
  static int on_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto* self = static_cast<PatchCollector*>(payload);
    // No exception may unwind through libgit2; it is rethrown once the printer has returned.
    try {
      self->add_line(delta, line);
      return 0;
    } catch (...) {
      self->error = std::current_exception();
      return GIT_EUSER;
    }
  }
};

// oldPath is JSON null unless the old path differed from path when the file was registered.
json to_json(const FileChange& f) {
  json j = json::object();
  j["path"] = f.path;
  j["oldPath"] = f.old_path ? json(*f.old_path) : json(nullptr);
  j["status"] = f.status;
  j["additions"] = f.additions;
  j["deletions"] = f.deletions;
  j["patch"] = f.patch;
  return j;
}

}  // namespace

// Answers up to `limit` commits reachable from HEAD. repo is declared before walker, so the walker
// is freed first.
Result<json> git_log(const std::string& root, std::uint64_t limit) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto walker = make<RevwalkPtr>(rc, git_revwalk_new, repo->get());
  if (rc < 0) return git_fail(kRevwalkFailed, rc);
  if ((rc = git_revwalk_push_head(walker.get())) < 0) return git_fail(kPushHeadFailed, rc);
  return walk(repo->get(), walker.get(), limit);
}

// Pushing HEAD and hiding the upstream's target leaves only the commits the upstream lacks, capped
// at `limit`. A branch without an upstream answers an empty array, while a HEAD whose short name
// is missing or not UTF-8 fails.
Result<json> git_outgoing_commits(const std::string& root, std::uint64_t limit) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto head = make<ReferencePtr>(rc, git_repository_head, repo->get());
  if (rc < 0) return git_fail(kHeadFailed, rc);
  const char* name = git_reference_shorthand(head.get());
  if (!name || !utf8::valid(name)) return fail(std::string(kNoCurrentBranch));
  auto branch = make<ReferencePtr>(rc, git_branch_lookup, repo->get(), name, GIT_BRANCH_LOCAL);
  if (rc < 0) return git_fail(kFindBranchFailed, rc);
  auto upstream = make<ReferencePtr>(rc, git_branch_upstream, branch.get());
  if (rc < 0) {
    // Nothing to compare with: nothing is reported as outgoing.
    clear_git_error();
    return json::array();
  }
  // git_reference_target is null for a symbolic reference, so such an upstream fails instead of
  // being walked.
  const git_oid* upstream_target = git_reference_target(upstream.get());
  if (!upstream_target) return fail(std::string(kNoUpstreamTarget));

  auto walker = make<RevwalkPtr>(rc, git_revwalk_new, repo->get());
  if (rc < 0) return git_fail(kRevwalkFailed, rc);
  if ((rc = git_revwalk_push_head(walker.get())) < 0) return git_fail(kPushHeadFailed, rc);
  if ((rc = git_revwalk_hide(walker.get(), upstream_target)) < 0) return git_fail(kHideUpstreamFailed, rc);
  return walk(repo->get(), walker.get(), limit);
}

// Only a repository that cannot be opened fails. When branch_info finds no branch, the answer is
// JSON null.
Result<json> git_branch_info(const std::string& root) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  return to_json(branch_info(repo->get()));
}

Result<json> git_commit_detail(const std::string& root, const std::string& hash) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  // The hash is trimmed before parsing, and the trimmed text's length is passed, so nothing after
  // it is read.
  const std::string_view text = trim(hash);
  git_oid id;
  int rc = git_oid_fromstrn(&id, text.data(), text.size());
  if (rc < 0) return git_fail(kInvalidHash, rc);
  auto commit = make<CommitPtr>(rc, git_commit_lookup, repo->get(), &id);
  if (rc < 0) return git_fail(kFindCommitFailed, rc);
  auto tree = make<TreePtr>(rc, git_commit_tree, commit.get());
  if (rc < 0) return git_fail(kCommitTreeFailed, rc);

  // A merge is shown against its first parent; a root commit against the empty tree.
  CommitPtr parent;
  TreePtr parent_tree;
  if (git_commit_parentcount(commit.get()) > 0) {
    parent = make<CommitPtr>(rc, git_commit_parent, commit.get(), 0u);
    if (rc < 0) return git_fail(kParentCommitFailed, rc);
    parent_tree = make<TreePtr>(rc, git_commit_tree, parent.get());
    if (rc < 0) return git_fail(kParentTreeFailed, rc);
  }
  // The diff uses default options, which detect no renames or copies; such a change shows as one
  // deletion and one addition. A null parent_tree diffs against the empty tree.
  auto diff = make<DiffPtr>(rc, git_diff_tree_to_tree, repo->get(), parent_tree.get(), tree.get(), nullptr);
  if (rc < 0) return git_fail(kDiffFailed, rc);

  PatchCollector collector;
  const std::size_t count = git_diff_num_deltas(diff.get());
  // Each file is registered in delta order before printing, so on_line finds a slot for every
  // path. A second delta with an already registered path adds no file.
  collector.files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    std::string path = delta_path(delta);
    if (collector.by_path.contains(path)) continue;
    FileChange change;
    const char* old = delta->old_file.path;
    // The old path is kept only when its lossy text differs. For example, a rename from a.txt to
    // b.txt keeps a.txt, while an edit of a.txt keeps none.
    if (old && utf8::lossy(old) != path) change.old_path = utf8::lossy(old);
    change.status = status_name(delta->status);
    change.path = path;
    collector.by_path.emplace(std::move(path), collector.files.size());
    collector.files.push_back(std::move(change));
  }
  rc = git_diff_print(diff.get(), GIT_DIFF_FORMAT_PATCH, &PatchCollector::on_line, &collector);
  // The stored exception is rethrown before rc is checked. Otherwise the GIT_EUSER that stopped
  // the print would be reported as a libgit2 failure.
  if (collector.error) std::rethrow_exception(collector.error);
  if (rc < 0) return git_fail(kPatchFailed, rc);

  json files = json::array();
  for (const auto& f : collector.files) files.push_back(to_json(f));
  json answer = json::object();
  // The commit is described the same way each entry of git_log is.
  answer["commit"] = to_json(commit_info(commit.get()));
  answer["files"] = std::move(files);
  return answer;
}

}  // namespace korvel::git
