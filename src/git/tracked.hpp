#pragma once
// The folders and files of HEAD's tree.
#include <set>
#include <string>

#include "base/result.hpp"
#include "git/handles.hpp"

namespace korvel::git {

struct TrackedSets {
  std::set<std::string> folders;  // byte order
  std::set<std::string> files;    // byte order; links and submodules count as files
};

Result<TrackedSets> tracked_sets(git_repository* repo);

}  // namespace korvel::git
