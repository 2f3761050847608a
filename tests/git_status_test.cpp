// git_status, git_stage_file, git_unstage_file, git_discard_changes, git_branch_info.
#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

json entry(const std::string& path, const std::string& status, bool staged) {
  return json{{"path", path}, {"status", status}, {"staged", staged}};
}

json branch(const std::string& current, json remote, unsigned ahead, unsigned behind) {
  return json{{"current", current}, {"remote", remote}, {"ahead", ahead}, {"behind", behind}};
}

TEST_F(GitTest, StatusReportsEachKindOfChangeOnce) {
  auto repo = make_repo("r", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
  put(repo, "a.txt", "a changed\n");
  put(repo, "b.txt", "b staged\n");
  git(repo, {"add", "b.txt"});
  put(repo, "b.txt", "b staged, then changed again\n");
  fs::remove(repo / "c.txt");
  put(repo, "fresh/deeper/x.txt", "x");
  put(repo, "fresh/y.txt", "y");
  put(repo, "new.txt", "n");
  git(repo, {"add", "new.txt"});

  auto status = call("git_status", {{"root", repo.string()}});
  ASSERT_TRUE(status) << status.error();
  const json expected_files = json::array({
      entry("a.txt", "modified", false),
      entry("b.txt", "staged", true),
      entry("c.txt", "deleted", false),
      // Untracked folders are opened up: one entry per file.
      entry("fresh/deeper/x.txt", "untracked", false),
      entry("fresh/y.txt", "untracked", false),
      entry("new.txt", "staged", true),
  });
  EXPECT_EQ((*status)["files"], expected_files);
  EXPECT_EQ((*status)["branch"], branch("main", nullptr, 0, 0));
}

TEST_F(GitTest, StatusWithoutCommitsOrOnDetachedHeadHasNoBranch) {
  auto empty = make_repo("empty");
  put(empty, "first.txt", "1");
  auto status = call("git_status", {{"root", empty.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (json{{"files", json::array({entry("first.txt", "untracked", false)})}, {"branch", nullptr}}));

  auto repo = make_repo("r", {{"a.txt", "a"}});
  git(repo, {"checkout", "-q", "--detach"});
  status = call("git_status", {{"root", repo.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (json{{"files", json::array()}, {"branch", nullptr}}));
  EXPECT_EQ(call("git_branch_info", {{"root", repo.string()}}), json(nullptr));
}

TEST_F(GitTest, BranchCountsAheadAndBehindItsUpstream) {
  fs::path bare;
  auto local = make_remote_and_clone(bare);
  // Two commits reach the remote from elsewhere, one stays local.
  auto other = home() / "other";
  git(home(), {"clone", "-q", bare.string(), other.string()});
  put(other, "b.txt", "b");
  commit_all(other, "remote 1");
  put(other, "c.txt", "c");
  commit_all(other, "remote 2");
  git(other, {"push", "-q", "origin", "main"});
  put(local, "d.txt", "d");
  commit_all(local, "local 1");
  git(local, {"fetch", "-q"});

  auto status = call("git_status", {{"root", local.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["branch"], branch("main", "origin", 1, 2));
  EXPECT_EQ(call("git_branch_info", {{"root", local.string()}}), branch("main", "origin", 1, 2));

  // A branch without upstream counts nothing.
  git(local, {"checkout", "-q", "-b", "topic"});
  EXPECT_EQ(call("git_branch_info", {{"root", local.string()}}), branch("topic", nullptr, 0, 0));
}

TEST_F(GitTest, OnlyTheRepositoryRootItselfOpens) {
  auto repo = make_repo("r", {{"sub/a.txt", "a"}});
  fs::create_directories(home() / "plain");
  for (const auto& root : {home() / "plain", repo / "sub"}) {
    SCOPED_TRACE(root);
    auto status = call("git_status", {{"root", root.string()}});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Not a git repository: could not find repository from '" + root.string() +
                                  "'; class=Repository (6); code=NotFound (-3)");
  }
  // The ".git" folder and a bare repository are repositories too.
  EXPECT_TRUE(call("git_status", {{"root", (repo / ".git").string()}}));
  git(home(), {"init", "-q", "--bare", (home() / "bare.git").string()});
  auto bare = call("git_stage_file", {{"root", (home() / "bare.git").string()}, {"file", "a.txt"}});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "Bare repositories are not supported");
}

TEST_F(GitTest, StageUnstageAndDiscardOneFileAtATime) {
  auto repo = make_repo("r", {{"kept.txt", "v1\n"}, {"gone.txt", "g\n"}, {"sub/link-target.txt", "t\n"}});
  put(repo, "kept.txt", "v2\n");
  fs::remove(repo / "gone.txt");
  put(repo, "sub/new.txt", "n\n");
  auto root = repo.string();

  // The deletion exists only on disk until it is staged.
  EXPECT_EQ(call("git_status", {{"root", root}})->at("files")[0], entry("gone.txt", "deleted", false));
  for (const char* file : {"kept.txt", "gone.txt", "sub\\new.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(call("git_stage_file", {{"root", root}, {"file", file}}), json(nullptr));
  }
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "D  gone.txt\nM  kept.txt\nA  sub/new.txt");
  EXPECT_EQ(call("git_status", {{"root", root}})->at("files"),
            json::array({entry("gone.txt", "staged", true), entry("kept.txt", "staged", true),
                         entry("sub/new.txt", "staged", true)}));

  // Unstaging puts HEAD's entry back (or drops a new file) and leaves the working files alone.
  for (const char* file : {"kept.txt", "gone.txt", "sub/new.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(call("git_unstage_file", {{"root", root}, {"file", file}}), json(nullptr));
  }
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), " D gone.txt\n M kept.txt\n?? sub/new.txt");
  EXPECT_EQ(read_file(repo / "kept.txt"), "v2\n");

  // Discarding restores HEAD's content; the untracked file stays.
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "kept.txt"}}), json(nullptr));
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "gone.txt"}}), json(nullptr));
  EXPECT_EQ(read_file(repo / "kept.txt"), "v1\n");
  EXPECT_EQ(read_file(repo / "gone.txt"), "g\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? sub/new.txt");
}

TEST_F(GitTest, StagingASymbolicLinkWhoseTargetIsGoneStagesTheLink) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  fs::create_symlink("missing-target", repo / "link");
  EXPECT_EQ(call("git_stage_file", {{"root", repo.string()}, {"file", "link"}}), json(nullptr));
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "A  link");
}

TEST_F(GitTest, UnstageNeedsACommit) {
  auto repo = make_repo("r");
  put(repo, "a.txt", "a");
  git(repo, {"add", "a.txt"});
  auto r = call("git_unstage_file", {{"root", repo.string()}, {"file", "a.txt"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to get HEAD: reference 'refs/heads/main' not found; class=Reference (4); code=UnbornBranch (-9)");
}

TEST_F(GitTest, PathsThatCannotBeRepositoryPathsAreRefused) {
  auto repo = make_repo("r", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
  struct Case {
    std::string command;
    std::string file;
    std::string error;
  };
  const std::string nul("a\0b", 3);
  const Case cases[] = {
      {"git_stage_file", "", "Failed to stage file : repo path should not be empty"},
      {"git_stage_file", "/etc/passwd", "Failed to stage file /etc/passwd: repo path `/etc/passwd` should be relative"},
      {"git_stage_file", "\\x", "Failed to stage file removal \\x: repo path `\\x` should be relative"},
      {"git_stage_file", "C:x", "Failed to stage file removal C:x: repo path `C:x` should be relative, not a windows prefix"},
      {"git_stage_file", "\\\\server\\share\\x",
       "Failed to stage file removal \\\\server\\share\\x: repo path `\\\\server\\share\\x` should be relative, not a "
       "windows prefix"},
      {"git_stage_file", "./a.txt", "Failed to stage file ./a.txt: repo path `./a.txt` should not start with `.`"},
      {"git_stage_file", "..\\r\\a.txt",
       "Failed to stage file removal ..\\r\\a.txt: repo path `..\\r\\a.txt` should not start with `..`"},
      {"git_stage_file", "../r/a.txt", "Failed to stage file ../r/a.txt: repo path `../r/a.txt` should not start with `..`"},
      {"git_stage_file", nul, "Failed to stage file removal " + nul + ": data contained a nul byte that could not be represented as a string"},
      {"git_unstage_file", "../x", "Failed to remove file from index: repo path `../x` should not start with `..`"},
      {"git_unstage_file", "", "Failed to remove file from index: repo path should not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.file);
    auto r = call(c.command, {{"root", repo.string()}, {"file", c.file}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // A ".." further in is libgit2's to refuse; nothing outside the working tree reaches the index.
  put(home(), "outside.txt", "o");
  auto inner = call("git_stage_file", {{"root", repo.string()}, {"file", "sub/../../outside.txt"}});
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error(), "Failed to stage file sub/../../outside.txt: invalid path: 'sub/../../outside.txt'; class=Index (10)");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST_F(GitTest, ALockedIndexIsReportedAndLeftAlone) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  put(repo, "a.txt", "changed");
  write_file(repo / ".git" / "index.lock", "");
  auto r = call("git_stage_file", {{"root", repo.string()}, {"file", "a.txt"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to write index: ")) << r.error();
  EXPECT_NE(r.error().find("code=Locked (-14)"), std::string::npos) << r.error();
  fs::remove(repo / ".git" / "index.lock");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), " M a.txt");
}

}  // namespace
}  // namespace korvel::testing
