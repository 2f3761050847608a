#pragma once
// The two ways git_status reads a repository's changes. The user's `git` is the fast one (its own caches,
// file-system monitor and parallel checks apply); libgit2 is the reference and the fallback whenever git is
// missing, fails, or reports something its porcelain output cannot say in libgit2's terms.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "git/handles.hpp"

namespace korvel::git {

struct StatusEntry {
  std::string path;  // raw bytes, "/" separators
  unsigned bits = 0; // libgit2's git_status_t bits
};
using StatusEntries = std::vector<StatusEntry>;

// libgit2's status list with untracked files opened up; fails with "Failed to get git status: " + git error.
Result<StatusEntries> status_from_libgit2(git_repository* repo);

// `git status --porcelain=v2 -z` for the index and `git ls-files -z --others --exclude-standard` for the
// untracked files, run side by side, turned into the same entries in the same order; nothing when the
// answer could differ from libgit2's (no git, a failure, submodules, conflicts, intent-to-add entries, a
// case-insensitive index, an environment that points git elsewhere).
std::optional<StatusEntries> status_from_git_program(git_repository* repo);

// The `files` array of the git_status answer.
nlohmann::ordered_json status_files_json(const StatusEntries& entries);

}  // namespace korvel::git
