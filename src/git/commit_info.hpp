/*
 * Declares the commit record of the history commands, filled by commit_info and serialised by
 * to_json in field order.
 */
#pragma once
// The commit record of the history commands.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/handles.hpp"

namespace korvel::git {

struct CommitInfo {
  std::string hash;
  std::string short_hash;
  std::string author;
  std::string email;
  std::int64_t date = 0;
  std::string message;
  std::vector<std::string> parents;
};

CommitInfo commit_info(const ::git_commit* commit);
nlohmann::ordered_json to_json(const CommitInfo& info);

}  // namespace korvel::git
