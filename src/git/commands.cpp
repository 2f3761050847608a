/*
 * Registers the git commands of the bridge. Each one binds the named JSON arguments to a function
 * of the git namespace, and to_answer turns its Result into the bridge's Answer. All commands run
 * synchronously; pull and push run on the network lane, the rest on the main lane.
 */
#include "git/commands.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {
namespace {

// A successful void result answers JSON null; a failure answers with its error text.
Answer to_answer(Result<void> r) {
  if (!r) return fail(r.error());
  return json(nullptr);
}
// A json result is turned into an Answer as it stands, success or failure.
Answer to_answer(Result<json> r) { return r; }
// A string result, such as a new commit's hash, answers as a JSON string.
Answer to_answer(Result<std::string> r) {
  if (!r) return fail(r.error());
  return json(*r);
}

}  // namespace

void add_git_commands(CommandTable& table) {
  // Pull and push wait on the network: they have a lane of their own, so the rest of git and the file
  // commands never wait on a remote.
  auto add = [&](const char* name, Handler handler, Lane lane = Lane::Main) {
    table.add(Command{name, Mode::Sync, lane, std::move(handler)});
  };
  using S = std::string;
  using Limit = std::uint64_t;

  add("git_status", typed<S>({"root"}, [](S root) { return to_answer(git::git_status(root)); }));
  add("git_stage_file", typed<S, S>({"root", "file"}, [](S root, S file) { return to_answer(git::git_stage_file(root, file)); }));
  add("git_unstage_file",
      typed<S, S>({"root", "file"}, [](S root, S file) { return to_answer(git::git_unstage_file(root, file)); }));
  add("git_discard_changes",
      typed<S, S>({"root", "file"}, [](S root, S file) { return to_answer(git::git_discard_changes(root, file)); }));
  add("git_commit", typed<S, S, std::vector<S>>({"root", "message", "files"}, [](S root, S message, std::vector<S> files) {
        return to_answer(git::git_commit(root, message, files));
      }));
  add("git_get_identity", typed<S>({"root"}, [](S root) { return to_answer(git::git_get_identity(root)); }));
  add("git_set_identity", typed<S, S, S>({"root", "name", "email"}, [](S root, S name, S email) {
        return to_answer(git::git_set_identity(root, name, email));
      }));

  // `limit` is read as an unsigned 64-bit number, so a negative value cannot bind.
  add("git_log", typed<S, Limit>({"root", "limit"}, [](S root, Limit limit) { return to_answer(git::git_log(root, limit)); }));
  add("git_commit_detail",
      typed<S, S>({"root", "hash"}, [](S root, S hash) { return to_answer(git::git_commit_detail(root, hash)); }));
  add("git_branch_info", typed<S>({"root"}, [](S root) { return to_answer(git::git_branch_info(root)); }));
  add("git_outgoing_commits", typed<S, Limit>({"root", "limit"}, [](S root, Limit limit) {
        return to_answer(git::git_outgoing_commits(root, limit));
      }));

  add("git_pull", typed<S, S, S>({"root", "remote", "branch"}, [](S root, S remote, S branch) {
        return to_answer(git::git_pull(root, remote, branch));
      }), Lane::Network);
  add("git_push", typed<S, S, S>({"root", "remote", "branch"}, [](S root, S remote, S branch) {
        return to_answer(git::git_push(root, remote, branch));
      }), Lane::Network);

  add("git_list_tracked_entries", typed<S>({"root"}, [](S root) { return to_answer(git::git_list_tracked_entries(root)); }));
  add("git_remove_path",
      typed<S, S>({"root", "path"}, [](S root, S path) { return to_answer(git::git_remove_path(root, path)); }));
}

}  // namespace korvel
