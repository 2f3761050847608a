/*
 * Shared git plumbing: one libgit2 start-up per process, opening a repository exactly as the
 * caller named it, a summary of the current branch against its upstream, and turning a caller's
 * relative path into an index path. open_repository starts libgit2 and clears any leftover thread
 * error before each open, so commands that begin with it read fresh error text. branch_info walks
 * HEAD, its local branch, the upstream and the configured remote. It clears the error of each
 * optional step instead of failing.
 */
#include "git/repository.hpp"

#include <cctype>
#include <mutex>

#include "base/utf8.hpp"
#include "git/error.hpp"
#include "git/text.hpp"

namespace korvel::git {

void init_libgit2() {
  static std::once_flag once;
  // std::call_once makes concurrent first callers wait until a single git_libgit2_init has
  // returned.
  std::call_once(once, [] { git_libgit2_init(); });
}

Result<RepoPtr> open_repository(const std::string& root) {
  init_libgit2();
  clear_git_error();
  // A NUL would cut c_str() short and open a shorter path, so it is refused before libgit2 sees
  // it.
  if (root.find('\0') != std::string::npos) return fail(std::string(kNotARepository) + std::string(kNulByteText));
  int rc = 0;
  auto repo = make<RepoPtr>(rc, git_repository_open, root.c_str());
  if (rc < 0) return fail(std::string(kNotARepository) + git_error_text(rc));
  return repo;
}

nlohmann::ordered_json to_json(const BranchInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["current"] = info.current;
  j["remote"] = info.remote ? nlohmann::ordered_json(*info.remote) : nlohmann::ordered_json(nullptr);
  j["ahead"] = info.ahead;
  j["behind"] = info.behind;
  return j;
}

nlohmann::ordered_json to_json(const std::optional<BranchInfo>& info) {
  return info ? to_json(*info) : nlohmann::ordered_json(nullptr);
}

std::optional<std::string> config_string(git_config* config, const char* name) {
  Buf value;
  // A missing key also fails here. Its error is cleared so a later git_error_text cannot report
  // it.
  if (git_config_get_string_buf(&value.buf, config, name) < 0) {
    clear_git_error();
    return std::nullopt;
  }
  std::string text = value.str();
  if (!utf8::valid(text)) return std::nullopt;
  return text;
}

std::string oid_text(const git_oid* oid) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  // git_oid_tostr writes at most sizeof hex - 1 characters plus a terminating NUL, so hex holds
  // the whole id.
  git_oid_tostr(hex, sizeof hex, oid);
  return hex;
}

std::optional<BranchInfo> branch_info(git_repository* repo) {
  int rc = 0;
  auto head = make<ReferencePtr>(rc, git_repository_head, repo);
  if (rc < 0) {
    clear_git_error();
    return std::nullopt;
  }
  const char* short_name = git_reference_shorthand(head.get());
  if (!short_name || !utf8::valid(short_name)) return std::nullopt;
  BranchInfo info;
  info.current = short_name;

  auto branch = make<ReferencePtr>(rc, git_branch_lookup, repo, short_name, GIT_BRANCH_LOCAL);
  if (rc < 0) {
    clear_git_error();
    return std::nullopt;
  }
  auto upstream = make<ReferencePtr>(rc, git_branch_upstream, branch.get());
  // A missing upstream is not a failure. ahead and behind then stay 0, while remote may still come
  // from the configuration.
  if (rc < 0) clear_git_error();

  auto config = make<ConfigPtr>(rc, git_repository_config, repo);
  if (rc < 0) {
    clear_git_error();
  } else {
    // For example, a current branch "main" reads the key "branch.main.remote".
    info.remote = config_string(config.get(), ("branch." + info.current + ".remote").c_str());
  }

  if (upstream) {
    const git_oid* local = git_reference_target(head.get());
    const git_oid* remote = git_reference_target(upstream.get());
    // A reference without a direct target ends the call with nothing, not with a partial summary.
    if (!local || !remote) return std::nullopt;
    std::size_t ahead = 0, behind = 0;
    // ahead counts commits on HEAD that the upstream lacks, behind counts the reverse. A failed
    // count reads as 0 and 0.
    if (git_graph_ahead_behind(&ahead, &behind, repo, local, remote) < 0) {
      clear_git_error();
      ahead = behind = 0;
    }
    info.ahead = static_cast<std::uint32_t>(ahead);
    info.behind = static_cast<std::uint32_t>(behind);
  }
  return info;
}

Result<std::string> to_repo_path(std::string_view path) {
  if (path.empty()) return fail("repo path should not be empty");
  auto refused = [&](std::string_view ending) {
    return fail("repo path `" + std::string(path) + "`" + std::string(ending));
  };
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  // The checks run on the text as given, before backslashes become slashes. So "C:x" and "\\\\srv"
  // are refused as Windows prefixes, and "/a" and "\\a" as absolute.
  const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  const bool share = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
  if (drive || share) return refused(" should be relative, not a windows prefix");
  if (is_sep(path[0])) return refused(" should be relative");
  const std::size_t end = path.find_first_of("/\\");
  // Only the first component is compared with "." and "..". For example, "./a" and "..\\a" are
  // refused.
  const std::string_view first = path.substr(0, end);
  if (first == ".") return refused(" should not start with `.`");
  if (first == "..") return refused(" should not start with `..`");

  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  // A NUL is refused with the bare kNulByteText, without the path prefix the other refusals carry.
  if (out.find('\0') != std::string::npos) return fail(std::string(kNulByteText));
  return out;
}

}  // namespace korvel::git
