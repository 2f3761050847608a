#pragma once
// What every git command shares: libgit2 start-up, opening a repository, the branch summary and the
// conversion of a caller's path into an index path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "git/handles.hpp"

namespace korvel::git {

inline constexpr std::string_view kNotARepository = "Not a git repository: ";

// libgit2 is started once per process and never shut down: its global state is cheap and shutting it down
// while another thread could still call in is not.
void init_libgit2();

// Opens `root` exactly as given (a working folder, its ".git" folder or a bare repository); parent folders
// are not searched, so a subfolder of a working tree is refused.
Result<RepoPtr> open_repository(const std::string& root);

struct BranchInfo {
  std::string current;
  std::optional<std::string> remote;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
};
nlohmann::ordered_json to_json(const BranchInfo& info);
nlohmann::ordered_json to_json(const std::optional<BranchInfo>& info);

// Nothing for an unborn or detached HEAD; never fails.
std::optional<BranchInfo> branch_info(git_repository* repo);

// A caller's relative path as libgit2 wants it: "/" separators, refused when it is empty, absolute, or
// starts with "." or "..". The error is the bare message.
Result<std::string> to_repo_path(std::string_view path);

}  // namespace korvel::git

namespace korvel::git {

// A configuration value as text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> config_string(git_config* config, const char* name);

// "abc...40 hex"
std::string oid_text(const git_oid* oid);

}  // namespace korvel::git
