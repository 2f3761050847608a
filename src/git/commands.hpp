#pragma once
// The git commands of the bridge. Each opens the repository named by `root`, does its work and releases
// every libgit2 object before it answers.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/dispatcher.hpp"

namespace korvel {

void add_git_commands(CommandTable& table);

namespace git {

using nlohmann::ordered_json;

// Status and staging
Result<json> git_status(const std::string& root);
Result<void> git_stage_file(const std::string& root, const std::string& file);
Result<void> git_unstage_file(const std::string& root, const std::string& file);
Result<void> git_discard_changes(const std::string& root, const std::string& file);

// Commit and author identity
Result<std::string> git_commit(const std::string& root, const std::string& message,
                               const std::vector<std::string>& files);
Result<json> git_get_identity(const std::string& root);
Result<json> git_set_identity(const std::string& root, const std::string& name, const std::string& email);

// History, branch and outgoing commits
Result<json> git_log(const std::string& root, std::uint64_t limit);
Result<json> git_commit_detail(const std::string& root, const std::string& hash);
Result<json> git_branch_info(const std::string& root);
Result<json> git_outgoing_commits(const std::string& root, std::uint64_t limit);

// Pull and push
// A fetch or push that has not finished by then is stopped: a remote that never answers must not hold the panel.
inline constexpr std::chrono::milliseconds kNetworkTimeLimit = std::chrono::minutes(10);
Result<void> git_pull(const std::string& root, const std::string& remote, const std::string& branch,
                      std::chrono::milliseconds time_limit = kNetworkTimeLimit);
Result<void> git_push(const std::string& root, const std::string& remote, const std::string& branch,
                      std::chrono::milliseconds time_limit = kNetworkTimeLimit);

// Tracked files
Result<json> git_list_tracked_entries(const std::string& root);
Result<void> git_remove_path(const std::string& root, const std::string& path);

}  // namespace git
}  // namespace korvel
