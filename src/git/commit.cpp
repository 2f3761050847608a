// ::git_commit, git_get_identity, git_set_identity.
#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/text.hpp"

namespace korvel::git {
namespace {

// These texts prefix libgit2's error text through git_fail, or stand alone as the whole error.
constexpr std::string_view kNoFilesSelected = "No staged files selected";
constexpr std::string_view kWriteTreeFailed = "Failed to write tree: ";
constexpr std::string_view kFindTreeFailed = "Failed to find tree: ";
constexpr std::string_view kSignatureFailed = "Failed to get signature: ";
constexpr std::string_view kParentCommitFailed = "Failed to get parent commit: ";
constexpr std::string_view kParentTreeFailed = "Failed to get parent tree: ";
constexpr std::string_view kNothingToCommit = "No staged changes to commit";
constexpr std::string_view kCreateCommitFailed = "Failed to create commit: ";
constexpr std::string_view kReadConfigFailed = "Failed to read git config: ";
constexpr std::string_view kNameRequired = "Git author name is required";
constexpr std::string_view kEmailRequired = "Git author email is required";
constexpr std::string_view kOpenConfigFailed = "Failed to open git config: ";
constexpr std::string_view kSaveNameFailed = "Failed to save git author name: ";
constexpr std::string_view kSaveEmailFailed = "Failed to save git author email: ";

// A missing value becomes JSON null instead of an empty string.
json identity_json(std::optional<std::string> name, std::optional<std::string> email) {
  json j = json::object();
  j["name"] = name ? json(*name) : json(nullptr);
  j["email"] = email ? json(*email) : json(nullptr);
  return j;
}

// libgit2 takes C strings, which would end at an embedded NUL, so such input is refused before the
// call.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

// Opens the repository and builds a tree from the index. It compares that tree with HEAD's tree
// and, if they differ, creates a commit on HEAD with one parent and the default signature as both
// author and committer. It answers the new commit's hash as text.
Result<std::string> git_commit(const std::string& root, const std::string& message,
                               const std::vector<std::string>& files) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  // The list only confirms that the user picked something: the commit records the whole index.
  if (files.empty()) return fail(std::string(kNoFilesSelected));

  int rc = 0;
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);
  // The index is written to disk before its tree is written.
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  git_oid tree_id;
  if ((rc = git_index_write_tree(&tree_id, index.get())) < 0) return git_fail(kWriteTreeFailed, rc);
  auto tree = make<TreePtr>(rc, git_tree_lookup, repo->get(), &tree_id);
  if (rc < 0) return git_fail(kFindTreeFailed, rc);

  // The default signature comes from the repository's user.name and user.email; if they are unset,
  // the commit fails here.
  auto signature = make<SignaturePtr>(rc, git_signature_default, repo->get());
  if (rc < 0) return git_fail(kSignatureFailed, rc);

  // HEAD must resolve to an existing commit; otherwise the commit fails with kHeadFailed before
  // anything is written.
  auto head = make<ReferencePtr>(rc, git_repository_head, repo->get());
  if (rc < 0) return git_fail(kHeadFailed, rc);
  auto parent = make<ObjectPtr>(rc, git_reference_peel, head.get(), GIT_OBJECT_COMMIT);
  if (rc < 0) return git_fail(kParentCommitFailed, rc);
  // The object was peeled to a commit, so it can be used as one.
  auto* parent_commit = reinterpret_cast<::git_commit*>(parent.get());
  auto parent_tree = make<TreePtr>(rc, git_commit_tree, parent_commit);
  if (rc < 0) return git_fail(kParentTreeFailed, rc);

  // Equal tree IDs mean the index holds nothing beyond the last commit.
  if (git_oid_equal(&tree_id, git_tree_id(parent_tree.get()))) return fail(std::string(kNothingToCommit));

  if (has_nul(message)) return fail(std::string(kCreateCommitFailed) + std::string(kNulByteText));
  const ::git_commit* parents[] = {parent_commit};
  git_oid commit_id;
  // Passing "HEAD" moves the current branch to the new commit. The null encoding leaves the
  // message encoding unset.
  rc = git_commit_create(&commit_id, repo->get(), "HEAD", signature.get(), signature.get(), nullptr,
                         message.c_str(), tree.get(), 1, parents);
  if (rc < 0) return git_fail(kCreateCommitFailed, rc);
  return oid_text(&commit_id);
}

// Reads the merged configuration; a key that is not set answers null.
Result<json> git_get_identity(const std::string& root) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto config = make<ConfigPtr>(rc, git_repository_config, repo->get());
  if (rc < 0) return git_fail(kReadConfigFailed, rc);
  return identity_json(config_string(config.get(), "user.name"), config_string(config.get(), "user.email"));
}

// Both values are trimmed and must be non-empty. The name is saved before the email, so if saving
// the email fails the new name stays saved. The answer carries the trimmed values.
Result<json> git_set_identity(const std::string& root, const std::string& name, const std::string& email) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  const std::string clean_name(trim(name));
  const std::string clean_email(trim(email));
  if (clean_name.empty()) return fail(std::string(kNameRequired));
  if (clean_email.empty()) return fail(std::string(kEmailRequired));

  int rc = 0;
  auto config = make<ConfigPtr>(rc, git_repository_config, repo->get());
  if (rc < 0) return git_fail(kOpenConfigFailed, rc);
  // Set through the merged object, libgit2 writes to the repository's own file.
  if (has_nul(clean_name)) return fail(std::string(kSaveNameFailed) + std::string(kNulByteText));
  if ((rc = git_config_set_string(config.get(), "user.name", clean_name.c_str())) < 0)
    return git_fail(kSaveNameFailed, rc);
  if (has_nul(clean_email)) return fail(std::string(kSaveEmailFailed) + std::string(kNulByteText));
  if ((rc = git_config_set_string(config.get(), "user.email", clean_email.c_str())) < 0)
    return git_fail(kSaveEmailFailed, rc);
  return identity_json(clean_name, clean_email);
}

}  // namespace korvel::git
