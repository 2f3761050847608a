// git_commit, git_get_identity, git_set_identity.
#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

class GitCommitTest : public GitTest {
 protected:
  // A repository with one commit, its own identity and `b.txt` staged (not `c.txt`).
  fs::path repo_with_staged_changes() {
    auto repo = make_repo("r", {{"a.txt", "a\n"}});
    git(repo, {"config", "user.name", "Ada"});
    git(repo, {"config", "user.email", "ada@example.com"});
    put(repo, "b.txt", "b\n");
    put(repo, "c.txt", "c\n");
    git(repo, {"add", "b.txt", "c.txt"});
    return repo;
  }
};

TEST_F(GitCommitTest, CommitsTheWholeIndexWithTheMessageAsGiven) {
  auto repo = repo_with_staged_changes();
  const std::string message = "  Add b\n\nand, unlisted, c  \n";
  auto id = call("git_commit", {{"root", repo.string()}, {"message", message}, {"files", {"b.txt"}}});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, git(repo, {"rev-parse", "HEAD"}));
  EXPECT_EQ(id->get<std::string>().size(), 40u);
  EXPECT_EQ(git(repo, {"show", "--name-only", "--format=%an <%ae>|%cn|%P", "HEAD"}),
            "Ada <ada@example.com>|Ada|" + git(repo, {"rev-parse", "HEAD~1"}) + "\n\nb.txt\nc.txt");
  const std::string raw = git(repo, {"cat-file", "commit", "HEAD"});
  EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), "  Add b\n\nand, unlisted, c  ");  // git() drops the last "\n"
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST_F(GitCommitTest, RefusesWhatCannotBeCommitted) {
  auto repo = repo_with_staged_changes();
  auto r = call("git_commit", {{"root", repo.string()}, {"message", "m"}, {"files", json::array()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No staged files selected");

  ASSERT_TRUE(call("git_commit", {{"root", repo.string()}, {"message", "m"}, {"files", {"b.txt"}}}));
  r = call("git_commit", {{"root", repo.string()}, {"message", "again"}, {"files", {"b.txt"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No staged changes to commit");

  auto fresh = make_repo("fresh");
  git(fresh, {"config", "user.name", "Ada"});
  git(fresh, {"config", "user.email", "ada@example.com"});
  put(fresh, "a.txt", "a");
  git(fresh, {"add", "a.txt"});
  r = call("git_commit", {{"root", fresh.string()}, {"message", "first"}, {"files", {"a.txt"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to get HEAD: reference 'refs/heads/main' not found; class=Reference (4); code=UnbornBranch (-9)");
}

TEST_F(GitCommitTest, NeedsAnIdentityFromSomeConfigurationLevel) {
  auto repo = make_repo("r", {{"a.txt", "a\n"}});
  put(repo, "a.txt", "changed\n");
  git(repo, {"add", "a.txt"});
  const json args = {{"root", repo.string()}, {"message", "m"}, {"files", {"a.txt"}}};
  auto r = call("git_commit", args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to get signature: config value 'user.name' was not found; class=Config (7); code=NotFound (-3)");
  EXPECT_EQ(call("git_get_identity", {{"root", repo.string()}}), (json{{"name", nullptr}, {"email", nullptr}}));

  // The user's own (global) configuration counts.
  write_file(home() / ".gitconfig", "[user]\n\tname = Global Gus\n\temail = gus@example.com\n");
  EXPECT_EQ(call("git_get_identity", {{"root", repo.string()}}),
            (json{{"name", "Global Gus"}, {"email", "gus@example.com"}}));
  ASSERT_TRUE(call("git_commit", args));
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%an <%ae>"}), "Global Gus <gus@example.com>");
}

TEST_F(GitCommitTest, SetIdentityTrimsAndWritesTheRepositoryOwnFile) {
  auto repo = make_repo("r", {{"a.txt", "a\n"}});
  struct Case {
    const char* name;
    const char* email;
    const char* error;
  };
  const Case refused[] = {
      {" \t", "", "Git author name is required"},
      {"", "ada@example.com", "Git author name is required"},
      {"Ada", "\n ", "Git author email is required"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    auto r = call("git_set_identity", {{"root", repo.string()}, {"name", c.name}, {"email", c.email}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  const json stored = {{"name", "Ada Lovelace"}, {"email", "ada@example.com"}};
  EXPECT_EQ(call("git_set_identity",
                 {{"root", repo.string()}, {"name", "  Ada Lovelace\t"}, {"email", "\u3000ada@example.com \n"}}),
            stored);
  EXPECT_EQ(call("git_get_identity", {{"root", repo.string()}}), stored);
  EXPECT_EQ(git(repo, {"config", "--local", "user.name"}), "Ada Lovelace");
  EXPECT_EQ(git(repo, {"config", "--local", "user.email"}), "ada@example.com");
  EXPECT_FALSE(fs::exists(home() / ".gitconfig"));
}

}  // namespace
}  // namespace korvel::testing
