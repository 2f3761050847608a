#include "git/commands.hpp"

#include <string_view>
#include <utility>

namespace korvel {
namespace {

using Strings = std::vector<std::string>;

Answer to_answer(Result<void> r) {
  if (!r) return fail(r.error());
  return json(nullptr);
}
Answer to_answer(Result<json> r) { return r; }
Answer to_answer(Result<std::string> r) {
  if (!r) return fail(r.error());
  return json(*r);
}

// Reads the string arguments in the order given; the first failure answers.
Result<Strings> read_strings(const Args& a, const std::vector<const char*>& keys) {
  Strings values;
  for (const char* key : keys) {
    auto v = a.string(key);
    if (!v) return fail(v.error());
    values.push_back(std::move(*v));
  }
  return values;
}

}  // namespace

void add_git_commands(CommandTable& table) {
  // Pull and push wait on the network: they have a lane of their own, so the rest of git and the file
  // commands never wait on a remote.
  auto add = [&](const char* name, Handler handler) {
    const bool network = std::string_view(name) == "git_pull" || std::string_view(name) == "git_push";
    table.add(Command{name, Mode::Sync, network ? Lane::Network : Lane::Main, std::move(handler)});
  };
  auto with_strings = [&](const char* name, std::vector<const char*> keys, Answer (*run)(const Strings&)) {
    add(name, [keys = std::move(keys), run](const Args& a) -> Answer {
      auto values = read_strings(a, keys);
      if (!values) return fail(values.error());
      return run(*values);
    });
  };
  auto with_limit = [&](const char* name, Answer (*run)(const std::string&, std::uint64_t)) {
    add(name, [run](const Args& a) -> Answer {
      auto root = a.string("root");
      if (!root) return fail(root.error());
      auto limit = a.u64("limit");
      if (!limit) return fail(limit.error());
      return run(*root, *limit);
    });
  };

  with_strings("git_status", {"root"}, [](const Strings& v) { return to_answer(git::git_status(v[0])); });
  with_strings("git_stage_file", {"root", "file"},
               [](const Strings& v) { return to_answer(git::git_stage_file(v[0], v[1])); });
  with_strings("git_unstage_file", {"root", "file"},
               [](const Strings& v) { return to_answer(git::git_unstage_file(v[0], v[1])); });
  with_strings("git_discard_changes", {"root", "file"},
               [](const Strings& v) { return to_answer(git::git_discard_changes(v[0], v[1])); });

  add("git_commit", [](const Args& a) -> Answer {
    auto values = read_strings(a, {"root", "message"});
    if (!values) return fail(values.error());
    auto files = a.string_list("files");
    if (!files) return fail(files.error());
    return to_answer(git::git_commit((*values)[0], (*values)[1], *files));
  });
  with_strings("git_get_identity", {"root"}, [](const Strings& v) { return to_answer(git::git_get_identity(v[0])); });
  with_strings("git_set_identity", {"root", "name", "email"},
               [](const Strings& v) { return to_answer(git::git_set_identity(v[0], v[1], v[2])); });

  with_limit("git_log", [](const std::string& root, std::uint64_t limit) { return to_answer(git::git_log(root, limit)); });
  with_strings("git_commit_detail", {"root", "hash"},
               [](const Strings& v) { return to_answer(git::git_commit_detail(v[0], v[1])); });
  with_strings("git_branch_info", {"root"}, [](const Strings& v) { return to_answer(git::git_branch_info(v[0])); });
  with_limit("git_outgoing_commits", [](const std::string& root, std::uint64_t limit) {
    return to_answer(git::git_outgoing_commits(root, limit));
  });

  with_strings("git_pull", {"root", "remote", "branch"},
               [](const Strings& v) { return to_answer(git::git_pull(v[0], v[1], v[2])); });
  with_strings("git_push", {"root", "remote", "branch"},
               [](const Strings& v) { return to_answer(git::git_push(v[0], v[1], v[2])); });

  with_strings("git_list_tracked_entries", {"root"},
               [](const Strings& v) { return to_answer(git::git_list_tracked_entries(v[0])); });
  with_strings("git_remove_path", {"root", "path"},
               [](const Strings& v) { return to_answer(git::git_remove_path(v[0], v[1])); });
}

}  // namespace korvel
