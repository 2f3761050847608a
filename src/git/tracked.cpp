// tracked_sets, git_list_tracked_entries, git_remove_path.
#include "git/tracked.hpp"

#include <vector>

#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

namespace korvel::git {
namespace {

constexpr std::string_view kHeadTreeFailed = "Failed to read HEAD tree: ";
constexpr std::string_view kPathRequired = "Path is required";
constexpr std::string_view kPathOutside = "Path must stay inside the repository";
constexpr std::string_view kNotTracked = "Path is not tracked by Git: ";

std::string read_tree_failed(const std::string& path) { return "Failed to read tree " + path + ": "; }
std::string stage_removal_failed(const std::string& path) { return "Failed to stage removal " + path + ": "; }

// Walks a tree depth first, adding each non-tree entry's path to files and each subtree's path to
// folders, joined with "/" onto prefix; the first lookup failure ends the whole walk with that
// error.
Result<void> walk_tree(git_repository* repo, const git_tree* tree, const std::string& prefix, TrackedSets& sets) {
  const std::size_t count = git_tree_entrycount(tree);
  for (std::size_t i = 0; i < count; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(tree, i);
    const char* name = git_tree_entry_name(entry);
    // Names that are not valid UTF-8 are left out, and for a folder so is everything beneath it.
    if (!utf8::valid(name)) continue;
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + name;
    if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
      sets.files.insert(std::move(path));
      continue;
    }
    int rc = 0;
    auto subtree = make<TreePtr>(rc, git_tree_lookup, repo, git_tree_entry_id(entry));
    if (rc < 0) return git_fail(read_tree_failed(path), rc);
    sets.folders.insert(path);
    if (auto walked = walk_tree(repo, subtree.get(), path, sets); !walked) return walked;
  }
  return {};
}

// The caller's folder or file as a repository path, or the refusal text.
Result<std::string> normalise_target(const std::string& raw) {
  // Example: "  \src\.\lib//" becomes "src/lib": trimmed, backslashes turned to slashes, outer
  // slashes dropped, then the empty and "." segments skipped.
  std::string path(trim(raw));
  for (char& c : path)
    if (c == '\\') c = '/';
  const auto first = path.find_first_not_of('/');
  if (first == std::string::npos) return fail(std::string(kPathRequired));
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  if (path == ".") return fail(std::string(kPathRequired));

  std::string target;
  std::size_t start = 0;
  // The <= lets the segment after the last slash run; start then passes size and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    // A ".." segment or any colon refuses the whole path rather than being dropped.
    if (segment == ".." || segment.find(':') != std::string_view::npos) return fail(std::string(kPathOutside));
    if (!target.empty()) target += '/';
    target += segment;
  }
  if (target.empty()) return fail(std::string(kPathRequired));
  return target;
}

}  // namespace

// Reads HEAD, peels it to its commit and walks that commit's tree; each step's failure returns its
// own prefixed git error.
Result<TrackedSets> tracked_sets(git_repository* repo) {
  int rc = 0;
  auto head = make<ReferencePtr>(rc, git_repository_head, repo);
  if (rc < 0) return git_fail(kHeadFailed, rc);
  auto commit = make<ObjectPtr>(rc, git_reference_peel, head.get(), GIT_OBJECT_COMMIT);
  if (rc < 0) return git_fail(kHeadCommitFailed, rc);
  // The peel asked for GIT_OBJECT_COMMIT, so the object is a commit and the cast holds.
  auto tree = make<TreePtr>(rc, git_commit_tree, reinterpret_cast<::git_commit*>(commit.get()));
  if (rc < 0) return git_fail(kHeadTreeFailed, rc);
  TrackedSets sets;
  if (auto walked = walk_tree(repo, tree.get(), "", sets); !walked) return fail(walked.error());
  return sets;
}

// Folders come first, then files, each group in the sets' byte order, as objects with path and
// is_dir.
Result<json> git_list_tracked_entries(const std::string& root) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  auto sets = tracked_sets(repo->get());
  if (!sets) return fail(sets.error());
  json entries = json::array();
  auto add = [&](const std::string& path, bool is_dir) {
    json e = json::object();
    e["path"] = path;
    e["is_dir"] = is_dir;
    entries.push_back(std::move(e));
  };
  for (const auto& folder : sets->folders) add(folder, true);
  for (const auto& file : sets->files) add(file, false);
  return entries;
}

// Reads the tracked sets before touching the index, so the target is matched against HEAD's tree,
// not against what is staged.
Result<void> git_remove_path(const std::string& root, const std::string& path) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  auto target = normalise_target(path);
  if (!target) return fail(target.error());
  auto sets = tracked_sets(repo->get());
  if (!sets) return fail(sets.error());

  std::vector<std::string> doomed;
  // An exact file match wins; otherwise the target is treated as a folder.
  if (sets->files.contains(*target)) {
    doomed.push_back(*target);
  } else {
    // The trailing slash keeps "src" from taking "src2/a"; since the set is ordered, every match
    // sits together from lower_bound on.
    const std::string prefix = *target + "/";
    for (auto it = sets->files.lower_bound(prefix); it != sets->files.end() && it->starts_with(prefix); ++it)
      doomed.push_back(*it);
  }
  // Nothing matched, so the error names the normalised target.
  if (doomed.empty()) return fail(std::string(kNotTracked) + *target);

  int rc = 0;
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);
  // The loop stops at the first failed removal; the index is written only after all succeed, so a
  // failure leaves the on-disk index as it was.
  for (const auto& file : doomed) {
    auto repo_path = to_repo_path(file);
    if (!repo_path) return fail(stage_removal_failed(file) + repo_path.error());
    if ((rc = git_index_remove_bypath(index.get(), repo_path->c_str())) < 0)
      return git_fail(stage_removal_failed(file), rc);
  }
  // Only the index changes: the files stay on disk and show up as untracked.
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  return {};
}

}  // namespace korvel::git
