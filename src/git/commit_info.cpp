/*
 * Builds a CommitInfo from a libgit2 commit and turns it into ordered JSON for the history
 * commands. The short hash is the first seven characters of the full hash. An author name that is
 * missing or not valid UTF-8 becomes "Unknown"; such an email or message becomes empty, and a
 * valid message is trimmed.
 */
#include "git/commit_info.hpp"

#include "base/utf8.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

namespace korvel::git {

CommitInfo commit_info(const ::git_commit* commit) {
  CommitInfo info;
  info.hash = oid_text(git_commit_id(commit));
  info.short_hash = info.hash.substr(0, 7);
  const git_signature* author = git_commit_author(commit);
  const char* name = author ? author->name : nullptr;
  const char* email = author ? author->email : nullptr;
  info.author = name && utf8::valid(name) ? name : "Unknown";
  info.email = email && utf8::valid(email) ? email : "";
  // The commit time in seconds, without its timezone offset.
  info.date = static_cast<std::int64_t>(git_commit_time(commit));
  const char* message = git_commit_message(commit);
  info.message = message && utf8::valid(message) ? std::string(trim(message)) : std::string();
  const unsigned count = git_commit_parentcount(commit);
  for (unsigned i = 0; i < count; ++i) info.parents.push_back(oid_text(git_commit_parent_id(commit, i)));
  return info;
}

nlohmann::ordered_json to_json(const CommitInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["hash"] = info.hash;
  j["shortHash"] = info.short_hash;
  j["author"] = info.author;
  j["email"] = info.email;
  j["date"] = info.date;
  j["message"] = info.message;
  j["parents"] = info.parents;
  return j;
}

}  // namespace korvel::git
